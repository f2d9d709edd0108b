#!/usr/bin/env python3
"""Doxygen input filter: prints a header with its plain // comments made documentation
comments, so the contracts written above (or after) each declaration become the API
reference without a second comment syntax in the headers.

- the comment block that opens a file (its purpose) stays a plain comment;
- a // block above a declaration documents it (///); above a run of declarations with
  no blank line between them (overloads, a getter and its setter) it documents each of
  them, as a member group;
- a // comment after code on the same line documents that member (///<).
Lines are neither added nor removed, so Doxygen's warnings point at the real lines.
"""
import re
import sys

LEADING = re.compile(r"^(\s*)//(?![/!])(.*)$")
TRAILING = re.compile(r"^([^\"/]*?\S)(\s+)//(?![/!])(.*)$")


def depth_change(line):
    code = re.sub(r'"([^"\\]|\\.)*"', "", line.split("//")[0])
    return code.count("{") - code.count("}")


def run_end(lines, start):
    """The last line of the run of one-line declarations from `start`, or None when the
    run is a single declaration or any of it opens a body (a class, an enum, a function)."""
    i = start
    while i < len(lines):
        line = lines[i].strip()
        if not line or line.startswith(("//", "#")) or line.endswith(":"):
            break
        if depth_change(line) != 0 or not line.endswith((";", "}")):
            return None
        i += 1
    return i - 1 if i - 1 > start else None


def convert(lines):
    lines = [line.rstrip("\n") for line in lines]
    out = list(lines)
    in_opening = True  # the file's first comment block
    i = 0
    while i < len(lines):
        lead = LEADING.match(lines[i])
        if not lead:
            in_opening = False
            trail = TRAILING.match(lines[i])
            if trail and not lines[i].lstrip().startswith("#"):
                out[i] = f"{trail.group(1)}{trail.group(2)}///<{trail.group(3)}"
            i += 1
            continue
        first = i
        while i < len(lines) and LEADING.match(lines[i]):
            i += 1
        if in_opening:
            continue
        for k in range(first, i):
            m = LEADING.match(lines[k])
            out[k] = f"{m.group(1)}///{m.group(2)}"
        end = run_end(lines, i)
        if end is not None:
            out[first] = "/**@{*/ " + out[first].lstrip()
            out[end] = out[end] + " /**@}*/"
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        sys.stdout.write("\n".join(convert(f.readlines())) + "\n")


if __name__ == "__main__":
    main()
