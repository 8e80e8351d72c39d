#!/usr/bin/env python3
"""Drives `psxvantro --headless` on a demo disc (the bundled demo program on an
ISO whose SYSTEM.CNF boots it) through its debug port, as a client script
would. Usage: diag_families.py CHECK MAIN_BIN GUEST_DIR WORK_DIR.
Exit 0 when the check holds; the reason on standard error otherwise."""
import json
import os
import re
import socket
import subprocess
import sys
import time

from debug_outside import stage_product, start_on_own_port

SLOW = float(os.environ.get("PSXV_CHECK_TIME_SCALE", "1"))

# One well-formed request per command of the inspection families; outputs are
# bare names, which land in the diagnostics folder.
FAMILIES = [
    dict(cmd="frame_trace"), dict(cmd="frame_trace", format="chrome", max=0),
    dict(cmd="gcp_ring"), dict(cmd="gcp_ring", key="block", top=8), dict(cmd="gcp_ring", path="gcp.csv"),
    dict(cmd="pc_probe_arm", pcs="0x80010000"), dict(cmd="pc_probe_dump"), dict(cmd="pc_probe_clear"),
    dict(cmd="fntrace_arm", target="0x80010000"), dict(cmd="fntrace_armed"), dict(cmd="fntrace_dump", count=4),
    dict(cmd="fntrace_arm_clear"), dict(cmd="fntrace_clear"),
    dict(cmd="fn_filter", lo="0x80010000", hi="0x80020000"), dict(cmd="fn_disable"), dict(cmd="fn_clear"), dict(cmd="fn_stats"),
    dict(cmd="fn_entry_dump"), dict(cmd="fn_entry_tail"), dict(cmd="fn_exit_dump"),
    dict(cmd="phase_profile", window=5), dict(cmd="phase_hot", set="static"),
    dict(cmd="host_profile", top=5), dict(cmd="hr_profile_dump", path="host.bin"),
    dict(cmd="event_ring_tail", n=8), dict(cmd="event_ring_dump", path="events.json"), dict(cmd="event_ring_clear"),
    dict(cmd="card_read_summary"), dict(cmd="card_read_summary_reset"), dict(cmd="card_data_writes", count=4),
    dict(cmd="card_data_writes_reset"),
    dict(cmd="latency", raw=1, count=8),
    dict(cmd="parity_ctl"), dict(cmd="parity_dump", count=4), dict(cmd="devtrace_ctl"), dict(cmd="devtrace_dump", count=4),
    dict(cmd="dirty_ram_stats"), dict(cmd="dirty_ram_unsupported"), dict(cmd="dirty_block_log"), dict(cmd="dirty_flow_log"),
    dict(cmd="dirty_insn_log", changed_only=1), dict(cmd="dirty_insn_dump_file"), dict(cmd="dirty_block_dump_file"),
    dict(cmd="dirty_insn_gate", lo="0x80010000"), dict(cmd="overlay_dump", lo="0"),
    dict(cmd="insn_freeze", addr="0x80010000", nth=3), dict(cmd="insn_freeze_status"), dict(cmd="insn_freeze_target", target="0x80010000"),
    dict(cmd="insn_freeze_snapshot"), dict(cmd="s3_smear_watch", lo="0x80010000", hi="0x80020000"), dict(cmd="ra_load_watch", value="0x1"),
    dict(cmd="callret_watch", lo="0x80010000", hi="0x80020000"), dict(cmd="callret_watch"), dict(cmd="callret_watch", disarm=True),
    dict(cmd="thread_ctx_ring"), dict(cmd="evcb_snapshot"), dict(cmd="restore_trace"), dict(cmd="restore_trace_window", byte_seq=7),
    dict(cmd="restore_trace_clear"), dict(cmd="thread_trace"), dict(cmd="thread_trace_clear"), dict(cmd="sreg_trace_dump"),
    dict(cmd="sreg_trace_find"), dict(cmd="sreg_trace_stats"), dict(cmd="sreg_trace_clear"), dict(cmd="probe_trace"),
    dict(cmd="probe_clear"), dict(cmd="evcb_walk_dump"), dict(cmd="evcb_walk_stats"),
    dict(cmd="sio_trace", count=8), dict(cmd="sio_trace_window", seq=3), dict(cmd="sio_irq_dump", count=8),
    dict(cmd="sio_irq_window", byte_seq=3), dict(cmd="card_trace_dump"), dict(cmd="sio_pc_trace"), dict(cmd="sio_pc_window", byte_seq=1),
    dict(cmd="sio_ctrl_reg_trace"), dict(cmd="sio_ctrl_reg_window", byte_seq=1), dict(cmd="sio_ctrl_reg_clear"), dict(cmd="chain_trace"),
    dict(cmd="mdec_state"), dict(cmd="mdec_trace", seq_lo="50"), dict(cmd="mdec_trace_clear"), dict(cmd="fmv_state"),
    dict(cmd="cdrom_timing_dump", tail=10), dict(cmd="a0_history"), dict(cmd="c0_history"),
    dict(cmd="gte_state"), dict(cmd="gte_ring_dump"), dict(cmd="gte_intpl_dump", offset=2), dict(cmd="gte_frame_stats"),
    dict(cmd="gte_latch_dump"), dict(cmd="host_span_ring", n=16), dict(cmd="frame_wall_ring", n=16),
    dict(cmd="frame_queue"), dict(cmd="vk_perf"), dict(cmd="game_options"), dict(cmd="mod_counters"), dict(cmd="host_launch_timings"),
    dict(cmd="resident_status"), dict(cmd="resident_events"), dict(cmd="netplay_status"),
    dict(cmd="overlay_candidates"), dict(cmd="overlay_candidates", pc="0x80010000", lazy=1), dict(cmd="overlay_native_ring"),
    dict(cmd="overlay_irq_suppress_on"), dict(cmd="overlay_irq_ratelimit", n=4), dict(cmd="overlay_irq_suppress_off"),
    dict(cmd="overlay_native_event_granularity", mode="normal"), dict(cmd="overlay_diff_on"), dict(cmd="overlay_diff_off"),
    dict(cmd="overlay_shadow_dump"), dict(cmd="overlay_shadow_detail"), dict(cmd="overlay_native_off"), dict(cmd="overlay_native_on"),
    dict(cmd="overlay_native_block", addr="0x80010000"), dict(cmd="overlay_native_block", clear=1), dict(cmd="overlay_cps_probe"),
    dict(cmd="overlay_rescan"),
    dict(cmd="render_thread"), dict(cmd="frame_gen"), dict(cmd="kernel_bless"), dict(cmd="perf", window_ms=1000),
    dict(cmd="scanline", on=0), dict(cmd="dynres"), dict(cmd="display_ring_stats"), dict(cmd="capture_mark"),
    dict(cmd="capture_mark", op="mark"), dict(cmd="capture_mark", op="release"),
    dict(cmd="gpu_opcodes"), dict(cmd="gpu_ring_stats"), dict(cmd="gpu_frame_dump", frame=1),
    # Presentation, GL and renderer rows: run headless they answer the state
    # of a machine without the GL pipeline.
    dict(cmd="vram_peek", x=1020, w=8), dict(cmd="func_override"), dict(cmd="gl_coh_ring", n=0),
    dict(cmd="gl_coh_ring", frame_min=2147483647), dict(cmd="gl_present_ring", n=4), dict(cmd="present_ring"),
    dict(cmd="nclip_stats", reset=1), dict(cmd="batch_sites"),
    dict(cmd="fmv_chroma", on=-1), dict(cmd="fmv_upload_filter", mode=9), dict(cmd="texture_lod", aniso=32),
    dict(cmd="accurate_blending"), dict(cmd="texture_filter"), dict(cmd="dithering", mode=3), dict(cmd="gl_ws_ablate", mode=7),
    dict(cmd="gl_fast_paths"), dict(cmd="pgpu_stats"), dict(cmd="gl_interp"), dict(cmd="gl_wide_fast", on=1),
    dict(cmd="gl_texwin_batch", on=0),
    dict(cmd="render_pass_stats"), dict(cmd="render_pass_dump", path="passes"), dict(cmd="render_pass_refuse", on=0),
    dict(cmd="stereo_stats"), dict(cmd="stereo_dump", path="pairs", count=2), dict(cmd="openxr_stats"), dict(cmd="openxr_views"),
    dict(cmd="openxr_control", recenter=1), dict(cmd="openxr_control", enable=0), dict(cmd="openxr_input"), dict(cmd="openxr_hands"),
    dict(cmd="gr_record_start", path="calls.grr"), dict(cmd="capture_quads"), dict(cmd="get_quads"), dict(cmd="gr_record_stop"),
    dict(cmd="present_image_ring_stats"), dict(cmd="gpu_timeline"), dict(cmd="gpu_timeline", **{"from": 0}, to=2147483647),
    dict(cmd="geom_correction"), dict(cmd="pgxp", geometry=-1), dict(cmd="pgxp_tri_ring", x0=-10, x1=400, count=8),
    dict(cmd="pgxp_shadow", space="gpr", index=33, count=5), dict(cmd="pgxp_shadow", addr="0x80010000", count=4),
    dict(cmd="pgxp_miss_ring", count=0), dict(cmd="hr_counters", frames=4), dict(cmd="static_call_stats"),
    dict(cmd="direct_memory_stats"), dict(cmd="display_aspect", num=4, den=3), dict(cmd="video_info"),
    dict(cmd="video_set", vsync=0), dict(cmd="display_timing"),
    dict(cmd="imask_trace", count=8, only_b7c=1), dict(cmd="istat_trace", count=8, only_vbl=1),
    dict(cmd="guest_tty_dump", tail=64), dict(cmd="hle_dump"), dict(cmd="hle_dump", tail=4, fn=3, route=0),
    dict(cmd="turbo_loads"), dict(cmd="turbo_audio_sink", n=0, force=0, quiet_ms=500),
    # Checkers and probes: the lockstep windows, the cross-call probe, the miss rings.
    dict(cmd="lockstep", lo=10, hi=20, record_only=0), dict(cmd="lockstep_func", lo=1, hi=2), dict(cmd="xprobe"),
    dict(cmd="xprobe_arm", frame_trip=5, stk_kb=16), dict(cmd="xprobe_watch", targets="0x80010000, 0x80020000"),
    dict(cmd="segment_misses"), dict(cmd="segment_misses", tail=4), dict(cmd="unknown_dispatch_log"),
    dict(cmd="unknown_dispatch_log", tail=8),
]

# Well-formed requests that the machine refuses, with the reason they must give.
REFUSED = [
    (dict(cmd="pgxp_store_ring", count=4), "pgxp store ring not allocated (engine never armed)"),
    (dict(cmd="display_aspect", num=4, den=5), "invalid display aspect (4:3 or wider, terms 1..99)"),
    (dict(cmd="display_aspect", num=100, den=9), "invalid display aspect (4:3 or wider, terms 1..99)"),
    (dict(cmd="video_set"), "video_set needs internal_resolution, supersample and/or vsync"),
    (dict(cmd="video_set", vsync=3), "invalid vsync (1 on, 0 off, -1 adaptive, 2 VRR)"),
    (dict(cmd="video_set", internal_resolution=0), "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"),
    (dict(cmd="video_set", supersample=4001), "invalid supersample (1000..4000 thousandths)"),
]

# Rows that answer their state as an error reply on a machine without the GL
# pipeline or without samples; they must still answer JSON.
STATE_ERRORS = [
    dict(cmd="frame_perf"), dict(cmd="gl_vram_diff"), dict(cmd="present_image_ring_get", frame=1, path="thumb.png"),
]

# Requests a hostile client might send: huge counts, negative or wild
# addresses, names that climb out of the folder. Each must answer, and none
# may change the machine or write outside the diagnostics folder.
HOSTILE = [
    dict(cmd="gcp_ring", key="fn", top=2147483647, frame_lo=-2147483648, frame_hi=2147483647),
    dict(cmd="gcp_ring", path="../escape.csv"), dict(cmd="gcp_ring", path="/tmp/escape.csv"),
    dict(cmd="hr_profile_dump", path="../escape.bin"), dict(cmd="event_ring_dump", path="../../escape.json"),
    dict(cmd="frame_trace", max=-2147483648), dict(cmd="frame_trace", max=99999999999),
    dict(cmd="fntrace_dump", count=2147483647, seq_lo="0xFFFFFFFFFFFFFFFF", seq_hi="-1"),
    dict(cmd="fntrace_dump", target_lo="-5", target_hi="0xFFFFFFFFFFFF"),
    dict(cmd="pc_probe_arm", pcs=",".join(["-1"] * 200), n=-7, qn_intro=-3),
    dict(cmd="fn_entry_dump", count=2147483647, seq_lo="-9"), dict(cmd="event_ring_tail", n=-2147483648),
    dict(cmd="card_data_writes", count=99999999999), dict(cmd="host_profile", since=-1, top=2147483647, frames=-5),
    dict(cmd="latency", window=-1, raw=1, count=2147483647), dict(cmd="phase_hot", top=99999999999, set="../"),
    dict(cmd="parity_dump", count=2147483647, transitions=1), dict(cmd="devtrace_dump", count=-1, cyc_lo="-1", src=99),
    dict(cmd="overlay_dump", lo="0", dir="../.."), dict(cmd="dirty_insn_dump_file", path="../../escape.json"),
    dict(cmd="sio_trace", count=2147483647), dict(cmd="sio_trace_window", seq=2147483647, before=-1, after=2147483647),
    dict(cmd="sio_irq_window", byte_seq=-5), dict(cmd="card_trace_dump", count=-9, addr_lo="-1", addr_hi="0x1"),
    dict(cmd="cdrom_timing_dump", tail=-1, lba_lo=-2147483648), dict(cmd="callret_watch", lo="0x5"),
    dict(cmd="insn_freeze_target"), dict(cmd="mdec_trace", seq_lo="0xFFFFFFFFFFFFFFFF", seq_hi="-1"),
    dict(cmd="host_span_ring", **{"from": -2147483648}, n=2147483647), dict(cmd="gte_ring_dump", count=2147483647),
    dict(cmd="resident_events", count=-1), dict(cmd="host_launch_timings", count=2147483647), dict(cmd="overlay_native_event_granularity"),
    dict(cmd="overlay_static_entries"), dict(cmd="window_size", w=99999999999, h=-1), dict(cmd="dynres_force", scale=-3),
    dict(cmd="dynres_check", seq="2,99999999999,-5"), dict(cmd="scanline", pct=2147483647),
    dict(cmd="display_ring_get", frame=-1, path="../escape.png"), dict(cmd="display_ring_aux", frame=2147483647, path="/tmp/escape.bin"),
    dict(cmd="capture_mark", op="../"),
    dict(cmd="vram_peek", x=-2147483648, y=2147483647, w=99999999999, h=-1), dict(cmd="gl_coh_ring", n=2147483647, frame_min=-9),
    dict(cmd="gl_present_ring", n=-2147483648), dict(cmd="present_ring", n=99999999999), dict(cmd="nclip_stats", exact=-5),
    dict(cmd="stereo_dump", path="../escape", count=5), dict(cmd="stereo_dump", path="/tmp/escape", count=5),
    dict(cmd="stereo_dump", path="pairs", count=101), dict(cmd="render_pass_dump", count=-1),
    dict(cmd="gr_record_start", path="../escape.grr"), dict(cmd="gr_record_start", path="/tmp/escape.grr"),
    dict(cmd="present_image_ring_get", sequence=1, path="../escape.png"), dict(cmd="gpu_timeline", **{"from": 5}, to=4),
    dict(cmd="gpu_timeline", **{"from": -2147483648}, to=2147483647), dict(cmd="texture_lod", mode=2147483647, aniso=-2147483648),
    dict(cmd="openxr_control", enable=1, recenter=99999999999),
    dict(cmd="hr_counters", n=2147483647, frames=-2147483648, **{"from": -5}), dict(cmd="hr_counters", frames=2147483647),
    dict(cmd="pgxp_tri_ring", count=-1, x0=-99999999999, frame=2147483647, y1="0x"), dict(cmd="pgxp_miss_ring", count=2147483647),
    dict(cmd="pgxp_shadow", space="gte", index=-1, count=99999), dict(cmd="pgxp_shadow", space="../", addr="-1", count=256),
    dict(cmd="pgxp_store_ring", addr_lo="-1", addr_hi="0", pc="zz", count=2147483647), dict(cmd="display_aspect", num=-1, den=0, adaptive=-1),
    dict(cmd="video_set", internal_resolution=99999999999, supersample=-1, vsync=-1000000),
    dict(cmd="imask_trace", count=-2147483648, only_b7c="x"), dict(cmd="istat_trace", count=2147483647, only_vbl=-1),
    dict(cmd="guest_tty_dump", tail=99999999999), dict(cmd="hle_dump", tail=2147483647, since=-5, fn="zz"),
    dict(cmd="turbo_loads", n=7), dict(cmd="turbo_audio_sink", n=-1, force=99999999999, quiet_ms=-2147483648),
    dict(cmd="lockstep", lo=-2147483648, hi=99999999999, record_only="zz"), dict(cmd="lockstep_func", lo="0x", record_only=-1),
    dict(cmd="xprobe_arm", frame_trip=99999999999, stk_kb=-1, warmup="x"), dict(cmd="xprobe_watch", targets="-1;" * 300),
    dict(cmd="xprobe_watch", targets="../\\u0000\"}"), dict(cmd="segment_misses", tail=2147483647),
    dict(cmd="segment_misses", tail=-2147483648), dict(cmd="unknown_dispatch_log", tail="0xFFFFFFFFFFFFFFFF"),
    dict(cmd="mdec_trace", count=-2147483648, seq_lo="0xFFFFFFFFFFFFFFFF", seq_hi="-1"), dict(cmd="mdec_trace", count=99999999999),
]


def check(cond, what):
    if not cond:
        raise SystemExit("check failed: " + what)


def symbols(guest_dir):
    """Addresses of the demo's functions and data from its ELF."""
    out = subprocess.run(["mipsel-linux-gnu-nm", "-n", os.path.join(guest_dir, "demo.elf")], capture_output=True, text=True,
                         check=True).stdout
    syms = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            syms[parts[2]] = int(parts[0], 16) & 0xFFFFFFFF
    return syms


class Product:
    def __init__(self, main_bin, guest_dir, work, windowed=False, renderer="software", env_extra=None):
        self.work, self.main_bin = work, main_bin
        stage_product(main_bin, work, os.path.join(guest_dir, "demo.exe"), "SLUS_000.01", "801FFFF0", "demo.iso", "PSXV_DEMO")
        self.diag = os.path.join(work, "diag")
        # Windowed: a hidden window on the offscreen driver, so the presenters run.
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="offscreen" if windowed else "dummy", PSX_X_DEBUG_PAUSE="1",
                   PSX_DIAG_DIR=self.diag, PSX_NO_LAUNCHER="1", **(env_extra or {}))
        env.pop("DISPLAY", None)
        mode = ["--hidden-window", "--renderer", renderer] if windowed else ["--headless"]

        def start(port):
            self.log = open(os.path.join(work, "run.log"), "wb")
            return subprocess.Popen(["./psxvantro"] + mode + ["--disc", "demo.iso", "--debug-port", str(port)], cwd=work,
                                    env=env, stdout=self.log, stderr=subprocess.STDOUT)

        self.proc, self.port = start_on_own_port(start, os.path.join(work, "run.log"))
        deadline = time.time() + 30 * SLOW
        while time.time() < deadline:
            try:
                if '"pong":true' in self.req('{"cmd":"ping"}'):
                    return
            except OSError:
                time.sleep(0.1)
        raise SystemExit("server did not come up")

    def req(self, line):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=30 * SLOW)
        s.sendall(line.encode() + b"\n")
        data = b""
        while True:
            d = s.recv(1 << 20)
            if not d:
                break
            data += d
        s.close()
        return data.decode()

    def cmd(self, **kw):
        return json.loads(self.req(json.dumps(kw, separators=(",", ":"))))

    def word(self, addr):
        return int.from_bytes(bytes.fromhex(self.cmd(cmd="read_ram", addr="0x%08X" % addr, len=4)["hex"]), "little")

    def close(self):
        if self.proc.poll() is None:
            try:
                self.req('{"cmd":"quit"}')
                self.proc.wait(20)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()

    def report(self):
        try:
            with open(os.path.join(self.work, "run.log"), "rb") as f:
                sys.stderr.write("--- runtime log (tail) ---\n%s\n" % f.read()[-4000:].decode(errors="replace"))
        except OSError:
            pass


def check_families(rt):
    """Every command answers a well-formed request with JSON, a malformed
    line with the error reply, and none is left unimplemented."""
    deadline = time.time() + 20 * SLOW
    while time.time() < deadline and rt.cmd(cmd="display_ring_stats")["valid"] < 2:
        time.sleep(0.05)
    check(rt.cmd(cmd="pause")["ok"], "pause")  # the demo ends the process when it is done
    for kw in FAMILIES:
        text = rt.req(json.dumps(dict(kw, id=41), separators=(",", ":")))
        try:
            r = json.loads(text)
        except ValueError:
            raise SystemExit("check failed: %s reply is not JSON: %r" % (kw["cmd"], text[:300]))
        check(r.get("id") == 41 and r.get("ok") is True, "%s answers ok: %r" % (kw, text[:300]))
        check("not implemented" not in text, "%s is implemented" % kw["cmd"])
    for kw, why in REFUSED:
        text = rt.req(json.dumps(dict(kw, id=43), separators=(",", ":")))
        r = json.loads(text)
        check(r.get("id") == 43 and r.get("ok") is False and r.get("error") == why, "%s is refused with %r: %r" % (kw, why, text[:300]))
    for kw in STATE_ERRORS:
        text = rt.req(json.dumps(dict(kw, id=43), separators=(",", ":")))
        r = json.loads(text)
        check(r.get("id") == 43 and r.get("ok") is False and r.get("error") and "not implemented" not in text,
              "%s answers its state: %r" % (kw, text[:300]))
    check(rt.req('{"cmd":"synth_recurse","id":44}') == "", "synth_recurse answers nothing")
    for name in sorted({kw["cmd"] for kw in FAMILIES + STATE_ERRORS} | {kw["cmd"] for kw, _ in REFUSED}):
        text = rt.req('{"cmd":"%s,"id":42' % name)  # the name's string never closes
        for _ in range(5):  # the owner was busy and gave no answer to this line: ask again
            if '"emu busy or frozen"' not in text:
                break
            time.sleep(0.2)
            text = rt.req('{"cmd":"%s,"id":42' % name)
        r = json.loads(text)
        check(r.get("ok") is False and r.get("error"), "%s malformed line gets the error reply: %r" % (name, text))
    tl = rt.cmd(cmd="gpu_timeline")
    kinds = {e[3] for e in tl["events"]}
    check({"vblank", "fill", "disp_capture"} <= kinds, "the timeline's last frames hold the demo's blanks, clears and captures: %r" % kinds)
    check(all(tl["frames"][1] - 7 <= e[2] <= tl["frames"][1] for e in tl["events"]), "eight frames by default")
    check([e[0] for e in tl["events"]] == sorted(e[0] for e in tl["events"]), "timeline oldest first")
    for name in ("frame_trace", "gcp_ring", "host_profile", "pc_probe_dump", "event_ring_tail"):
        text = rt.req(name)  # a bare command name is a request too
        check(json.loads(text)["ok"] is True, "bare %s" % name)
    check(os.path.exists(os.path.join(rt.diag, "gcp.csv")), "the profile CSV is in the diagnostics folder")
    g = rt.cmd(cmd="gpu_state")
    check(g["gp0_fill"] > 0 and g["gp0_writes"] >= g["gp0_nop"] + g["gp0_fill"] + g["gp0_draw"] + g["gp0_env"] + g["gp0_copy"],
          "the GPU's command counts follow the demo's clears: %r" % g)
    check(len(g["draw_area"]) == 4 and g["draw_area"][0] <= g["draw_area"][2] and len(g["draw_offset"]) == 2,
          "the drawing area and offset: %r" % g)
    net = rt.cmd(cmd="netplay_status")
    check(net["architecture"] == "off" and net["stall"] == "off" and net["players"] == 0 and net["desync"] == 0,
          "netplay answers off: %r" % net)
    ring = rt.cmd(cmd="display_ring_stats")
    check(ring["valid"] > 0, "the display ring holds frames: %r" % ring)
    shot = rt.cmd(cmd="display_ring_get", frame=ring["newest_frame"], path="newest.png")
    check(shot["ok"] and shot["width"] > 0, "the newest displayed frame as a picture: %r" % shot)
    check(open(shot["path"], "rb").read(8) == b"\x89PNG\r\n\x1a\n", "a PNG file")
    check_status_replies(rt)


HEX = re.compile(r"^0x[0-9A-F]{8}$")
LOADER_KEYS = [
    ("active", int), ("registered", int), ("regions_checked", int), ("last_crc", HEX), ("file_found", int), ("cache_dir", str),
    ("game_id", str), ("last_msg", str), ("regions", int), ("loads", int), ("invalidations", int), ("revalidations", int),
    ("unregistered_funcs", int), ("dispatch_native", int), ("dispatch_interp_fallback", int), ("stale_blocked", int),
    ("last_write_pc", HEX), ("last_write_addr", HEX), ("last_write_size", int), ("r0_valid", int), ("r0_writes_since_invalid", int),
    ("r0_candidates", int), ("r0_loads", int), ("r0_crc_live", HEX), ("reval_attempts", int), ("reval_crc_miss", int),
    ("last_reval_crc", HEX), ("gen_fastpath", int), ("range_links", int), ("range_index_overflow", int), ("lazy_manifests", int),
    ("lazy_manifest_overflow", int), ("candidate_overflow", int), ("pair_aliases", int), ("segment_alias_interp", int),
    ("segment_native", int), ("ci_skip_unit", int), ("ci_skip_supp", int), ("ci_skip_none", int), ("ci_skip_sr", int),
    ("ci_skip_deliv", int), ("ci_enter", int), ("call_unit_depth", int), ("image_warm_loaded", int), ("image_warm_pending", int),
]
AUTOCOMPILE_KEYS = [("autocapture_enabled", int), ("triggers", int), ("futile_skips", int), ("backoff_mult", int),
                    ("last_pressure", int), ("last_insns_pressure", int), ("autocapture", dict), ("compile", dict)]
AUTOCAPTURE_KEYS = [("wedged", int), ("gate", str), ("ms_since_sample", int), ("capture_active", int), ("write_state", int),
                    ("write_job_pending", int), ("write_job_attempts", int), ("provider_pending", int), ("provider_attempts", int)]


def check_keys(what, obj, table, skip=()):
    keys = [k for k in obj if k not in ("id", "ok") + tuple(skip)]
    check(keys == [k for k, _ in table], "%s keys in order: %r" % (what, keys))
    for k, kind in table:
        v = obj[k]
        ok = bool(kind.match(v)) if isinstance(kind, re.Pattern) else isinstance(v, kind) and not isinstance(v, bool)
        check(ok, "%s.%s has its type: %r" % (what, k, v))


def check_status_replies(rt):
    """The loader and autocompile status replies carry their keys in order
    with their types; the MDEC trace answers its window."""
    text = rt.req('{"cmd":"overlay_loader_status","id":45}')
    check(text.endswith("}\n\n"), "the loader status ends with its own line feed: %r" % text[-8:])
    r = json.loads(text)
    check(r["id"] == 45 and r["ok"] is True, "overlay_loader_status ok")
    check_keys("overlay_loader_status", r, LOADER_KEYS, skip=("checked",))
    check(r["regions"] == r["loads"], "regions and loads both count the loaded units: %r" % r)
    check("checked" not in r or all(HEX.match(a) for a in r["checked"]) and 0 < len(r["checked"]) <= 8, "checked addresses")
    a = rt.cmd(cmd="autocompile_status")
    check_keys("autocompile_status", a, AUTOCOMPILE_KEYS)
    check_keys("autocompile_status.autocapture", a["autocapture"], AUTOCAPTURE_KEYS)
    check(a["autocapture"]["wedged"] in (0, 1) and a["autocapture_enabled"] in (0, 1), "flags are 0 or 1: %r" % a)
    check(a["autocapture"]["wedged"] == 0 or a["autocapture"]["ms_since_sample"] > 30000, "wedged only after 30 s without a sample")
    # The decoder of this machine keeps no events: every window is empty and echoes its bounds.
    for kw, lo in ((dict(), 0), (dict(seq_lo="50"), 50), (dict(seq_lo="0x10", seq_hi="99", count=99999), 16)):
        t = rt.cmd(cmd="mdec_trace", **kw)
        check([k for k in t if k not in ("id", "ok")] == ["total", "oldest", "seq_lo", "seq_hi", "entries", "emitted"],
              "mdec_trace keys: %r" % t)
        check((t["total"], t["oldest"], t["seq_lo"], t["seq_hi"], t["entries"], t["emitted"]) == (0, 0, lo, 0, [], 0),
              "mdec_trace %r window: %r" % (kw, t))


def check_hostile(rt):
    """The hostile table answers and changes nothing."""
    check(rt.cmd(cmd="pause")["ok"], "pause")
    time.sleep(0.3)
    before = rt.cmd(cmd="read_ram", addr="0x80010000", len=256)["hex"]
    regs = rt.cmd(cmd="get_registers")
    for kw in HOSTILE:
        text = rt.req(json.dumps(kw, separators=(",", ":")))
        try:
            json.loads(text)
        except ValueError:
            raise SystemExit("check failed: %s hostile reply is not JSON: %r" % (kw, text[:300]))
        check(rt.proc.poll() is None, "still running after %s" % kw)
    check(rt.cmd(cmd="read_ram", addr="0x80010000", len=256)["hex"] == before, "guest memory unchanged")
    check(rt.cmd(cmd="get_registers") == regs, "registers unchanged")
    for stray in ("escape.csv", "escape.bin", "escape.json", "escape.grr", "escape.png", "escape"):
        check(not os.path.exists(os.path.join(rt.work, stray)) and not os.path.exists("/tmp/" + stray), "no %s outside the folder" % stray)
    check(rt.cmd(cmd="pc_probe_dump")["n_pcs"] <= 16, "the probe table stays bounded")


def run_demo_until_it_draws(rt, syms, min_calls):
    """Continues the machine until the demo's sieve has run min_calls slices,
    then pauses it at the next vertical blank. Returns the slices run and the
    first frame seen with the demo running."""
    sieve_next = syms["sieve_next"]
    check(rt.cmd(cmd="continue")["ok"], "continue")
    deadline = time.time() + 60 * SLOW
    first = None
    while time.time() < deadline:
        calls = (rt.word(sieve_next) - 2) // 120
        if calls >= 1 and first is None:
            first = rt.cmd(cmd="frame")["frame"]
        if calls >= min_calls:
            break
        time.sleep(0.02)
    check(rt.cmd(cmd="pause")["ok"], "pause")
    time.sleep(0.3)
    return (rt.word(sieve_next) - 2) // 120, first


def check_guest(rt, guest_dir):
    """The demo's own work, seen three ways: PC probes count the calls that
    the demo's sieve counter predicts, a write watch on that counter reports
    the store of the sieve with its PC, and the guest cycle profile's top
    block is the vertical-blank wait loop."""
    syms = symbols(guest_dir)
    tri, sieve, main_fn, counter = syms["triangle"], syms["sieve_step"], syms["main"], syms["sieve_next"]
    r = rt.cmd(cmd="pc_probe_arm", pcs="0x%08X,0x%08X" % (tri, sieve))
    check(r["ok"] and r["n_pcs"] == 2, "probes armed: %r" % r)
    check(rt.cmd(cmd="wtrace_arm", lo="0x%08X" % counter, hi="0x%08X" % (counter + 4))["ok"], "write watch armed")
    calls, demo_frame = run_demo_until_it_draws(rt, syms, 20)
    check(20 <= calls < 83, "the demo ran between 20 and 82 slices (%d)" % calls)
    slots = {s["pc"]: s["count"] for s in rt.cmd(cmd="pc_probe_dump")["slots"]}
    # Each frame: three triangles, then one sieve slice; the machine stops at a blank, inside the wait.
    check(slots["0x%08X" % (sieve & 0x1FFFFFFF)] == calls, "sieve_step probe %r == %d calls" % (slots, calls))
    check(3 * calls <= slots["0x%08X" % (tri & 0x1FFFFFFF)] <= 3 * calls + 3, "triangle probe %r ~ 3 x %d" % (slots, calls))
    w = rt.cmd(cmd="wtrace_dump", count=64, addr_lo="0x%08X" % counter, addr_hi="0x%08X" % (counter + 4))
    # The loader writes the counter's first value (2); the sieve's own stores raise it.
    stores = [e for e in w["entries"] if int(e["addr"], 16) & 0x1FFFFFFF == counter & 0x1FFFFFFF and int(e["new"], 16) > 2]
    check(stores, "stores to the sieve counter recorded: %r" % json.dumps(w)[:400])
    for e in stores:
        pc = int(e["pc"], 16)
        check(sieve <= pc < main_fn, "the store's PC 0x%08X lies in sieve_step" % pc)
    prof = rt.cmd(cmd="gcp_ring", key="block", top=4, frame_lo=demo_frame + 1)
    top = int(prof["top"][0]["addr"], 16)
    listing = subprocess.run(["mipsel-linux-gnu-objdump", "-d", os.path.join(guest_dir, "demo.elf")], capture_output=True,
                             text=True, check=True).stdout
    # The wait loop: the branch that polls I_STAT jumps back to its load.
    m = re.search(r"andi\s+(\w+),\1,0x1\n\s*[0-9a-f]+:\s+[0-9a-f]+\s+beqz\s+\1,([0-9a-f]+) <main\+", listing)
    wait_start = int(m.group(2), 16) if m else None
    check(wait_start is not None, "the wait loop is found in the listing")
    check(top == wait_start, "the profile's hottest block 0x%08X is the wait loop 0x%08X (%r)" % (top, wait_start, prof["top"]))


def check_trace(rt):
    """The frame trace in the trace-event format loads and is ordered by time."""
    r = rt.cmd(cmd="frame_trace", format="chrome", max=0)
    check(r["ok"] and r["format"] == "chrome", "frame_trace chrome: %r" % r)
    events = r["trace"]["traceEvents"]
    check(all(events[i]["ts"] <= events[i + 1]["ts"] for i in range(len(events) - 1)), "events ordered by ts")
    doc = rt.cmd(cmd="frame_trace")["trace"]
    check(len(doc["records"]) == min(doc["count"], doc["capacity"], 240), "records within the window")
    seqs = [rec["seq"] for rec in doc["records"]]
    check(seqs == sorted(seqs), "records oldest first")


def check_recorders(rt, guest_dir):
    """While the demo boots and runs, the machine's recorders fill: every
    vertical blank reaches the event ring once, in order, with its next blank
    one frame later; every DMA start has its completion; the device trace
    notes each blank; every host frame leaves one wall-clock stamp, one
    latency record and one headroom record."""
    syms = symbols(guest_dir)
    check(rt.cmd(cmd="pause")["ok"], "pause")
    time.sleep(0.3)
    check(rt.cmd(cmd="event_ring_clear")["cleared"], "event ring cleared")
    check(rt.cmd(cmd="devtrace_ctl", reset=1, arm=1)["armed"] == 1, "device trace armed")
    f0 = rt.cmd(cmd="frame")["frame"]
    stamps0 = rt.cmd(cmd="frame_wall_ring", n=1)["total"]
    hr0 = rt.cmd(cmd="hr_counters")["seq"]
    lat0 = rt.cmd(cmd="latency")["summary"]["frames"]
    run_demo_until_it_draws(rt, syms, 6)
    frames = rt.cmd(cmd="frame")["frame"] - f0
    check(frames >= 6, "the demo ran %d frames" % frames)
    dump = rt.cmd(cmd="event_ring_dump", path="recorders.json")
    with open(os.path.join(rt.diag, "recorders.json")) as f:
        events = json.load(f)
    check(len(events) == dump["entries"] > 0, "the dump holds the ring: %d entries" % len(events))
    check([e["seq"] for e in events] == list(range(len(events))), "sequences run from 0 without a gap")
    check(all(events[i]["cycle"] <= events[i + 1]["cycle"] for i in range(len(events) - 1)), "events in cycle order")
    raises = [i for i, e in enumerate(events) if e["kind"] == "ISTAT_RAISE" and e["detail"] == 0]
    check(abs(len(raises) - frames) <= 1, "one blank per frame: %d blanks in %d frames" % (len(raises), frames))
    periods = set()
    for i in raises:
        deq, enq = events[i + 1], events[i + 2]
        check((deq["kind"], deq["detail"], enq["kind"], enq["detail"]) == ("DEQ", 16, "ENQ", 16), "a blank is dequeued and queued again")
        periods.add(int(enq["aux"], 16) - int(deq["aux"], 16))
    check(len(periods) == 1 and 500000 < periods.pop() < 700000, "the next blank lies one frame of cycles ahead")
    for ch in range(7):
        kicks = sum(1 for e in events if e["kind"] == "DMA_KICK" and e["detail"] == ch)
        dones = sum(1 for e in events if e["kind"] == "DMA_DONE" and e["detail"] == ch)
        check(kicks - dones in (0, 1), "DMA channel %d: %d starts, %d completions" % (ch, kicks, dones))
    check(any(e["kind"] == "DMA_KICK" for e in events), "the disc's sectors came by DMA")
    blanks = [e for e in rt.cmd(cmd="devtrace_dump", src=0)["events"]]
    check(all(e["src"] == "vblank" for e in blanks) and abs(len(blanks) - frames) <= 1,
          "the device trace notes each blank: %d in %d frames" % (len(blanks), frames))
    check(rt.cmd(cmd="devtrace_ctl", arm=0)["armed"] == 0, "device trace disarmed")
    wall = rt.cmd(cmd="frame_wall_ring", **{"from": stamps0})
    numbers = wall["f"][0::6]
    check(len(numbers) == wall["total"] - stamps0 and abs(len(numbers) - frames) <= 1, "one stamp per frame: %d" % len(numbers))
    check(numbers == list(range(numbers[0], numbers[0] + len(numbers))), "stamps carry consecutive frame numbers")
    check(all(wall["f"][i + 1] <= wall["f"][i + 7] for i in range(0, len(wall["f"]) - 6, 6)), "stamp times never go back")
    hr = rt.cmd(cmd="hr_counters", frames=frames)
    check(abs(hr["seq"] - hr0 - frames) <= 1, "one headroom record per frame")
    check(sum(rec["counts"][10] for rec in hr["history"]) > 0, "device services counted per frame")
    check(abs(rt.cmd(cmd="latency")["summary"]["frames"] - lat0 - frames) <= 1, "one latency record per frame")


def check_latency(rt, guest_dir):
    """With a window, every presented frame carries its four latency stamps
    in order: input, after the pacer, before and after the swap."""
    run_demo_until_it_draws(rt, symbols(guest_dir), 4)
    r = rt.cmd(cmd="latency", raw=1, count=32)
    s = r["summary"]
    check(s["backend"] == "software" and s["frames"] > 0, "the summary names the renderer: %r" % s)
    for key in ("frame_period", "input_to_paced", "input_to_swap", "swap_block"):
        check(s[key]["n"] > 0 and s[key]["min_us"] <= s[key]["p50_us"] <= s[key]["p95_us"] <= s[key]["max_us"], "%s: %r" % (key, s[key]))
    stamped = [f for f in r["frames"] if f["swap_end"] >= 0]
    check(len(stamped) >= 4, "frames with a swap: %r" % r["frames"][-4:])
    for f in stamped:
        check(f["input"] <= f["paced"] <= f["swap_begin"] <= f["swap_end"], "stamps in order: %r" % f)
    check_latency_render_thread(rt.main_bin, guest_dir, os.path.join(rt.work, "rt"))


def check_latency_render_thread(main_bin, guest_dir, work):
    """Under OpenGL with the render thread, a replayed present stamps its swap
    into the frame that recorded it: stamped frames still run input, pacer,
    swap in order, and no frame's swap comes before its own input."""
    os.makedirs(work, exist_ok=True)
    rt = Product(main_bin, guest_dir, work, windowed=True, renderer="opengl", env_extra={"PSX_RENDER_THREAD": "1"})
    try:
        run_demo_until_it_draws(rt, symbols(guest_dir), 4)
        r = rt.cmd(cmd="latency", raw=1, count=32)
        check(r["summary"]["backend"] == "opengl", "the summary names the renderer: %r" % r["summary"])
        stamped = [f for f in r["frames"] if f["swap_end"] >= 0]
        check(len(stamped) >= 4, "replayed frames with a swap: %r" % r["frames"][-4:])
        for f in stamped:
            check(f["input"] <= f["paced"] <= f["swap_begin"] <= f["swap_end"], "replayed stamps in order: %r" % f)
    except BaseException:
        rt.report()
        raise
    finally:
        rt.close()


def main():
    what, main_bin, guest_dir, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    # The guest and recorder checks read the demo's symbols before their first request and follow the demo
    # into its short run after the boot: paced in a window the whole run lasts seconds, not under one, so
    # the client's requests cannot miss it.
    rt = Product(main_bin, guest_dir, work, windowed=what in ("latency", "guest", "recorders"))
    try:
        {"families": lambda: check_families(rt), "hostile": lambda: check_hostile(rt),
         "guest": lambda: check_guest(rt, guest_dir), "trace": lambda: check_trace(rt),
         "recorders": lambda: check_recorders(rt, guest_dir), "latency": lambda: check_latency(rt, guest_dir)}[what]()
    except BaseException:
        rt.report()
        raise
    finally:
        rt.close()


if __name__ == "__main__":
    main()
