#!/usr/bin/env python3
"""MIPS R3000A to C++ translator for BIOS images and guest code.

Reads a linked ELF (for its routine symbols) and the raw image the ELF was
turned into (for the instruction words), and writes native functions in the
translated-function form: one function per routine, a block charge at every
block start, a resume switch, interrupt checks at every transfer, the exit
protocol, continuation entries, the dispatch table, the kernel body rows and
the image record. See README.md beside this file for the command line.
Python 3 standard library only.
"""
import argparse
import json
import sys

from xlate_analyse import Translator
from xlate_emit import BODY, Emitter
from xlate_image import XlateError, h8, parse_num
from xlate_tables import HEADER, module_tables


def main(argv=None):
    ap = argparse.ArgumentParser(description='Translate the routines of a linked BIOS image into C++.')
    ap.add_argument('--elf', required=True, help='the linked image (its symbols name the routines)')
    ap.add_argument('--image', required=True, help='the raw 512 KiB image the ELF was turned into')
    ap.add_argument('--fold', action='append', default=[],
                    help='LO:HI:ROM_OFFSET:KIND: code linked at LO..HI runs from RAM and is stored at ROM_OFFSET; '
                         'KIND kernel names it by its RAM address, shell by its ROM address')
    ap.add_argument('--patch-range', action='append', default=[],
                    help='LO:HI: kernel RAM that may be patched; re-checked before it runs natively')
    ap.add_argument('--stub', action='append', default=[], help='KEY:PC: an entry-stub row')
    ap.add_argument('--restore-escape', action='append', default=[],
                    help='ADDR: a routine that restores a saved register context (named by its native address)')
    ap.add_argument('--hand-written', action='append', default=[],
                    help='ADDR: the routine is named psx_lle_<PREFIX>_func_ADDR; the plain name, which the '
                         'tables call, is hand-written elsewhere')
    ap.add_argument('--prefix', default='DiraRUVO', help='name prefix of everything generated')
    ap.add_argument('--image-id', default='DIRARUVO')
    ap.add_argument('--register', action='store_true', help='also emit the built-in registry seed')
    ap.add_argument('--any-section', action='store_true', help='take routine symbols from every section')
    ap.add_argument('--out-dir', help='write UNITS routine files and a tables file here')
    ap.add_argument('--units', type=int, default=4)
    ap.add_argument('--only', help='print the code of the routine with this native address and stop')
    ap.add_argument('--list', action='store_true', help='print every routine with its blocks as JSON')
    args = ap.parse_args(argv)
    try:
        t = Translator(args)
        t.analyse()
        if args.only:
            want = parse_num(args.only)
            for r in t.routines:
                if want in (t.layout.name_addr(r.entry), r.entry, t.layout.source(r.entry)):
                    print('\n'.join(Emitter(t, r).emit()))
                    return 0
            print('bios_xlate: no routine at 0x%08X' % want, file=sys.stderr)
            return 1
        if args.list:
            out = []
            for r in t.routines:
                out.append({'name': h8(t.layout.name_addr(r.entry)), 'symbol': r.sym, 'kind': r.kind,
                            'entry': h8(r.entry), 'end': h8(r.end),
                            'resume': [h8(t.layout.source(a)) for a in sorted(r.resume)],
                            'blocks': [[h8(s), c] for s, i, c in r.blocks]})
            print(json.dumps(out, indent=1))
            return 0
        if not args.out_dir:
            ap.error('give --out-dir, --only or --list')
        units = [[] for _ in range(max(1, args.units))]
        decls = [set() for _ in units]
        per = (len(t.routines) + len(units) - 1) // len(units) if t.routines else 1
        for n, r in enumerate(t.routines):
            e = Emitter(t, r)
            units[min(n // per, len(units) - 1)] += e.emit() + ['']
            decls[min(n // per, len(units) - 1)] |= e.decls
        src = HEADER % args.image.split('/')[-1]
        for n, lines in enumerate(units):
            # The routines this file's code leaves for directly, and their tables.
            head = ['extern "C" const PsxBiosModuleTables %s_psx_bios_module_tables;' % args.prefix,
                    'BX_BODY const PsxBxBodyRow %s_psx_bios_bodies[];' % args.prefix]
            head += ['BX_BODY void %s(CPUState* ctx, uint64_t cyc, uint64_t due, uint32_t attn);' % f
                     if f.endswith(BODY) else 'extern "C" void %s(CPUState* ctx);' % f for f in sorted(decls[n])]
            write_if_changed('%s/%s_routines_%d.cpp' % (args.out_dir, args.prefix.lower(), n),
                             src + '\n'.join(head + [''] + lines) + '\n')
        write_if_changed('%s/%s_tables.cpp' % (args.out_dir, args.prefix.lower()), src + '\n'.join(module_tables(t)) + '\n')
        return 0
    except (XlateError, OSError) as e:
        print('bios_xlate: %s' % e, file=sys.stderr)
        return 1


def write_if_changed(path, text):
    try:
        if open(path).read() == text:
            return
    except OSError:
        pass
    with open(path, 'w') as f:
        f.write(text)


if __name__ == '__main__':
    sys.exit(main())
