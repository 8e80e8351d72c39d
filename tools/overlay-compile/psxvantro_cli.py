#!/usr/bin/env python3
"""The set-up host's generator: a project's game code ahead of time.

  generate --project-root DIR --config game.toml --disc IMAGE [--bios FILE]
           --gen-marker NAME [--json-progress]
      reads the disc's boot program (SYSTEM.CNF's BOOT line) and turns the
      whole of it into unit libraries in the product's unit cache with the
      overlay compile command, seeded at the program's entry; then writes
      generated/NAME listing the units, and the built-in BIOS's backend,
      translated as the build translates it, as psxvantro/generated/
      DiraRUVO_full.c (its routines) and DiraRUVO_dispatch.c (its tables and
      backend record). A retail BIOS is not translated: the translator reads
      a linked image with its routine symbols. Exit 3 when the disc is not
      the title's (no boot program, or another serial), 1 when a unit or the
      BIOS translation failed.
  ensure-toolchain --project-root DIR
      succeeds when cmake and a C compiler are found.
  rebuild ...
      there is nothing to rebuild in this build (the units are the game
      code); succeeds.

The product's folder is $KESTRELWATCHVANTRO_BUILD_DIR or $PSXVANTRO_BUILD_DIR,
else build-release under the project root; its unit cache is cache/ there.
The overlay toolchain is the folder of this script when it holds the compile
command, else overlay_toolchain/ in the product's folder; psxv-dev is found
beside the product or through $PSXV_DEV. Python 3 standard library only.
"""
import argparse
import base64
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
JSON = False


def event(kind, **kw):
    if JSON:
        kw = dict(event=kind, **kw)
        sys.stdout.write(json.dumps(kw, separators=(',', ':')) + '\n')
    elif kw.get('message'):
        sys.stdout.write(kw['message'] + '\n')
    sys.stdout.flush()


def fail(code, message):
    event('error', message=message)
    sys.exit(code)


def build_dir(root):
    for var in ('KESTRELWATCHVANTRO_BUILD_DIR', 'PSXVANTRO_BUILD_DIR'):
        if os.environ.get(var):
            return os.environ[var]
    return os.path.join(root, 'build-release')


def toolchain(product):
    if os.path.exists(os.path.join(HERE, 'compile_overlays.py')):
        return HERE
    return os.path.join(product, 'overlay_toolchain')


def psxv_dev(product):
    if os.environ.get('PSXV_DEV'):
        return os.environ['PSXV_DEV']
    return os.path.join(product, 'psxv-dev')


def disc_file(dev, image, name):
    p = subprocess.run([dev, 'disc', 'cat', image, name], capture_output=True, timeout=120)
    return p.stdout if p.returncode == 0 else None


def serial_of(game_toml):
    try:
        text = open(game_toml, encoding='utf-8', errors='replace').read()
    except OSError:
        return ''
    m = re.search(r'^\s*serial\s*=\s*"([^"]*)"', text, re.M)
    return m.group(1) if m else ''


def boot_name(cnf):
    m = re.search(rb'BOOT\s*=\s*cdrom:\\?\\?([^;\s]+)', cnf or b'')
    return m.group(1).decode('ascii', 'replace') if m else None


def capture_of_exe(exe):
    """One capture window holding the program's text as the BIOS loads it:
    every word counts as executed, the entry is the one dispatch entry."""
    if len(exe) < 0x800 or exe[:8] != b'PS-X EXE':
        return None
    pc, _gp, t_addr, t_size = struct.unpack_from('<IIII', exe, 0x10)
    text = exe[0x800:0x800 + t_size]
    if not text or t_addr % 4 or pc % 4 or not (t_addr <= pc < t_addr + len(text)):
        return None
    words = ['0x%08X' % (t_addr + 4 * i) for i in range(len(text) // 4)]
    return [{
        'schema': 'psxvantro overlay capture v3',
        'load_addr': '0x%08X' % t_addr,
        'size': len(text),
        'guard_bytes': 0,
        'bytes_b64': base64.b64encode(text).decode('ascii'),
        'executed_pcs': words,
        'dispatch_entry_pcs': ['0x%08X' % pc],
    }]


def write_replacing(path, data):
    tmp = path + '.%d.tmp' % os.getpid()
    with open(tmp, 'wb') as f:
        f.write(data)
    os.replace(tmp, path)


def bios_backend(tc, root, retail):
    bios = os.path.join(tc, 'bios')
    try:
        with open(os.path.join(bios, 'xlate_layout.json')) as f:
            layout = json.load(f)
    except (OSError, ValueError):
        fail(1, 'the built-in BIOS is not staged in %s' % bios)
    if retail:
        event('log', message='The retail BIOS is not translated in this build; the built-in DiraRUVO backend is generated')
    event('phase', phase='bios', message='Translating the built-in BIOS', pct=0.6)
    work = tempfile.mkdtemp(prefix='psxvantro-bios-')
    try:
        cmd = [sys.executable, os.path.join(tc, 'xlate', 'bios_xlate.py'), '--elf', os.path.join(bios, 'diraruvo.elf'),
               '--image', os.path.join(bios, 'diraruvo.bin')] + [str(x) for x in layout] + ['--out-dir', work, '--units', '1']
        p = subprocess.run(cmd, capture_output=True, text=True)
        if p.returncode != 0:
            fail(1, 'the BIOS translation failed: %s' % (p.stderr.strip().splitlines()[-1:] or ['no output'])[0])
        names = os.listdir(work)
        routines = [n for n in names if n.endswith('_routines_0.cpp')]
        tables = [n for n in names if n.endswith('_tables.cpp')]
        if len(routines) != 1 or len(tables) != 1:
            fail(1, 'the BIOS translation wrote %s' % ', '.join(sorted(names)))
        out = os.path.join(root, 'psxvantro', 'generated')
        os.makedirs(out, exist_ok=True)
        for src, name in ((routines[0], 'DiraRUVO_full.c'), (tables[0], 'DiraRUVO_dispatch.c')):
            with open(os.path.join(work, src), 'rb') as f:
                write_replacing(os.path.join(out, name), f.read())
    finally:
        shutil.rmtree(work, ignore_errors=True)


def generate(a):
    root = os.path.abspath(a.project_root)
    product = build_dir(root)
    tc = toolchain(product)
    dev = psxv_dev(product)
    event('phase', phase='read-disc', message='Reading the boot program from the disc', pct=0.1)
    if not os.path.isfile(a.disc):
        fail(3, 'the disc image %s does not exist' % a.disc)
    name = boot_name(disc_file(dev, a.disc, 'SYSTEM.CNF'))
    if not name:
        fail(3, 'the disc has no SYSTEM.CNF naming a boot program')
    want = serial_of(a.config)
    if want and name.upper().replace('-', '_') != want.upper().replace('-', '_'):
        fail(3, 'the disc boots %s, not this game\'s %s' % (name, want))
    exe = disc_file(dev, a.disc, name)
    windows = capture_of_exe(exe or b'')
    if windows is None:
        fail(3, 'the boot program %s is not a PlayStation executable' % name)
    event('phase', phase='translate', message='Translating %s (%d bytes) into native units' % (name, len(exe)),
          pct=0.3)
    work = tempfile.mkdtemp(prefix='psxvantro-generate-')
    try:
        captures = os.path.join(work, 'program.json')
        with open(captures, 'w') as f:
            json.dump(windows, f)
        cmd = [sys.executable, os.path.join(tc, 'compile_overlays.py'), '--captures', captures,
               '--game-toml', a.config, '--psxv-dev', dev, '--runtime-include', os.path.join(tc, 'include'),
               '--out-dir', os.path.join(product, 'cache')]
        p = subprocess.run(cmd, capture_output=True, text=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    units = [line.split(' ', 1)[1] for line in p.stdout.splitlines() if line.startswith('PSX_SHARD_PUBLISHED ')]
    for line in p.stdout.splitlines():
        if line.startswith(('SHARD FAIL', 'COMPILE ERROR')):
            event('log', message=line)
    result = next((line for line in p.stdout.splitlines() if line.startswith('PSX_SHARD_RESULT')), '')
    if p.returncode != 0 or not result:
        fail(1, 'the unit compile failed: %s' % (result or p.stderr.strip().splitlines()[-1:] or 'no result'))
    bios_backend(tc, root, a.bios)
    event('phase', phase='write', message='Writing the generated sources', pct=0.9)
    gen = os.path.join(root, 'generated')
    os.makedirs(gen, exist_ok=True)
    marker = os.path.join(gen, os.path.basename(a.gen_marker))
    body = io.StringIO()
    body.write('/* Game code of %s, generated ahead of time: %s */\n' % (name, result))
    for u in units:
        body.write('/* unit %s */\n' % os.path.relpath(u, product))
    write_replacing(marker, body.getvalue().encode())
    event('result', units=len(units), message=result)
    return 0


def ensure_toolchain(_a):
    missing = [t for t in ('cmake',) if not shutil.which(t)]
    if not any(shutil.which(c) for c in ('cc', 'gcc', 'clang')):
        missing.append('a C compiler')
    if missing:
        fail(1, 'missing: %s' % ', '.join(missing))
    return 0


def main(argv=None):
    global JSON
    ap = argparse.ArgumentParser(description='The set-up host\'s generator.')
    sub = ap.add_subparsers(dest='cmd', required=True)
    g = sub.add_parser('generate')
    g.add_argument('--project-root', required=True)
    g.add_argument('--config', required=True)
    g.add_argument('--disc', required=True)
    g.add_argument('--bios')
    g.add_argument('--gen-marker', required=True)
    g.add_argument('--json-progress', action='store_true')
    e = sub.add_parser('ensure-toolchain')
    e.add_argument('--project-root', required=True)
    r = sub.add_parser('rebuild')
    r.add_argument('rest', nargs=argparse.REMAINDER)
    a = ap.parse_args(argv)
    JSON = getattr(a, 'json_progress', False)
    if a.cmd == 'generate':
        return generate(a)
    if a.cmd == 'ensure-toolchain':
        return ensure_toolchain(a)
    return 0


if __name__ == '__main__':
    sys.exit(main())
