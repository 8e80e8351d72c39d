// Replay session: recording keeps one entry per frame, a checkpoint of main
// RAM after frame 1 and every 60th frame, and the four machine digests every
// 60th frame; playback feeds the entries back, compares the digests at their
// frames and judges RAM and the cycle counter at the end.
#include "replay_session.h"
#include "common/json_writer.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "psx_ram.h"
#include "psx_clock.h"
#include "psx_memory.h"
#include "psx_sio.h"
#include "psx_state.h"
#include "replay_identity.h"
#include "platform/plat_file.h"
#include "vantro_atomic_file.h"
#include "common/log.h"

namespace {

// One digest is taken every 60 frames, starting at frame 0, so the last possible one belongs to
// frame 16667 * 60 = 1,000,020. The vector reserves this many at the start and is not allowed to
// grow past it.
constexpr uint32_t MAX_DIGESTS = 16668;
// Largest anchor image, 8 MiB, that arm_boundary accepts from the host.
constexpr size_t MAX_ANCHOR = 8u << 20;

// ---- Built-in host ----
void default_osd(const char* text, int) {
    std::printf("replay_osd: %s\n", text);
    std::fflush(stdout);
}
const uint8_t* default_ram() { return memory_get_ram_ptr(); }
uint64_t default_cycle() { return psx_get_cycle_count(); }
// The order core, av, aux, ext is fixed: index i is bit i in the divergence masks and entry i in
// digest_parts_text. Zero means no digest could be taken, and callers then skip that frame's
// digest.
int default_digest(uint32_t out[4]) {
    if (!debug_cpu_ptr) return 0;
    out[0] = netplay_core_digest(debug_cpu_ptr);
    out[1] = netplay_av_digest();
    out[2] = netplay_aux_digest();
    out[3] = netplay_baseline_ext_digest();
    return 1;
}
// Hooks left null are optional to the callers, which test them before use. With this host alone
// neither recording nor playback starts, since both need the identity hook.
const ReplayHost kDefaultHost = {default_osd, nullptr, nullptr, nullptr,     nullptr,       nullptr,        nullptr,
                                 nullptr,     nullptr, nullptr, default_ram, default_cycle, default_digest, nullptr,
                                 nullptr,     nullptr, nullptr, nullptr,     nullptr};
// Never null, so only the hooks themselves need testing.
const ReplayHost* s_host = &kDefaultHost;

// Recording goes from IDLE through ARMING to RECORDING and back to IDLE; playback goes from IDLE
// through LOADING_ANCHOR to PLAYING and back. A power-on replay has no anchor to wait for and
// skips the middle state in both directions.
uint32_t s_state = REPLAY_IDLE;
uint32_t s_result = REPLAY_INCOMPLETE;

// ---- Recording ----
std::vector<ReplayFrameEntry> s_words;
// s_frames counts stored entries and is therefore also the number of the current boundary.
// s_rec_steps counts runs of equal entries, which have a limit of their own.
uint32_t s_frames = 0, s_rec_steps = 0;
// The newest checkpoint, with frame 0 meaning none yet. A saved file ends at this frame, not at
// s_frames.
ReplayCheckpoint s_record_end;
std::vector<ReplayDigestRecord> s_rec_digests;
ReplayIdentity s_rec_id;
std::string s_rec_product, s_rec_settings, s_rec_path;
bool s_rec_power_on = false;
// Handed over by the host's take_anchor and released with std::free, so the host must allocate it
// with malloc.
uint8_t* s_anchor = nullptr;
size_t s_anchor_size = 0;
// Holds two fixed slots of REPLAY_CARD_BYTES each; bit i of the mask says whether slot i holds a
// card.
std::vector<uint8_t> s_rec_cards;
uint32_t s_rec_cards_mask = 0;
// The profile reported when recording began. Each recorded boundary asks again and stops the
// recording if it has changed.
uint64_t s_input_profile = 0;
// A stop request is only noted here and carried out at the next boundary. s_record_prepared marks
// that the current boundary already has its checkpoint and digest.
bool s_stop_requested = false, s_record_prepared = false;

// ---- Playback ----
std::string s_play_path, s_verdict_path;
bool s_power_on = false;
std::vector<ReplayStep> s_steps;
// s_play_step is the run of equal input being fed and s_play_left the number of frames it still
// has to supply.
uint32_t s_play_step = 0, s_play_left = 0, s_play_frame = 0, s_play_frames = 0;
std::vector<ReplayDigestRecord> s_digests;
uint32_t s_digest_next = 0, s_digests_checked = 0;
bool s_diverged = false;
// s_div_parts keeps the parts that differed at the first divergence, while s_div_parts_seen
// gathers the parts of every compared digest.
uint32_t s_div_frame = 0, s_div_parts = 0, s_div_parts_seen = 0;
ReplayCheckpoint s_end;
bool s_end_reached = false;
uint64_t s_end_cycle = 0, s_end_recorded_cycle = 0;
uint32_t s_end_pages = 0;
// The last two record what end_playback has to undo. s_takeover_armed becomes true once the
// player's own controls have been seen at rest.
bool s_takeover_armed = false, s_settings_switched = false, s_cards_installed = false;
std::string s_rec_build, s_player_build, s_rec_exe, s_player_exe, s_rec_platform, s_player_platform, s_rec_codegen,
    s_player_codegen;
bool s_cross_platform = false;
std::vector<uint8_t> s_play_anchor;
// Negative means unknown and is written to the verdict as null.
int32_t s_code_log_events = -1;

void osd(const char* text, int ms) {
    if (s_host->osd) s_host->osd(text, ms);
}

// Shows a message and logs it on the error stream.
void refuse_msg(const char* prefix, const char* why, int ms) {
    char m[512];
    std::snprintf(m, sizeof m, "%s%s", prefix, why);
    PSX_I(REPLAY, "%s\n", m);
    osd(m, ms);
}

// Drops the recording's buffers and flags but leaves s_state alone, so callers set it themselves.
// clear() alone would keep the memory, and s_words is as long as the longest recording allowed, so
// the capacity is given back too.
void free_recording() {
    s_words.clear();
    s_words.shrink_to_fit();
    s_rec_digests.clear();
    s_rec_digests.shrink_to_fit();
    s_rec_cards.clear();
    s_rec_cards.shrink_to_fit();
    std::free(s_anchor);
    s_anchor = nullptr;
    s_anchor_size = 0;
    s_frames = s_rec_steps = 0;
    std::memset(&s_record_end, 0, sizeof s_record_end);
    s_rec_product.clear();
    s_rec_settings.clear();
    s_rec_path.clear();
    s_rec_power_on = false;
    s_rec_cards_mask = 0;
    s_stop_requested = s_record_prepared = false;
    code_rec_stop();
}

void take_checkpoint(uint32_t frame) {
    const uint8_t* ram = s_host->ram ? s_host->ram() : nullptr;
    // Without RAM the previous checkpoint stays in force, and a saved file would end there.
    if (!ram) return;
    replay_file_checkpoint(frame, ram, s_host->cycle ? s_host->cycle() : 0, &s_record_end);
    // Committed together with the checkpoint, so the code log is brought up to the frame where a
    // saved file would end.
    code_rec_commit();
}

// Closes the gap since the last regular checkpoint: stopping at frame 130 would otherwise save
// only up to 120. It must run before finish_recording, which leaves the RECORDING state, and while
// the machine still stands at boundary s_frames.
void end_checkpoint() {
    if (s_state == REPLAY_RECORDING && s_frames >= 1 && s_record_end.frame != s_frames) take_checkpoint(s_frames);
}

// Compares counts, lengths, flags and the code set's text. The caller has already had
// replay_file_read accept the file.
bool same_contents(const ReplayContents& c) {
    size_t log_len = 0;
    code_rec_log(&log_len);
    const char* set = code_rec_set();
    return c.frame_count == s_record_end.frame && c.anchor_len == (s_anchor ? s_anchor_size : 0) &&
        c.digest_count == uint32_t(s_rec_digests.size()) && c.power_on == s_rec_power_on &&
        c.card_mask == s_rec_cards_mask && !std::strcmp(c.code_set, set ? set : "") && c.code_log_len == log_len;
}

// Writes the file up to the last checkpoint, reads it back and deletes it again if anything
// failed. Frames after that checkpoint are dropped, so a caller that wants them calls
// end_checkpoint first. The recording is freed whether or not the save worked.
void finish_recording() {
    s_state = REPLAY_IDLE;
    // A copy of its own, for use in the messages below.
    const std::string path = s_rec_path;
    const char* fail = nullptr;
    bool created = false;
    if (s_record_end.frame == 0) {
        osd("Replay not saved: nothing was recorded", 2000);
        PSX_I(REPLAY, "Replay not saved: nothing was recorded\n");
    } else {
        // The "x" makes creation fail if the file exists, which covers one that appeared after
        // begin_recording looked.
        std::FILE* f = std::fopen(path.c_str(), "wbx");
        if (!f) {
            fail = "the file already exists or cannot be created";
        } else {
            created = true;
            // Digests past the last checkpoint belong to frames that are not saved.
            uint32_t nd = 0;
            while (nd < s_rec_digests.size() && s_rec_digests[nd].frame <= s_record_end.frame) ++nd;
            // The parts only point into the recording's buffers, so free_recording has to wait
            // until the file is written and compared.
            ReplayParts p;
            p.identity = &s_rec_id;
            p.frames = s_words.data();
            p.frame_count = s_record_end.frame;
            p.end = &s_record_end;
            p.anchor = s_anchor;
            p.anchor_size = s_anchor ? s_anchor_size : 0;
            p.power_on = s_rec_power_on;
            const uint8_t* cards = s_rec_cards.empty() ? nullptr : s_rec_cards.data();
            // The file holds only the cards that are present, one after the other, while the
            // buffer has fixed slots. With mask 2 the only card sits in the second slot, so the
            // pointer skips the first. Masks 1 and 3 already start at the right place.
            if (cards && s_rec_cards_mask == 2) cards += REPLAY_CARD_BYTES;
            p.cards = cards;
            p.card_mask = s_rec_cards_mask;
            p.settings = s_rec_settings.empty() ? nullptr : s_rec_settings.c_str();
            p.product = s_rec_product.empty() ? nullptr : s_rec_product.c_str();
            p.digests = s_rec_digests.data();
            p.digest_count = nd;
            p.code_set = code_rec_set();
            p.code_log = code_rec_log(&p.code_log_len);
            fail = replay_file_write(f, &p);
            // Buffered data may reach the disk only at the close, so its result counts as well. An
            // earlier write error is kept as the reason.
            if (std::fclose(f) != 0 && !fail) fail = "close error";
            if (!fail) {
                std::FILE* r = plat_file_fopen_read(path.c_str());
                if (!r) {
                    fail = "cannot reopen the replay";
                } else {
                    std::unique_ptr<ReplayContents> c(new ReplayContents{});
                    std::vector<ReplayStep> steps(REPLAY_MAX_STEPS);
                    fail = replay_file_read(r, c.get(), steps.data(), steps.size());
                    std::fclose(r);
                    if (!fail && (!same_contents(*c) || c->digest_count != nd))
                        fail = "the replay does not read back identically";
                }
            }
        }
        if (fail) {
            // Removes only a file this call created; if the open failed because the file existed,
            // that file is not ours to delete.
            if (created) std::remove(path.c_str());
            char m[512];
            std::snprintf(m, sizeof m, "Replay not saved: %s", fail);
            osd(m, 2200);
            PSX_I(REPLAY, "%s (%s)\n", m, path.c_str());
        } else {
            osd("Replay saved", 2200);
            std::printf("replay_recorded: path=%s frames=%u\n", path.c_str(), s_record_end.frame);
            std::fflush(stdout);
        }
    }
    free_recording();
}

// ---- Verdict ----
const char* result_name(uint32_t r) {
    static const char* const names[] = {"incomplete", "in_sync", "diverged", "stopped_by_input", "failed"};
    return r < 5 ? names[r] : "failed";
}

// Builds the JSON result from the playback state, or does nothing when no verdict path is set. It
// has to run before code_play_end and before the next play request clears the counters.
void write_verdict(uint32_t result, const char* reason, uint32_t frames_total) {
    if (s_verdict_path.empty()) return;
    std::string o = "{\n";
    // raw goes in unchanged, so numbers, null and true can be passed directly, but text must go
    // through str first. Only the final member may set last, which leaves out the comma.
    auto member = [&](const char* key, const std::string& raw, bool last = false) {
        o += "  \"";
        o += key;
        o += "\": ";
        o += raw;
        o += last ? "\n" : ",\n";
    };
    auto str = [](const std::string& s) {
        std::string r;
        r += json_quoted(s, kJsonEveryControlAsU);
        return r;
    };
    char parts[32], seen[32];
    digest_parts_text(s_div_parts, parts);
    digest_parts_text(s_div_parts_seen, seen);
    member("schema", str("psxvantro-replay-verdict/1"));
    member("result", str(result_name(result)));
    member("frames_played", std::to_string(s_play_frame));
    member("frames_total", std::to_string(frames_total));
    member("first_divergence_frame", s_diverged ? std::to_string(s_div_frame) : "null");
    member("divergence_parts", s_diverged ? str(parts) : "null");
    member("divergence_parts_seen", str(seen));
    member("digests_checked", std::to_string(s_digests_checked));
    // These three members are present only if playback reached its final frame and the end
    // comparison was made.
    if (s_end_reached) {
        member("end_cycle", std::to_string(s_end_cycle));
        member("recorded_end_cycle", std::to_string(s_end_recorded_cycle));
        member("differing_ram_pages", std::to_string(s_end_pages));
    }
    member("recorded_build", str(s_rec_build));
    member("player_build", str(s_player_build));
    member("recorded_exe_sha256", str(s_rec_exe));
    member("player_exe_sha256", str(s_player_exe));
    member("recorded_platform", str(s_rec_platform));
    member("player_platform", str(s_player_platform));
    member("recorded_codegen", str(s_rec_codegen));
    member("player_codegen", str(s_player_codegen));
    member("cross_platform", s_cross_platform ? "true" : "false");
    member("power_on", s_power_on ? "true" : "false");
    CodeVerdict cv;
    code_play_verdict(&cv);
    auto or_null = [&](const std::string& v, bool quoted) {
        return v.empty() ? std::string("null") : quoted ? str(v) : v;
    };
    member("recorded_code_units", or_null(cv.rec_count, false));
    member("player_code_units", or_null(cv.player_count, false));
    member("recorded_code_digest", or_null(cv.rec_digest, true));
    member("player_code_digest", or_null(cv.player_digest, true));
    // match has three outcomes: negative is unknown, zero a mismatch and anything else a match.
    member("code_set_match", cv.match < 0 ? "null" : cv.match ? "true" : "false");
    member("code_log_events", s_code_log_events < 0 ? "null" : std::to_string(s_code_log_events));
    member("code_units_missing_at_start", std::to_string(cv.missing));
    member("native_unit_unavailable", or_null(cv.missing_unit, true));
    member("replay", str(s_play_path));
    member("reason", str(reason ? reason : ""), true);
    o += "}\n";
    psx::atomic_write_file(s_verdict_path, o, nullptr);
}

// The one way out once settings, cards or an anchor may have been switched. The verdict is written
// first, while the code state it reports still exists. Then only what the flags say was switched
// is put back, and the state becomes IDLE. A null msg gives an empty reason and shows nothing.
void end_playback(uint32_t result, const char* msg) {
    write_verdict(result, msg, s_play_frames);
    code_play_end();
    if (s_settings_switched && s_host->settings_restore) s_host->settings_restore();
    if (s_cards_installed && s_host->cards_restore) {
        // A card command in flight fails rather than finishing on the player's card.
        sio_cards_replaced();
        s_host->cards_restore();
    }
    s_settings_switched = s_cards_installed = false;
    s_steps.clear();
    s_steps.shrink_to_fit();
    s_digests.clear();
    s_digests.shrink_to_fit();
    s_play_anchor.clear();
    s_play_anchor.shrink_to_fit();
    s_state = REPLAY_IDLE;
    s_result = result;
    if (msg && msg[0]) osd(msg, 2400);
}

// A refusal before anything was switched: shown, logged, and the verdict written.
int refuse_play(const char* why, uint32_t frames_total) {
    char m[512];
    std::snprintf(m, sizeof m, "Replay not played: %s", why);
    PSX_I(REPLAY, "%s\n", m);
    osd(m, 2600);
    s_result = REPLAY_FAILED;
    s_steps.clear();
    s_digests.clear();
    s_play_anchor.clear();
    write_verdict(REPLAY_FAILED, m, frames_total);
    code_play_end();
    return 0;
}

// Makes the checks that need no memory, then reserves the buffers, then starts at once or waits
// for an anchor. Returns 1 when started or armed and 0 when refused.
int begin_recording(const char* path, bool power_on) {
    auto refuse = [](const char* why) {
        refuse_msg("Replay not recorded: ", why, 2200);
        return 0;
    };
    if (!path || !path[0] || std::strlen(path) >= 1024) return refuse("no file name");
    if (s_state != REPLAY_IDLE) return refuse("a replay is playing or recording");
    // An early answer for the player, so that a whole recording is not made for a name already in
    // use. The exclusive open at the end checks again.
    if (std::FILE* f = plat_file_fopen_read(path)) {
        std::fclose(f);
        return refuse("the file already exists");
    }
    if (power_on && !(s_host->at_power_on && s_host->at_power_on()))
        return refuse("a replay from power-on must start at boot");
    // The END checkpoint covers 2 MiB of RAM: an 8 MiB machine could diverge unseen above it.
    if (g_psx_ram_size > REPLAY_CHECKPOINT_RAM) return refuse("8 MiB RAM mode cannot be recorded");
    // The hook returns null to allow recording, or the reason against it.
    if (s_host->can_record)
        if (const char* why = s_host->can_record()) return refuse(why);
    char msg[256] = {};
    // The profile is kept as the reference that later boundaries are compared with.
    if (s_host->input_contract && !s_host->input_contract(&s_input_profile, msg, sizeof msg))
        return refuse(msg[0] ? msg : "the controller configuration is not supported");
    std::memset(&s_rec_id, 0, sizeof s_rec_id);
    msg[0] = 0;
    // Playback compares this identity with the player's, so a run that cannot state one is not
    // recorded.
    if (!s_host->identity || !s_host->identity(&s_rec_id, msg, sizeof msg))
        return refuse(msg[0] ? msg : "this run has no replay identity");
    try {
        // Entries and digests get their full space now, so storing them during a frame does not
        // allocate and cannot run out of memory midway.
        s_words.assign(REPLAY_MAX_FRAMES, ReplayFrameEntry{});
        s_rec_digests.reserve(MAX_DIGESTS);
        s_rec_cards.assign(2 * REPLAY_CARD_BYTES, 0);
    } catch (...) {
        // Some of the buffers may already have been assigned when a later one failed.
        free_recording();
        return refuse("out of memory");
    }
    // Shared by both kinds of start. Product is limited to 1025 bytes with its terminator, the
    // same size playback uses for the player's text.
    auto capture_texts = [&] {
        char buf[4097] = {};
        if (s_host->settings_capture) {
            s_host->settings_capture(buf, sizeof buf);
            s_rec_settings = buf;
        }
        // Emptied so that a product hook that writes nothing does not pass on the settings text.
        buf[0] = 0;
        if (s_host->product) {
            s_host->product(buf, 1025);
            s_rec_product = buf;
        }
        s_rec_path = path;
    };
    // From power-on the machine's start state is the anchor, so the cards are captured directly
    // and recording begins here at frame 0.
    if (power_on) {
        s_rec_cards_mask = 0;
        if (s_host->cards_capture) s_host->cards_capture(s_rec_cards.data(), &s_rec_cards_mask);
        capture_texts();
        s_result = REPLAY_INCOMPLETE;
        s_rec_power_on = true;
        s_state = REPLAY_RECORDING;
        code_rec_start(&s_frames);
        osd("Recording replay from power-on", 1600);
        std::printf("replay_recording: path=%s power_on=1 cards=%u\n", path, s_rec_cards_mask);
        std::fflush(stdout);
        return 1;
    }
    // This only asks for the state. The image is collected by arm_boundary at a later boundary, so
    // the session waits in ARMING.
    if (!s_host->request_anchor || !s_host->request_anchor()) {
        free_recording();
        return refuse("the anchor state cannot be saved now");
    }
    capture_texts();
    s_result = REPLAY_INCOMPLETE;
    s_state = REPLAY_ARMING;
    return 1;
}

// 1 once the recording runs.
bool arm_boundary() {
    if (s_state != REPLAY_ARMING) return s_state == REPLAY_RECORDING;
    uint8_t* img = nullptr;
    size_t size = 0;
    uint32_t mask = 0;
    const int r = s_host->take_anchor ? s_host->take_anchor(&img, &size, s_rec_cards.data(), &mask) : -1;
    // Zero means the image is not ready yet; the state stays ARMING and the next boundary asks
    // again.
    if (r == 0) return false;
    if (r < 0 || !img || size < 1 || size > MAX_ANCHOR) {
        // The host may have handed over an image that is then refused, for example an oversized
        // one. free accepts null for the other cases.
        std::free(img);
        free_recording();
        s_state = REPLAY_IDLE;
        osd("Replay not recorded: the anchor state could not be saved", 2400);
        return false;
    }
    // Stored before the stop request is looked at, so that free_recording also releases the image
    // on that path.
    s_anchor = img;
    s_anchor_size = size;
    s_rec_cards_mask = mask;
    // No frame has been recorded yet, so a stop at this point cancels and writes no file.
    if (s_stop_requested) {
        free_recording();
        s_state = REPLAY_IDLE;
        osd("Replay cancelled", 1200);
        return false;
    }
    s_state = REPLAY_RECORDING;
    code_rec_start(&s_frames);
    osd("Recording replay", 1200);
    std::printf("replay_recording: path=%s power_on=0\n", s_rec_path.c_str());
    std::fflush(stdout);
    return true;
}

// Feeds one frame of input. It returns 1 when the outputs were filled, and 0 with the outputs
// untouched while loading, when playback ends or when the player takes over. Within a boundary the
// code log comes first, then the digest comparison, then the input.
int play_boundary(uint16_t buttons, const uint8_t sticks[4], uint16_t* out_buttons, uint8_t out_sticks[4],
                  int32_t mouse[2]) {
    if (s_state == REPLAY_LOADING_ANCHOR) {
        // Zero means still loading and negative means failed. Success falls through, so the first
        // recorded frame is supplied at this same boundary.
        const int r = s_host->take_load_result ? s_host->take_load_result() : -1;
        if (r == 0) return 0;
        if (r < 0) {
            end_playback(REPLAY_FAILED, "Replay not played: its anchor state does not load in this build");
            return 0;
        }
        s_state = REPLAY_PLAYING;
    }
    if (const char* why = code_play_frame(s_play_frame)) {
        end_playback(REPLAY_FAILED, why);
        return 0;
    }
    // Records have strictly rising frames, which play_file enforces, so one index is enough. The
    // digest for frame N is compared before entry N is fed, matching the recorder, which takes it
    // before storing entry N.
    if (s_digest_next < s_digests.size() && s_digests[s_digest_next].frame == s_play_frame) {
        const ReplayDigestRecord& d = s_digests[s_digest_next++];
        uint32_t now[4];
        if (s_host->state_digest && s_host->state_digest(now)) {
            // Counted only when a digest could be taken now; otherwise the record is passed over.
            ++s_digests_checked;
            const uint32_t rec[4] = {d.core, d.av, d.aux, d.ext};
            // One bit per differing part: if core and aux differ, bits is 1 | 4 = 5, shown as
            // "core+aux".
            uint32_t bits = 0;
            for (int i = 0; i < 4; ++i)
                if (now[i] != rec[i]) bits |= 1u << i;
            s_div_parts_seen |= bits;
            // Details are kept and printed only for the first divergence. Playback goes on, since
            // the verdict also compares the end state.
            if (bits && !s_diverged) {
                s_diverged = true;
                s_div_frame = s_play_frame;
                s_div_parts = bits;
                char names[32];
                digest_parts_text(bits, names);
                std::printf(
                    "replay_diverged: frame=%u parts=%s core=%08x/%08x av=%08x/%08x aux=%08x/%08x "
                    "ext=%08x/%08x\n",
                    s_play_frame, names, now[0], rec[0], now[1], rec[1], now[2], rec[2], now[3], rec[3]);
                std::fflush(stdout);
            }
        }
    }
    if (s_play_frame < s_play_frames) {
        // Buttons are active low, so 0xFFFF means none pressed. The stick range of 80 to 176 is
        // 128 plus or minus 48, which keeps a worn or drifting stick from counting as input.
        bool idle = buttons == 0xFFFF;
        for (int i = 0; i < 4; ++i) idle = idle && sticks[i] >= 80 && sticks[i] <= 176;
        if (idle) {
            s_takeover_armed = true;
        } else if (s_takeover_armed) {
            // Reached only after the controls were at rest once, so a button still held from
            // starting the replay does not stop it straight away.
            end_playback(REPLAY_STOPPED_BY_INPUT, "Playback stopped: you have control");
            return 0;
        }
        const ReplayStep& s = s_steps[s_play_step];
        *out_buttons = s.buttons;
        // The bytes of each stick pair are stored swapped: recording writes inputs 0, 1, 2, 3 as
        // 1, 0, 3, 2. The same swap here restores the caller's order, so the two places must
        // change together.
        out_sticks[0] = s.sticks[1];
        out_sticks[1] = s.sticks[0];
        out_sticks[2] = s.sticks[3];
        out_sticks[3] = s.sticks[2];
        if (mouse) {
            mouse[0] = s.mouse_x;
            mouse[1] = s.mouse_y;
        }
        ++s_play_frame;
        // Moves on when a run is used up. With counts 3 and 2, the third frame brings s_play_left
        // to 0 and loads 2 from the next step. After the last step it stays 0, and s_play_frames
        // ends playback.
        if (--s_play_left == 0 && s_play_step + 1 < s_steps.size()) s_play_left = s_steps[++s_play_step].count;
        return 1;
    }
    const uint8_t* ram = s_host->ram ? s_host->ram() : nullptr;
    std::unique_ptr<ReplayCheckpoint> now(new (std::nothrow) ReplayCheckpoint{});
    if (!now || !ram) {
        end_playback(REPLAY_FAILED, "Replay stopped: out of memory");
        return 0;
    }
    // All recorded frames have been fed, so the machine is measured with the function the recorder
    // used and compared with the file's END checkpoint.
    replay_file_checkpoint(s_play_frame, ram, s_host->cycle ? s_host->cycle() : 0, now.get());
    s_end_pages = 0;
    // Each unequal page adds one. The count is for reporting; the RAM hash below decides the
    // result.
    for (uint32_t i = 0; i < REPLAY_CHECKPOINT_PAGES; ++i) s_end_pages += now->page_hash[i] != s_end.page_hash[i];
    s_end_reached = true;
    s_end_cycle = now->cycle;
    s_end_recorded_cycle = s_end.cycle;
    // In sync means equal RAM, an equal cycle counter and no differing digest part other than av,
    // which is bit 1 with value 2. An av difference is still reported as a divergence but does not
    // spoil the result by itself.
    const bool in_sync =
        !std::memcmp(now->ram_sha256, s_end.ram_sha256, 32) && now->cycle == s_end.cycle && !(s_div_parts_seen & ~2u);
    char parts[32];
    digest_parts_text(s_div_parts, parts);
    std::printf("replay_end: frames=%u result=%s cycle=%" PRIu64 " recorded_cycle=%" PRIu64
                " differing_pages=%u digests_checked=%u first_divergence=%d divergence_parts=%s\n",
                s_play_frame, in_sync ? "in_sync" : "out_of_sync", now->cycle, s_end.cycle, s_end_pages,
                s_digests_checked, s_diverged ? int(s_div_frame) : -1, parts);
    std::fflush(stdout);
    if (in_sync) {
        end_playback(REPLAY_IN_SYNC, "Replay finished (in sync)");
    } else {
        char m[160];
        // The unsigned difference is read as signed so that a shortfall shows as negative: 100 now
        // against 130 recorded prints -30.
        std::snprintf(m, sizeof m, "Replay finished (out of sync: %u RAM pages, cycle %+lld)", s_end_pages,
                      (long long)(now->cycle - s_end.cycle));
        end_playback(REPLAY_DIVERGED, m);
    }
    return 0;
}

// False for a failed seek and also for a short read, so a truncated file is refused instead of
// being used with missing bytes.
bool read_at(std::FILE* f, uint64_t off, void* dst, size_t n) {
    return std::fseek(f, long(off), SEEK_SET) == 0 && std::fread(dst, 1, n, f) == n;
}

}  // namespace

// Keeps the pointer, not a copy, so the host structure must stay alive while it is set. Null
// brings back the built-in host.
void replay_session_set_host(const ReplayHost* host) { s_host = host ? host : &kDefaultHost; }
const ReplayHost* replay_session_builtin_host(void) { return &kDefaultHost; }
uint32_t replay_session_state(void) { return s_state; }
uint32_t replay_session_last_result(void) { return s_result; }
// True only while playing; while the anchor is loading the first controller still belongs to the
// player.
int replay_session_owns_p1(void) { return s_state == REPLAY_PLAYING; }
uint32_t replay_session_digests_checked(void) { return s_digests_checked; }

// Still answers after playback has ended, until the next idle play request clears the flag. Either
// output may be null.
int replay_session_first_divergence(uint32_t* frame, uint32_t* parts) {
    if (!s_diverged) return 0;
    if (frame) *frame = s_div_frame;
    if (parts) *parts = s_div_parts;
    return 1;
}

void replay_session_set_verdict_path(const char* path) { s_verdict_path = path ? path : ""; }

int replay_session_record_to(const char* path) { return begin_recording(path, false); }
int replay_session_record_power_on(const char* path) { return begin_recording(path, true); }

// Only leaves a request; the file is written at the next replay_session_boundary call. Returns 0
// when nothing is being recorded or armed.
int replay_session_stop_record(void) {
    if (s_state != REPLAY_ARMING && s_state != REPLAY_RECORDING) return 0;
    s_stop_requested = true;
    return 1;
}

// Takes the checkpoint and digest due at the current frame. It may be called ahead of
// replay_session_boundary, which otherwise calls it itself. The prepared flag makes a second call
// for the same frame do nothing.
void replay_session_prepare_record_boundary(void) {
    if (s_state == REPLAY_ARMING && !arm_boundary()) return;
    if (s_state != REPLAY_RECORDING || s_record_prepared) return;
    const uint32_t b = s_frames;
    // Due at frames 1, 60, 120 and so on. Frame 0 is excluded because a checkpoint with frame 0
    // means none exists.
    if ((b == 1 || (b && b % 60 == 0)) && s_record_end.frame != b) take_checkpoint(b);
    uint32_t d[4];
    // Unlike the checkpoint, this includes frame 0, so playback can compare the starting state
    // before any input is fed.
    if (b % 60 == 0 && s_rec_digests.size() < MAX_DIGESTS && s_host->state_digest && s_host->state_digest(d))
        s_rec_digests.push_back({b, d[0], d[1], d[2], d[3]});
    s_record_prepared = true;
}

// Called once per frame with the player's input. It returns 1 only when playback has replaced that
// input; recording observes it and returns 0. Pending stops and limits are handled before the new
// entry is stored.
int replay_session_boundary(uint16_t buttons, const uint8_t sticks[4], uint16_t* out_buttons, uint8_t out_sticks[4],
                            int32_t mouse[2]) {
    if (s_state == REPLAY_LOADING_ANCHOR || s_state == REPLAY_PLAYING)
        return play_boundary(buttons, sticks, out_buttons, out_sticks, mouse);
    if (s_state == REPLAY_ARMING && !arm_boundary()) return 0;
    if (s_state != REPLAY_RECORDING) return 0;
    if (!s_record_prepared) replay_session_prepare_record_boundary();
    if (s_host->input_contract) {
        uint64_t profile = 0;
        char msg[256] = {};
        if (!s_host->input_contract(&profile, msg, sizeof msg) || profile != s_input_profile) {
            // Up to this boundary the recorded input is still valid, so a checkpoint is taken here
            // and the replay is saved to this frame. The entry read under the changed
            // configuration is not stored.
            const std::string why = msg[0] ? msg : "the controller configuration changed";
            end_checkpoint();
            PSX_I(NONE, "replay_recording_stopped: %s; valid_frames=%u\n", why.c_str(), s_record_end.frame);
            finish_recording();
            refuse_msg("Replay recording stopped: ", why.c_str(), 3000);
            return 0;
        }
    }
    if (s_stop_requested) {
        end_checkpoint();
        finish_recording();
        return 0;
    }
    if (code_rec_full()) {  // kept up to the latest checkpoint
        PSX_I(NONE, "replay_recording_stopped: the code log is full; valid_frames=%u\n", s_record_end.frame);
        finish_recording();
        return 0;
    }
    ReplayFrameEntry e{};
    e.buttons = buttons;
    e.sticks[0] = sticks[1];
    e.sticks[1] = sticks[0];
    e.sticks[2] = sticks[3];
    e.sticks[3] = sticks[2];
    if (mouse) {
        e.mouse_x = mouse[0];
        e.mouse_y = mouse[1];
    }
    // Counts runs as the file will hold them: inputs A, A, B make two steps. The first frame opens
    // a run.
    bool change = s_frames == 0;
    if (!change) {
        const ReplayFrameEntry& l = s_words[s_frames - 1];
        change = l.buttons != e.buttons || std::memcmp(l.sticks, e.sticks, 4) || l.mouse_x != e.mouse_x ||
            l.mouse_y != e.mouse_y;
    }
    // When the step limit is reached, unchanged input can still be recorded; only a new run ends
    // the replay. The current input is not stored, and what came before is saved.
    if (s_frames >= REPLAY_MAX_FRAMES || (change && s_rec_steps >= REPLAY_MAX_STEPS)) {
        osd("Replay stopped: length limit reached", 2200);
        end_checkpoint();
        finish_recording();
        return 0;
    }
    s_rec_steps += change;
    s_words[s_frames++] = e;
    // The entry just stored moved the session to a new frame, which needs its own checkpoint and
    // digest decision.
    s_record_prepared = false;
    return 0;
}

// Lets the caller keep the frames since the last regular checkpoint, for instance before a
// shutdown. It does nothing unless a recording has new frames.
void replay_session_checkpoint_at_boundary(void) { end_checkpoint(); }

// No end_checkpoint here: RAM now holds the restored state, which the recorded inputs did not
// produce. The file ends at the latest checkpoint, so a restore at frame 130 normally keeps 120
// frames.
void replay_session_on_state_restore(void) {
    if (s_state != REPLAY_RECORDING) return;
    PSX_I(NONE, "replay_recording_stopped: a save state was restored; valid_frames=%u\n", s_record_end.frame);
    finish_recording();
    osd("Replay recording stopped: a save state was restored", 3000);
}

// A recording is saved up to its latest checkpoint. An armed one has no frames and is dropped.
// Playback ends as incomplete, with its verdict written and the player's settings and cards put
// back.
void replay_session_shutdown(void) {
    switch (s_state) {
    case REPLAY_ARMING:
        free_recording();
        s_state = REPLAY_IDLE;
        break;
    case REPLAY_RECORDING: finish_recording(); break;
    case REPLAY_LOADING_ANCHOR:
    case REPLAY_PLAYING: end_playback(REPLAY_INCOMPLETE, nullptr); break;
    default: break;
    }
}

// Reads and checks everything first, refusing through refuse_play, and only then switches
// settings, cards and machine state, where failures go through end_playback. Returns 1 once
// playback is set up; the anchor may still be loading.
int replay_session_play_file(const char* path) {
    if (s_state != REPLAY_IDLE) return refuse_play("a replay is already playing or recording", 0);
    // The results of an earlier playback are cleared before the file is opened, so a refusal's
    // verdict does not carry them.
    s_play_path = path ? path : "";
    s_rec_build.clear(), s_player_build.clear(), s_rec_exe.clear(), s_player_exe.clear();
    s_rec_platform.clear(), s_player_platform.clear(), s_rec_codegen.clear(), s_player_codegen.clear();
    s_cross_platform = s_power_on = s_diverged = s_end_reached = false;
    s_play_frame = s_play_frames = s_digests_checked = s_digest_next = 0;
    s_div_frame = s_div_parts = s_div_parts_seen = s_end_pages = 0;
    s_end_cycle = s_end_recorded_cycle = 0;
    s_code_log_events = -1;
    // Closes the file on each of the many returns below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(path ? plat_file_fopen_read(path) : nullptr, std::fclose);
    if (!f) return refuse_play("cannot open the file", 0);
    std::unique_ptr<ReplayContents> c(new (std::nothrow) ReplayContents{});
    try {
        // Sized for the longest legal replay so the reader can fill it in place, then cut to the
        // real count.
        s_steps.assign(REPLAY_MAX_STEPS, ReplayStep{});
    } catch (...) { return refuse_play("out of memory", 0); }
    if (!c) return refuse_play("out of memory", 0);
    if (const char* why = replay_file_read(f.get(), c.get(), s_steps.data(), s_steps.size()))
        return refuse_play(why, 0);
    s_steps.resize(c->step_count);
    s_power_on = c->power_on;
    if (s_power_on && !(s_host->at_power_on && s_host->at_power_on()))
        return refuse_play("it starts at power-on: play it from startup", 0);
    // This is about the card section, not the cards: a replay made with empty slots has the
    // section and a mask of 0.
    if (!c->cards_present) return refuse_play("its memory card images are missing", 0);
    std::vector<uint8_t> cards(2 * REPLAY_CARD_BYTES, 0);
    {
        // Only cards that are present take space in the file, while the buffer keeps one fixed
        // slot per card. With mask 2, the image at cards_offset goes to the second slot.
        uint64_t off = c->cards_offset;
        for (int i = 0; i < 2; ++i)
            if (c->card_mask >> i & 1) {
                if (!read_at(f.get(), off, cards.data() + size_t(i) * REPLAY_CARD_BYTES, REPLAY_CARD_BYTES))
                    return refuse_play("cannot read the memory cards", 0);
                off += REPLAY_CARD_BYTES;
            }
    }
    if (c->anchor_present) {
        s_play_anchor.resize(size_t(c->anchor_len));
        if (!read_at(f.get(), c->anchor_offset, s_play_anchor.data(), s_play_anchor.size()))
            return refuse_play("cannot read the anchor", 0);
    }
    s_digests.clear();
    if (c->digest_count) {
        // Each record is five little-endian 32-bit words, 20 bytes in all: frame, core, av, aux
        // and ext.
        std::vector<uint8_t> raw(20ull * c->digest_count);
        if (!read_at(f.get(), c->digest_offset, raw.data(), raw.size()))
            return refuse_play("cannot read the state digests", 0);
        for (uint32_t i = 0; i < c->digest_count; ++i) {
            const uint8_t* p = &raw[20ull * i];
            ReplayDigestRecord d{replay_file_le32(p), replay_file_le32(p + 4), replay_file_le32(p + 8),
                                 replay_file_le32(p + 12), replay_file_le32(p + 16)};
            // Playback walks the records with a single index, so frames must rise strictly; a
            // repeated or earlier one would block those after it. A record at frame_count itself
            // is allowed, because it is compared just before the end is judged.
            if (d.frame > c->frame_count || (i && d.frame <= s_digests.back().frame))
                return refuse_play("state digest order", 0);
            s_digests.push_back(d);
        }
    }
    ReplayCodeLog log;
    std::string code_text;
    if (c->code_log_len) {
        code_text.assign(size_t(c->code_log_len), '\0');
        if (!read_at(f.get(), c->code_log_offset, code_text.data(), code_text.size()))
            return refuse_play("cannot read the code log", 0);
        // A zero byte inside the text would hide the rest from the parser, so the text must be as
        // long as its section. The parse serves only as a check here; code_play_begin receives the
        // text again.
        if (std::strlen(code_text.c_str()) != code_text.size() ||
            code_log_parse(code_text.c_str(), c->frame_count, &log)) {
            code_log_free(&log);
            return refuse_play("its code log is damaged", 0);
        }
    }
    code_log_free(&log);
    ReplayIdentity player{};
    char msg[256] = {};
    if (!s_host->identity || !s_host->identity(&player, msg, sizeof msg))
        return refuse_play(msg[0] ? msg : "this run has no replay identity", 0);
    char product[1025] = {};
    if (s_host->product) s_host->product(product, sizeof product);
    // Returns 1 for the same build and 2 for another one; the 2 leads to a warning for the player
    // further down.
    const int same = replay_identity_check(&c->identity, c->product, &player, product, msg, sizeof msg);
    if (!same) return refuse_play(msg, 0);
    // After the identity check, so that code from a different game or BIOS is refused with the
    // plainer reason first.
    if (const char* why =
            code_play_begin(code_text.c_str(), c->code_set, s_power_on, c->frame_count, &s_code_log_events))
        return refuse_play(why, c->frame_count);
    s_rec_build = c->identity.build;
    s_player_build = player.build;
    char v[128];
    auto value = [&](const char* text, const char* key) {
        // A missing key gives an empty string, which the comparisons below treat as unknown.
        replay_identity_line_value(text, key, v, sizeof v);
        return std::string(v);
    };
    s_rec_exe = value(c->product, "exe_sha256");
    s_player_exe = value(product, "exe_sha256");
    s_rec_platform = value(c->product, "platform");
    s_player_platform = value(product, "platform");
    s_rec_codegen = value(c->product, "codegen");
    s_player_codegen = value(product, "codegen");
    // Needs equal build strings and two known, different platforms; an unnamed platform does not
    // count as a difference.
    s_cross_platform = s_rec_build == s_player_build && !s_rec_platform.empty() && !s_player_platform.empty() &&
        s_rec_platform != s_player_platform;
    s_play_frames = c->frame_count;
    char names[512] = {};
    // From here on the player's setup changes, so failures must go through end_playback. names
    // receives the settings that could not be switched; without the hook, the single word
    // "settings" stands for them.
    if (c->settings[0] && s_host->settings_apply) {
        s_host->settings_apply(c->settings, names, sizeof names);
        s_settings_switched = true;
    } else if (c->settings[0]) {
        std::snprintf(names, sizeof names, "settings");
    }
    // On failure s_cards_installed is still false, so end_playback does not try to take out cards
    // that were not inserted.
    if (!s_host->cards_install || !s_host->cards_install(cards.data(), c->card_mask)) {
        end_playback(REPLAY_FAILED, "Replay not played: its memory cards cannot be inserted");
        return 0;
    }
    s_cards_installed = true;
    sio_cards_replaced();  // a command begun on the player's card must not finish on the replay's
    // Success here only means the load was accepted. Its outcome is collected by play_boundary
    // through take_load_result.
    if (c->anchor_present &&
        (!s_host->load_anchor || !s_host->load_anchor(s_play_anchor.data(), s_play_anchor.size()))) {
        end_playback(REPLAY_FAILED, "Replay not played: the anchor state cannot be loaded");
        return 0;
    }
    // Copied because the parsed contents are released when this function returns.
    s_end = c->end;
    s_play_step = 0;
    s_play_left = s_steps.empty() ? 0 : s_steps[0].count;
    s_takeover_armed = false;
    s_result = REPLAY_INCOMPLETE;
    s_state = s_power_on ? REPLAY_PLAYING : REPLAY_LOADING_ANCHOR;
    // One message is shown, the most specific first. Another platform usually means another
    // executable as well, so it is tested before the general warning about a different build.
    if (s_cross_platform) {
        char m[256];
        std::snprintf(m, sizeof m, "Replay from the same build on another platform (%s)", s_rec_platform.c_str());
        osd(m, 2600);
    } else if (same == 2) {
        osd("Replay from a different build: it may go out of sync", 2600);
        PSX_I(REPLAY, "recorded on build %s (exe %s), this is %s (exe %s)\n", s_rec_build.c_str(),
              s_rec_exe.empty() ? "?" : s_rec_exe.c_str(), s_player_build.c_str(),
              s_player_exe.empty() ? "?" : s_player_exe.c_str());
    } else if (names[0]) {
        char m[600];
        std::snprintf(m, sizeof m, "Replay may go out of sync: different %s", names);
        osd(m, 2600);
    } else {
        osd("Replay playing", 1200);
    }
    if (names[0]) PSX_E(REPLAY, "settings this build cannot switch: %s\n", names);
    std::printf("replay_playing: path=%s frames=%u other_build=%d power_on=%d cross_platform=%d\n", s_play_path.c_str(),
                s_play_frames, same == 2, int(s_power_on), int(s_cross_platform));
    std::fflush(stdout);
    return 1;
}

// Joins the names of the set bits with "+", so 5 gives "core+aux" and 0 gives "none". The longest
// text, "core+av+aux+ext", has 15 characters and fits the 32-byte buffer. Bits above the fourth
// are ignored.
void digest_parts_text(uint32_t bits, char out[32]) {
    static const char* const names[4] = {"core", "av", "aux", "ext"};
    out[0] = 0;
    for (int i = 0; i < 4; ++i)
        if (bits >> i & 1) {
            if (out[0]) std::strcat(out, "+");
            std::strcat(out, names[i]);
        }
    if (!out[0]) std::strcpy(out, "none");
}
