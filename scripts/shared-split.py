#!/usr/bin/env python3
"""Splits a native game3d run's CPU time into the work both engines share.

  scripts/shared-split.py [--runs N] [--frames F] [--binary build/psxvantro] [--callgrind] [--engine E]

Runs the workload's native start (build/workloads/run-native, made by
scripts/workload.sh; --engine interp takes run-interp, so the two engines'
guest lines can be set side by side) under perf (cpu-clock, every thread) RUNS times and prints
seconds per row, median over the runs; --callgrind runs it once under
callgrind instead and prints host instructions per row (the game thread and
every other thread together). Guest code (the units, the dispatcher, the
interpreter, the CPU's cycle and bus charging, the loader) is left out of the
shared rows and printed on a line of its own.
"""
import argparse
import collections
import os
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROWS = [
    "software rasteriser + GPU command lists",
    "kernel (page faults, system calls, timer)",
    "DMA, scheduler, SPU",
    "GTE",
    "translated BIOS, libc and loader, unit digests, the rest",
]
GUEST = "guest code (not shared)"

# Source files first (the binary's line tables), then names for the symbols
# the tables do not place.
FILE_RULES = [
    (r"runtime/src/(overlay/|core/(interp|dispatch|native_run|memory|icache|turn_skip|idle_skip|thread_fibers|"
     r"load_cost|cpu_context|io_fetch|bus_|write_log|func_override)|machine/clock)", GUEST),
    (r"runtime/src/(gpu/|core/(core_fills|core_gte_faces|render_pass)|enhance/widescreen/|present/)", ROWS[0]),
    (r"runtime/src/(core/(dma|timers|irq|exceptions)|machine/(sched|interrupts)|devices/spu)", ROWS[2]),
    (r"runtime/src/gte/", ROWS[3]),
]
NAME_RULES = [
    (r"^(ov::|overlay_|unit_|ux_|func_|psx_bus::|bx_|psx_bx_|psx_cyc|psx_native_|psx_read_|psx_write_|interp_|"
     r"psx_muldiv|psx_mult_|psx_gte_(stall|read|set)|psx_clock_|psx_dispatch|psx_turn_skip)", GUEST),
    (r"^\(anonymous namespace\)::(unit_|passes|cross_passes|poll_turns|take_turns|charge_scaled|advance_unscaled|"
     r"io_read_device|io_write_device|read_other|start_watch|range_hooked)|^psx_turn_note", GUEST),
    (r"^(sw_|gr_|gp0_|gpu_|triangle_pixels|prepare_precise|ws::|psx_ws_|raster_|draw_|color_lut|"
     r"native_wide_|\(anonymous namespace\)::(fill_|draw_|gpu_|raster|span|blend|sw_|ws_|wide_|avx2_draws))", ROWS[0]),
    (r"^(dma_|spu_|spu::|psx_sched|psx_devices_|service_|psx_check_interrupts|psx_irq|timers_|"
     r"\(anonymous namespace\)::(dma_|service_|reask|spu_|sched|hblank_))", ROWS[2]),
    (r"^(PSXVantro::GTE::|gte_|psx_gte_)", ROWS[3]),
]


def load_files(binary):
    """Symbol name -> source file, from the binary's line tables."""
    out = subprocess.run(["nm", "-C", "-l", "--defined-only", binary], capture_output=True, text=True).stdout
    where = {}
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) < 3 or parts[1] not in "tTwW":
            continue
        name, _, loc = parts[2].partition("\t")
        loc = re.sub(r":\d+$", "", loc)
        loc = re.sub(r".*/(runtime/src/|runtime/include/|build/generated/)", r"\1", loc)
        if loc and name not in where:
            where[name] = loc
    return where


def classify(dso, sym, where):
    if dso.startswith("[kernel"):
        return ROWS[1]
    if re.match(r"[0-9A-F]{8}_[0-9A-F]{8}_[0-9A-F]{8}\.so", dso):
        return GUEST
    name = re.sub(r"\.(cold|part\.\d+|isra\.\d+|constprop\.\d+)$", "", sym)
    loc = where.get(name, "")
    # callgrind's names carry the return type and the arguments
    bare = re.sub(r"'\d+$", "", name).replace("(anonymous namespace)", "@")
    while re.search(r"<[^<>]*>", bare):
        bare = re.sub(r"<[^<>]*>", "", bare)
    bare = re.sub(r"\(.*\)( const)?( \[clone [^]]*\])?$", "", bare)
    bare = bare.rsplit(" ", 1)[-1].replace("@", "(anonymous namespace)")
    if loc:
        for pat, row in FILE_RULES:
            if re.search(pat, loc):
                return row
    for pat, row in NAME_RULES:
        if re.search(pat, bare):
            return row
    return ROWS[4]


ENGINE = "native"


def run_args(binary, frames):
    w = os.path.join(ROOT, "build", "workloads")
    d = os.path.join(w, "run-" + ENGINE)
    return d, [binary, "--game", os.path.join(d, "game.toml"), "--disc", os.path.join(w, "game3d.iso"),
               "--memcard-dir", os.path.join(d, "cards"), "--headless", "--exit-at-frame", str(frames)]


def run_env():
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_NO_LAUNCHER="1", PSX_OVERLAY_AUTOCOMPILE_OFF="1")
    env["PSX_FREEZE_WATCHDOG"] = "0"
    return env


def perf_once(binary, frames, where, tmp, rest):
    d, cmd = run_args(binary, frames)
    data = os.path.join(tmp, "perf.data")
    with open(os.path.join(tmp, "log"), "w") as log:
        subprocess.run(["perf", "record", "--no-buildid-cache", "-e", "cpu-clock", "-F", "4000", "-o", data] + cmd,
                       cwd=d, env=run_env(), stdout=log, stderr=log, check=True)
    rep = subprocess.run(["perf", "report", "-i", data, "--no-children", "--sort", "dso,sym", "--stdio", "-g", "none",
                          "-F", "period,dso,sym", "--field-separator=|"], capture_output=True, text=True).stdout
    rows = collections.Counter()
    for line in rep.splitlines():
        if not line or line.startswith("#"):
            continue
        period, dso, sym = (x.strip() for x in line.split("|", 2))
        sym = re.sub(r"^\[.\] ", "", sym)
        row = classify(dso, sym, where)
        rows[row] += int(period) / 1e9
        if row == ROWS[4]:
            rest[(dso, sym)] += int(period) / 1e9
    return rows


def callgrind_once(binary, frames, where, tmp, rest):
    d, cmd = run_args(binary, frames)
    out = os.path.join(tmp, "cg.out")
    with open(os.path.join(tmp, "log"), "w") as log:
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--separate-threads=no"] + cmd,
                       cwd=d, env=run_env(), stdout=log, stderr=log, check=True)
    ann = subprocess.run(["callgrind_annotate", "--threshold=100", "--inclusive=no", "--auto=no", out], capture_output=True,
                         text=True).stdout
    # A function's lines from inlined headers come without its object: each
    # takes the object and source file of the function's own lines.
    entries, objs = [], {}
    for line in ann.splitlines():
        m = re.match(r"\s*([\d,]+)\s+\([^)]*\)\s+(\S.*?):(.*?)(?:\s+\[(.*)\])?$", line)
        if not m or not m.group(2) or m.group(1) == "":
            continue
        ir, loc, sym, obj = int(m.group(1).replace(",", "")), m.group(2), m.group(3), m.group(4)
        entries.append((ir, sym, obj))
        if obj:
            objs.setdefault(sym, obj)
            if "runtime/src/" in loc or "build/generated/" in loc:
                where.setdefault(sym, re.sub(r".*/(runtime/src/|build/generated/)", r"\1", loc))
    rows = collections.Counter()
    for ir, sym, obj in entries:
        dso = os.path.basename(obj or objs.get(sym, "?"))
        row = classify(dso, sym, where)
        rows[row] += ir
        if row == ROWS[4]:
            rest[(dso, sym)] += ir
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--frames", type=int, default=3600)
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "psxvantro"))
    ap.add_argument("--callgrind", action="store_true")
    ap.add_argument("--keep", help="leave the profile (perf.data or cg.out) in this folder")
    ap.add_argument("--rest", type=int, default=0, help="also print the N largest symbols of the last row")
    ap.add_argument("--engine", choices=["native", "interp"], default="native")
    a = ap.parse_args()
    global ENGINE
    ENGINE = a.engine
    binary = os.path.abspath(a.binary)
    where = load_files(binary)
    rest = collections.Counter()
    runs = []
    with tempfile.TemporaryDirectory() as tmp:
        tmp = a.keep or tmp
        for _ in range(1 if a.callgrind else a.runs):
            runs.append((callgrind_once if a.callgrind else perf_once)(binary, a.frames, where, tmp, rest))
    unit = "M instructions" if a.callgrind else "s (median of %d)" % len(runs)
    scale = 1e-6 if a.callgrind else 1.0
    med = {r: statistics.median(x[r] for x in runs) * scale for r in ROWS + [GUEST]}
    print("| shared work | %s |" % unit)
    print("|---|---|")
    for r in ROWS:
        print("| %s | %.3f |" % (r, med[r]) if not a.callgrind else "| %s | %.1f |" % (r, med[r]))
    shared = sum(med[r] for r in ROWS)
    print("| **shared, total** | %.3f |" % shared if not a.callgrind else "| **shared, total** | %.1f |" % shared)
    print("| %s | %.3f |" % (GUEST, med[GUEST]) if not a.callgrind else "| %s | %.1f |" % (GUEST, med[GUEST]))
    for (dso, sym), v in rest.most_common(a.rest):
        print("  rest: %10.4f %s %s" % (v * scale / len(runs), dso, sym))
    return 0


if __name__ == "__main__":
    sys.exit(main())
