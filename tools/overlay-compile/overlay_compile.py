#!/usr/bin/env python3
"""The overlay compile command: captured guest code to unit libraries.

Reads the capture store (the latest capture JSON the runtime writes) and the
title configuration, splits every captured window into units (seeds: the
dispatch entries; control flow bounded by the executed pages), refuses what
the loader's structural rules refuse, translates each unit to C++ against the
unit ABI header (tools/bios-xlate/unit_xlate.py), compiles it with the system
compiler into a shared library and publishes it into the unit cache: the
range manifest and then the library, each written under a temporary name and
renamed into place, so the loader never sees half a unit.

Speaks the runtime's line protocol on standard output:
  PSX_SHARD_PUBLISHED <library path>       a unit is in place
  SHARD FAIL [class] <text>                a unit is refused and runs interpreted
  COMPILE ERROR <unit>: <first error>      compiler output for the next SHARD FAIL
  PSX_SHARD_RESULT ok=N failed=N skipped=N units=N
Exit status 0 when no unit failed to compile, 1 otherwise, 2 for bad arguments.
Python 3 standard library only.
"""
import argparse
import concurrent.futures
import hashlib
import hmac
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'bios-xlate'))
sys.path.insert(0, os.path.join(HERE, 'xlate'))  # the staged toolchain layout

import unit_xlate as ux  # noqa: E402

SEG_FOLDERS = {0x80000000: None, 0x00000000: 'seg-kuseg', 0xA0000000: 'seg-kseg1'}
_out_lock = threading.Lock()


def say(line):
    with _out_lock:
        sys.stdout.write(line + '\n')
        sys.stdout.flush()


def die(msg, code=2):
    sys.stderr.write('overlay_compile: %s\n' % msg)
    sys.exit(code)


def watch_parent():
    """The runtime that started this run is gone: end the whole run (this process group)."""
    parent = os.getppid()

    def loop():
        while True:
            time.sleep(0.2)
            if os.getppid() != parent:
                try:
                    os.killpg(os.getpgid(0), signal.SIGKILL)
                finally:
                    os._exit(1)
    threading.Thread(target=loop, daemon=True).start()


def abi_identity(include):
    text = open(os.path.join(include, 'psx_overlay_abi.h')).read()

    def num(name):
        m = re.search(r'#define\s+%s\s+(0x[0-9A-Fa-f]+|\d+)u?' % name, text)
        if not m:
            die('%s: no %s' % (include, name))
        return int(m.group(1), 0)
    arch = re.search(r'#define\s+PSX_OVERLAY_ARCH_ABI\s+"([^"]+)"', text)
    return num('PSX_OVERLAY_CODEGEN_VERSION'), num('PSX_OVERLAY_CODEGEN_HASH'), num('PSX_OVERLAY_CACHE_FLAGS'), \
        arch.group(1) if arch else die('%s: no PSX_OVERLAY_ARCH_ABI' % include)


def title_identity(psxv_dev, game_toml):
    """Configuration hash and serial through the runtime's own configuration reader."""
    try:
        out = subprocess.run([psxv_dev, 'config', 'dump', game_toml], capture_output=True, text=True, timeout=60)
    except OSError as e:
        die('cannot run %s: %s' % (psxv_dev, e))
    if out.returncode != 0:
        die('%s config dump %s failed: %s' % (psxv_dev, game_toml, out.stderr.strip()))
    j = json.loads(out.stdout)
    return int(j['overlay_codegen_config_hash']), j.get('game', {}).get('serial', '')


HEX_ADDR = re.compile(r'(0[xX])?[0-9A-Fa-f]{1,8}$')


def field_fault(obj):
    """What is wrong with a capture window's fields, or None."""
    def addrs(key, value):
        if not isinstance(value, list):
            return '%s is not a list' % key
        for x in value:
            if not isinstance(x, str) or not HEX_ADDR.match(x):
                return '%s holds %s, not an address' % (key, json.dumps(x)[:40])
        return None
    load = obj.get('load_addr')
    if not isinstance(load, str) or not HEX_ADDR.match(load):
        return 'load_addr is not an address'
    data = obj.get('bytes_b64')
    if not isinstance(data, str):
        return 'bytes_b64 is not a string'
    guard = obj.get('guard_bytes', 0)
    if not isinstance(guard, int) or isinstance(guard, bool) or guard < 0 or guard > len(data):
        return 'guard_bytes is not a byte count of the window'
    for key in ('executed_pcs', 'dispatch_entry_pcs'):
        fault = addrs(key, obj.get(key, []))
        if fault:
            return fault
    segs = obj.get('dispatch_entry_segments', {})
    if not isinstance(segs, dict):
        return 'dispatch_entry_segments is not an object'
    for key in ('kuseg', 'kseg0', 'kseg1'):
        fault = addrs('dispatch_entry_segments.' + key, segs.get(key, []))
        if fault:
            return fault
    return None


def load_windows(path):
    try:
        data = json.load(open(path))
    except RecursionError:
        die('cannot read the captures %s: nested too deeply' % path, 1)
    except (OSError, ValueError, MemoryError) as e:
        die('cannot read the captures %s: %s' % (path, e), 1)
    if not isinstance(data, list):
        die('%s: not a capture array' % path, 1)
    wins, seen = [], set()
    for n, obj in enumerate(data):
        if not isinstance(obj, dict):
            kind = ('null' if obj is None else 'a boolean' if isinstance(obj, bool) else
                    'a number' if isinstance(obj, (int, float)) else 'a string' if isinstance(obj, str) else 'an array')
            say('SHARD FAIL [capture] window %d of %s: %s, not a capture object' % (n, path, kind))
            continue
        if obj.get('schema') != 'psxvantro overlay capture v3':
            say('SHARD FAIL [capture] window %d of %s: schema %s is not a capture of this version' % (n, path, json.dumps(obj.get('schema'))[:80]))
            continue
        fault = field_fault(obj)
        if fault:
            say('SHARD FAIL [capture] window %d of %s: %s' % (n, path, fault))
            continue
        # A window captured again, the same in every field, is compiled once.
        key = json.dumps(obj, sort_keys=True)
        if key in seen:
            continue
        seen.add(key)
        try:
            win = ux.Window(obj)
        except (KeyError, ValueError, TypeError):
            say('SHARD FAIL [capture] window %d of %s cannot be read' % (n, path))
            continue
        if win.size < 4:
            say('SHARD FAIL [capture] window %d of %s: no code past its guard bytes' % (n, path))
            continue
        wins.append(win)
    return wins


def write_renamed(path, data):
    tmp = '%s.%d.tmp' % (path, os.getpid())
    # The runtime maps only files of this user that nobody else may write.
    with os.fdopen(os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), 'wb') as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def make_private_folders(root, folder):
    """The cache root and the folders below it, each closed to other users."""
    os.makedirs(root, 0o700, exist_ok=True)
    try:
        os.chmod(root, 0o700)
    except OSError:
        pass  # not ours: the runtime refuses what lies below it
    path = root
    for p in os.path.relpath(folder, root).split(os.sep):
        path = os.path.join(path, p)
        try:
            os.mkdir(path, 0o700)
        except FileExistsError:
            pass


def unit_key_path():
    """Where this user's unit key lives: the configuration folder, never the cache."""
    xdg = os.environ.get('XDG_CONFIG_HOME', '')
    if xdg.startswith('/'):
        return os.path.join(xdg, 'psxvantro', 'unit-key')
    home = os.environ.get('HOME', '')
    return os.path.join(home, '.config', 'psxvantro', 'unit-key') if home.startswith('/') else None


def read_unit_key(path):
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return None
    try:
        st = os.fstat(fd)
        if (not stat.S_ISREG(st.st_mode) or st.st_uid != os.geteuid() or st.st_mode & 0o77 or st.st_nlink != 1
                or st.st_size != 32):
            return None
        key = os.read(fd, 32)
        return key if len(key) == 32 else None
    finally:
        os.close(fd)


def unit_key():
    """This user's key, made on the first compile: a new file linked in, so a key never changes."""
    path = unit_key_path()
    if not path:
        die('no configuration folder for the unit key (set HOME or XDG_CONFIG_HOME)', 1)
    key = read_unit_key(path)
    if key is None and not os.path.lexists(path):
        os.makedirs(os.path.dirname(path), 0o700, exist_ok=True)
        tmp = '%s.%d.tmp' % (path, os.getpid())
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
        try:
            os.write(fd, os.urandom(32))
            os.fsync(fd)
        finally:
            os.close(fd)
        try:
            os.link(tmp, path)
        except FileExistsError:
            pass
        finally:
            os.unlink(tmp)
        key = read_unit_key(path)
    if key is None:
        die('the unit key %s is not a private file of this user' % path, 1)
    return key


def trust_lines(key, name, lib, body):
    """The manifest's digest of the library and this user's record of it and of body (the manifest's lines
    before them: the entries and ranges the loader trusts), which the runtime checks before mapping."""
    digest_line = 'H %s\n' % hashlib.sha256(lib).hexdigest()
    signed = b'psxvantro unit library 2\n' + name.encode() + b'\n' + (body + digest_line).encode()
    return digest_line + 'T %s\n' % hmac.new(key, signed, 'sha256').hexdigest()


def published(base, key):
    """A unit this user's earlier run published; one copied from elsewhere or changed is compiled again."""
    try:
        with open(base + '.ranges', 'rb') as f:
            lines = f.read().decode('ascii').splitlines(keepends=True)
        with open(base + '.so', 'rb') as f:
            lib = f.read()
    except (OSError, UnicodeDecodeError):
        return False
    body = ''.join(l for l in lines if l[:2] not in ('H ', 'T '))
    want = trust_lines(key, os.path.basename(base) + '.so', lib, body)
    return ''.join(l for l in lines if l[:2] in ('H ', 'T ')) == want


def code_identity(manifest):
    """A manifest without its trust lines: the code its library serves, whatever window it came from."""
    return ''.join(l for l in manifest.splitlines(keepends=True) if l[:2] not in ('H ', 'T '))


def served(folder, key, known):
    """The code the libraries this user's runs published in the folder serve (read once a run)."""
    if folder not in known:
        ids = set()
        try:
            names = os.listdir(folder)
        except OSError:
            names = []
        for n in names:
            base = os.path.join(folder, n[:-len('.ranges')])
            if n.endswith('.ranges') and published(base, key):
                try:
                    with open(base + '.ranges', 'rb') as f:
                        ids.add(code_identity(f.read().decode('ascii')))
                except (OSError, UnicodeDecodeError):
                    pass
        known[folder] = ids
    return known[folder]


class Unit:
    def __init__(self, win, cluster, index):
        self.win, self.cluster, self.index = win, cluster, index
        self.rs = ux.spans(cluster)
        self.crc = ux.ranges_crc(win, self.rs)
        self.name = '%08X_%08X_%08X' % (win.phys, win.crc(), cluster_id(cluster, self.crc))

    def label(self):
        return 'unit %s (0x%08X, %d entries)' % (self.name, min(self.cluster.entries) | self.cluster.seg,
                                                 len(self.cluster.entries))


def cluster_id(cluster, crc):
    return (min(cluster.entries) ^ (crc * 2654435761)) & 0xFFFFFFFF


def is_tcc(args):
    return os.path.basename(args.compiler) in ('tcc', 'tcc.exe')


def tcc_path(args):
    return args.tcc or shutil.which('tcc')


def compiler_command(args, src, out):
    if is_tcc(args):
        # The tiny compiler takes the unit as C and knows no optimisation levels.
        return [tcc_path(args), '-shared', '-w', '-I', args.runtime_include, '-o', out, src]
    cc = args.gcc or shutil.which(args.compiler) or args.compiler
    lang = ['-x', 'c++', '-std=c++17']
    # A game's unit code mostly runs once a frame, straight through: padding
    # to align its jumps, labels and loops would only spread it over more of
    # the host's instruction cache.
    align = ['-fno-align-jumps', '-fno-align-labels', '-fno-align-loops']
    return [cc] + lang + [args.opt] + align + ['-shared', '-fPIC', '-fvisibility=hidden', '-fno-exceptions',
                                               '-fno-rtti', '-w', '-I', args.runtime_include, '-o', out, src]


def compiler_identity(cmd):
    """The compiler's own first line of its version text, for the unit's ELF comment."""
    try:
        p = subprocess.run([cmd[0], '-v'], capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.SubprocessError):
        return os.path.basename(cmd[0])
    line = (p.stdout or p.stderr or '').strip().splitlines()
    return (line[0] if line else os.path.basename(cmd[0]))[:120]


def build_unit(args, u, folder, work):
    src = os.path.join(work, u.name + ('.c' if is_tcc(args) else '.cpp'))
    so_tmp = os.path.join(work, u.name + '.so')
    t0 = time.time()
    try:
        text = ux.unit_source([('%08X' % min(u.cluster.entries), u.cluster)])
    except ux.Refusal as r:
        return 'refused', r
    if is_tcc(args):
        # tcc writes no comment section of its own: the unit names its compiler there.
        ident = args.compiler_ident.replace('\\', '\\\\').replace('"', '\\"')
        # Ahead of the headers: after them tcc puts the array in its data instead.
        text = '__attribute__((section(".comment"))) const char psx_unit_compiler[] = "%s";\n' % ident + text
    with open(src, 'w') as f:
        f.write(text)
    t1 = time.time()
    if args.emit_only:
        return 'emitted', (t1 - t0, 0.0, len(u.cluster.code) * 4)
    p = subprocess.run(compiler_command(args, src, so_tmp), capture_output=True, text=True)
    t2 = time.time()
    if p.returncode != 0:
        return 'error', (p.stderr or p.stdout or 'the compiler exited with %d' % p.returncode)
    base = os.path.join(folder, u.name)
    with open(so_tmp, 'rb') as f:
        lib = f.read()
    # The library's digest and this user's record of it go into its manifest:
    # the runtime maps only the bytes this user's compile published.
    body = ux.manifest(u.cluster, u.rs, u.crc)
    write_renamed(base + '.ranges', (body + trust_lines(args.unit_key, u.name + '.so', lib, body)).encode())
    write_renamed(base + '.so', lib)
    return 'ok', (base + '.so', t1 - t0, t2 - t1, len(u.cluster.code) * 4)


def main(argv=None):
    ap = argparse.ArgumentParser(description='Compile captured guest code into overlay unit libraries.')
    ap.add_argument('--captures', help='the capture store (default $PSX_OVERLAY_CAPTURES)')
    ap.add_argument('--game-toml', required=True, help='the title configuration')
    ap.add_argument('--psxv-dev', required=True, help='psxv-dev, whose configuration reader gives the title hash')
    ap.add_argument('--runtime-include', required=True, help='the folder holding psx_overlay_abi.h')
    ap.add_argument('--out-dir', help='the unit cache root (default $PSX_OVERLAY_CACHE_DIR)')
    ap.add_argument('--game-id', help='the cache folder of the title (default: its serial, else "game")')
    ap.add_argument('--compiler', default='g++', help='g++, gcc, clang, or tcc for the tcc tier')
    ap.add_argument('--gcc', help='the compiler executable to run')
    ap.add_argument('--tcc', help='the tcc executable of the tcc tier (default: tcc on PATH)')
    ap.add_argument('--opt', default='-O2', help='optimisation flag (default -O2)')
    ap.add_argument('--jobs', type=int, default=0, help='compilers at once (default: up to 4)')
    ap.add_argument('--emit-only', action='store_true', help='translate only; print the timing per KiB')
    ap.add_argument('--cps', action='store_true', help='accepted for the runtime\'s command line; no effect')
    args = ap.parse_args(argv)
    if os.environ.get('PSX_OVERLAY_LIVE_AUTOCOMPILE') == '1':
        watch_parent()
    captures = args.captures or os.environ.get('PSX_OVERLAY_CAPTURES')
    out_dir = args.out_dir or os.environ.get('PSX_OVERLAY_CACHE_DIR')
    if not captures or not out_dir:
        die('give --captures and --out-dir (or the runtime\'s environment)')
    version, cg_hash, flags, arch = abi_identity(args.runtime_include)
    config_hash, serial = title_identity(args.psxv_dev, args.game_toml)
    game = args.game_id or serial or 'game'
    if '/' in game or game in ('.', '..') or len(game) > 63:
        die('bad game id %r' % game)
    tag = 'cg%d_%08x_gc%08x_f%u' % (version, cg_hash, config_hash, flags)
    backend = 'gcc'
    if is_tcc(args):
        backend = 'tcc'
        tcc = tcc_path(args)
        if not tcc or not os.path.isfile(tcc) or not os.access(tcc, os.X_OK):
            die('the tcc tier has no tcc: give --tcc or install it on PATH', 1)
        args.tcc = tcc
        args.compiler_ident = compiler_identity([tcc])
        sys.stderr.write('overlay_compile: tcc tier, units built with %s (%s)\n' % (tcc, args.compiler_ident))
    tier = os.path.join(out_dir, game, backend, arch, tag)

    args.unit_key = None if args.emit_only else unit_key()
    units, queued, known, ok, failed, skipped = [], set(), {}, 0, 0, 0
    for win in load_windows(captures):
        for seg in (0x80000000, 0x00000000, 0xA0000000):
            for n, cl in enumerate(ux.clusters_of(win, seg)):
                if cl.refusal:
                    say('SHARD FAIL [%s] 0x%08X: %s' % (cl.refusal.cls, min(cl.entries) | seg, cl.refusal))
                    skipped += 1
                    continue
                try:
                    u = Unit(win, cl, n)
                    ux.check_ranges(win, u.rs)
                except ux.Refusal as r:
                    say('SHARD FAIL [%s] 0x%08X: %s' % (r.cls, min(cl.entries) | seg, r))
                    skipped += 1
                    continue
                folder = tier if SEG_FOLDERS[seg] is None else os.path.join(tier, SEG_FOLDERS[seg])
                if (folder, u.name) in queued:
                    skipped += 1  # the same unit from another window of the capture
                    continue
                if not args.emit_only and published(os.path.join(folder, u.name), args.unit_key):
                    skipped += 1  # compiled by an earlier run
                    continue
                # The same code in another window (a region captured again with
                # other data around it) is served by the library it has.
                ident = code_identity(ux.manifest(u.cluster, u.rs, u.crc))
                if (folder, ident) in queued or (not args.emit_only and ident in served(folder, args.unit_key, known)):
                    skipped += 1
                    continue
                units.append((u, folder))
                queued.add((folder, u.name))
                queued.add((folder, ident))
    for folder in {f for u, f in units}:
        make_private_folders(out_dir, folder)
    work = tempfile.mkdtemp(prefix='overlay-compile-')
    times = [0.0, 0.0, 0]
    try:
        jobs = args.jobs or min(4, os.cpu_count() or 1)
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            futs = [(u, pool.submit(build_unit, args, u, f, work)) for u, f in units]
            for u, fut in futs:
                kind, v = fut.result()
                if kind == 'ok':
                    ok += 1
                    times[0] += v[1]
                    times[1] += v[2]
                    times[2] += v[3]
                    say('PSX_SHARD_PUBLISHED %s' % v[0])
                elif kind == 'emitted':
                    ok += 1
                    times[0] += v[0]
                    times[2] += v[2]
                elif kind == 'refused':
                    skipped += 1
                    say('SHARD FAIL [%s] %s: %s' % (v.cls, u.label(), v))
                else:
                    failed += 1
                    lines = [x for x in v.splitlines() if x.strip()]
                    first = next((x for x in lines if 'error' in x), lines[0] if lines else '')
                    say('COMPILE ERROR %s: %s' % (u.name, first[:200]))
                    for x in lines[:8]:
                        say('  ' + x[:200])
                    say('SHARD FAIL [compile] %s' % u.label())
    finally:
        shutil.rmtree(work, ignore_errors=True)
    kib = times[2] / 1024.0
    if kib:
        sys.stderr.write('overlay_compile: %.1f KiB of guest code: translation %.1f ms/KiB, compile %.1f ms/KiB\n'
                         % (kib, times[0] * 1000 / kib, times[1] * 1000 / kib))
    say('PSX_SHARD_RESULT ok=%d failed=%d skipped=%d units=%d' % (ok, failed, skipped, ok + failed + skipped))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
