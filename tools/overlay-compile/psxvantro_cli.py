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
      backend record). generated/NAME is the game's module for the product
      build: the boot program translated as one C source that registers its
      entries with the loader. A retail BIOS is not translated: the
      translator reads a linked image with its routine symbols. Exit 3 when
      the disc is not the title's (no boot program, or another serial), 1
      when a unit or the BIOS translation failed.
  ensure-toolchain --project-root DIR
      succeeds when cmake and a C compiler are found.
  rebuild --project-root DIR --config game.toml --build-dir DIR --target NAME
          --exe-basename NAME [--no-pgo] [--prune-after WHAT]
          [--disc IMAGE --force-pgo --pgo-video] [--cmake-extra=ARG]...
      builds the product: the project's CMakeLists.txt (else the product
      project shipped in this toolchain) configured into the build folder
      with the system's compiler, linking the runtime libraries of the SDK
      this toolchain came from and the generated game module; then puts the
      built-in BIOS, psxv-dev and this toolchain beside it and names it in
      psxvantro_exe_name-TARGET.txt. The profile-guided build trains the
      instrumented product on the disc, headless, then builds with the
      profile. Exit 1 when a step fails.
  new-project --project-root DIR --config game.toml
      lays out a project folder: the title configuration, this toolchain
      as psxvantro/ (the generator at psxvantro/psxvantro_cli.py) and the
      product's CMakeLists.txt.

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
sys.path.insert(0, os.path.join(HERE, '..', 'bios-xlate'))
sys.path.insert(0, os.path.join(HERE, 'xlate'))  # the staged toolchain layout
JSON = False
PGO_FRAMES = 600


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


def sdk_info(tc):
    """What the build that staged this toolchain recorded about itself."""
    try:
        with open(os.path.join(tc, 'product', 'sdk.json')) as f:
            info = json.load(f)
        return info if isinstance(info, dict) else {}
    except (OSError, ValueError):
        return {}


def psxv_dev(product):
    if os.environ.get('PSXV_DEV'):
        return os.environ['PSXV_DEV']
    beside = os.path.join(product, 'psxv-dev')
    if os.path.exists(beside):
        return beside
    return sdk_info(toolchain(product)).get('psxv_dev') or beside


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
    entries = [pc] + sorted(pointed_functions(text, t_addr) - {pc})
    return [{
        'schema': 'psxvantro overlay capture v3',
        'load_addr': '0x%08X' % t_addr,
        'size': len(text),
        'guard_bytes': 0,
        'bytes_b64': base64.b64encode(text).decode('ascii'),
        'executed_pcs': words,
        'dispatch_entry_pcs': ['0x%08X' % e for e in entries],
    }]


def pointed_functions(text, t_addr):
    """Functions the program takes the address of: a word of the image, or a
    lui/addiu (ori) pair, naming a place in the text that opens a stack frame
    (addiu sp, sp, -n). A function reached only through a table of pointers is
    never called by its address, so no call gives it an entry."""
    n = len(text) // 4
    ws = struct.unpack_from('<%dI' % n, text)
    end = t_addr + 4 * n

    def frame_at(a):
        if a % 4 or not (t_addr <= a < end):
            return False
        w = ws[(a - t_addr) // 4]
        return (w >> 16) == 0x27BD and (w & 0x8000) != 0

    out = {w for w in ws if frame_at(w)}
    for i in range(n - 1):
        hi = ws[i]
        if (hi >> 26) != 0x0F:  # lui
            continue
        rt = (hi >> 16) & 31
        for j in range(i + 1, min(i + 4, n)):
            lo = ws[j]
            if (lo >> 26) in (0x09, 0x0D) and ((lo >> 21) & 31) == rt:  # addiu / ori from the same register
                imm = lo & 0xFFFF
                a = ((hi & 0xFFFF) << 16) + (imm - 0x10000 if (lo >> 26) == 0x09 and imm & 0x8000 else imm)
                if frame_at(a & 0xFFFFFFFF):
                    out.add(a & 0xFFFFFFFF)
                break
    return out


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


def c_safe(text):
    """Disc-given text as it may stand inside the generated C (a comment or a string)."""
    return ''.join(c if c.isascii() and (c.isalnum() or c in '._-= ') else '_' for c in text)[:120]


def game_module(tc, window, name):
    """(source, clusters): the program's code as the module the product links."""
    sys.path.insert(0, os.path.join(tc, 'xlate'))
    import unit_xlate as ux
    win = ux.Window(window)
    parts, lines = [], ['S 80000000']
    for cl in ux.clusters_of(win, 0x80000000):
        if cl.refusal:
            continue
        rs = ux.spans(cl)
        try:
            ux.check_ranges(win, rs)
            ux.unit_source([('%08X' % min(cl.entries), cl)])
        except ux.Refusal as r:
            event('log', message='left to the interpreter: 0x%08X: %s' % (min(cl.entries) | 0x80000000, r))
            continue
        parts.append(('%08X' % min(cl.entries), cl))
        lines += ux.manifest(cl, rs, ux.ranges_crc(win, rs)).splitlines()[1:]
    if not parts:
        return '', 0
    return ux.linked_source(parts, '\n'.join(lines), c_safe(name)), len(parts)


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
    module, count = game_module(tc, windows[0], name)
    if not count:
        fail(1, 'no code of %s could be translated for the product' % name)
    gen = os.path.join(root, 'generated')
    os.makedirs(gen, exist_ok=True)
    marker = os.path.join(gen, os.path.basename(a.gen_marker))
    body = io.StringIO()
    body.write('/* Game code of %s, generated ahead of time: %s */\n' % (c_safe(name), c_safe(result)))
    for u in units:
        body.write('/* unit %s */\n' % c_safe(os.path.relpath(u, product).replace('/', '.')))
    body.write(module)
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


def run_step(cmd, cwd=None, env=None):
    event('log', message='$ ' + ' '.join(cmd))
    try:
        p = subprocess.run(cmd, cwd=cwd, env=env)
    except OSError as e:
        fail(1, 'cannot run %s: %s' % (cmd[0], e))
    if p.returncode != 0:
        fail(1, '%s exited with %d' % (os.path.basename(cmd[0]), p.returncode))


def game_module_path(root, config):
    gen = os.path.join(root, 'generated')
    try:
        found = sorted(n for n in os.listdir(gen) if n.endswith('_dispatch.c'))
    except OSError:
        found = []
    serial = serial_of(config).replace('-', '_')
    for n in found:
        if serial and n.upper() == (serial + '_dispatch.c').upper():
            return os.path.join(gen, n)
    if len(found) == 1:
        return os.path.join(gen, found[0])
    fail(1, 'no generated game module in %s: run generate first' % gen)


def configure_and_build(a, src, build, extra):
    cmake = shutil.which('cmake') or fail(1, 'cmake is not on PATH')
    cmd = [cmake, '-S', src, '-B', build, '-DCMAKE_BUILD_TYPE=Release', '-DPSXV_PROJECT_ROOT=' + os.path.abspath(a.project_root),
           '-DPSXV_TARGET=' + a.target, '-DPSXV_EXE_BASENAME=' + a.exe_basename,
           '-DPSXV_GAME_MODULE=' + game_module_path(os.path.abspath(a.project_root), a.config)]
    if not os.path.exists(os.path.join(build, 'CMakeCache.txt')) and shutil.which('ninja'):
        cmd += ['-G', 'Ninja']
    if shutil.which('ccache'):
        cmd += ['-DCMAKE_C_COMPILER_LAUNCHER=ccache', '-DCMAKE_CXX_COMPILER_LAUNCHER=ccache']
    run_step(cmd + extra + list(a.cmake_extra or []))
    run_step([cmake, '--build', build, '--target', a.target, '-j', str(min(4, os.cpu_count() or 1))])


def stage_beside(tc, build):
    """What the product needs in its folder: the built-in BIOS, psxv-dev and this toolchain."""
    os.makedirs(os.path.join(build, 'bios'), exist_ok=True)
    shutil.copyfile(os.path.join(tc, 'bios', 'diraruvo.bin'), os.path.join(build, 'bios', 'diraruvo.bin'))
    dev = sdk_info(tc).get('psxv_dev')
    if dev and os.path.isfile(dev):
        write_replacing(os.path.join(build, 'psxv-dev'), open(dev, 'rb').read())
        os.chmod(os.path.join(build, 'psxv-dev'), 0o755)
    dest = os.path.join(build, 'overlay_toolchain')
    if os.path.realpath(dest) != os.path.realpath(tc):
        shutil.copytree(tc, dest, dirs_exist_ok=True)


def rebuild(a):
    root = os.path.abspath(a.project_root)
    build = os.path.abspath(a.build_dir)
    tc = HERE if os.path.exists(os.path.join(HERE, 'compile_overlays.py')) else toolchain(build)
    own = os.path.join(root, 'CMakeLists.txt')
    src = root if os.path.isfile(own) else os.path.join(tc, 'product')
    if not os.path.isfile(os.path.join(src, 'CMakeLists.txt')):
        fail(1, 'no product project: neither %s nor %s' % (own, os.path.join(src, 'CMakeLists.txt')))
    event('phase', phase='build', message='Building %s' % a.target, pct=0.2)
    if a.force_pgo:
        if not a.disc or not os.path.isfile(a.disc):
            fail(1, 'the profile-guided build needs a disc image')
        profile = os.path.join(build, 'pgo-profile')
        shutil.rmtree(profile, ignore_errors=True)
        configure_and_build(a, src, build, ['-DPSXV_PGO=generate', '-DPSXV_PGO_DIR=' + profile])
        stage_beside(tc, build)
        event('phase', phase='train', message='Training on %s' % os.path.basename(a.disc), pct=0.5)
        env = dict(os.environ, SDL_AUDIODRIVER='dummy')
        env.pop('DISPLAY', None)
        run_step([os.path.join(build, a.exe_basename), '--disc', a.disc, '--headless', '--exit-at-frame',
                  str(PGO_FRAMES)], cwd=root, env=env)
        configure_and_build(a, src, build, ['-DPSXV_PGO=use', '-DPSXV_PGO_DIR=' + profile])
    else:
        configure_and_build(a, src, build, ['-DPSXV_PGO=off'])
    stage_beside(tc, build)
    write_replacing(os.path.join(build, 'psxvantro_exe_name-%s.txt' % a.target), (a.exe_basename + '\n').encode())
    event('result', message='built %s' % os.path.join(build, a.exe_basename))
    return 0


def new_project(a):
    root = os.path.abspath(a.project_root)
    tc = HERE
    if not os.path.exists(os.path.join(tc, 'compile_overlays.py')):
        fail(1, 'new-project runs from a staged toolchain (build/overlay_toolchain)')
    dest = os.path.join(root, 'psxvantro')
    if os.path.exists(os.path.join(root, 'game.toml')) or os.path.exists(dest):
        fail(1, '%s already holds a project' % root)
    os.makedirs(root, exist_ok=True)
    shutil.copyfile(a.config, os.path.join(root, 'game.toml'))
    shutil.copytree(tc, dest, ignore=shutil.ignore_patterns('__pycache__'))
    shutil.copyfile(os.path.join(tc, 'product', 'CMakeLists.txt'), os.path.join(root, 'CMakeLists.txt'))
    event('result', message='project in %s' % root)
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
    r.add_argument('--project-root', required=True)
    r.add_argument('--config', required=True)
    r.add_argument('--build-dir', required=True)
    r.add_argument('--target', required=True)
    r.add_argument('--exe-basename', required=True)
    r.add_argument('--no-pgo', action='store_true')
    r.add_argument('--prune-after', help='accepted; the build folder is kept whole for the next rebuild')
    r.add_argument('--disc')
    r.add_argument('--force-pgo', action='store_true')
    r.add_argument('--pgo-video', action='store_true', help='train on the disc\'s own play (its movies among it)')
    r.add_argument('--cmake-extra', action='append', default=[])
    n = sub.add_parser('new-project')
    n.add_argument('--project-root', required=True)
    n.add_argument('--config', required=True)
    a = ap.parse_args(argv)
    JSON = getattr(a, 'json_progress', False)
    if a.cmd == 'generate':
        return generate(a)
    if a.cmd == 'ensure-toolchain':
        return ensure_toolchain(a)
    if a.cmd == 'new-project':
        return new_project(a)
    return rebuild(a)


if __name__ == '__main__':
    sys.exit(main())
