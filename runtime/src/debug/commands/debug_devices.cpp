// Serial-port, pad, memory-card, SPU and audio commands. They read the
// devices through their getters; only spu_events_reset and audio_wav change
// anything (the event ring, a new file in the diagnostics folder).
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "debug/server/debug_internal.h"
#include "present/frame/present.h"
#include "psx_sio.h"
#include "psx_spu.h"

namespace {

// The reply of a failed SPU or audio command uses the key err.
void spu_error(uint32_t id, const char* text) {
    // The line is built from a bare writer with ok set to false, where the successful replies
    // start from dbg_reply.
    JsonWriter w;
    w.begin_object().member("id", int32_t(id)).member("ok", false).member("err", text);
    dbg_send_line(w.end_object().text());
}

}  // namespace

void handle_sio_state(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    w.key("sio_stat").hex(sio_peek_stat(), 4).key("sio_ctrl").hex(sio_peek_ctrl(), 4);
    w.key("sio_rx").hex(sio_peek_rx_data(), 2).key("pad_buttons").hex(sio_get_pad_buttons(), 4);
    w.member("mc_probes", int32_t(sio_get_mc_probe_count())).member("mc_acks", int32_t(sio_get_mc_ack_count()));
    w.member("mc_cmds", int32_t(sio_get_mc_cmd_count())).member("mc_reads", int32_t(sio_get_mc_read_count()));
    w.member("mc_read_done", int32_t(sio_get_mc_read_done())).key("mc_last_caller").hex(sio_get_mc_last_caller());
    w.member("mc_aborts", int32_t(sio_get_mc_abort_count()))
        .member("mc_abort_state", int32_t(sio_get_mc_abort_state()));
    w.key("mc_abort_ctrl").hex(sio_get_mc_abort_ctrl(), 4).member("mc_max_state", int32_t(sio_get_mc_max_state()));
    w.member("tx_writes", int32_t(sio_get_tx_writes())).member("tx_gated", int32_t(sio_get_tx_gated()));
    w.key("last_ctrl_on_tx").hex(sio_get_last_ctrl_on_tx(), 4);
    dbg_send_line(w.end_object().text());
}

void handle_mc_status(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    // Both slots are reported whether or not a card is present; the keys are slot0 and slot1.
    for (int slot = 0; slot < 2; slot++) {
        const char* path = nullptr;
        // These start out as zeros and the path as null, so a field that the call below leaves
        // alone reads as empty.
        uint8_t magic[2] = {0, 0};
        int present = 0, dirty = 0;
        memcard_debug_info(slot, &path, magic, &present, &dirty);
        const char m[2] = {char(magic[0] >= 32 && magic[0] <= 126 ? magic[0] : '?'),
                           char(magic[1] >= 32 && magic[1] <= 126 ? magic[1] : '?')};
        w.key("slot" + std::to_string(slot)).begin_object().member("present", present != 0).member("dirty", dirty != 0);
        // The two characters have no terminating zero, so the view must be given its length.
        w.member("path", path ? path : "").member("magic", std::string_view(m, 2));
        w.member("magic_hex", std::string_view(text_hex(magic, 2, true)))
            .member("flush_result", memcard_last_flush_result(slot))
            .end_object();
    }
    dbg_send_line(w.end_object().text());
}

void handle_card_buffer_dump(uint32_t id, const char* line) {
    const int32_t slot = dbg_int_arg(line, "slot", 0);
    // The cast lets one comparison refuse both ends: an offset of -1 becomes 4294967295 and fails
    // as a bad offset.
    const uint32_t offset = uint32_t(dbg_int_arg(line, "offset", 0));
    const int32_t len = dbg_int_arg(line, "len", 256);
    if (slot != 0 && slot != 1) return dbg_error(id, "bad slot");
    if (offset > MEMCARD_BYTES) return dbg_error(id, "bad offset");
    if (len <= 0) return dbg_error(id, "bad len");
    // Held to the card's size first, so that offset + n in the next line is at most twice that
    // size and cannot wrap. With an offset 16 bytes before the end, a len of 256 then shrinks to
    // 16.
    uint32_t n = uint32_t(len) < MEMCARD_BYTES ? uint32_t(len) : MEMCARD_BYTES;
    if (offset + n > MEMCARD_BYTES) n = MEMCARD_BYTES - offset;
    // An offset exactly at the card's end passes the check above and leaves n at 0. The buffer
    // still gets one byte, the read is skipped, and the command ends in the error below.
    std::vector<uint8_t> buf(n ? n : 1);
    const uint32_t got = n ? memcard_debug_read_buffer(slot, offset, n, buf.data()) : 0;
    if (got < 1) return dbg_error(id, "slot empty or read failed");
    JsonWriter w = dbg_reply(id);
    w.member("slot", slot)
        .member("offset", offset)
        .member("len", got)
        .member("hex", std::string_view(text_hex(buf.data(), got)));
    dbg_send_line(w.end_object().text());
}

void handle_sio_arm_audit(uint32_t id, const char*) {
    // Three groups of seven words, one group for each name in the table below.
    uint32_t a[21];
    sio_get_card_arm_audit(a);
    JsonWriter w = dbg_reply(id);
    w.member("countdown_after_last_card", sio_get_card_arm_countdown_after()).key("by_device").begin_object();
    const char* names[3] = {"card", "pad", "none"};
    for (int i = 0; i < 3; i++) {
        // Card is a[0] to a[6], pad a[7] to a[13] and none a[14] to a[20], so the order of the
        // names is part of the layout. Words 0 to 3 go out as plain numbers, words 4 to 6 as
        // 16-bit hex values.
        const uint32_t* o = a + i * 7;
        w.key(names[i])
            .begin_object()
            .member("tx_total", o[0])
            .member("armed", o[1])
            .member("no_ack", o[2])
            .member("no_ackirqen", o[3]);
        w.key("ctrl_last")
            .hex(o[4] & 0xFFFF, 4)
            .key("stat_pre_last")
            .hex(o[5] & 0xFFFF, 4)
            .key("stat_post_last")
            .hex(o[6] & 0xFFFF, 4);
        w.end_object();
    }
    dbg_send_line(w.end_object().end_object().text());
}

void handle_sio_burst_stats(uint32_t id, const char*) {
    uint64_t v[10] = {};
    sio_get_burst_stats(v);
    // A code of 0, or one not listed here, reads as n/a.
    const char* reason = v[9] == 1 ? "idle" : v[9] == 2 ? "mode_clear" : v[9] == 3 ? "capped" : "n/a";
    JsonWriter w = dbg_reply(id);
    const char* names[] = {"calls",        "iters_total",    "iter_max",  "break_idle", "break_mode_clear",
                           "break_capped", "fires_in_burst", "last_iters"};
    // The names follow v[0] to v[7] in order. v[8] is not reported, and v[9] is the reason decoded
    // above.
    for (int i = 0; i < 8; i++) w.member(names[i], v[i]);
    dbg_send_line(w.member("last_break_reason", reason).end_object().text());
}

void handle_pace_state(uint32_t id, const char*) {
    // The reply uses all sixteen values by position: v[0] picks the model, v[1] is the quantum,
    // v[2] to v[6] take the first list of names, v[7] is the owner, and v[8] to v[15] take the
    // second list. A name added to either list shifts those after it.
    int64_t v[16];
    sio_get_pace_state(v);
    const char* owner = v[7] == 0 ? "none" : v[7] == 1 ? "card" : v[7] == 2 ? "pad" : "unknown";
    JsonWriter w = dbg_reply(id);
    w.member("sio_model", v[0] ? "cycle_paced" : "access_legacy").member("sio_quantum_cycles", v[1]);
    w.member("timing_active", v[0] ? 1 : 0);
    const char* counts[] = {"shift_active", "shift_remaining", "tx_buffered", "ack_active", "ack_remaining"};
    for (int i = 0; i < 5; i++) w.member(counts[i], v[2 + i]);
    w.member("bus_owner", owner);
    const char* more[] = {"bus_byte_index",
                          "tx_writes_buffered",
                          "tx_writes_dropped_busy",
                          "tx_writes_dropped_cross_device",
                          "tx_buffer_promoted",
                          "tx_buffer_promoted_during_card",
                          "pad_byte_processed_in_card_data",
                          "cross_device_pad_during_card"};
    for (int i = 0; i < 8; i++) w.member(more[i], v[8 + i]);
    dbg_send_line(w.end_object().text());
}

void handle_card_handoff(uint32_t id, const char* line) {
    const int32_t want = dbg_int_arg(line, "count", 64);
    uint32_t h = 0, t = 0;
    const SioCardHandoff* ring = sio_get_card_handoff(&h, &t);
    const uint32_t cap = sio_card_handoff_cap();
    // Signed and 64 bits wide, so that a negative request and the unsigned total compare without
    // wrapping.
    int64_t n = want;
    // Until the ring has filled once, only the first t entries have been written.
    const int64_t avail = t < cap ? t : cap;
    if (n > avail) n = avail;
    // With a negative count or no ring the listing is empty, but armed and total are still
    // reported.
    if (n < 0 || !ring) n = 0;
    JsonWriter w = dbg_reply(id);
    w.member("armed", sio_card_handoff_armed()).member("total", t).member("count", n).key("entries").begin_array();
    static const char* kinds[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
    for (int64_t i = 0; i < n; i++) {
        // Starts n entries before h and goes forward, so the entries run from older to newer. With
        // a cap of 64, h at 5 and n at 10, it reads slots 59 to 63 and then 0 to 4. The cap is
        // added first so that the unsigned sum cannot drop below zero.
        const SioCardHandoff& r = ring[(cap + h - uint32_t(n) + uint32_t(i)) % cap];
        w.begin_object()
            .member("kind", r.kind <= 5 ? kinds[r.kind] : "?")
            .key("byte")
            .hex(r.byte, 2)
            .key("imask")
            .hex(r.imask, 3);
        w.key("pc")
            .hex(r.store_pc)
            .key("func")
            .hex(r.func)
            .key("ctrl")
            .hex(r.ctrl & 0xFFFF, 4)
            .key("stat")
            .hex(r.stat & 0xFFFF, 4);
        w.member("card_state", uint32_t(r.mc_state)).member("cyc", uint64_t(r.cycle)).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

// ---- SPU and audio ----

void handle_spu_status(uint32_t id, const char*) {
    // The reply joins two separate snapshots: the counters, levels and ctrl come from d, the voice
    // masks and the reverb, noise and sweep state from g. Only active_mask is a voice mask taken
    // from d.
    SpuDebugInfo d{};
    spu_debug_info(&d);
    SpuGlobalState g{};
    spu_get_global_state(&g);
    // 24 bits hold one bit for each voice and print as six hex digits; 20 bits print as five.
    const uint32_t m24 = 0xFFFFFFu, m20 = 0xFFFFFu;
    JsonWriter w = dbg_reply(id);
    w.key("ctrl").hex(d.ctrl, 4).key("active_mask").hex(d.voices_on & m24, 6);
    w.member("main_l", d.main_l).member("main_r", d.main_r).member("cd_l", d.cd_l).member("cd_r", d.cd_r);
    w.member("key_on_count", d.key_on_count).member("render_frames", d.render_frames);
    // The render_blocks member and the three sample ones read global counters directly and belong
    // to neither snapshot.
    w.member("nonzero_frames", d.nonzero_frames).member("render_blocks", g_spu_render_blocks);
    w.member("sample_queries", g_spu_sample_deadline_queries).member("sample_checks", g_spu_sample_service_checks);
    w.member("sample_pumps", g_spu_sample_service_pumps).member("last_peak", d.last_peak).member("peak", d.peak);
    w.member("cd_frames", d.cd_frame_count).member("cd_push_frames", d.cd_push_frames);
    w.member("cd_overflow_frames", d.cd_overflow_frames).member("cd_underflow_frames", d.cd_underflow_frames);
    w.key("pmon").hex(g.pmon & m24, 6).key("non").hex(g.non & m24, 6).key("eon").hex(g.eon & m24, 6);
    w.key("endx").hex(g.endx_latch & m24, 6).member("irq_flag", unsigned(g.irq_flag));
    w.key("irq_addr").hex(g.irq_addr & m20, 5).member("reverb_on", unsigned(g.reverb_on));
    w.key("reverb_mbase").hex(g.reverb_base & m20, 5).key("reverb_cur").hex(g.rev_cur & m20, 5);
    w.key("capture_pos").hex(g.capture_pos & 0xFFFu, 3).key("noise_lfsr").hex(g.noise_lfsr, 4);
    w.key("sweep_l_mask").hex(g.sweep_l_mask & m24, 6).key("sweep_r_mask").hex(g.sweep_r_mask & m24, 6);
    w.member("sweep_main", g.main_sweep_bits);
    dbg_send_line(w.end_object().text());
}

void handle_spu_voices(uint32_t id, const char*) {
    SpuGlobalState g{};
    spu_get_global_state(&g);
    JsonWriter w = dbg_reply(id);
    w.key("ctrl")
        .hex(g.ctrl, 4)
        .key("main_l")
        .hex(g.main_l, 4)
        .key("main_r")
        .hex(g.main_r, 4)
        .key("kon")
        .hex(g.kon_latch, 6);
    w.key("koff").hex(g.koff_latch, 6).key("pmon").hex(g.pmon, 6).key("non").hex(g.non, 6).key("eon").hex(g.eon, 6);
    w.key("noise_lfsr")
        .hex(g.noise_lfsr, 4)
        .key("endx")
        .hex(g.endx_latch, 6)
        .key("active_mask")
        .hex(g.voices_on & 0xFFFFFFu, 6);
    w.key("voices").begin_array();
    for (uint32_t v = 0; v < 24; v++) {
        // Made anew for each voice, so nothing of the previous one can carry over.
        SpuMixVoiceState vs{};
        spu_get_voice_state(v, &vs);
        w.begin_object()
            .member("v", v)
            .member("active", vs.on)
            .key("vol_l")
            .hex(vs.vol_l, 4)
            .key("vol_r")
            .hex(vs.vol_r, 4);
        // Both of these addresses are held in units of 8 bytes and are multiplied out to byte
        // addresses: 0x0200 prints as 01000. The largest 16-bit value gives 7FFF8, which still
        // fits five digits.
        w.key("pitch")
            .hex(vs.pitch, 4)
            .key("start")
            .hex(uint32_t(vs.start_addr) * 8u, 5)
            .key("loop")
            .hex(uint32_t(vs.repeat_addr) * 8u, 5);
        w.key("adsr_lo").hex(vs.adsr_lo, 4).key("adsr_hi").hex(vs.adsr_hi, 4).key("cur_addr").hex(vs.addr, 5);
        // Two members are easy to confuse: loop above is vs.repeat_addr times 8, while repeat_addr
        // here is vs.loop_addr as it stands, without scaling.
        w.key("repeat_addr")
            .hex(vs.loop_addr, 5)
            .key("flags")
            .hex(vs.block_flags, 2)
            .member("sample_idx", int32_t(vs.pos));
        // The cast keeps the envelope to four hex digits even for a negative level, so -1 would
        // print as FFFF.
        w.key("phase")
            .hex(vs.pitch_frac, 4)
            .key("env")
            .hex(uint16_t(vs.env_level), 4)
            .member("env_phase", int32_t(vs.phase));
        w.member("vol_cur_l", int32_t(vs.vol_l_now)).member("vol_cur_r", int32_t(vs.vol_r_now)).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_spu_ram(uint32_t id, const char* line) {
    const uint32_t addr = uint32_t(dbg_int_arg(line, "addr", 0));
    int32_t len = dbg_int_arg(line, "len", 16);
    // The upper limit is the size of buf below, so the two must change together.
    len = len < 1 ? 1 : len > 4096 ? 4096 : len;
    uint8_t buf[4096];
    const uint32_t got = spu_ram_peek(addr, buf, uint32_t(len));
    JsonWriter w = dbg_reply(id);
    // The addr member is the address asked for, and len is the number of bytes spu_ram_peek
    // returned, which also sets the length of the hex text.
    w.key("addr").hex(addr, 5).member("len", got).member("hex", std::string_view(text_hex(buf, got, true)));
    dbg_send_line(w.end_object().text());
}

void handle_spu_events(uint32_t id, const char* line) {
    int32_t count = dbg_int_arg(line, "count", 256);
    // Count sets both the size of the buffer and the limit passed to spu_event_get, so a request
    // cannot make either larger than 4096 events.
    count = count < 1 ? 1 : count > 4096 ? 4096 : count;
    std::vector<SpuEvent> ev(static_cast<size_t>(count));
    const uint32_t n = spu_event_get(ev.data(), uint32_t(count));
    static const char* kinds[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
    JsonWriter w = dbg_reply(id);
    w.member("total", spu_event_total()).member("count", n).key("events").begin_array();
    for (uint32_t i = 0; i < n; i++) {
        const SpuEvent& e = ev[i];
        w.begin_object()
            .member("seq", uint64_t(e.sequence))
            .member("frame", uint32_t(e.frame))
            .member("kind", e.kind <= 5 ? kinds[e.kind] : "?");
        w.member("v", uint32_t(e.voice)).key("pitch").hex(uint16_t(e.pitch), 4).key("addr").hex(e.address, 5);
        // The four regs entries are, in order, the low and high ADSR words and the left and right
        // volumes, each cut to 16 bits.
        w.key("adsr_lo").hex(uint16_t(e.regs[0]), 4).key("adsr_hi").hex(uint16_t(e.regs[1]), 4);
        w.key("vol_l").hex(uint16_t(e.regs[2]), 4).key("vol_r").hex(uint16_t(e.regs[3]), 4).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_spu_events_reset(uint32_t id, const char*) {
    spu_event_reset();
    dbg_ok_with_members(id, "", true);
}

void handle_audio_wav(uint32_t id, const char* line) {
    const std::string name = dbg_str_arg(line, "path", 512);
    // A request without a path is refused before any file is made.
    if (!dbg_has_key(line, "path")) return spu_error(id, "missing path");
    const int32_t tap = dbg_int_arg(line, "tap", 0);
    // Both are taken as text and parsed in 64 bits with base 0, so large values and 0x forms work.
    // Left out, they become -1 and 0, which go to the dump call as they are.
    const std::string st = dbg_str_arg(line, "start", 32), ct = dbg_str_arg(line, "count", 32);
    const int64_t start = dbg_has_key(line, "start") ? std::strtoll(st.c_str(), nullptr, 0) : -1;
    const uint64_t count = dbg_has_key(line, "count") ? std::strtoull(ct.c_str(), nullptr, 0) : 0;
    // The file is made new in the diagnostics folder before the tap fills it.
    std::string full;
    const char* why = nullptr;
    std::FILE* f = dbg_open_output(name, &full, &why);
    if (!f) return spu_error(id, "dump failed (bad tap/path or empty ring)");
    // Closed straight away, because the dump call is given the path and not this handle.
    std::fclose(f);
    // A negative tap never reaches the dump call, where the cast would make it a huge index; it
    // takes the failure path below. An oversized count is held at the 32-bit maximum, since a
    // plain cast would turn 5000000000 into 705032704.
    const int64_t frames = tap < 0
        ? -1
        : audio_trace_dump_wav(uint32_t(tap), full.c_str(), start, uint32_t(count > 0xFFFFFFFFu ? 0xFFFFFFFFu : count));
    // The file already exists by now, so a failed dump has to remove it or a useless one would
    // stay in the folder. Zero frames counts as success and keeps the file.
    if (frames < 0) {
        std::remove(full.c_str());
        return spu_error(id, "dump failed (bad tap/path or empty ring)");
    }
    JsonWriter w = dbg_reply(id);
    w.member("tap", tap).member("frames", frames).member("rate", audio_trace_tap_rate(uint32_t(tap)));
    dbg_send_line(w.member("tap_total", audio_trace_tap_total(uint32_t(tap))).end_object().text());
}

void handle_audio_events(uint32_t id, const char* line) {
    int32_t count = dbg_int_arg(line, "count", 256);
    // The limit is 8192 events here, twice that of the SPU event listing.
    count = count < 1 ? 1 : count > 8192 ? 8192 : count;
    std::vector<AudioTraceEvent> ev(static_cast<size_t>(count));
    const uint32_t n = audio_trace_events_get(ev.data(), uint32_t(count));
    static const char* kinds[] = {"?",      "REG",     "RENDER", "SKIP",    "UNDERRUN", "MUTE",
                                  "UNMUTE", "CD_PUSH", "DMA",    "XA_ZERO", "SINK_DROP"};
    JsonWriter w = dbg_reply(id);
    w.member("total", audio_trace_events_total()).member("count", n).key("events").begin_array();
    for (uint32_t i = 0; i < n; i++) {
        const AudioTraceEvent& e = ev[i];
        w.begin_object()
            .member("seq", uint64_t(e.sequence))
            .member("smp", uint64_t(e.tap0_total))
            .member("frame", uint32_t(e.frame));
        // Kinds 0 to 10 index the name table, so a new name needs this limit raised with it, or it
        // will print as '?'.
        w.member("kind", e.kind <= 10 ? kinds[e.kind] : "?")
            .key("a")
            .hex(uint32_t(e.value), 1)
            .key("b")
            .hex(uint32_t(e.extra), 1)
            .end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}
