#!/usr/bin/env python3
"""Write docs/environment.md from the switch table in
runtime/src/common/env_registry.cpp (one row per variable); the common
tests check that the two agree."""
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent
KINDS = {"F": "flag", "I": "int", "D": "float", "S": "string", "P": "path"}
ROW = re.compile(r'^\s*\{"([^"]+)", ([FIDSP]), "([^"]*)", "([^"]*)", ([01])\},$')


def main():
    ours, outside = [], []
    for line in (ROOT / "runtime/src/common/env_registry.cpp").read_text().splitlines():
        m = ROW.match(line)
        if m:
            name, kind, default, what, out = m.groups()
            (outside if out == "1" else ours).append(f"| `{name}` | {KINDS[kind]} | {default} | {what} |")
    head = "| name | type | default | what it does |\n| --- | --- | --- | --- |\n"
    text = (
        "# Environment variables\n\n"
        "Every environment variable that `psxvantro`, its launcher and `psxv-dev` read, one row each.\n"
        "A default of `settings` or `title` means `settings.toml` or `game.toml` decides when the\n"
        "variable is unset; a set variable goes over both. Most `PSX_*` switches that the other\n"
        "pages do not name are for looking into the runtime.\n\n"
        "This page is written by `scripts/env-doc.py` from the program's own table\n"
        "(`runtime/src/common/env_registry.cpp`); a test fails when they differ, and a\n"
        "variable read but missing from the table is refused with an error line.\n\n"
        "## The program's switches\n\n" + head + "\n".join(ours) + "\n\n"
        "## Read from the system and other software\n\n" + head + "\n".join(outside) + "\n"
    )
    (ROOT / "docs/environment.md").write_text(text)


if __name__ == "__main__":
    main()
