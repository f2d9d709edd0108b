#!/usr/bin/env python3
"""Writes src/game/text_table.inc: the ranges of code points that names and chat may hold.

A code point is allowed unless its general category is a control (Cc), a format
character (Cf: zero-width characters, the byte-order mark, every bidirectional embedding,
override and isolate), a surrogate (Cs), a line or paragraph separator (Zl, Zp), or
unassigned (Cn, noncharacters included). The table follows the Unicode data of the Python
that runs this script (its version is written into the file).

    python3 scripts/make_text_table.py [output]
"""
import sys
import unicodedata
from pathlib import Path

REFUSED = {"Cc", "Cf", "Cs", "Cn", "Zl", "Zp"}


def allowed_ranges():
    ranges, start = [], None
    for cp in range(0x110000):
        ok = unicodedata.category(chr(cp)) not in REFUSED
        if ok and start is None:
            start = cp
        elif not ok and start is not None:
            ranges.append((start, cp - 1))
            start = None
    if start is not None:
        ranges.append((start, 0x10FFFF))
    return ranges


def main():
    root = Path(__file__).resolve().parent.parent
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else root / "src/game/text_table.inc"
    ranges = allowed_ranges()
    lines = [
        "// Made by scripts/make_text_table.py from the Unicode "
        f"{unicodedata.unidata_version} character data: do not edit.",
        "// The code points names and chat may hold, as inclusive ranges in ascending order.",
        f"// {len(ranges)} ranges.",
    ]
    row = []
    for a, b in ranges:
        row.append(f"{{0x{a:X}, 0x{b:X}}},")
        if len(row) == 4:
            lines.append(" ".join(row))
            row = []
    if row:
        lines.append(" ".join(row))
    out.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
