#!/usr/bin/env python3
"""Fails when a header or source of the library includes a layer it must not see.

Reads every #include "..." of include/vexo/<subsystem>/ and src/<subsystem>/ and checks
the subsystem it names (vexo/<sub>/... for public headers, <sub>/... for private ones)
against the layer table of docs/conventions.md. Includes of the same folder ("x.h") and
of system headers (<...>) are not edges between layers, but the headers of the
third-party libraries that link into one layer only are checked too. Last, each layer's
umbrella header vexo/<layer>.h must include every public header of its layer, and
vexo/vexo.h every layer's umbrella.
"""
import pathlib
import re
import sys

# Who may include whom, bottom to top (keep in step with docs/conventions.md).
ALLOWED = {
    "core": set(),
    "platform": {"core"},
    "bitmap": {"core", "platform"},
    "display": {"core", "platform", "bitmap"},
    "widgets": {"core", "platform", "bitmap", "display"},
    "animation": {"core", "platform", "bitmap", "display", "widgets"},
    "net": {"core"},
    "rules": {"core"},
    "game": {"core", "rules", "net"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')

# Third-party headers that only some layers may use (their libraries link only there).
THIRD_PARTY = {
    "ft2build.h": {"platform"},
    "fontconfig/fontconfig.h": {"platform"},
    "png.h": {"platform", "bitmap"},  # platform writes snapshots, bitmap decodes
    "jpeglib.h": {"bitmap"},
    "gif_lib.h": {"bitmap"},
    "wslay/wslay.h": {"net"},
}
SOURCES = {".h", ".hpp", ".cpp", ".cc", ".inc"}

# Public headers of the libraries built beside libvexo, which the umbrella leaves out.
OWN_LIBRARIES = {"game/game_archive.h", "platform/sdl_window.h"}


def target_layer(bracket, name):
    """The subsystem an include names, or None for a same-folder or outside include."""
    parts = name.split("/")
    if parts[0] == "vexo":
        parts = parts[1:]
    elif bracket == "<":
        return None
    if len(parts) >= 2 and parts[0] in ALLOWED:
        return parts[0]
    return None


def check(root):
    faults = []
    for top in ("include/vexo", "src"):
        base = root / top
        for path in sorted(base.rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            rel = path.relative_to(base).parts
            if len(rel) < 2:
                continue  # the umbrella headers, checked by check_umbrella
            layer = rel[0]
            if layer not in ALLOWED:
                faults.append(f"{path.relative_to(root)}: folder '{layer}' is not a layer")
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for lineno, line in enumerate(text.splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                bracket, name = m.groups()
                where = f"{path.relative_to(root)}:{lineno}"
                if bracket == "<" and name in THIRD_PARTY and layer not in THIRD_PARTY[name]:
                    faults.append(f"{where}: {layer} includes <{name}>, which only "
                                  f"{', '.join(sorted(THIRD_PARTY[name]))} may use")
                    continue
                to = target_layer(bracket, name)
                if to is None or to == layer or to in ALLOWED[layer]:
                    continue
                faults.append(f"{where}: {layer} includes {name} ({to} is not below {layer})")
    return faults


def check_umbrella(root):
    """Each layer's umbrella vexo/<layer>.h includes every public header of that layer and
    nothing else, and vexo/vexo.h includes every layer's umbrella."""
    base = root / "include/vexo"
    def includes(path):
        text = path.read_text(encoding="utf-8") if path.is_file() else ""
        return {m.group(2) for m in map(INCLUDE.match, text.splitlines()) if m}
    top = includes(base / "vexo.h")
    faults = []
    for layer in ALLOWED:
        if not (base / layer).is_dir():
            continue
        umbrella = base / f"{layer}.h"
        if not umbrella.is_file():
            faults.append(f"include/vexo/{layer}.h: missing (the {layer} layer's umbrella)")
            continue
        listed = includes(umbrella)
        for path in sorted((base / layer).glob("*.h")):
            rel = path.relative_to(base).as_posix()
            if rel not in OWN_LIBRARIES and f"vexo/{rel}" not in listed:
                faults.append(f"include/vexo/{layer}.h: does not include vexo/{rel}")
        for name in sorted(listed):
            if not name.startswith(f"vexo/{layer}/"):
                faults.append(f"include/vexo/{layer}.h: includes {name}, outside its layer")
        if f"vexo/{layer}.h" not in top:
            faults.append(f"include/vexo/vexo.h: does not include vexo/{layer}.h")
    return faults


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                        pathlib.Path(__file__).resolve().parent.parent)
    faults = check(root) + check_umbrella(root)
    for f in faults:
        print(f, file=sys.stderr)
    if faults:
        print(f"check_layers: {len(faults)} include(s) outside the layer table or missing "
              "from the umbrella header", file=sys.stderr)
        return 1
    print("check_layers: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
