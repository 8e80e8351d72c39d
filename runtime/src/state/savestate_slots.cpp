/*
 * Queues requests to save or load a slot or an image in memory, and serves them later in
 * savestate_poll, once the guest stands at a PC it can resume from. A request passes the gate and
 * sets pending fields in the shared S; the poll then writes the slot with its thumbnail and HD
 * sidecar, or loads after capturing a rollback. The outcome goes out through the frontend
 * callbacks, the status and flags that are read once. savestate_configure has to come before any
 * request, and a changed content scope or disc identity, both part of the file names, cancels what
 * is waiting.
 */
#include "state/savestate_slots.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "common/log.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/json_writer.h"
#include "cpu_state.h"
#include "gl/gl_renderer.h"
#include "psx_cdrom_loads.h"
#include "psx_cdrom_discs.h"
#include "psx_exit_trace.h"
#include "psx_dispatch.h"
#include "psx_gpu.h"
#include "psx_irq.h"
#include "psx_render_pass.h"
#include "psx_sio.h"
#include "psx_state.h"
#include "state/rewind.h"
#include "state/savestate_hdres.h"
#include "state/savestate_menu.h"
#include "psx_hd_textures.h"
#include "state/selfcheck.h"
#include "vantro_atomic_file.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

// Mirrors the pending fields of S in one exported integer: requests raise it, finish works it out
// again, and cancel_all clears it. A new way to stage work has to keep it in step.
int32_t g_psx_savestate_pending = 0;

namespace {

// The image limit itself: a state the writer accepts always loads.
constexpr size_t kMaxSlotFile = BOOT_STATE_MAX_BYTES;
// The menu asks for exactly this size, and savestate_read_thumb refuses any other, so both have to
// change together.
constexpr int kThumbW = 128, kThumbH = 96;
constexpr uint32_t kThumbMagic = 0x48545350u;  // "PSTH"

// The initialisers are the starting state, since savestate_reset_for_tests replaces the whole
// struct with a fresh one.
struct Slots {
    std::string root, dir, token;
    uint32_t bios = 0, entry = 0, wordsum = 0;
    bool configured = false;
    int disc = 0;
    // Disc numbers in drive order; roster_position turns a number into its place here.
    std::vector<int> roster;
    bool cross_disc_off = false;
    std::string content;   // "" or "_mods_" + 64 hex digits
    std::string identity;  // "" or "_" + the disc's serial or digest
    bool scope_valid = true;
    bool title_blocked = false;
    // -1 means none. defer_slot names the slot whose save is waiting for a safe PC, and defer_t0
    // is when that wait began.
    int save_pending = -1, load_pending = -1, defer_slot = -1;
    double defer_t0 = 0;
    std::vector<uint8_t> blob;
    // blob_staged makes serve_load take its image from blob, not from a slot file. blob_quiet
    // leaves out the frontend's notice of the result.
    bool blob_staged = false, blob_quiet = false;
    // These stay set until the matching take function reads and clears them, so a result is not
    // lost between two looks.
    bool save_failed = false, load_failed = false, load_completed = false;
    uint32_t last_save_pc = 0;
    // generation steps once per call of finish. polls counts the polls that found work waiting and
    // starts again with each slot request.
    uint32_t generation = 0, polls = 0;
    int last_ok = 1, last_load = 0, last_slot = -1;
    const char* wait = "";
    SavestateFrontend fe{};
    // The replay recording's anchor: saved as a slot-0 request, then loaded
    // back at once, so the recording starts from a machine that was loaded.
    bool anchor_pending = false, anchor_wait_load = false;
    int anchor_result = 0;  // 0 none, 1 ready, -1 failed
    std::vector<uint8_t> anchor_blob, anchor_cards;
    uint32_t anchor_cards_mask = 0;
} S;

// A steady clock, so a change of the system time neither cuts short nor stretches the wait for a
// safe PC.
double mono_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// op is 0 for a save and 1 for a load, here and in refused.
void notify(int op, int slot, int ok) {
    if (S.fe.notify) S.fe.notify(op, slot, ok);
}
void refused(int op, int slot, const char* text) {
    if (S.fe.refused) S.fe.refused(op, slot, text);
}

void ensure_dir(const std::string& path) {
    std::error_code ec;
    if (!path.empty()) fs::create_directories(path, ec);  // a failure shows in the later file operation
}

// Stops at one character, so a root of "/" is kept.
std::string strip_trailing(std::string s) {
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    return s;
}

// Slots are named by the program's entry point and the disc's identity; a
// name without the identity (an older build's) is still read.
bool slot_file_path(int slot, int disc, const char* ext, char* buf, size_t size, bool unscoped = false) {
    // The buffer is emptied first, so where there is one, a refusal leaves an empty string and not
    // an old path.
    if (buf && size) buf[0] = 0;
    if (slot < 0 || slot > SAVESTATE_QUICK_SLOT || !S.configured || !S.scope_valid || S.dir.empty() || !buf)
        return false;
    char disc_tok[24] = "";
    if (disc >= 1) std::snprintf(disc_tok, sizeof disc_tok, "_disc%d", disc);
    char slot_tok[16];
    if (slot == SAVESTATE_QUICK_SLOT) std::snprintf(slot_tok, sizeof slot_tok, "_quick");
    else std::snprintf(slot_tok, sizeof slot_tok, "_slot%02d", slot);
    // With entry 0x80010000, identity "_ABC-1", disc 2, no content token and slot 3, the name is
    // state_80010000_ABC-1_disc2_slot03.pst. Slots count from 0 here, while the menu shows this
    // one as 04. A content token goes between the disc and the slot.
    const int n =
        std::snprintf(buf, size, "%s%sstate_%08X%s%s%s%s.%s", S.dir.c_str(), S.dir.empty() ? "" : "/", S.entry,
                      unscoped ? "" : S.identity.c_str(), disc_tok, S.content.c_str(), slot_tok, ext);
    // A cut name could match another slot's file or lose its extension, so a path that does not
    // fit counts as no path.
    if (n < 0 || size_t(n) >= size) {
        buf[0] = 0;
        return false;
    }
    return true;
}

// An empty file or a directory counts as no slot. mtime is written only on success.
bool file_nonempty(const char* path, time_t* mtime = nullptr) {
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    if (mtime) *mtime = st.st_mtime;
    return true;
}

// The file a slot is read from: its own name, else the older name when only that is there.
bool slot_read_path(int slot, int disc, const char* ext, char* buf, size_t size, time_t* mtime = nullptr) {
    if (!slot_file_path(slot, disc, ext, buf, size)) return false;
    // True means there is a name to try, not that a file exists: with no identity, or when neither
    // file is there, the slot's own name comes back. Callers that need the file test it
    // themselves.
    if (S.identity.empty() || file_nonempty(buf, mtime)) return true;
    char older[600];
    if (slot_file_path(slot, disc, ext, older, sizeof older, true) && file_nonempty(older, mtime))
        std::snprintf(buf, size, "%s", older);
    return true;
}

// An empty slot falls back on the current disc, so that it still has a name to look up.
int show_disc(int slot) {
    const int d = savestate_slot_disc(slot);
    return d > 0 ? d : S.disc;
}

bool read_state_file(const char* path, std::vector<uint8_t>& out) {
    std::FILE* f = plat_file_fopen_read(path);
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    // The size is checked before the buffer is allocated. An ftell failure gives -1 and is caught
    // by the same test.
    bool ok = n >= 1 && size_t(n) <= kMaxSlotFile;
    if (ok) {
        out.resize(size_t(n));
        ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fread(out.data(), 1, out.size(), f) == out.size();
    }
    std::fclose(f);
    return ok;
}

// Call it after the served request's own fields are cleared. The flag is worked out again and not
// just set to 0, because other work can still wait: after an anchor is saved, its load is already
// staged.
void finish(bool ok, bool load) {
    g_psx_savestate_pending = S.save_pending >= 0 || S.load_pending >= 0 || S.blob_staged;
    S.last_ok = ok ? 1 : 0;
    S.last_load = load ? 1 : 0;
    ++S.generation;
}

// Drops whatever waits and marks it as failed, so that a caller watching the flags does not wait
// on. It calls no frontend callback and does not step generation.
void cancel_all() {
    if (S.save_pending >= 0 || S.defer_slot >= 0) S.save_failed = true;
    if (S.load_pending >= 0 || S.blob_staged) S.load_failed = true;
    S.save_pending = S.load_pending = S.defer_slot = -1;
    S.last_save_pc = 0;
    S.blob.clear();
    S.blob_staged = S.blob_quiet = false;
    g_psx_savestate_pending = 0;
}

// The gate every request passes; 0 when refused.
bool gate(int op, int slot) {
    const char* text = !S.scope_valid ? "Save states require a verified content plan"
        : S.title_blocked             ? "Save states are unavailable in this game mode"
                                      : nullptr;
    if (text) {
        PSX_I(SAVESTATE, "%s\n", text);
        refused(op, slot, text);
        return false;
    }
    if (!S.configured) {
        // Image loads pass slot -1. They get a log line here but no refusal to the frontend, as
        // there is no slot to name.
        if (slot >= 0) {
            PSX_W(SAVESTATE, "not configured\n");
            refused(op, slot, "Save states are not available yet");
        } else {
            PSX_W(SAVESTATE, "load_blob — not configured\n");
        }
        return false;
    }
    return slot <= SAVESTATE_QUICK_SLOT;
}

// These are the MIPS exception vectors. Resuming there would start in the exception entry and not
// in the game's own code.
bool is_vector(uint32_t pc) { return pc == 0x80000000u || pc == 0x80000080u || pc == 0xBFC00180u; }

// Takes the place of the file write when the pending slot 0 save is really an anchor. It keeps the
// memory cards' bytes and one state image, and stages a copy of that image as a quiet load.
void serve_anchor(CPUState* ctx, uint32_t pc) {
    S.anchor_pending = false;
    S.anchor_cards.assign(2 * size_t(MEMCARD_BYTES), 0);
    S.anchor_cards_mask = 0;
    // Bit 0 of the mask stands for the first card and bit 1 for the second, so 3 means both were
    // copied. The second card's bytes start at MEMCARD_BYTES, and a card that is absent leaves
    // zeros.
    for (int card = 0; card < 2; ++card)
        if (memcard_is_present(card) &&
            memcard_export_raw(card, S.anchor_cards.data() + size_t(card) * MEMCARD_BYTES) == 0)
            S.anchor_cards_mask |= 1u << card;
    // The resume PC goes into a copy, so the running context is not changed by taking the state.
    CPUState copy = *ctx;
    copy.pc = pc;
    uint8_t* img = nullptr;
    size_t n = 0;
    bool ok = memcard_replay_supported() && boot_state_save_buffer(&copy, S.bios, S.entry, &img, &n);
    if (ok) {
        S.anchor_blob.assign(img, img + n);
        // Loaded by this same poll: the recording starts from the anchor as its playback will.
        S.blob.assign(img, img + n);
        S.blob_staged = S.blob_quiet = true;
        S.load_failed = S.load_completed = false;
        S.load_pending = 0;
        S.anchor_wait_load = true;
    } else {
        S.anchor_blob.clear();
        S.anchor_result = -1;
        S.save_failed = true;
    }
    std::free(img);
    PSX_I(SAVESTATE, "anchor %s @ pc=0x%08X (%zu bytes)\n", ok ? "saved" : "FAILED", pc, n);
    // finish sees the staged image and leaves the pending flag raised, which is right, as the
    // anchor's load has yet to run.
    finish(ok, false);
}

void serve_save(CPUState* ctx, uint32_t hint) {
    const int slot = S.save_pending;
    const uint32_t pc = savestate_resolve_resume_pc(ctx, hint);
    // The mask drops the segment bits, so 0x80012340 and 0xA0012340 count as the same place: they
    // differ only in 0x20000000.
    const bool cpu_match = ctx && ctx->pc && ((ctx->pc ^ pc) & 0x1FFFFFFFu) == 0;
    // Without a hint, the resolved PC may come from an interrupt record or the return address. It
    // is accepted only if the CPU itself stands there; otherwise the saved registers and the PC
    // could belong to different moments.
    if ((hint == 0 && !cpu_match) || !savestate_resume_pc_ok(pc)) {
        // The first failed try starts the clock and logs once; later polls for the same slot find
        // defer_slot already set. The request stays pending, so each poll tries again until 2000
        // ms have passed.
        if (S.defer_slot != slot) {
            S.defer_slot = slot;
            S.defer_t0 = mono_ms();
            PSX_W(SAVESTATE, "deferring slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X)\n", slot, hint,
                  ctx ? ctx->pc : 0);
        }
        if (mono_ms() - S.defer_t0 < 2000.0) return;
        S.save_pending = S.defer_slot = -1;
        S.last_save_pc = 0;
        S.save_failed = true;
        PSX_E(SAVESTATE, "SAVE FAILED slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X)\n", slot, hint,
              ctx ? ctx->pc : 0);
        // An anchor reports through anchor_result, and the frontend is not told of a slot 0 save
        // that the player did not ask for.
        if (S.anchor_pending) {
            S.anchor_pending = false;
            S.anchor_result = -1;
            finish(false, false);
            return;
        }
        finish(false, false);
        notify(0, slot, 0);
        return;
    }
    // Cleared before the work, so that finish does not count this request as still waiting.
    S.save_pending = S.defer_slot = -1;
    if (S.anchor_pending) {
        serve_anchor(ctx, pc);
        return;
    }
    char path[600];
    if (!slot_file_path(slot, S.disc, "pst", path, sizeof path)) {
        S.last_save_pc = 0;
        S.save_failed = true;
        finish(false, false);
        notify(0, slot, 0);
        return;
    }
    ensure_dir(S.dir);
    CPUState copy = *ctx;
    copy.pc = pc;
    // errno is cleared before the save and copied right after it. Otherwise the message could name
    // an older error, or one left by a later call.
    errno = 0;
    const bool ok = boot_state_save(&copy, S.bios, S.entry, path);
    const int why = errno;
    S.last_save_pc = ok ? pc : 0;
    S.save_failed = !ok;
    // The thumbnail and the sidecar follow only a good save, so after a failed one the old state
    // keeps its old companions. Their own failure does not fail the save.
    if (ok) {
        savestate_capture_thumb(slot);
        savestate_write_hd_residency(slot, path);
    }
    if (ok) PSX_I(SAVESTATE, "SAVED slot %d @ pc=0x%08X -> %s\n", slot, pc, path);
    else  // the old slot file is kept; why this one is not there
        PSX_E(SAVESTATE, "SAVE FAILED slot %d @ pc=0x%08X -> %s: %s\n", slot, pc, path,
              why ? std::strerror(why) : "the state could not be made");
    finish(ok, false);
    notify(0, slot, ok);
}

// Positions count from 1 and 0 means not in the set: with a roster of 1, 2, 4, disc 4 is at
// position 3.
int roster_position(int disc) {
    for (size_t i = 0; i < S.roster.size(); ++i)
        if (S.roster[i] == disc) return int(i) + 1;
    return 0;
}

// A slot saved on another disc of the set: that disc goes into the drive for
// the state, and stays only when the whole load succeeds. Fills refusal when
// the disc cannot be mounted.
bool load_other_disc(int slot, int disc, const char* path, CPUState* ctx, char* refusal, size_t size) {
    std::vector<uint8_t> head;
    char reasons[160] = "";
    // The start of the state is checked before the drive is touched, so a file that does not fit
    // causes no disc change.
    if (!read_state_file(path, head) ||
        !boot_state_check_buffer(head.data(), std::min<size_t>(head.size(), 256), S.bios, S.entry, reasons,
                                 sizeof reasons)) {
        PSX_W(SAVESTATE, "slot %d (disc %d) is not a state of this build\n", slot, disc);
        return false;
    }
    if (!cdrom_disc_restore_begin(roster_position(disc))) {
        std::snprintf(refusal, size, "This state needs disc %d, which could not be mounted", disc);
        PSX_E(SAVESTATE, "LOAD FAILED slot %d %s\n", slot, path);
        PSX_I(SAVESTATE, "%s\n", refusal);
        return false;
    }
    const bool ok = boot_state_load_checked(path, S.bios, S.entry, ctx, savestate_resume_pc_ok);
    cdrom_disc_restore_end(ok ? 1 : 0);
    if (!ok) {
        PSX_E(SAVESTATE, "LOAD FAILED slot %d %s\n", slot, path);
        return false;
    }
    // From here slot names use the new disc. The rewind history is dropped because its snapshots
    // were taken with the other disc, and the menu is redrawn because its disc labels depend on
    // the current one.
    S.disc = disc;
    psx_rewind_discard_history();
    psx_savestate_menu_note_slots_changed();
    PSX_I(SAVESTATE, "slot %d mounted disc %d for its state\n", slot, disc);
    return true;
}

// When the failed load was the anchor's own, its saved image is dropped too: a recording must
// start from a machine that was loaded.
void fail_load() {
    S.load_failed = true;
    if (S.anchor_wait_load) {
        S.anchor_wait_load = false;
        S.anchor_result = -1;
        S.anchor_blob.clear();
    }
    finish(false, true);
}

void serve_load(CPUState* ctx) {
    const int slot = S.load_pending;
    // The request is moved out of S into locals before anything can fail, so each way out leaves
    // no staged image or pending load behind.
    const bool from_blob = S.blob_staged, quiet = S.blob_staged && S.blob_quiet;
    std::vector<uint8_t> blob;
    blob.swap(S.blob);
    S.blob_staged = S.blob_quiet = false;
    S.load_pending = -1;
    const double t0 = mono_ms();
    // A load can fail after it changed the machine (a resume point this build
    // cannot run, a device refusing its part): the game then goes on from this.
    uint8_t* rollback = nullptr;
    size_t rollback_len = 0;
    // Captured before the first change to the machine. If that fails, the load is given up while
    // the game is still untouched.
    if (!boot_state_save_buffer_raw(ctx, S.bios, S.entry, &rollback, &rollback_len)) {
        PSX_E(SAVESTATE, "LOAD FAILED slot %d (cannot capture rollback)\n", slot);
        if (!quiet) notify(1, slot, 0);
        fail_load();
        return;
    }
    bool ok = false;
    char path[600] = {}, refusal[96] = "";
    if (from_blob) {
        ok = boot_state_load_buffer_checked(blob.data(), blob.size(), S.bios, S.entry, ctx, savestate_resume_pc_ok);
        if (!ok) PSX_E(SAVESTATE, "LOAD FAILED blob (%zu bytes, entry=%08X)\n", blob.size(), S.entry);
    } else {
        const int disc = show_disc(slot);
        if (!slot_read_path(slot, disc, "pst", path, sizeof path)) {
            PSX_E(SAVESTATE, "LOAD FAILED slot %d (no path)\n", slot);
        } else if (disc > 0 && disc != S.disc) {
            ok = load_other_disc(slot, disc, path, ctx, refusal, sizeof refusal);
        } else {
            ok = boot_state_load_checked(path, S.bios, S.entry, ctx, savestate_resume_pc_ok);
            if (!ok) PSX_E(SAVESTATE, "LOAD FAILED slot %d %s\n", slot, path);
        }
    }
    if (!ok) {
        // A disc that cannot be mounted is reported with its own text in place of the plain
        // failure notice, so the player gets one message, not two.
        if (!quiet && refusal[0]) refused(1, slot, refusal);
        else if (!quiet) notify(1, slot, 0);
        // Putting the rollback back changes the machine just as a load does, so it needs the same
        // resync before the game goes on.
        if (boot_state_load_buffer_quiet(rollback, rollback_len, S.bios, S.entry, ctx)) {
            boot_state_resync_after_load(ctx);
        } else {
            PSX_E(SAVESTATE, "the machine before slot %d's load could not be put back\n", slot);
        }
        std::free(rollback);
        fail_load();
        return;
    }
    std::free(rollback);
    if (S.anchor_wait_load) {
        S.anchor_wait_load = false;
        S.anchor_result = 1;
    }
    const double t1 = mono_ms();
    boot_state_resync_after_load(ctx);
#ifndef PSXV_NO_POST_LOAD_CD_BOOST
    // Drive delays saved far ahead are shortened for a while, so the game's load resumes at once.
    cdrom_accelerate_after_savestate();
#endif
    // The restored VRAM makes the HD texture tracking stale; the slot's
    // residency, when it has one, is applied over the rebuilt tracking.
    gl_renderer_restage_vram_after_savestate();
    // Only a slot load has a path to find a sidecar by; a staged image goes without one.
    if (!from_blob) savestate_read_hd_residency(slot, path);
    S.load_completed = true;
    finish(true, true);
    if (S.fe.loaded) S.fe.loaded();
    const double t2 = mono_ms();
    PSX_I(SAVESTATE, "LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n", slot,
          ctx->pc, t1 - t0, t2 - t1, t2 - t0, from_blob ? " [blob]" : "");
    if (!quiet) notify(1, slot, 1);
    // This comes last, when the flags are set, the callbacks made and the rollback freed. If the
    // hook is absent or says no, the function returns with the context loaded.
    if (S.fe.can_resume && S.fe.can_resume()) psx_scheduler_resume_at(ctx->pc);
}

}  // namespace

extern "C" {

void savestate_bios_token_for_image(const char* name, int builtin, char* buf, size_t size) {
    if (!buf || !size) return;
    std::string t;
    if (builtin) {
        t = "diraruvo";
    } else {
        // Keeps letters and digits in lower case, so "SCPH-5501.bin" becomes "scph5501bin". A name
        // that would come out empty or equal to the built-in token gets the default below, so an
        // image file does not share the built-in's folder.
        for (const char* p = name; p && *p && t.size() + 1 < size; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) t += char(std::tolower(static_cast<unsigned char>(*p)));
        if (t.empty() || t == "diraruvo") t = "scph1001";
    }
    std::snprintf(buf, size, "%s", t.c_str());
}

// 0 means no disc scope: file names then carry no disc part, and savestate_slot_disc finds none.
void savestate_set_disc_scope(int disc) { S.disc = disc > 0 ? disc : 0; }
int savestate_disc_scope(void) { return S.disc; }

// Entries of 0 or less are skipped and do not hold a place, so 0, 2 puts disc 2 at position 1. At
// most eight are kept.
void savestate_set_disc_roster(const int* discs, int count) {
    S.roster.clear();
    for (int i = 0; discs && i < count && S.roster.size() < 8; ++i)
        if (discs[i] > 0) S.roster.push_back(discs[i]);
}

// Stored inverted, so that the search of other discs is on unless it is switched off.
void savestate_set_cross_disc(int flag) { S.cross_disc_off = !flag; }

int savestate_set_content_scope(const char* text) {
    bool valid = true;
    std::string token;
    if (text && *text) {
        // Only 64 lower-case hex digits are valid. An empty text is valid too and adds nothing to
        // the names, while anything else closes the gate and leaves the slots without paths.
        valid = std::strlen(text) == 64;
        for (const char* p = text; valid && *p; ++p) valid = (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f');
        if (valid) token = std::string("_mods_") + text;
    }
    // A waiting request was made for files under the old name; served after the change it would
    // read or write a different file. Setting the same scope again cancels nothing.
    if (valid != S.scope_valid || token != S.content) cancel_all();
    S.scope_valid = valid;
    S.content = token;
    return valid;
}

// Turns a serial into a token fit for a file name: "ABCD_123.45" becomes "_ABCD-123-45".
// Characters other than letters, digits, '-', '_' and '.' are dropped, and at most 32 are kept.
// Returns 0 when nothing is left, and the names then carry no identity.
int savestate_set_disc_identity(const char* text) {
    std::string token;
    for (const char* p = text ? text : ""; *p && token.size() < 32; ++p) {
        const char c = *p;
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-') token += c;
        else if (c == '_' || c == '.') token += '-';
    }
    if (!token.empty()) token = "_" + token;
    if (token != S.identity) cancel_all();
    S.identity = token;
    return !token.empty();
}

void savestate_set_title_blocked(int flag) {
    S.title_blocked = flag != 0;
    if (flag) cancel_all();
}
int savestate_title_blocked(void) { return S.title_blocked; }

static void sweep_stale(const std::string& folder) {
    vantro_atomic_file_sweep_stale(
        folder.c_str(),
        [](const char* path, void*) { PSX_I(MAIN, "removed %s, left by a run that ended mid-write\n", path); },
        nullptr);
}

void savestate_configure(const char* root, uint32_t bios, uint32_t entry, const char* token, uint32_t wordsum) {
    S.bios = bios;
    S.entry = entry;
    S.configured = true;
    // Without a root the module still counts as configured: slots have no path, but a load from a
    // staged image can pass the gate.
    if (!root || !*root) {
        S.dir.clear();
        return;
    }
    const std::string r = strip_trailing(std::string(root).substr(0, 511));
    // The card folder holds the cards and the states' folders: what a run
    // killed mid-save left there goes now.
    sweep_stale(r);
    // With no token the states lie in the card folder itself.
    if (!token || !*token) {
        S.dir = r;
        ensure_dir(S.dir);
        return;
    }
    S.root = r;
    S.token = std::string(token).substr(0, 31);
    S.wordsum = wordsum;
    const std::string d = S.root + "/" + S.token;
    // A joined path over 511 characters falls back on the root folder, and the states then lie
    // beside the cards.
    S.dir = d.size() <= 511 ? d : S.root;
    ensure_dir(S.dir);
    if (S.dir != r) sweep_stale(S.dir);
}

const char* savestate_dir(void) { return S.dir.c_str(); }
const char* savestate_root_dir(void) { return S.root.c_str(); }
const char* savestate_bios_token(void) { return S.token.c_str(); }
uint32_t savestate_diraruvo_wordsum(void) { return S.wordsum; }
void savestate_get_integrity(uint32_t* bios, uint32_t* entry) {
    if (bios) *bios = S.bios;
    if (entry) *entry = S.entry;
}

// Gives the name a save on the current disc would use. It neither looks for the older name nor
// tests for a file.
int savestate_slot_path(int slot, char* buf, size_t size) { return slot_file_path(slot, S.disc, "pst", buf, size); }

int savestate_slot_disc(int slot) {
    if (S.disc <= 0) return 0;
    char path[600];
    // The current disc's own state wins even when another disc holds a newer one.
    if (slot_read_path(slot, S.disc, "pst", path, sizeof path) && file_nonempty(path)) return S.disc;
    if (S.cross_disc_off) return 0;
    int best = 0;
    time_t best_t = 0;
    // Among the other discs the newest file wins. With equal times the one earlier in the roster
    // is kept, as only a later time replaces it.
    for (int d : S.roster) {
        time_t t = 0;
        if (d == S.disc || !slot_read_path(slot, d, "pst", path, sizeof path) || !file_nonempty(path, &t)) continue;
        if (!best || t > best_t) best = d, best_t = t;
    }
    return best;
}

int savestate_slot_exists(int slot) {
    char path[600];
    return slot_read_path(slot, show_disc(slot), "pst", path, sizeof path) && file_nonempty(path);
}

// out gets 0 when the slot has no file, so an old value does not linger in it.
int savestate_slot_mtime(int slot, time_t* out) {
    char path[600];
    time_t t = 0;
    const bool ok = slot_read_path(slot, show_disc(slot), "pst", path, sizeof path) && file_nonempty(path, &t);
    if (out) *out = ok ? t : 0;
    return ok;
}

int savestate_capture_thumb(int slot) {
    char path[600];
    if (!slot_file_path(slot, S.disc, "thumb", path, sizeof path)) return 0;
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    // A size of 0 falls back on 320 x 240. There column 127 samples x = 127 * 320 / 128 = 317 and
    // row 95 samples y = 95 * 240 / 96 = 237, both inside the picture. A disabled display leaves
    // the thumbnail black.
    const int w = di.width ? di.width : 320, h = di.height ? di.height : 240;
    std::vector<uint32_t> px(kThumbW * kThumbH, 0xFF000000u);
    if (!di.disabled)
        for (int r = 0; r < kThumbH; ++r)
            for (int c = 0; c < kThumbW; ++c)
                px[r * kThumbW + c] = gpu_display_pixel_argb(&di, c * w / kThumbW, r * h / kThumbH) | 0xFF000000u;
    vantro_atomic_file* f = vantro_atomic_file_begin(path, 64u << 20);
    if (!f) return 0;
    // Three 32-bit words come before the pixels: 12 + 128 * 96 * 4 = 49164 bytes in all.
    const uint32_t head[3] = {kThumbMagic, kThumbW, kThumbH};
    if (!vantro_atomic_file_write(f, head, sizeof head) || !vantro_atomic_file_write(f, px.data(), px.size() * 4)) {
        vantro_atomic_file_abort(f);
        return 0;
    }
    return vantro_atomic_file_commit(f);
}

int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height) {
    char path[600];
    if (!pixels || width != kThumbW || height != kThumbH ||
        !slot_read_path(slot, show_disc(slot), "thumb", path, sizeof path))
        return 0;
    std::FILE* f = plat_file_fopen_read(path);
    if (!f) return 0;
    uint32_t head[3];
    // A short file can leave pixels partly filled although 0 is returned, so the caller may use
    // them only on success.
    const bool ok = std::fread(head, 4, 3, f) == 3 && head[0] == kThumbMagic && head[1] == kThumbW &&
        head[2] == kThumbH && std::fread(pixels, 4, kThumbW * kThumbH, f) == size_t(kThumbW * kThumbH);
    std::fclose(f);
    return ok;
}

int savestate_slot_compatible(int slot, char* reason, size_t size) {
    // Always gives 0, so a refusal can store its reason and return in one statement.
    auto say = [&](const char* t) {
        if (reason && size) std::snprintf(reason, size, "%s", t);
        return 0;
    };
    if (!S.configured) return say("not_configured");
    char path[600];
    std::vector<uint8_t> img;
    if (!slot_read_path(slot, show_disc(slot), "pst", path, sizeof path) || !read_state_file(path, img))
        return say("missing");
    return boot_state_check_buffer(img.data(), img.size(), S.bios, S.entry, reason, size);
}

// Reads the current disc's slot only, without looking at the other discs. On success the buffer is
// the caller's to release with std::free.
int savestate_read_slot(int slot, uint8_t** out, size_t* out_len) {
    char path[600];
    std::vector<uint8_t> img;
    if (!out || !out_len || !slot_read_path(slot, S.disc, "pst", path, sizeof path) || !read_state_file(path, img))
        return 0;
    *out = static_cast<uint8_t*>(std::malloc(img.size()));
    if (!*out) return 0;
    std::memcpy(*out, img.data(), img.size());
    *out_len = img.size();
    return 1;
}

int savestate_write_slot(int slot, const uint8_t* data, size_t size) {
    char path[600];
    if (!slot_file_path(slot, S.disc, "pst", path, sizeof path)) {
        PSX_E(SAVESTATE, "write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", slot,
              S.dir.c_str(), int(S.configured));
        return 0;
    }
    // Tried again at each write, because ensure_dir ignores a failure and the folder may not have
    // been made at configure time.
    ensure_dir(S.dir);
    if (!vantro_atomic_file_store(path, data, size)) {
        PSX_E(SAVESTATE, "write_slot publish('%s') failed: %s\n", path, std::strerror(errno));
        return 0;
    }
    return 1;
}

int savestate_request_save_protocol(int slot) {
    if (!gate(0, slot)) return 0;
    S.save_failed = false;
    S.last_save_pc = 0;
    // Clearing the deferral gives the new request its own full two seconds. A save that was still
    // waiting is replaced, as there is room for one.
    S.defer_slot = -1;
    S.save_pending = slot;
    S.polls = 0;
    S.wait = "boundary";
    g_psx_savestate_pending = 1;
    S.last_load = 0;
    S.last_slot = slot;
    return 1;
}

int savestate_request_save(int slot) { return savestate_request_save_protocol(slot); }

int savestate_request_load_protocol(int slot) {
    // A staged image has to go first, or serve_load would take it in place of the slot's file.
    S.blob.clear();
    S.blob_staged = S.blob_quiet = false;
    if (!gate(1, slot)) return 0;
    S.load_failed = S.load_completed = false;
    S.load_pending = slot;
    S.polls = 0;
    S.wait = "boundary";
    g_psx_savestate_pending = 1;
    S.last_load = 1;
    S.last_slot = slot;
    return 1;
}

int savestate_request_load(int slot) { return savestate_request_load_protocol(slot); }

int savestate_request_load_blob_protocol(const uint8_t* image, size_t size) {
    if (!gate(1, -1) || !image || !size || size > BOOT_STATE_MAX_BYTES) return 0;
    // The image is copied, so the caller may release its own at once.
    S.blob.assign(image, image + size);
    S.blob_staged = true;
    S.blob_quiet = false;
    S.load_failed = S.load_completed = false;
    // Slot 0 only marks a load as pending; blob_staged is what picks the source.
    S.load_pending = 0;
    g_psx_savestate_pending = 1;
    return 1;
}

int savestate_request_load_blob_quiet(const uint8_t* image, size_t size) {
    if (!savestate_request_load_blob_protocol(image, size)) return 0;
    // Set after the request, which clears it.
    S.blob_quiet = true;
    return 1;
}

int savestate_request_load_file_quiet(const char* path) {
    std::vector<uint8_t> img;
    if (!path || !read_state_file(path, img)) return 0;
    char why[160];
    // Checked before it is staged, so an unfit file is refused to the caller now and not at some
    // later poll.
    if (!boot_state_check_buffer(img.data(), img.size(), S.bios, S.entry, why, sizeof why)) {
        PSX_E(SAVESTATE, "cannot load '%s': %s\n", path, why[0] ? why : "incompatible state");
        return 0;
    }
    return savestate_request_load_blob_quiet(img.data(), img.size());
}

// Refused while any other request waits, since the anchor uses both the save and the load path.
// The save request is the last condition, so nothing is queued when an earlier one fails; marking
// the anchor afterwards sends that save to serve_anchor and not to slot 0's file.
int savestate_request_anchor(void) {
    if (!psx_hle_scheduler_enabled() || S.anchor_pending || S.anchor_wait_load || S.save_pending >= 0 ||
        S.load_pending >= 0 || S.blob_staged || !savestate_request_save(0))
        return 0;
    S.anchor_blob.clear();
    S.anchor_result = 0;
    S.anchor_pending = true;
    return 1;
}

// Returns 0 while there is no result, -1 on failure and 1 with the image, which the caller
// releases with std::free. cards needs room for two whole cards. The result is handed out once:
// even when the copy cannot be made, it is gone afterwards.
int savestate_take_anchor(uint8_t** image, size_t* size, uint8_t* cards, uint32_t* mask) {
    if (S.anchor_result == 0) return 0;
    const int r = std::exchange(S.anchor_result, 0);
    if (r < 0) return r;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(S.anchor_blob.size()));
    if (!out || !image || !size) {
        std::free(out);
        S.anchor_blob.clear();
        return -1;
    }
    std::memcpy(out, S.anchor_blob.data(), S.anchor_blob.size());
    *image = out;
    *size = S.anchor_blob.size();
    if (cards) std::memcpy(cards, S.anchor_cards.data(), S.anchor_cards.size());
    if (mask) *mask = S.anchor_cards_mask;
    S.anchor_blob.clear();
    return 1;
}

int savestate_pending(void) { return S.save_pending >= 0 || S.load_pending >= 0 || S.blob_staged; }
int savestate_take_load_completed(void) { return std::exchange(S.load_completed, false); }
int savestate_take_load_failed(void) { return std::exchange(S.load_failed, false); }
int savestate_take_save_failed(void) { return std::exchange(S.save_failed, false); }
uint32_t savestate_last_save_pc(void) { return S.last_save_pc; }

void savestate_get_status(SavestateStatus* out) {
    if (!out) return;
    *out = {S.generation, savestate_pending(), S.last_ok, S.last_load, S.last_slot};
}

uint32_t savestate_resolve_resume_pc(const CPUState* ctx, uint32_t hint) {
    // In order of trust: the caller's hint, the CPU's own PC, two PCs recorded around interrupts,
    // then the return address register. The first one that can be resumed wins. A null context
    // adds zeros, which fail the test, and 0 comes back when none fits.
    const uint32_t cands[] = {hint, ctx ? ctx->pc : 0, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(),
                              ctx ? ctx->gpr[31] : 0};
    for (uint32_t pc : cands)
        if (savestate_resume_pc_ok(pc)) return pc;
    return 0;
}

// An instruction address must be a multiple of 4, and it must be one the dispatcher can enter, or
// the loaded state could not be started.
int savestate_resume_pc_ok(uint32_t pc) { return pc && !(pc & 3u) && !is_vector(pc) && psx_is_dispatchable(pc); }

void savestate_poll(CPUState* ctx, uint32_t hint) {
    if (S.save_pending < 0 && S.load_pending < 0 && !S.blob_staged) return;
    ++S.polls;
    // Not ready is no failure: the request stays pending, the reason goes into the status, and the
    // next poll looks again.
    if (!psx_mod_snapshot_ready()) {
        S.wait = "mod_snapshot";
        return;
    }
    // A host call into guest code or a mod's hook is half done: its host-side
    // frame is in no state image.
    if (psx_snapshot_host_calls() > 0 || psx_mod_function_entry_active()) {
        S.wait = "host_call";
        return;
    }
    S.wait = "resume_pc";
    if (!ctx) return;
    // The machine stands still while its state is written or read: that is no freeze.
    const int was_paused = freeze_heartbeat_paused();
    freeze_heartbeat_set_paused(1);
    // Saves come first, which lets an anchor be saved and loaded within one call. When a slot save
    // and a load both wait, the save records the machine as it was before the load.
    if (S.save_pending >= 0) serve_save(ctx, hint);
    // A load waits for a PC that can be resumed as well, but without a time limit.
    if ((S.load_pending >= 0 || S.blob_staged) && savestate_resume_pc_ok(savestate_resolve_resume_pc(ctx, hint)))
        serve_load(ctx);
    freeze_heartbeat_set_paused(was_paused);
}

// The table is copied, so later changes to the caller's struct have no effect here. Null removes
// all callbacks.
void savestate_set_frontend(const SavestateFrontend* fe) { S.fe = fe ? *fe : SavestateFrontend{}; }

void savestate_reset_for_tests(void) {
    S = Slots{};
    g_psx_savestate_pending = 0;
}

}  // extern "C"

void savestate_status_json(JsonWriter& w) {
    w.member("generation", uint32_t(S.generation)).member("pending", int32_t(savestate_pending()));
    w.member("last_ok", int32_t(S.last_ok)).member("last_op", S.last_load ? "load" : "save");
    w.member("last_slot", int32_t(S.last_slot)).member("polls", uint32_t(S.polls));
    // S.wait keeps its last text after a request is done, so it is shown only while something is
    // pending.
    w.member("wait", savestate_pending() ? S.wait : "");
}
