#!/usr/bin/env python3
"""Drives the shipped psxvantro (and psxv-dev) from outside over the debug
server's loopback port and through their output: the freeze watchdog, the
debug port across restarts, the live pc, input routes after a load and the
fast boot. Usage: session_outside.py CHECK MAIN_BIN DEV_BIN GUEST_DIR WORK_DIR.
Exit 0 when the check holds; the reason on standard error otherwise."""
import glob
import json
import os
import re
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "debug"))
import debug_outside as d  # noqa: E402  (the product staging and the plain-socket client)

check = d.check
ENV = dict(os.environ, SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="dummy")
ENV.pop("DISPLAY", None)
SLOW = d.SLOW


class Product:
    """psxvantro --headless on a staged disc, optionally with --debug-port."""

    def __init__(self, work, port=None, extra=(), env=None, log="run.log"):
        self.work, self.port = work, port
        args = ["./psxvantro", "--headless", "--disc", "x.iso"] + (["--debug-port", str(port)] if port else []) + list(extra)
        self.log = os.path.join(work, log)
        self.proc = subprocess.Popen(args, cwd=work, env=env or ENV, stdout=open(self.log, "wb"), stderr=subprocess.STDOUT)

    def req(self, line):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        s.sendall(line.encode() + b"\n")
        data = d.read_all(s)
        s.close()
        return data.decode()

    def cmd(self, **kw):
        return json.loads(self.req(json.dumps(kw, separators=(",", ":"))).splitlines()[0])

    def wait_serving(self, seconds=30):
        # Only once this program's own log says it listens on the port: another
        # test's program that took the port first must not be driven (or quit).
        deadline = time.time() + seconds * SLOW
        listening = "debug server LISTENING on 127.0.0.1:%d\n" % self.port
        while time.time() < deadline and self.proc.poll() is None:
            if listening not in self.output():
                time.sleep(0.05)
                continue
            try:
                return self.cmd(cmd="ping")
            except OSError:
                time.sleep(0.1)
        return None

    def output(self):
        with open(self.log, "rb") as f:
            return f.read().decode(errors="replace")

    def end(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def stage(main_bin, guest_dir, work, guest="dbg_spin", runtime_toml=""):
    d.stage_product(main_bin, work, os.path.join(guest_dir, guest + ".exe"), "SLUS_123.45", "801FFF00", "x.iso")
    if runtime_toml:
        with open(os.path.join(work, "game.toml"), "a") as f:
            f.write("[runtime]\n" + runtime_toml)


def dumps(work):
    return sorted(glob.glob(os.path.join(work, "diagnostics", "psx_freeze_dump_*.json")))


def check_watchdog(main_bin, dev_bin, guest_dir, work):
    """A guest that spins with interrupts off leaves a spin_freeze dump
    without --debug-port; a state saved and loaded through the debug server
    by a guest that draws every frame leaves none."""
    stage(main_bin, guest_dir, work)
    p = Product(work)
    try:
        deadline = time.time() + 20 * SLOW
        while time.time() < deadline and not dumps(work):
            time.sleep(0.2)
        check(dumps(work), "no freeze dump within 20 s of a spinning guest without --debug-port")
        dump = json.load(open(dumps(work)[0]))
        check(dump.get("wedge_kind_name") == "spin_freeze", "dump kind %r" % dump.get("wedge_kind_name"))
        # The watchdog armed the write recorder when the guest looked pinned: the dump holds the spin's stores.
        writes = dump.get("wtrace_all") or []
        counter = d.symbol_bytes(guest_dir, "dbg_spin", "dbg_counter", 4)[0]
        check(len(writes) > 1000 and all(int(w["addr"], 16) == counter & 0x1FFFFFFF for w in writes[-100:]),
              "the dump's write history: %d records, last %r" % (len(writes), writes[-1:]))
        # The guest's own pc, near the spin's store, not the context's empty one.
        store_pc, pc = int(writes[-1]["pc"], 16), int(dump["cpu"]["pc"], 16)
        check(store_pc - 0x20 <= pc <= store_pc + 0x20, "dump pc %08X beside the store at %08X" % (pc, store_pc))
    finally:
        p.end()

    play = os.path.join(work, "play")
    os.makedirs(play)
    stage(main_bin, guest_dir, play, guest="dbg_replies")
    p = Product(play, d.free_port())
    try:
        check(p.wait_serving() is not None, "server up")
        for i in range(4):
            check(p.cmd(cmd="savestate", slot=2, op="save")["ok"], "save %d" % i)
            time.sleep(1.0)
            check(p.cmd(cmd="savestate", slot=2, op="load")["ok"], "load %d" % i)
            time.sleep(1.0)
        time.sleep(5)
        check(p.proc.poll() is None, "still running")
        check("LOADED slot 2" in p.output(), "a load was served:\n" + p.output()[-2000:])
        check(not dumps(play), "a freeze dump after debug-server saves: %r" % dumps(play))
    finally:
        p.end()


def check_rings_before_client(main_bin, dev_bin, guest_dir, work):
    """With the server up but no request yet, a spinning guest's watchdog
    starts the write and display rings: the client that comes after the dump
    finds the writes and the pictures recorded before it asked, and the host
    samples of the whole run."""
    stage(main_bin, guest_dir, work)
    p = Product(work, d.free_port())
    try:
        deadline = time.time() + 20 * SLOW
        while time.time() < deadline and not dumps(work):
            time.sleep(0.2)
        check(dumps(work), "no freeze dump within 20 s of a spinning guest")
        # The guest goes on spinning after its dump: the ring holds the latest 64 frames, all before this request.
        ring = p.cmd(cmd="display_ring_stats")
        check(ring["valid"] == 64, "display ring before the first request: %r" % ring)
        writes = p.cmd(cmd="wtrace_all_dump", count=1)
        check(writes["available"] == 4194304, "the all-writes ring before the first request: %r" % writes)
        # The host sampler started with the session: it holds the boot's first frames too.
        prof = p.cmd(cmd="host_profile", frame_hi=100)
        check(prof["supported"] == 1 and prof["samples"] > 0, "host samples of frames 0..100: %r" % prof)
    finally:
        p.end()


def check_restart(main_bin, dev_bin, guest_dir, work):
    """Two runs in a row on one --debug-port both serve, and a quit ends each;
    a port another socket holds is said on screen (psxvantro) or refused
    (psxv-dev run-exe)."""
    stage(main_bin, guest_dir, work)
    port = d.free_port()
    for run in range(3):
        p = Product(work, port, log="run%d.log" % run)
        try:
            check(p.wait_serving() is not None, "run %d serves on its port:\n%s" % (run, p.output()[-1500:]))
            # Connections the server closed itself leave the port in TIME-WAIT for the next run.
            for _ in range(5):
                p.cmd(cmd="frame")
            check(p.req('{"cmd":"quit","id":3}') == '{"id":3,"ok":true}\n', "run %d quit" % run)
            check(p.proc.wait(20) == 0, "run %d ends with 0" % run)
        finally:
            p.end()

    holder = socket.socket()
    holder.bind(("127.0.0.1", 0))
    holder.listen(1)
    taken = holder.getsockname()[1]
    try:
        p = Product(work, taken, extra=["--exit-at-frame", "30"], log="taken.log")
        check(p.proc.wait(60 * SLOW) == 0, "a run beside a taken port goes on")
        out = p.output()
        check("Debug server off: port %d is in use" % taken in out, "the notice of a taken port:\n" + out[-1500:])
        r = subprocess.run([dev_bin, "run-exe", os.path.join(guest_dir, "dbg_spin.exe"), "--debug-port", str(taken)], cwd=work,
                           env=ENV, capture_output=True, text=True, timeout=60 * SLOW)
        check(r.returncode != 0, "psxv-dev run-exe on a taken port ends with an error (rc %d)" % r.returncode)
        check("cannot listen on 127.0.0.1:%d" % taken in r.stderr, "psxv-dev says why: %r" % r.stderr[-500:])
    finally:
        holder.close()


def check_live_pc(main_bin, dev_bin, guest_dir, work):
    """get_registers, while the guest runs, answers a pc inside the loop whose
    store writes its own address."""
    stage(main_bin, guest_dir, work, guest="sess_own_pc")
    p = Product(work, d.free_port())
    try:
        check(p.wait_serving() is not None, "server up")
        deadline = time.time() + 30 * SLOW
        own = 0
        while time.time() < deadline and not (own >> 24) == 0x80:
            own = int.from_bytes(bytes.fromhex(p.cmd(cmd="read_ram", addr="0x80100000", len=4)["hex"]), "little")
            time.sleep(0.1)
        check((own >> 24) == 0x80, "the guest stored its pc (%08X)" % own)
        loop = own - 8  # bal, its delay slot, then the store
        pcs = []
        for _ in range(10):
            r = p.cmd(cmd="get_registers")
            pcs.append(int(r["pc"], 16))
            time.sleep(0.05)
        check(all(loop <= pc < loop + 24 for pc in pcs), "pcs %s inside the loop at %08X" % (["%08X" % x for x in pcs], loop))
        # The write trace names the same place as the cpu's pc of the store.
        check(p.cmd(cmd="wtrace_arm", lo="0x80100000", hi="0x80100004")["ok"], "wtrace_arm")
        # The arm takes effect at the guest's next frame: until then the dump holds what came before.
        deadline = time.time() + 30 * SLOW
        while True:
            tail = p.req('{"cmd":"wtrace_dump"}')
            cpu_pcs = [int(x, 16) for x in re.findall(r'"cpu_pc":"(0x[0-9A-Fa-f]+)"', tail)]
            if (cpu_pcs and all(loop <= x < loop + 24 for x in cpu_pcs)) or time.time() > deadline:
                break
            time.sleep(0.1)
        check(cpu_pcs and all(loop <= x < loop + 24 for x in cpu_pcs), "write-trace cpu_pc %r" % tail[:400])
    finally:
        p.end()


def check_route_after_load(main_bin, dev_bin, guest_dir, work):
    """An input route armed to start after a state load starts with the load."""
    stage(main_bin, guest_dir, work, guest="dbg_replies")
    p = Product(work, d.free_port())
    try:
        check(p.wait_serving() is not None, "server up")
        check(p.cmd(cmd="input_route_append", frames=30, buttons=65471)["ok"], "append")
        check(p.cmd(cmd="input_route_start", after_load=1)["ok"], "start after load")
        check(p.cmd(cmd="input_route_status")["waiting_for_load"] is True, "waits for a load")
        check(p.cmd(cmd="savestate", slot=3, op="save")["ok"], "save")
        time.sleep(1.0)
        check(p.cmd(cmd="savestate", slot=3, op="load")["ok"], "load")
        deadline = time.time() + 10 * SLOW
        while time.time() < deadline and "LOADED slot 3" not in p.output():
            time.sleep(0.1)
        check("LOADED slot 3" in p.output(), "the load was served")
        st = p.cmd(cmd="input_route_status")
        check(st["waiting_for_load"] is False, "route still waits after the load: %r" % st)
    finally:
        p.end()


def boot_frame(out):
    m = re.search(r"bios phase: end=game_entry frame=(\d+)", out)
    return int(m.group(1)) if m else None


def check_fast_boot(main_bin, dev_bin, guest_dir, work):
    """fast_boot = true reaches the disc's program within 60 frames and says so;
    without it the boot plays the shell as before; a replay keeps its boot mode."""
    stage(main_bin, guest_dir, work, guest="dbg_replies")
    runs = {}
    for name, toml in (("intro", ""), ("fast", "fast_boot = true\n"), ("kept", "fast_boot = true\nbios_hle_keep_intro = true\n")):
        with open(os.path.join(work, "game.toml"), "w") as f:
            f.write('[game]\nname = "Demo"\nserial = "SLUS_123.45"\n' + ("[runtime]\n" + toml if toml else ""))
        env = dict(ENV, PSX_REPLAY_RECORD_BOOT="1", PSX_REPLAY_RECORD_FILE=name + ".psxrpl", PSX_REPLAY_RECORD_FRAMES="420",
                   PSX_REPLAY_EXIT_AT_END="1")
        p = Product(work, extra=[], env=env, log=name + ".log")
        check(p.proc.wait(120 * SLOW) == 0, "%s run ends with 0" % name)
        runs[name] = p.output()
    kernel = "bios_hle kernel-call tier unavailable on DIRARUVO (no DeliverEvent anchor); kernel calls stay LLE"
    for name, boot, frames in (("intro", "LLE (real intro)", (300, 400)), ("fast", "HLE (shell skipped)", (1, 60)),
                               ("kept", "LLE (real intro)", (300, 400))):
        out = runs[name]
        check(kernel in out, "%s: the kernel-call line" % name)
        check("bios_backend=LLE (recompiled BIOS)  bios_boot=%s  image=DIRARUVO" % boot in out, "%s: the plan line:\n%s" % (name, out[:3000]))
        f = boot_frame(out)
        check(f is not None and frames[0] <= f <= frames[1], "%s: game entry at frame %r, not in %r" % (name, f, frames))
    check(boot_frame(runs["intro"]) == boot_frame(runs["kept"]), "keep_intro boots as without fast_boot")

    # PSX_BIOS_HLE=1 asks for the fast boot over a title without it; =0 turns it off.
    with open(os.path.join(work, "game.toml"), "w") as f:
        f.write('[game]\nname = "Demo"\nserial = "SLUS_123.45"\n')
    p = Product(work, extra=["--exit-at-frame", "80"], env=dict(ENV, PSX_BIOS_HLE="1"), log="env.log")
    p.proc.wait(120 * SLOW)
    check("bios_boot=HLE (shell skipped)" in p.output() and boot_frame(p.output()) <= 60, "PSX_BIOS_HLE=1 skips the shell")

    # The recording of the fast boot plays in sync with it and is refused on a real-intro run.
    env = dict(ENV, PSX_REPLAY_EXIT_AT_END="1")
    p = Product(work, extra=["--replay", "fast.psxrpl", "--replay-verdict", "refused.json"], env=env, log="refused.log")
    check(p.proc.wait(120 * SLOW) == 4, "a fast-boot replay on a real-intro run is refused (rc 4)")
    check("recorded with a different boot mode" in p.output(), "the refusal's reason:\n" + p.output()[-1500:])
    with open(os.path.join(work, "game.toml"), "a") as f:
        f.write("[runtime]\nfast_boot = true\n")
    p = Product(work, extra=["--replay", "fast.psxrpl", "--replay-verdict", "v.json"], env=env, log="play.log")
    check(p.proc.wait(120 * SLOW) == 0, "the fast-boot replay plays:\n" + p.output()[-1500:])
    check(json.load(open(os.path.join(work, "v.json")))["result"] == "in_sync", "in sync")


def check_legacy_env(main_bin, dev_bin, guest_dir, work):
    """An environment name this build no longer takes refuses the start and names itself."""
    stage(main_bin, guest_dir, work)
    for name in ("PSX_PGXP_DATAFLOW", "PSX_PGXP_OPERATIONS", "PSX_NATIVE_PRECISION_SLICES"):
        p = Product(work, extra=["--exit-at-frame", "5"], env=dict(ENV, **{name: "1"}), log=name + ".log")
        check(p.proc.wait(60 * SLOW) == 2, "%s: start refused with 2" % name)
        check("%s is no longer supported" % name in p.output(), "%s named:\n%s" % (name, p.output()[-800:]))
    p = Product(work, extra=["--exit-at-frame", "5"], log="clean.log")
    check(p.proc.wait(60 * SLOW) == 0, "without them the start goes on")


def main():
    what, main_bin, dev_bin, guest_dir, work = sys.argv[1:6]
    os.makedirs(work, exist_ok=True)
    {"watchdog": check_watchdog, "rings_before_client": check_rings_before_client, "restart": check_restart, "live_pc": check_live_pc, "route_after_load": check_route_after_load,
     "fast_boot": check_fast_boot, "legacy_env": check_legacy_env}[what](main_bin, dev_bin, guest_dir, work)


if __name__ == "__main__":
    main()
