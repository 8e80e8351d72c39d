// psxv-dev disc: look inside disc images (track table, identity, ISO9660
// files, raw sectors, subchannel Q).
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "disc/disc_identify.h"
#include "disc/disc_image.h"
#include "psxv_dev.h"
#include "vantro_atomic_file.h"

namespace {

using vantro_image::ImageReader;
using json = nlohmann::json;

// Answers questions about one disc image per call: its tracks and identity, a file inside it, its
// sectors, or the Q subchannel of one sector. cmd_disc picks the subcommand by name and argument
// count and returns its exit code. Most subcommands mount the image through disc_open, which
// reports a failure itself, so they just return 1; disc_identify leaves the opening to
// identify_disc. Results go to standard output and messages to standard error, so output can be
// piped.
bool same_name_ci(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // toupper is undefined for negative values, which a plain char above 127 can be, hence the
    // casts.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool disc_open(ImageReader& r, const std::string& path) {
    if (r.Open(path)) return true;
    std::fprintf(stderr, "psxv-dev disc: cannot mount %s: %s\n", path.c_str(), r.LastError().c_str());
    return false;
}

// Volume ids of damaged images need not be UTF-8; they print with U+FFFD.
std::string json_text(const json& j) { return j.dump(2, ' ', false, json::error_handler_t::replace); }

// Shared by info and identify, so both print the identity with the same keys.
json identity_json(const PSXVantroV4::DiscIdentity& id) {
    return json{{"opened", id.opened},
                {"iso9660", id.iso9660},
                {"volume_id", id.volume_id},
                {"serial", id.serial},
                {"region", id.region},
                {"via_cue", id.via_cue},
                {"cue_fallback", id.cue_fallback},
                {"cue_upgraded", id.cue_upgraded},
                {"toc_mounted", id.toc_mounted},
                {"track_count", id.track_count},
                {"leadout_lba", id.leadout_lba},
                {"toc_fingerprint", id.toc_fingerprint},
                {"message", id.message}};
}

// The identity is worked out from the path and not from the reader opened here, so the output
// shows the reader's values and the identity side by side.
int disc_info(const std::string& path) {
    ImageReader r;
    if (!disc_open(r, path)) return 1;
    json tracks = json::array();
    for (const vantro_image::CDTrack& t : r.Tracks())
        tracks.push_back(
            {{"number", t.number}, {"audio", t.audio != 0}, {"start_lba", t.start_lba}, {"pregap_lba", t.pregap_lba}});
    json out{{"image", path},
             {"kind", r.IsChd() ? "chd" : "file"},
             {"bin_path", r.GetBinPath().string()},
             {"sector_count", r.GetSectorCount()},
             {"leadout_lba", r.GetSectorCount()},
             {"volume_id", r.GetVolumeID()},
             {"tracks", tracks},
             {"identity", identity_json(PSXVantroV4::identify_disc(path, "", 0, false, false, nullptr))}};
    std::printf("%s\n", json_text(out).c_str());
    return 0;
}

int disc_identify(const std::string& path) {
    std::printf("%s\n",
                json_text(identity_json(PSXVantroV4::identify_disc(path, "", 0, false, false, nullptr))).c_str());
    return 0;
}

// Walks the ISO9660 tree to any depth (the reader's own lookup goes one level).
int disc_cat(const std::string& image, const std::string& file) {
    ImageReader r;
    if (!disc_open(r, image)) return 1;
    std::vector<std::string> parts;
    std::string cur;
    // Both slashes split the path, and empty parts are dropped: /DATA//A.BIN gives DATA and A.BIN.
    for (char c : file) {
        if (c == '/' || c == '\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    if (parts.empty()) return psxv_dev_usage_error("disc cat: empty path");
    // list holds the folder being searched. Each round finds one path part in it, then replaces it
    // with that folder's content.
    vantro_image::ISODirectory root = r.GetRootDirectory();
    std::vector<vantro_image::ISOFileEntry> list = r.ListFilesByLBA(root.lba, root.size);
    vantro_image::ISOFileEntry found;
    for (size_t i = 0; i < parts.size(); ++i) {
        bool hit = false;
        // The first entry whose name matches wins.
        for (const auto& e : list)
            if (same_name_ci(e.name, parts[i])) {
                found = e;
                hit = true;
                break;
            }
        // Every part but the last must be a folder. The last may be one here, because it gets its
        // own message after the loop.
        if (!hit || (i + 1 < parts.size() && !found.directory)) {
            std::fprintf(stderr, "psxv-dev disc: %s: no file %s\n", image.c_str(), file.c_str());
            return 1;
        }
        // A folder entry that gives no size is read as one sector of 2048 bytes.
        if (i + 1 < parts.size()) list = r.ListFilesByLBA(found.lba, found.size ? found.size : 2048);
    }
    if (found.directory) {
        std::fprintf(stderr, "psxv-dev disc: %s: %s is a folder\n", image.c_str(), file.c_str());
        return 1;
    }
    std::vector<uint8_t> buf(found.size);
    // An empty file skips the read; got is then 0, equals the size, and the command succeeds with
    // no output.
    const uint64_t got = found.size ? r.ReadFile(found, 0, buf.data(), buf.size()) : 0;
    // The file is complete in memory before its first byte is printed, so a short read leaves
    // nothing on standard output.
    if (got != found.size) {
        std::fprintf(stderr, "psxv-dev disc: %s: reading %s failed after %llu of %u bytes\n", image.c_str(),
                     file.c_str(), static_cast<unsigned long long>(got), found.size);
        return 1;
    }
    return std::fwrite(buf.data(), 1, buf.size(), stdout) == buf.size() ? 0 : 1;
}

// Every sector in order: the raw 2352 bytes, or the 2048 user bytes of a
// cooked track (an .iso, or a CHD track stored cooked), which are said on
// standard error: a cooked image keeps no sync, header, subheader or EDC/ECC,
// so the raw form cannot be given back faithfully.
int disc_dump_raw(const std::string& image, const std::string& out_path) {
    ImageReader r;
    if (!disc_open(r, image)) return 1;
    // An empty out_path means standard output; the stream then gets a null path and its file is
    // not used.
    psx::AtomicFileStream out_file(out_path.empty() ? nullptr : out_path.c_str());
    std::FILE* out = out_path.empty() ? stdout : out_file.get();
    if (!out) {
        std::fprintf(stderr, "psxv-dev disc: cannot write %s\n", out_path.c_str());
        return 1;
    }
    // Sized for a raw sector, so it also holds the shorter user data.
    uint8_t sector[vantro_image::kRawSectorBytes];
    int rc = 0;
    uint32_t cooked = 0;
    for (uint32_t lba = 0; lba < r.GetSectorCount(); ++lba) {
        size_t n = sizeof(sector);
        // Raw is tried first for every sector, as one image can mix raw and cooked tracks. Only
        // when the cooked read fails too does the dump stop. n follows the form that was read, so
        // output offsets are multiples of 2352 only while no sector was cooked.
        if (!r.ReadRawSector(lba, sector)) {
            n = vantro_image::kUserSectorBytes;
            ++cooked;
            if (!r.ReadSector(lba, sector)) {
                const std::string why = r.ReadError();
                std::fprintf(stderr, "psxv-dev disc: %s: sector %u cannot be read%s%s\n", image.c_str(), lba,
                             why.empty() ? "" : ": ", why.c_str());
                rc = 1;
                break;
            }
        }
        if (std::fwrite(sector, 1, n, out) != n) {
            rc = 1;
            break;
        }
    }
    // A file is committed only after every sector was written, and a failed commit also fails the
    // command. Standard output has nothing to commit.
    if (out != stdout && (rc != 0 || !out_file.commit())) rc = 1;
    // This is a notice only and leaves the exit code as it is.
    if (cooked)
        std::fprintf(
            stderr,
            "psxv-dev disc: %s: %u of %u sectors are stored cooked; they were written as their 2048 user bytes, "
            "not as raw 2352-byte sectors\n",
            image.c_str(), cooked, r.GetSectorCount());
    return rc;
}

int disc_subq(const std::string& image, const std::string& lba_text) {
    char* end = nullptr;
    // Base 0 lets the prefix choose the number system: 16 and 0x10 name the same sector, while 010
    // is octal and means 8.
    const unsigned long lba = std::strtoul(lba_text.c_str(), &end, 0);
    // Anything left after the number is refused, and so is a value beyond 32 bits where unsigned
    // long is wider, since the cast below would cut it.
    if (!end || *end || lba > 0xFFFFFFFFul) return psxv_dev_usage_error("disc subq: bad LBA '" + lba_text + "'");
    ImageReader r;
    if (!disc_open(r, image)) return 1;
    uint8_t q[12];
    bool synth = false;
    if (!r.ReadSubChannelQ(static_cast<uint32_t>(lba), q, &synth)) return 1;
    for (int i = 0; i < 12; ++i) std::printf("%02X%s", q[i], i == 11 ? "\n" : " ");
    return 0;
}

// The argument count is tested along with the name, so a known subcommand with too few or too many
// arguments ends at the usage text.
int cmd_disc(const std::vector<std::string>& a) {
    if (a.empty()) return psxv_dev_usage_error("disc: missing subcommand (info, cat, dump-raw, identify, subq)");
    const std::string& sub = a[0];
    if (sub == "info" && a.size() == 2) return disc_info(a[1]);
    if (sub == "identify" && a.size() == 2) return disc_identify(a[1]);
    if (sub == "cat" && a.size() == 3) return disc_cat(a[1], a[2]);
    if (sub == "subq" && a.size() == 3) return disc_subq(a[1], a[2]);
    if (sub == "dump-raw" && a.size() == 2) return disc_dump_raw(a[1], "");
    // The option may stand after the image or before it; in both forms disc_dump_raw gets the
    // image first and the output file second.
    if (sub == "dump-raw" && a.size() == 4 && a[2] == "-o") return disc_dump_raw(a[1], a[3]);
    if (sub == "dump-raw" && a.size() == 4 && a[1] == "-o") return disc_dump_raw(a[3], a[2]);
    return psxv_dev_usage_error(
        "disc: bad arguments; usage: disc info|identify IMAGE, disc cat IMAGE PATH, "
        "disc dump-raw IMAGE [-o FILE], disc subq IMAGE LBA");
}

PsxvDevCommand reg("disc", "disc info|identify IMAGE | cat IMAGE PATH | dump-raw IMAGE [-o FILE] | subq IMAGE LBA",
                   cmd_disc);

}  // namespace
