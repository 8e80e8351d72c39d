#!/usr/bin/env python3
"""Records a title's disc set in its game configuration.

  update_disc_set.py --game-toml FILE DISC [DISC ...]

Sets the "discs" list of the [game] table to the given paths (in order),
replacing an existing list or adding one right after the table's header;
the rest of the file is kept as it is. The file is replaced crash-safely.
Exit 0 on success, 1 when the file cannot be read or written, 2 for bad
arguments. Python 3 standard library only.
"""
import argparse
import json
import os
import re
import sys


def with_discs(text, discs):
    value = 'discs = [' + ', '.join(json.dumps(d) for d in discs) + ']'
    lines = text.splitlines(keepends=True)
    out, in_game, done, skipping = [], False, False, False
    for line in lines:
        s = line.lstrip(' \t')
        if skipping:
            if ']' in s.split('#', 1)[0]:
                skipping = False
            continue
        if s.startswith('['):
            if in_game and not done:
                out.append(value + '\n')
                done = True
            in_game = s.startswith('[game]')
            out.append(line)
            continue
        if in_game and not done and re.match(r'discs[ \t]*=', s):
            out.append(value + '\n')
            done = True
            skipping = ']' not in s.split('#', 1)[0]
            continue
        out.append(line)
    if not done:
        if not in_game:
            if out and not out[-1].endswith('\n'):
                out.append('\n')
            out.append('[game]\n')
        elif out and not out[-1].endswith('\n'):
            out.append('\n')
        out.append(value + '\n')
    return ''.join(out)


def main(argv=None):
    ap = argparse.ArgumentParser(description='Record a disc set in game.toml.')
    ap.add_argument('--game-toml', required=True)
    ap.add_argument('discs', nargs='+')
    a = ap.parse_args(argv)
    try:
        with open(a.game_toml, encoding='utf-8') as f:
            text = f.read()
        tmp = '%s.%d.tmp' % (a.game_toml, os.getpid())
        with open(tmp, 'w', encoding='utf-8') as f:
            f.write(with_discs(text, a.discs))
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, a.game_toml)
    except OSError as e:
        sys.stderr.write('update_disc_set: %s\n' % e)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
