#!/usr/bin/env python3
"""Drives a running `psxv-dev run-exe ... --debug-port P` from outside with
plain sockets, as a client script would. Usage: debug_outside.py CHECK DEV GUEST_DIR WORK_DIR.
Exit 0 when the check holds; the reason on standard error otherwise."""
import concurrent.futures
import glob
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import time
import zlib

# Sanitized builds run several times slower: upper bounds on answer times stretch by this.
SLOW = float(os.environ.get("PSXV_CHECK_TIME_SCALE", "1"))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def start_on_own_port(start, log):
    """Starts a program with start(port) on a free port until its own log says
    it listens there; (process, port). A port free when chosen can be taken
    before the program binds it, by another test's program: a client that took
    any answer as its own would then drive that other program (and quit it)."""
    for _ in range(8):
        port = free_port()
        proc = start(port)
        listening, taken = "debug server LISTENING on 127.0.0.1:%d\n" % port, "bind(%d) FAILED" % port
        # A hang guard only: a loaded machine starts the program slowly.
        deadline, text = time.time() + 120 * SLOW, ""
        while time.time() < deadline and proc.poll() is None:
            with open(log, "rb") as f:
                text = f.read().decode(errors="replace")
            if listening in text:
                return proc, port
            if taken in text:
                break
            time.sleep(0.05)
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        if taken not in text:
            raise SystemExit("server did not come up")
    raise SystemExit("no free port could be bound")


class Runtime:
    def __init__(self, dev, exe, work, env_extra=None):
        env = dict(os.environ, PSX_X_DEBUG_PAUSE="1", PSX_DIAG_DIR=os.path.join(work, "diag"))
        env.update(env_extra or {})

        def start(port):
            self.out = open(os.path.join(work, "out.txt"), "wb")
            self.err = open(os.path.join(work, "err.txt"), "wb")
            return subprocess.Popen([dev, "run-exe", exe, "--debug-port", str(port)], cwd=work, env=env,
                                    stdout=self.out, stderr=self.err)

        self.proc, self.port = start_on_own_port(start, os.path.join(work, "out.txt"))

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=60 * SLOW)

    def req(self, line):
        s = self.connect()
        s.sendall(line.encode() + b"\n")
        data = read_all(s)
        s.close()
        return data.decode()

    def cmd(self, **kw):
        return json.loads(self.req(json.dumps(kw, separators=(",", ":"))).splitlines()[0])

    def close(self):
        if self.proc.poll() is None:
            try:
                self.req('{"cmd":"quit"}')
            except OSError:
                pass
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def read_all(s):
    data = b""
    while True:
        d = s.recv(65536)
        if not d:
            return data
        data += d


def check(cond, what):
    if not cond:
        raise SystemExit("FAILED: " + what)


def symbol_bytes(guest_dir, stem, symbol, length):
    """The bytes objdump shows for a data symbol of the guest ELF."""
    elf = os.path.join(guest_dir, stem + ".elf")
    syms = subprocess.run(["mipsel-linux-gnu-objdump", "-t", elf], capture_output=True, text=True, check=True).stdout
    addr = next(int(l.split()[0], 16) for l in syms.splitlines() if l.split() and l.split()[-1] == symbol)
    dump = subprocess.run(["mipsel-linux-gnu-objdump", "-s", "--start-address=%d" % addr,
                           "--stop-address=%d" % (addr + length), elf], capture_output=True, text=True, check=True).stdout
    hexs = ""
    for l in dump.splitlines():
        parts = l.strip().split()
        if len(parts) > 1 and all(c in "0123456789abcdef" for c in parts[0]) and len(parts[0]) == 8:
            for w in parts[1:5]:
                if all(c in "0123456789abcdef" for c in w):
                    hexs += w
    return addr, hexs[: length * 2]


def check_protocol(rt, work):
    check(rt.req('{"cmd":"ping"}') == '{"id":0,"ok":true,"pong":true,"io_thread":true}\n', "pong line")
    check(rt.req('{"cmd":"Ping","id":3}') == '{"id":3,"ok":false,"error":"unknown command"}\n', "wrong case")
    check(rt.req('{"cmd":"no_such","id":5}\r') == '{"id":5,"ok":false,"error":"unknown command"}\n', "unknown, CR LF")
    check(json.loads(rt.req("ping"))["frame"] >= 0, "bare ping on the emulation thread")
    # Two clients at once both get their replies.
    a, b = rt.connect(), rt.connect()
    a.sendall(b'{"cmd":"frame","id":1}\n')
    b.sendall(b'{"cmd":"frame","id":2}\n')
    check(json.loads(read_all(b))["id"] == 2 and json.loads(read_all(a))["id"] == 1, "two clients")
    a.close()
    b.close()
    # A line without its line feed, then a half-close: no reply, nothing run.
    s = rt.connect()
    s.sendall(b'{"cmd":"write_ram","addr":"0x80100004","val":"0x77"}')
    s.shutdown(socket.SHUT_WR)
    check(read_all(s) == b"", "no reply without a line feed")
    s.close()
    check(rt.cmd(cmd="read_ram", addr="0x80100004")["hex"] == "00", "an unfinished line runs nothing")
    # The listener is on the loopback address only.
    ss = subprocess.run(["ss", "-ltnH"], capture_output=True, text=True).stdout
    lines = [l for l in ss.splitlines() if (":%d " % rt.port) in l + " "]
    check(lines and all("127.0.0.1:%d" % rt.port in l for l in lines), "listener on 127.0.0.1 only: %r" % lines)
    # An idle connection is closed at its deadline while others are served.
    idle = rt.connect()
    t0 = time.time()
    for _ in range(5):
        check(rt.cmd(cmd="frame")["ok"], "served beside an idle client")
        time.sleep(0.2)
    check(time.time() - t0 < 4 * SLOW, "others served at once")
    idle.settimeout(10)
    check(read_all(idle) == b"", "idle connection gets no reply")
    check(4 <= time.time() - t0 <= 8, "idle connection closed after about 5 s")
    idle.close()
    # An over-long line is refused and nothing runs.
    s = rt.connect()
    s.sendall(b'{"cmd":"write_ram","addr":"0x80100000","val":"0x55","pad":"' + b"x" * 9000 + b'"}\n')
    r = json.loads(read_all(s))
    s.close()
    check(not r["ok"] and "8191" in r["error"], "long line refused: %r" % r)
    check(rt.cmd(cmd="read_ram", addr="0x80100000")["hex"] == "00", "long line ran nothing")
    # A line of exactly 8191 bytes is still served.
    head = b'{"cmd":"frame","id":6,"pad":"'
    line = head + b"y" * (8191 - len(head) - 2) + b'"}'
    check(len(line) == 8191, "fixture length")
    s = rt.connect()
    s.sendall(line + b"\n")
    r = json.loads(read_all(s))
    s.close()
    check(r["ok"] and r["id"] == 6, "8191-byte line served: %r" % r)
    # Inspection refuses I/O unless asked for the bus.
    check(not rt.cmd(cmd="read_ram", addr="0x1F801070")["ok"], "I/O read refused")
    check(rt.cmd(cmd="read_ram", addr="0x1F801074", bus=1)["ok"], "I/O read through the bus when asked")


def check_memory(rt, work, guest_dir):
    addr, want = symbol_bytes(guest_dir, "dbg_spin", "dbg_marker", 16)
    got = rt.cmd(cmd="read_ram", addr="0x%08X" % addr, len=16)
    check(got["hex"] == want, "read_ram %r == objdump %r" % (got["hex"], want))
    check(rt.cmd(cmd="write_bulk", addr="0x80180000", hex="0102a0b0ff")["ok"], "write_bulk")
    check(rt.cmd(cmd="read_ram", addr="0x80180000", len=5)["hex"] == "0102a0b0ff", "write_bulk round trip")
    r = rt.cmd(cmd="write_bulk", addr="0x80180000", hex="010")
    check(r["error"] == "hex must contain 1 to 1024 complete bytes", "odd hex refused")
    words = rt.cmd(cmd="mem_words", addr="0x80180000", count=2)["words"]
    check(words[0] == "0xB0A00201", "mem_words little-endian: %r" % words)


def check_step(rt, work):
    p = rt.cmd(cmd="pause")
    check(p["paused"], "pause")
    time.sleep(0.2)
    # The spinning guest may have earned a dump before the pause on a slow machine.
    dumps_before = {f for f in os.listdir(work) if f.startswith("psx_freeze_dump_")}
    f0 = rt.cmd(cmd="frame")["frame"]
    time.sleep(0.2)
    check(rt.cmd(cmd="frame")["frame"] == f0, "held at the gate")
    # A held machine is no freeze: frames stand still for 3 s and no dump appears.
    time.sleep(3)
    check(not [f for f in os.listdir(work) if f.startswith("psx_freeze_dump_") and f not in dumps_before],
          "no freeze dump while paused")
    s = rt.cmd(cmd="step", frames=3)
    check(s["frames"] == 3 and s["frame"] == f0, "step reply")
    deadline = time.time() + 30 * SLOW
    while rt.cmd(cmd="frame")["frame"] < f0 + 3 and time.time() < deadline:
        time.sleep(0.05)
    time.sleep(0.3)
    check(rt.cmd(cmd="frame")["frame"] == f0 + 3, "exactly three frames")
    check(rt.cmd(cmd="step", frames=0)["error"] == "frames must be an integer from 1 to 100000", "step 0 refused")
    check(rt.cmd(cmd="continue")["ok"], "continue")
    time.sleep(0.2)
    check(rt.cmd(cmd="frame")["frame"] > f0 + 3, "runs after continue")


def fingerprints(dev, exe, work):
    # The recorders start with the first request unless the start asks for a
    # recording from the boot on: both runs digest from their first frame.
    rt = Runtime(dev, exe, work, env_extra={"PSX_WTRACE_BOOT_RANGES": "10000-10004"})
    try:
        while rt.cmd(cmd="frame")["frame"] < 210:
            time.sleep(0.05)
        rt.cmd(cmd="pause")
        r = rt.cmd(cmd="frame_fingerprint", frame_lo=100, frame_hi=200, count=200)
    finally:
        rt.close()
    return [(e["frame"], e["wr"], e["wc"], e["cyc"]) for e in r["entries"]]


def check_screenshot(rt, work):
    while rt.cmd(cmd="frame")["frame"] < 5:
        time.sleep(0.05)
    r = rt.cmd(cmd="screenshot_file", path="shot.png")
    check(r["ok"] and r["width"] == 320 and r["height"] == 240, "screenshot reply %r" % r)
    check(os.path.dirname(r["path"]) == os.path.join(work, "diag"), "written in the diagnostics folder")
    check(not rt.cmd(cmd="screenshot_file", path="shot.png")["ok"], "an existing file is never overwritten")
    check(not rt.cmd(cmd="screenshot_file", path="../escape.png")["ok"], "no path outside the folder")
    png = open(r["path"], "rb").read()
    check(png[:8] == b"\x89PNG\r\n\x1a\n", "signature")
    pos, idat = 8, b""
    while pos < len(png):
        n = int.from_bytes(png[pos:pos + 4], "big")
        if png[pos + 4:pos + 8] == b"IDAT":
            idat += png[pos + 8:pos + 8 + n]
        pos += 12 + n
    raw = zlib.decompress(idat)
    row = 1 + 320 * 3
    px = lambda x, y: tuple(raw[y * row + 1 + x * 3: y * row + 4 + x * 3])
    check(px(96, 96) == (255, 0, 0), "rectangle is red: %r" % (px(96, 96),))
    check(px(10, 10) == (0, 0, 0), "background is black: %r" % (px(10, 10),))


def check_freeze(rt, work):
    # The program spins with interrupts off: the watchdog sees its position pinned. The dump
    # goes into the diagnostics folder, never the working folder.
    deadline = time.time() + 20  # the dump carries the write rings: tens of MB on a loaded machine
    diag = os.path.join(work, "diag")
    dumps = []
    while time.time() < deadline and not dumps:
        time.sleep(0.2)
        if os.path.isdir(diag):
            # A dump is written under a temporary name and renamed when whole.
            dumps = [f for f in os.listdir(diag) if f.startswith("psx_freeze_dump_psx-runtime_") and f.endswith(".json")]
    check(dumps, "a freeze dump within the deadline")
    check(not [f for f in os.listdir(work) if f.startswith("psx_freeze_dump_")], "no dump in the working folder")
    time.sleep(0.3)
    j = json.load(open(os.path.join(diag, dumps[0])))
    check(j["wedge_kind_name"] in ("spin_freeze", "hard_freeze"), "wedge kind %r" % j["wedge_kind_name"])
    json.load(open(os.path.join(work, "psx_freeze_heartbeat.json")))


def check_bounds(rt, work):
    """Ranges and counts at the ends of the integer range are bounded before
    any loop, and the server answers at once afterwards."""
    big = 2147483647
    for cmd in ("frame_range", "frame_timeseries"):
        t0 = time.time()
        r = rt.cmd(cmd=cmd, start=big, end=big)
        check(r["ok"] and len(r["frames" if cmd == "frame_range" else "ts"]) == 1, "%s at the top: %r" % (cmd, r))
        check(time.time() - t0 < 3 * SLOW, "%s answered at once" % cmd)
        r = rt.cmd(cmd=cmd, start=0, end=big)
        check(not r["ok"] and r["error"] == "max 200 frames per request", "%s span refused: %r" % (cmd, r))
    for kw in (dict(cmd="read_ram", addr="0x80000000", len=99999999999), dict(cmd="mem_words", addr="0x80000000", count=99999999999),
               dict(cmd="cd_read_log", tail=99999999999, max_entries=99999999999), dict(cmd="spu_events", count=-99999999999),
               dict(cmd="frame_fingerprint", count=99999999999), dict(cmd="record_frame_dump", offset=99999999999, count=99999999999),
               dict(cmd="card_buffer_dump", slot=0, offset=4294967295, len=99999999999)):
        t0 = time.time()
        line = rt.req(json.dumps(kw, separators=(",", ":")))
        check(line.endswith("\n") and len(line) < 8 << 20, "%s bounded reply" % kw["cmd"])
        check(time.time() - t0 < 5 * SLOW, "%s answered at once" % kw["cmd"])
    check(rt.cmd(cmd="frame")["ok"], "the server is not left busy")
    # Rows wrap at 512: the largest row is row 511, without a sum past the int range.
    a = rt.cmd(cmd="dump_buffer", y=big, path="top.png")
    b = rt.cmd(cmd="dump_buffer", y=511, path="row511.png")
    check(a["ok"] and b["ok"] and a["y"] == big, "dump_buffer replies %r %r" % (a, b))
    check(open(a["path"], "rb").read() == open(b["path"], "rb").read(), "the same window of VRAM")


def check_refusals(rt, work):
    """A field of the wrong type or outside its range refuses the request with
    that field's reason; nothing is done with another reading of it."""
    ram = "1 to 2097152"
    table = [
        (dict(cmd="read_ram", addr="0x80000000", len=-1), "len must be an integer from " + ram),
        (dict(cmd="read_ram", addr="0x80000000", len=4294967295), "len must be an integer from " + ram),
        (dict(cmd="read_ram", addr="0x80000000", len="ten"), "len must be an integer from " + ram),
        (dict(cmd="read_ram", addr="0x80000000", len=2.5), "len must be an integer from " + ram),
        (dict(cmd="read_ram", addr="zzz"), "addr must be a number"),
        (dict(cmd="read_ram", addr=-4), "addr must be a number"),
        (dict(cmd="read_ram", addr="0x123456789"), "addr must be a number"),
        (dict(cmd="cyc_watch", pc="abc"), "pc must be a number"),
        (dict(cmd="cyc_watch", pc="0x80010000", end=True), "end must be a number"),
        (dict(cmd="cyc_watch", pc="0x80010000", n="many"), "n must be an integer"),
        (dict(cmd="mem_words", addr="0x80000000", count=[1]), "count must be an integer"),
        (dict(cmd="step", frames=None), "frames must be an integer"),
        (dict(cmd="host_key", name="NoSuchKey"), 'unknown key name "NoSuchKey"'),
        (dict(cmd="host_key"), "missing name"),
        (dict(cmd="host_key", name="F5", down=7), "down must be an integer from -1 to 1"),
    ]
    for req, why in table:
        r = rt.cmd(**req)
        check(r["ok"] is False and r.get("error", "").startswith(why), "%r -> %r (want %r)" % (req, r, why))
    check(rt.cmd(cmd="cyc_watch_dump")["armed"] == 0, "no cycle watch armed by a refused request")
    check(rt.cmd(cmd="read_ram", addr="80000000", len=2)["ok"], "eight digits without the prefix are an address")


def check_links(rt, work):
    """Output names never lead through a link out of the diagnostics folder."""
    diag, outside = os.path.join(work, "diag"), os.path.join(work, "outside")
    os.makedirs(diag, exist_ok=True)
    os.makedirs(outside, exist_ok=True)
    os.symlink(outside, os.path.join(diag, "link"))
    os.symlink(os.path.join(outside, "f.png"), os.path.join(diag, "f.png"))
    os.makedirs(os.path.join(diag, "real"), exist_ok=True)
    os.symlink(outside, os.path.join(diag, "real", "inner"))
    for name in ("link/x.png", "f.png", "real/inner/y.png", "real/inner/new/z.png", "./link/w.png"):
        r = rt.cmd(cmd="screenshot_file", path=name)
        check(not r["ok"], "%s refused: %r" % (name, r))
    check(os.listdir(outside) == [], "nothing written outside: %r" % os.listdir(outside))
    r = rt.cmd(cmd="screenshot_file", path="sub/deeper/ok.png")
    check(r["ok"] and r["path"] == os.path.join(diag, "sub", "deeper", "ok.png"), "sub-folders made: %r" % r)
    r = rt.cmd(cmd="audio_wav", path="link/a.wav", tap=0)
    check(not r["ok"] and os.listdir(outside) == [], "audio_wav refused through a link: %r" % r)
    # The recorder and the stereo dump's folders go through the same opener.
    for kw in (dict(cmd="gr_record_start", path="link/ESCAPED.grr"), dict(cmd="gr_record_start", path="link/sub/deeper/x"),
               dict(cmd="gr_record_start", path="real/inner/r.grr"), dict(cmd="gr_record_start", path="f.png"),
               dict(cmd="stereo_dump", path="link/pairs", count=1),
               dict(cmd="stereo_dump", path="real/inner/deeper", count=1)):
        rt.cmd(**kw)
        rt.cmd(cmd="gr_record_stop")
        check(os.listdir(outside) == [], "%r writes nothing outside: %r" % (kw, os.listdir(outside)))
    r = rt.cmd(cmd="gr_record_start", path="rec/sub/ok.grr")
    rt.cmd(cmd="gr_record_stop")
    check(os.path.getsize(os.path.join(diag, "rec", "sub", "ok.grr")) > 0, "a recording inside is made: %r" % r)


def check_stall(rt, work):
    """Clients that never read a large reply hold up nobody else."""
    stalled = []
    for _ in range(8):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect(("127.0.0.1", rt.port))
        s.sendall(b'{"cmd":"read_ram","addr":"0x80000000","len":2097152}\n')
        stalled.append(s)
    time.sleep(0.5)
    for i in range(3):
        t0 = time.time()
        check(rt.cmd(cmd="frame", id=i)["ok"], "frame answered beside stalled clients")
        # A server held up by them would not answer at all: the bound is only a hang guard.
        check(time.time() - t0 < 60 * SLOW, "frame answered in %.1f s beside stalled clients" % (time.time() - t0))
    # A stalled client that starts reading gets its whole reply.
    data = read_all(stalled[0])
    check(len(data) > 4 << 20 and json.loads(data)["len"] == 2097152, "the slow client's reply is whole")
    for s in stalled:
        s.close()


def check_half_sent(rt, work):
    """Connections that send half a line and stop hold up nobody else: a
    ping and a frame request behind 300 of them are answered while they hang."""
    half = []
    for _ in range(300):
        s = socket.create_connection(("127.0.0.1", rt.port), timeout=60 * SLOW)
        s.sendall(b'{"cmd":"fra')
        half.append(s)
    for i in range(3):
        t0 = time.time()
        check('"pong":true' in rt.req('{"cmd":"ping"}'), "ping answered behind half-sent lines")
        check(rt.cmd(cmd="frame", id=i)["ok"], "frame answered behind half-sent lines")
        # Held up, they would wait out the half-sent lines' 5 s read deadlines in turn.
        check(time.time() - t0 < 4 * SLOW, "answered in %.1f s behind half-sent lines" % (time.time() - t0))
    # A half-sent line finished later still has its slot or has been let go; either way the server answers.
    for s in half:
        s.close()
    check(rt.cmd(cmd="frame")["ok"], "the server answers after they go")


def check_sockets(rt, work):
    """A connection's ends and shapes: a line then a half-close is answered; a
    reset before or after the line loses nobody else's reply; only the first of
    several lines in one send runs; a line sent a byte at a time is answered; a
    NUL ends the request where it stands."""
    s = rt.connect()
    s.sendall(b'{"cmd":"frame","id":11}\n')
    s.shutdown(socket.SHUT_WR)
    check(json.loads(read_all(s))["id"] == 11, "a line then a half-close is answered")
    s.close()
    linger = struct.pack("ii", 1, 0)  # a close that resets the connection
    for payload in (b'{"cmd":"fra', b'{"cmd":"read_ram","addr":"0x80000000","len":2097152}\n'):
        for _ in range(20):
            r = rt.connect()
            r.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, linger)
            r.sendall(payload)
            r.close()
        check(rt.cmd(cmd="frame", id=12)["id"] == 12, "answered after reset connections (%r)" % payload[:12])
    s = rt.connect()
    s.sendall(b'{"cmd":"frame","id":13}\n{"cmd":"write_ram","addr":"0x80100008","val":"0x66"}\n{"cmd":"ping"}\n')
    replies = read_all(s).decode().splitlines()
    s.close()
    check(len(replies) == 1 and json.loads(replies[0])["id"] == 13, "one reply for the first line: %r" % replies)
    check(rt.cmd(cmd="read_ram", addr="0x80100008")["hex"] == "00", "the lines after the first ran nothing")
    s = rt.connect()
    for b in b'{"cmd":"frame","id":14}\n':
        s.sendall(bytes([b]))
    check(json.loads(read_all(s))["id"] == 14, "a line a byte at a time is answered")
    s.close()
    s = rt.connect()
    s.sendall(b'{"cmd":"frame","id":15}\x00{"cmd":"write_ram","addr":"0x80100008","val":"0x66"}\n')
    check(json.loads(read_all(s))["id"] == 15, "a NUL ends the request")
    s.close()
    check(rt.cmd(cmd="read_ram", addr="0x80100008")["hex"] == "00", "nothing after the NUL ran")


def check_names(rt, work):
    """The server's writers take names inside the diagnostics folder only: a
    climb out or an absolute name is refused, a folder in the file's place is
    refused and kept, and none leaves a temporary behind."""
    diag, outside = os.path.join(work, "diag"), os.path.join(work, "outside")
    os.makedirs(os.path.join(diag, "sub"), exist_ok=True)
    os.makedirs(os.path.join(diag, "taken.png"), exist_ok=True)
    os.makedirs(outside, exist_ok=True)
    writers = (dict(cmd="screenshot_file"), dict(cmd="audio_wav", tap=0), dict(cmd="dump_buffer", y=0),
               dict(cmd="gr_record_start"))
    for kw in writers:
        for name in ("../outside/up.out", "sub/../../outside/up2.out", os.path.join(outside, "abs.out"), "taken.png"):
            r = rt.cmd(path=name, **kw)
            rt.cmd(cmd="gr_record_stop")
            check(not r["ok"] and (r.get("error") or r.get("err")), "%s %s refused with a reason: %r" % (kw["cmd"], name, r))
        check(os.listdir(outside) == [], "%s wrote nothing outside: %r" % (kw["cmd"], os.listdir(outside)))
        check(os.path.isdir(os.path.join(diag, "taken.png")), "the folder in the file's place is kept")
    left = [os.path.join(d, f) for d, _, fs in os.walk(diag) for f in fs if ".tmp-" in f]
    check(left == [], "no temporaries left: %r" % left)


def check_press(dev, guest_dir, work):
    rt = Runtime(dev, os.path.join(guest_dir, "dbg_pad.exe"), work)
    try:
        addr, _ = symbol_bytes(guest_dir, "dbg_pad", "dbg_pad_word", 4)
        word = lambda: rt.cmd(cmd="read_ram", addr="0x%08X" % addr, len=2)["hex"]
        polls, _ = symbol_bytes(guest_dir, "dbg_pad", "dbg_pad_frames", 4)
        while int(rt.cmd(cmd="read_ram", addr="0x%08X" % polls, len=1)["hex"], 16) < 3:
            time.sleep(0.05)
        rt.cmd(cmd="pause")
        time.sleep(0.1)
        check(word() == "ffff", "nothing pressed at first: %s" % word())
        check(rt.cmd(cmd="press", buttons=0xFFBE, frames=2)["ok"], "press")
        seen = []
        count = lambda: int(rt.cmd(cmd="read_ram", addr="0x%08X" % polls, len=1)["hex"], 16)
        for _ in range(3):
            before = count()
            rt.cmd(cmd="step", frames=1)
            # Requests may also be served mid-frame (the serial port polls the
            # server): wait until the guest has polled the pad in the new frame.
            deadline = time.time() + 30 * SLOW
            while count() == before and time.time() < deadline:
                time.sleep(0.02)
            seen.append(word())
        # Little-endian halfword 0xFFBE reads as bytes be ff.
        check(seen == ["beff", "beff", "ffff"], "pressed for exactly two frames: %r" % seen)
    finally:
        rt.close()


def check_recorders(dev, guest_dir, work):
    """The recorders run from the server's start: the first request finds the
    boot's writes, and leaves the game running about as fast as before."""
    exe = os.path.join(guest_dir, "state_play.exe")

    def cpu_seconds(ask, frames=30000):
        port = free_port()
        proc = subprocess.Popen([dev, "run-exe", exe, "--frames", str(frames), "--stats", "--debug-port", str(port)],
                                cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        first = None
        if ask:
            deadline = time.time() + 10
            while first is None and time.time() < deadline and proc.poll() is None:
                try:
                    s = socket.create_connection(("127.0.0.1", port), timeout=10)
                    s.sendall(b'{"cmd":"wtrace_all_dump","count":1,"newest":0}\n')
                    first = json.loads(read_all(s).decode())
                    s.close()
                except OSError:
                    time.sleep(0.01)
        try:
            err = proc.communicate(timeout=120 * SLOW)[1]
        except subprocess.TimeoutExpired:
            proc.kill()
            raise SystemExit("FAILED: a run of %d frames did not end" % frames)
        used = re.search(r"the run used ([0-9.]+) s of CPU time", err)
        check(used, "no CPU time in %r" % err[-400:])
        return float(used.group(1)), first

    quiet, _ = cpu_seconds(False)
    asked, first = cpu_seconds(True)
    check(first and first["ok"] and first["entries"], "the first request's dump: %r" % first)
    e = first["entries"][0]
    check(e["seq"] == 0 and e["frame"] == 0, "the all-writes ring holds the boot's first store: %r" % e)
    check(asked < 3 * quiet + 0.5, "a request left the run slower: %.2f s against %.2f s" % (asked, quiet))


def check_census(dev, guest_dir, work):
    # The program draws three shaded triangles a frame; the census keeps one
    # record of each while it is on, and none once it is off again.
    rt = Runtime(dev, os.path.join(guest_dir, "dbg_draw.exe"), work)
    try:
        f0 = rt.cmd(cmd="pause")["frame"]
        check(rt.cmd(cmd="ws_census", action="on")["seq"] == 0, "no record before the census")
        rt.cmd(cmd="step", frames=5)
        deadline = time.time() + 30 * SLOW
        while rt.cmd(cmd="frame")["frame"] < f0 + 5 and time.time() < deadline:
            time.sleep(0.02)
        seq = rt.cmd(cmd="ws_census", action="off")["seq"]
        rt.cmd(cmd="step", frames=2)
        while rt.cmd(cmd="frame")["frame"] < f0 + 7 and time.time() < deadline:
            time.sleep(0.02)
        r = rt.cmd(cmd="ws_census", start=0, end=1 << 30, out="census.csv")
    finally:
        rt.close()
    check(seq == 15 and r["seq"] == seq and r["rows"] == seq, "15 records, none after off: %r, %r" % (seq, r))
    lines = open(os.path.join(work, "diag", "census.csv")).read().splitlines()
    check(lines[0] == "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged", "header %r" % lines[0])
    rows = [line.split(",") for line in lines[1:]]
    frames = sorted({int(row[0]) for row in rows})
    check(len(frames) == 5 and frames[-1] - frames[0] == 4, "five frames in a row: %r" % frames)
    for row in rows:
        x, xmin, xmax = int(row[4]), int(row[6]), int(row[7])
        check(row[9] == "0x30" and xmin <= x <= xmax < 320 and xmin < xmax, "a triangle's record %r" % row)
    moving = sorted((int(row[0]), int(row[4]), int(row[6]), int(row[7])) for row in rows if 120 <= int(row[4]) < 200)
    check(len(moving) == 5 and all(x == lo and hi == x + 80 for _, x, lo, hi in moving), "its extent %r" % moving)
    check(all((b[1] - a[1]) % 64 == 1 for a, b in zip(moving, moving[1:])), "one pixel a frame: %r" % moving)


def check_quit(rt, work):
    check(rt.req('{"cmd":"quit","id":4}') == '{"id":4,"ok":true}\n', "quit reply")
    check(rt.proc.wait(30 * SLOW) == 0, "exit code 0")


def stage_product(main_bin, work, exe, serial, stack, iso, volume=None):
    """A product folder: the binary, the built-in BIOS beside it, game.toml and
    a disc image whose SYSTEM.CNF boots EXE under SERIAL."""
    bios = os.path.join(os.path.dirname(main_bin), "bios", "diraruvo.bin")
    for d in ("bios", "disc"):
        os.makedirs(os.path.join(work, d), exist_ok=True)
    # A link where the file system allows one: the binary is large and the checks stage it often.
    try:
        os.link(main_bin, os.path.join(work, "psxvantro"))
    except OSError:
        shutil.copy(main_bin, os.path.join(work, "psxvantro"))
    shutil.copy(bios, os.path.join(work, "bios", "diraruvo.bin"))
    shutil.copy(exe, os.path.join(work, "disc", serial))
    with open(os.path.join(work, "disc", "SYSTEM.CNF"), "w") as f:
        f.write("BOOT = cdrom:\\%s;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = %s\r\n" % (serial, stack))
    with open(os.path.join(work, "game.toml"), "w") as f:
        f.write('[game]\nname = "Demo"\nserial = "%s"\n' % serial)
    label = ["-V", volume] if volume else []
    subprocess.run(["xorriso", "-as", "mkisofs", "-quiet"] + label + ["-o", os.path.join(work, iso), os.path.join(work, "disc")],
                   check=True, stderr=subprocess.DEVNULL)


def with_product(main_bin, guest_dir, work, env, body, extra=()):
    """Stages the product around dbg_spin, runs psxvantro --headless --disc
    x.iso --debug-port P, waits for its first answer and hands the runtime and
    that answer to body; the program ends whatever happens."""
    stage_product(main_bin, work, os.path.join(guest_dir, "dbg_spin.exe"), "SLUS_123.45", "801FFF00", "x.iso")

    def start(port):
        out = open(os.path.join(work, "run.log"), "wb")
        return subprocess.Popen(["./psxvantro", "--headless", "--disc", "x.iso", "--debug-port", str(port)] + list(extra),
                                cwd=work, env=env, stdout=out, stderr=subprocess.STDOUT)

    proc, port = start_on_own_port(start, os.path.join(work, "run.log"))
    rt = Runtime.__new__(Runtime)
    rt.port, rt.proc = port, proc
    try:
        deadline = time.time() + 120 * SLOW
        pong = None
        while time.time() < deadline and pong is None and proc.poll() is None:
            try:
                pong = rt.req('{"cmd":"ping"}')
            except OSError:
                time.sleep(0.1)
        body(rt, pong)
    except BaseException:
        report_runtime(rt, work)
        raise
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def check_product(main_bin, guest_dir, work):
    """The product binary: psxvantro --headless --disc X.iso --debug-port P."""
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="dummy")
    env.pop("DISPLAY", None)

    def body(rt, pong):
        proc = rt.proc
        check(pong == '{"id":0,"ok":true,"pong":true,"io_thread":true}\n', "product pong: %r" % pong)
        check(rt.req('{"cmd":"Ping","id":2}') == '{"id":2,"ok":false,"error":"unknown command"}\n', "product wrong case")
        ss = subprocess.run(["ss", "-ltnH"], capture_output=True, text=True).stdout
        lines = [l for l in ss.splitlines() if (":%d " % rt.port) in l + " "]
        check(lines and all("127.0.0.1:%d" % rt.port in l for l in lines), "product listener on 127.0.0.1 only")
        # The built-in BIOS boots the disc's program: its data label reads what objdump shows.
        addr, want = symbol_bytes(guest_dir, "dbg_spin", "dbg_marker", 16)
        deadline = time.time() + 60 * SLOW  # the boot takes seconds; a loaded machine, many
        got = None
        while time.time() < deadline and got != want:
            got = rt.cmd(cmd="read_ram", addr="0x%08X" % addr, len=16)["hex"]
            time.sleep(0.1)
        check(got == want, "product read_ram of the booted program %r == objdump %r" % (got, want))
        check(rt.cmd(cmd="write_bulk", addr="0x80180000", hex="0102a0b0ff")["ok"], "product write_bulk")
        check(rt.cmd(cmd="read_ram", addr="0x80180000", len=5)["hex"] == "0102a0b0ff", "product write_bulk round trip")
        check(rt.req('{"cmd":"quit","id":8}') == '{"id":8,"ok":true}\n', "product quit reply")
        check(proc.wait(60 * SLOW) == 0, "product exit code 0")
        report = json.load(open(os.path.join(work, "psx_last_run_report.json")))
        check(report.get("exit_origin") == "tcp_quit", "run report exit origin %r" % report.get("exit_origin"))

    with_product(main_bin, guest_dir, work, env, body)


# The server's command table and the host's commands it adds.
SOURCES = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "runtime", "src", d)
           for d in ("debug", os.path.join("host", "debug_commands"))]
# Keys that give a size, a count or a span: the battery also sets them small
# while the others are at the ends of the range, as x + w checks need.
SIZE_KEYS = {"w", "h", "len", "count", "n", "max", "max_entries", "max_addrs", "tail", "frames", "num", "window",
             "window_ms", "newest", "thr", "nth", "m", "qn_intro", "stk_kb", "quiet_ms", "time"}


def battery_requests():
    """Every command of the server's table with every number key the commands
    read, at INT32_MAX, INT32_MIN and -1 all at once, and at INT32_MAX and
    INT32_MIN with the sizes small (as x + w checks need)."""
    cmds, keys = set(), set()
    for path in [p for source in SOURCES for p in glob.glob(os.path.join(source, "**", "*.cpp"), recursive=True)]:
        text = open(path, encoding="utf-8").read()
        cmds.update(re.findall(r'\{"([a-z0-9_]+)", handle_', text))
        keys.update(re.findall(r'dbg_(?:int|has_int|u64|hex)_arg\(line, "([a-z0-9_]+)"', text))
    check(len(cmds) > 300 and len(keys) > 50, "the command table and its keys are found (%d, %d)" % (len(cmds), len(keys)))
    # quit ends the run; the rest must answer.
    cmds.discard("quit")
    out = []
    for c in sorted(cmds):
        for v in (2147483647, -2147483648, -1):
            out.append(dict({k: v for k in sorted(keys)}, cmd=c))
            if v != -1:
                out.append(dict({k: 8 if k in SIZE_KEYS else v for k in sorted(keys)}, cmd=c))
    return out


# Commands that answer with no bytes at all.
NO_REPLY = {"synth_recurse"}


def reply_is_json(text):
    """One JSON reply, on one line or spread over several."""
    for t in (text, text.split("\n", 1)[0]):
        try:
            json.loads(t)
            return True
        except ValueError:
            pass
    return False


def check_battery(main_bin, guest_dir, work):
    """The product with the OpenGL renderer headless (on the offscreen
    driver): every request of the
    battery is answered with one JSON line and the program lives on."""
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_X_DEBUG_PAUSE="1", PSX_DIAG_DIR=os.path.join(work, "diag"),
               PSX_NO_LAUNCHER="1")
    for k in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(k, None)

    def body(rt, pong):
        check(pong and '"pong":true' in pong, "the server answers: %r" % pong)
        check(rt.cmd(cmd="gl_fbo_peek", x=0, y=0, w=2, h=1)["ok"], "the OpenGL renderer runs")
        def one(kw):
            kw_cmd = kw.pop("cmd")
            line = json.dumps(dict(cmd=kw_cmd, **kw), separators=(",", ":"))
            try:
                text = rt.req(line)
            except OSError as e:
                return "%s ended the connection (%s), program %s" % (line[:160], e, rt.proc.poll())
            if rt.proc.poll() is not None:
                return "the program ended after %s" % line[:160]
            if not reply_is_json(text) and not (text == "" and kw_cmd in NO_REPLY):
                return "%s reply is not JSON: %r" % (line[:160], text[:200])
            if '"error":"unknown command"' in text:
                return "%s is not answered: %r" % (kw_cmd, text[:200])
            return None

        check(one(dict(cmd="gl_fbo_peek", x=2147483647, y=0, w=8, h=1)) is None, "gl_fbo_peek at the right end")
        # A few clients at once: the server answers them in turn, the waits overlap.
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            faults = [f for f in pool.map(one, battery_requests()) if f]
        check(not faults, "; ".join(faults[:3]))
        check(rt.req('{"cmd":"quit","id":8}') == '{"id":8,"ok":true}\n', "quit reply")
        check(rt.proc.wait(30 * SLOW) == 0, "exit code 0")

    with_product(main_bin, guest_dir, work, env, body, ["--renderer", "opengl"])


def main():
    what, dev, guest_dir, work = sys.argv[1:5]
    exe = os.path.join(guest_dir, "dbg_spin.exe")
    os.makedirs(work, exist_ok=True)
    if what == "product":
        check_product(dev, guest_dir, work)
        return
    if what == "battery":
        check_battery(dev, guest_dir, work)
        return
    if what == "press":
        check_press(dev, guest_dir, work)
        return
    if what == "recorders":
        check_recorders(dev, guest_dir, work)
        return
    if what == "census":
        check_census(dev, guest_dir, work)
        return
    if what == "fingerprint":
        a = fingerprints(dev, exe, os.path.join(work, "a"))
        b = fingerprints(dev, exe, os.path.join(work, "b"))
        check(len(a) == 101 and a == b, "identical fingerprints for frames 100-200 (%d, %d)" % (len(a), len(b)))
        return
    rt = Runtime(dev, exe, work)
    try:
        {"protocol": lambda: check_protocol(rt, work), "memory": lambda: check_memory(rt, work, guest_dir),
         "step": lambda: check_step(rt, work), "screenshot": lambda: check_screenshot(rt, work),
         "freeze": lambda: check_freeze(rt, work), "quit": lambda: check_quit(rt, work),
         "bounds": lambda: check_bounds(rt, work), "links": lambda: check_links(rt, work),
         "stall": lambda: check_stall(rt, work), "half_sent": lambda: check_half_sent(rt, work),
         "refusals": lambda: check_refusals(rt, work), "sockets": lambda: check_sockets(rt, work),
         "names": lambda: check_names(rt, work)}[what]()
    except BaseException:
        report_runtime(rt, work)
        raise
    finally:
        rt.close()


def report_runtime(rt, work):
    """What the runtime was doing when a check failed: its output and, if it
    still runs, every thread's stack (a hang is otherwise only a timeout)."""
    for name in ("err.txt", "out.txt", "run.log"):
        try:
            with open(os.path.join(work, name), "rb") as f:
                sys.stderr.write("--- runtime %s (tail) ---\n%s\n" % (name, f.read()[-4000:].decode(errors="replace")))
        except OSError:
            pass
    if rt.proc.poll() is None and shutil.which("gdb"):
        try:
            bt = subprocess.run(["gdb", "-p", str(rt.proc.pid), "-batch", "-ex", "thread apply all bt 25"],
                                capture_output=True, text=True, timeout=60).stdout
            sys.stderr.write("--- runtime threads ---\n" + bt[-12000:] + "\n")
        except (OSError, subprocess.TimeoutExpired):
            pass


if __name__ == "__main__":
    os.makedirs(sys.argv[4], exist_ok=True) if len(sys.argv) > 4 else None
    for d in ("a", "b"):
        if len(sys.argv) > 4 and sys.argv[1] == "fingerprint":
            os.makedirs(os.path.join(sys.argv[4], d), exist_ok=True)
    main()
