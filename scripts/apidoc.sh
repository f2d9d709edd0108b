#!/usr/bin/env bash
# Generates the API reference of libvexo from the contracts in include/vexo into
# ${1:-build/apidoc}/html. Fails on a Doxygen warning: a documentation comment it cannot
# read, or a public declaration without a contract. Declarations still waiting for their
# contract are listed in docs/api/undocumented.txt: the script fails on one that is not
# listed, and on a listed one that has its contract now (take its line out), so the list
# only shrinks. `scripts/apidoc.sh --list` prints the current list instead of checking.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
list_only=0
if [[ "${1:-}" == "--list" ]]; then
    list_only=1
    shift
fi
out="$(realpath -m "${1:-$root/build/apidoc}")"
rm -rf "$out"
mkdir -p "$out"
log="$out/warnings.txt"
{
    cat "$root/docs/api/Doxyfile"
    echo "INPUT = $root/include/vexo"
    echo "STRIP_FROM_PATH = $root/include"
    echo "STRIP_FROM_INC_PATH = $root/include"
    echo "OUTPUT_DIRECTORY = $out"
    echo "INPUT_FILTER = \"python3 $root/scripts/doc_comments.py\""
    echo "WARN_LOGFILE = $log"
} | doxygen - >/dev/null
# "include/vexo/x.h:12: warning: Member F of class C is not documented." -> "vexo/x.h: Member F of class C"
sed -n "s|^$root/include/\([^:]*\):[0-9]*: warning: \(.*\) is not documented\.$|\1: \2|p" "$log" |
    sort -u >"$out/undocumented.txt"
grep -v " is not documented\.$" "$log" | sed "s|$root/||" >"$out/other.txt" || true
if ((list_only)); then
    cat "$out/undocumented.txt"
    exit 0
fi
baseline="$root/docs/api/undocumented.txt"
new=$(comm -23 "$out/undocumented.txt" <(sort -u "$baseline"))
done_now=$(comm -13 "$out/undocumented.txt" <(sort -u "$baseline"))
status=0
if [[ -s "$out/other.txt" ]]; then
    head -n 20 "$out/other.txt" >&2
    echo "apidoc: Doxygen could not read these comments" >&2
    status=1
fi
if [[ -n "$new" ]]; then
    head -n 40 <<<"$new" >&2
    echo "apidoc: $(wc -l <<<"$new") public declaration(s) without a contract" >&2
    status=1
fi
if [[ -n "$done_now" ]]; then
    head -n 20 <<<"$done_now" >&2
    echo "apidoc: these have their contract now: take them out of docs/api/undocumented.txt" >&2
    status=1
fi
((status == 0)) && echo "apidoc: reference in $out/html/index.html"
exit $status
