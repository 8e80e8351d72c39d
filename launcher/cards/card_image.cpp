/*
 * Reads and edits PS1 memory card images held as byte strings, with no state kept between calls.
 * Block 0 holds the directory: frame n (1 to 15) describes data block n, and links between frames
 * form the chain of a save. Listing, copying, deleting and exporting find a save's blocks through
 * chain(), while import builds a temporary card and hands it to copy_save(). A changed directory
 * frame must be sealed last, since check_structure() rejects a frame whose checksum is off.
 */
#include "launcher/cards/card_image.h"

#include <cstring>
#include <fstream>

#include "psx_sio.h"
#include "platform/plat_file_read.h"
#include "platform/plat_file_stream.h"

namespace card_image {

namespace {

uint8_t get(const std::string& c, size_t i) { return static_cast<uint8_t>(c[i]); }
void put(std::string& c, size_t i, uint8_t v) { c[i] = static_cast<char>(v); }

// The last byte of a frame is the xor of the 127 before it, so the loop stops one short. In a
// frame reset by free_slot() the two 0xFF link bytes cancel and 0xA0 is left.
uint8_t frame_xor(const std::string& c, int frame) {
    uint8_t x = 0;
    for (size_t i = 0; i < kFrame - 1; ++i) x ^= get(c, frame * kFrame + i);
    return x;
}
void seal(std::string& c, int frame) { put(c, frame * kFrame + kFrame - 1, frame_xor(c, frame)); }

uint8_t state(const std::string& c, int slot) { return get(c, slot * kFrame); }
// Links are stored low byte first and count from zero: a stored 4 means slot 5, and 0xFFFF ends
// the chain. The raw value is returned, so the caller adds the one.
uint16_t next_of(const std::string& c, int slot) {
    return uint16_t(get(c, slot * kFrame + 8) | get(c, slot * kFrame + 9) << 8);
}
void set_next(std::string& c, int slot, uint16_t next) {
    put(c, slot * kFrame + 8, uint8_t(next & 0xFF));
    put(c, slot * kFrame + 9, uint8_t(next >> 8));
}

// Only the directory frame is reset; the data block keeps its old bytes. The link is lost too, so
// whoever frees a whole save needs its chain in hand first.
void free_slot(std::string& c, int slot) {
    std::memset(&c[slot * kFrame], 0, kFrame);
    put(c, slot * kFrame, 0xA0);
    set_next(c, slot, 0xFFFF);
    seal(c, slot);
}

bool is_free(uint8_t s) { return s == 0xA0 || s == 0xA1 || s == 0xA2 || s == 0xA3; }

std::string name_at(const std::string& c, int slot) {
    std::string n;
    for (int i = 0; i < 20; ++i) {
        const char ch = c[slot * kFrame + 10 + i];
        if (!ch) break;
        n += ch;
    }
    return n;
}

// Full-width letters, digits and the common marks of a save title; anything else shows as '?'.
std::string readable_title(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size();) {
        const uint8_t a = uint8_t(raw[i]);
        if (a < 0x80) {
            out += char(a);
            ++i;
            continue;
        }
        if (i + 1 >= raw.size()) break;
        const uint8_t b = uint8_t(raw[i + 1]);
        i += 2;
        const int code = a << 8 | b;
        // The bytes 0x82 0x61 make 0x8261, one past the full-width A, and come out as 'B'.
        if (code == 0x8140) out += ' ';
        else if (code >= 0x824F && code <= 0x8258) out += char('0' + code - 0x824F);
        else if (code >= 0x8260 && code <= 0x8279) out += char('A' + code - 0x8260);
        else if (code >= 0x8281 && code <= 0x829A) out += char('a' + code - 0x8281);
        else if (code == 0x8146) out += ':';
        else if (code == 0x8144) out += '.';
        else if (code == 0x815E) out += '/';
        else if (code == 0x817C || code == 0x815D) out += '-';
        else if (code == 0x8169) out += '(';
        else if (code == 0x816A) out += ')';
        else out += '?';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Only the value 0 is transparent; 0x8000 also has its three channels at zero but gives opaque
// black, 0xFF000000. Each 5-bit channel is stretched, so 31 becomes 255 and 16 becomes 131.
uint32_t rgba_of(uint16_t c) {
    if (c == 0) return 0;
    const uint32_t r = (c & 31) * 255 / 31, g = ((c >> 5) & 31) * 255 / 31, b = ((c >> 10) & 31) * 255 / 31;
    return r | g << 8 | b << 16 | 0xFFu << 24;
}

// Needs a non-empty blocks list, as the first block is used unchecked. Without the 'SC' mark the
// titles and icons keep their defaults, and saves() then shows the file name instead.
void read_header(const std::string& c, Save* s) {
    const size_t base = size_t(s->blocks[0]) * kBlock;
    if (c[base] != 'S' || c[base + 1] != 'C') return;
    std::string raw(&c[base + 4], 64);
    raw.resize(std::strlen(raw.c_str()));
    s->raw_title = raw;
    s->title = readable_title(raw);
    const uint8_t flag = get(c, base + 2);
    // Flags 0x11 to 0x13 give 1 to 3 frames, as many as icons has room for; other values give no
    // icon.
    s->icon_frames = flag >= 0x11 && flag <= 0x13 ? flag - 0x10 : 0;
    uint16_t palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = uint16_t(get(c, base + 0x60 + 2 * i) | get(c, base + 0x61 + 2 * i) << 8);
    for (int f = 0; f < s->icon_frames; ++f)
        for (int p = 0; p < 256; ++p) {
            const uint8_t byte = get(c, base + 0x80 + f * 128 + p / 2);
            // Two pixels share a byte, low nibble first: 0x2F gives colour 15, then colour 2.
            s->icons[f][p] = rgba_of(palette[p & 1 ? byte >> 4 : byte & 15]);
        }
}

}  // namespace

std::string formatted() {
    std::string c(kCardBytes, '\0');
    memcard_format(reinterpret_cast<uint8_t*>(c.data()));
    return c;
}

// Strings that are not card-sized are compared whole. For two cards block 0 has to match first,
// which is why the loop can read the slot states from a alone.
bool same_saves(const std::string& a, const std::string& b) {
    if (a.size() != kCardBytes || b.size() != kCardBytes) return a == b;
    if (a.compare(0, kBlock, b, 0, kBlock)) return false;
    // What a free block still holds is no part of the card's content.
    for (int s = 1; s <= 15; ++s)
        if (!is_free(state(a, s)) && a.compare(s * kBlock, kBlock, b, s * kBlock, kBlock)) return false;
    return true;
}

bool has_magic(const std::string& c) { return c.size() == kCardBytes && c[0] == 'M' && c[1] == 'C'; }

// The result is empty when the first slot or a link is out of range, or when the chain returns to
// a slot it has passed. If slot 1 stores 3 and slot 4 stores 0xFFFF, the result is {1, 4}. States
// are not looked at, so callers check for themselves that first really starts a save.
std::vector<int> chain(const std::string& c, int first) {
    std::vector<int> slots;
    for (int s = first; s >= 1 && s <= 15 && slots.size() < 15;) {
        for (int seen : slots)
            if (seen == s) return {};
        slots.push_back(s);
        const uint16_t next = next_of(c, s);
        if (next == 0xFFFF) return slots;
        s = next + 1;
    }
    return {};
}

// The first pass walks each save from its first block and notes the owner of every block it
// reaches; the second finds used blocks that no walk reached. Only the first fault met is
// reported.
std::string check_structure(const std::string& c) {
    if (!has_magic(c)) return "Not a formatted memory card.";
    int owner[16] = {};
    for (int s = 1; s <= 15; ++s) {
        if (frame_xor(c, s) != get(c, s * kFrame + kFrame - 1))
            return "Directory frame " + std::to_string(s) + " has a bad checksum.";
        if (state(c, s) != 0x51) continue;
        const std::vector<int> slots = chain(c, s);
        if (slots.empty()) return "The block chain of directory entry " + std::to_string(s) + " is broken.";
        for (size_t i = 0; i < slots.size(); ++i) {
            // A save of three blocks must read 0x51, 0x52, 0x53 along its chain, a single block
            // just 0x51. An owner already set means two chains meet in this block.
            const uint8_t want = i == 0 ? 0x51 : (i + 1 == slots.size() ? 0x53 : 0x52);
            if (state(c, slots[i]) != want || owner[slots[i]])
                return "Block " + std::to_string(slots[i]) + " belongs to no single save.";
            owner[slots[i]] = s;
        }
    }
    for (int s = 1; s <= 15; ++s) {
        const uint8_t st = state(c, s);
        if ((st == 0x52 || st == 0x53) && !owner[s]) return "Block " + std::to_string(s) + " belongs to no save.";
        if (st != 0x51 && st != 0x52 && st != 0x53 && !is_free(st))
            return "Block " + std::to_string(s) + " has an unknown state.";
    }
    // Remapped sectors are a feature this editor does not carry over.
    for (int f = 16; f < 36; ++f)
        if (get(c, f * kFrame) != 0xFF || get(c, f * kFrame + 1) != 0xFF || get(c, f * kFrame + 2) != 0xFF ||
            get(c, f * kFrame + 3) != 0xFF)
            return "The card uses remapped sectors, which this editor does not support.";
    return "";
}

// States 0x51 to 0x53 share the high nibble 5; blocks 1 and 3 in use give binary 101, or 5. Blocks
// of a broken chain count here although saves() leaves that save out.
uint16_t used_mask(const std::string& c) {
    uint16_t mask = 0;
    if (!has_magic(c)) return 0;
    for (int s = 1; s <= 15; ++s)
        if ((state(c, s) >> 4) == 5) mask |= uint16_t(1u << (s - 1));
    return mask;
}

std::vector<Save> saves(const std::string& c) {
    std::vector<Save> out;
    if (!has_magic(c)) return out;
    for (int s = 1; s <= 15; ++s) {
        if (state(c, s) != 0x51) continue;
        Save v;
        v.first = s;
        v.blocks = chain(c, s);
        if (v.blocks.empty()) continue;
        v.file_name = name_at(c, s);
        std::memcpy(&v.size, &c[s * kFrame + 4], 4);
        if (v.file_name.size() >= 2 && v.file_name[0] == 'B') {
            const char r = v.file_name[1];
            v.region = r == 'I' ? "Japan" : r == 'A' ? "America" : r == 'E' ? "Europe" : "";
        }
        if (v.file_name.size() >= 12) v.game_id = v.file_name.substr(2, 10);
        read_header(c, &v);
        if (v.title.empty()) v.title = v.file_name;
        out.push_back(std::move(v));
    }
    return out;
}

// The work is done on a copy that replaces *dest only at the end, so an error text means *dest is
// unchanged.
std::string copy_save(const std::string& source, int first, std::string* dest, bool replace_same_name) {
    if (!has_magic(source)) return "The source is not a memory card image.";
    if (!has_magic(*dest)) return "The destination is not a formatted memory card.";
    const std::vector<int> from = chain(source, first);
    // The empty test comes first because chain() accepts any slot number, while state() indexes
    // the string with it unchecked.
    if (from.empty() || state(source, first) != 0x51) return "That save is no longer on the card.";
    std::string card = *dest;
    const std::string name = name_at(source, first);
    for (int s = 1; s <= 15; ++s) {
        if (state(card, s) != 0x51 || name_at(card, s) != name) continue;
        if (!replace_same_name) return "The card it goes to already holds a save named " + name + ".";
        // Freed before room is counted, so the new save can take the blocks of the one it
        // replaces.
        for (int slot : chain(card, s)) free_slot(card, slot);
    }
    std::vector<int> free_slots;
    for (int s = 1; s <= 15 && free_slots.size() < from.size(); ++s)
        if (is_free(state(card, s))) free_slots.push_back(s);
    if (free_slots.size() < from.size())
        return "The card it goes to has no room: the save needs " + std::to_string(from.size()) + " free block(s).";
    for (size_t i = 0; i < from.size(); ++i) {
        const int src = from[i], dst = free_slots[i];
        std::memcpy(&card[dst * kFrame], &source[src * kFrame], kFrame);
        // The copied link names a slot on the source card and must be rewritten. A two-block save
        // going to slots 4 and 7 stores 6 in frame 4 and 0xFFFF in frame 7. The states can stay as
        // copied because the blocks keep their order.
        set_next(card, dst, i + 1 < from.size() ? uint16_t(free_slots[i + 1] - 1) : 0xFFFF);
        seal(card, dst);
        std::memcpy(&card[dst * kBlock], &source[src * kBlock], kBlock);
    }
    *dest = std::move(card);
    return "";
}

std::string delete_save(std::string* card, int first) {
    if (!has_magic(*card) || first < 1 || first > 15 || state(*card, first) != 0x51)
        return "That save is no longer on the card.";
    // The whole chain is collected before the first slot is freed, because free_slot() wipes the
    // link to the next one.
    const std::vector<int> slots = chain(*card, first);
    if (slots.empty()) return "The save's block chain is broken.";
    for (int s : slots) free_slot(*card, s);
    return "";
}

std::string export_single(const std::string& c, int first, std::string* out) {
    const std::vector<int> slots = has_magic(c) && state(c, first) == 0x51 ? chain(c, first) : std::vector<int>{};
    if (slots.empty()) return "That save is no longer on the card.";
    std::string file(&c[first * kFrame], kFrame);
    // The link means nothing outside the card; the order of the blocks in the file replaces it. A
    // two-block save makes 128 + 2 * 8192 = 16512 bytes.
    set_next(file, 0, 0xFFFF);
    seal(file, 0);
    for (int s : slots) file.append(&c[s * kBlock], kBlock);
    *out = std::move(file);
    return "";
}

std::string plain_file_name(const std::string& name) {
    std::string out;
    for (char ch : name) {
        const uint8_t c = uint8_t(ch);
        out += c < 0x20 || c == 0x7F || c == '/' || c == '\\' ? '_' : ch;
    }
    for (char& ch : out) {
        if (ch != '.') break;
        ch = '_';
    }
    return out.empty() ? "SAVE" : out;
}

std::string import_single(const std::string& file, std::string* card) {
    if (file.size() < kFrame + kBlock || (file.size() - kFrame) % kBlock || file[0] != 0x51)
        return "That file is not a single PS1 save.";
    const size_t blocks = (file.size() - kFrame) / kBlock;
    if (blocks > 15) return "That file is not a single PS1 save.";
    // The name inside the file is what a later export proposes as a file name.
    std::string frame = file.substr(0, kFrame);
    const std::string plain = plain_file_name(name_at(frame, 0)).substr(0, 20);
    // Clears one byte more than the 20 a name may take, so a full-length name still ends in a
    // zero.
    std::memset(&frame[10], 0, 21);
    std::memcpy(&frame[10], plain.data(), plain.size());
    // A made-up card holding only this save, then the ordinary copy.
    std::string one = formatted();
    for (size_t i = 0; i < blocks; ++i) {
        const int slot = int(i) + 1;
        std::memcpy(&one[slot * kFrame], frame.data(), kFrame);
        put(one, slot * kFrame, i == 0 ? 0x51 : (i + 1 == blocks ? 0x53 : 0x52));
        if (i) std::memset(&one[slot * kFrame + 4], 0, 4), std::memset(&one[slot * kFrame + 10], 0, 21);
        // The slots run in sequence and links count from zero, so slot 1 stores 1 to mean slot 2.
        set_next(one, slot, i + 1 < blocks ? uint16_t(slot) : 0xFFFF);
        seal(one, slot);
        std::memcpy(&one[slot * kBlock], &file[kFrame + i * kBlock], kBlock);
    }
    return copy_save(one, 1, card, false);
}

bool read_file(const char* path, std::string* out, size_t cap) {
    return bool(plat_file_read_all(path, out, {.max_bytes = cap}));
}

}  // namespace card_image
