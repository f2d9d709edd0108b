#!/usr/bin/env bash
# Two vexo-cli sessions play a short game with a capture through a vexo-server. When
# microsocks is installed, white reaches the server through it (SOCKS 5 with a user name
# and password).
# Arguments: vexo-server, vexo-cli, the folder of the two command scripts, a work folder
# (each run uses a fresh folder inside it, so that runs side by side do not meet), and
# vexo_free_port, which prints a port the kernel hands out as free.
set -euo pipefail
server="$1" cli="$2" scripts="$3" free_port="$5"
mkdir -p "$4"
work="$(mktemp -d "$4/run.XXXXXX")"
# Runs a check until it succeeds or `seconds` pass; false when time runs out. (What a
# shell can wait on is polled: a file's contents, a port that accepts.)
wait_until() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < end)) || return 1
        sleep 0.05
    done
}
accepts() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# The server named the port in its banner (it listens), or it has exited.
server_settled() { grep -q "($port)" "$1" 2>/dev/null || ! kill -0 "$spid" 2>/dev/null; }
# The proxy accepts on its port, or it has exited.
proxy_settled() { accepts "$1" || ! kill -0 "$ppid_" 2>/dev/null; }
# Starts vexo-server (output to $1) on a free port: sets port and spid. The port can be
# taken between the probe and the server's listen; the server then exits and another port
# is tried.
start_server() {
    for _ in $(seq 20); do
        port="$("$free_port")"
        "$server" --port "$port" --db "$work/games.sqlite" >"$1" 2>&1 &
        spid=$!
        wait_until 10 server_settled "$1" || true
        grep -q "($port)" "$1" 2>/dev/null && return 0
        kill -TERM $spid 2>/dev/null || true
        wait $spid || true
    done
    echo "cli_game_test: vexo-server does not start" >&2
    return 1
}
spid=""
start_server "$work/server.out"
ppid_=""
trap 'kill -TERM $spid $ppid_ 2>/dev/null || true' EXIT
whiteflags=()
if command -v microsocks >/dev/null; then
    # As for the server: another port when the proxy could not take this one.
    for _ in $(seq 20); do
        pport="$("$free_port")"
        microsocks -i 127.0.0.1 -p "$pport" -u player -P 's3cret' >"$work/proxy.out" 2>&1 &
        ppid_=$!
        wait_until 10 proxy_settled "$pport" || true
        accepts "$pport" && kill -0 "$ppid_" 2>/dev/null && break
        kill -TERM "$ppid_" 2>/dev/null || true
        ppid_=""
    done
    [[ -n "$ppid_" ]] || { echo "cli_game_test: microsocks does not start" >&2; exit 1; }
    whiteflags=(--proxy "socks5://player:s3cret@127.0.0.1:$pport")
fi
sed "s|@SGF@|$work/game.sgf|" "$scripts/black.txt" >"$work/black.txt"
"$cli" --host 127.0.0.1 --port "$port" <"$work/black.txt" >"$work/black.out" &
bpid=$!
# alice's table must exist (as table 2) before bob looks for it.
wait_until 10 grep -q "table 2 created" "$work/black.out" || true
"$cli" --host 127.0.0.1 --port "$port" "${whiteflags[@]}" <"$scripts/white.txt" >"$work/white.out"
wait $bpid
kill -INT $spid
wait $spid  # a clean stop exits 0 (set -e)
[[ -z "$ppid_" ]] || kill -TERM "$ppid_"
trap - EXIT
# SIGTERM stops it cleanly too.
start_server "$work/server2.out"
kill -TERM $spid
wait $spid
grep -q "SIGTERM received, stopping" "$work/server2.out"
# After its banner the server says in one plain line where to connect and how.
grep -q "connect to localhost:$port .*vexo-board --host localhost --port $port --name NAME, or vexo-cli --host localhost --port $port" "$work/server2.out"

fail() { echo "cli_game_test: $*" >&2; cat "$work/black.out" "$work/white.out" >&2; exit 1; }
for side in black white; do
    grep -q "1 white stone captured" "$work/$side.out" || fail "$side saw no capture"
    grep -q "count: black" "$work/$side.out" || fail "$side saw no count"
    ! grep -q "timed out" "$work/$side.out" || fail "$side waited in vain"
done
grep -q "error: D4 is not a legal move: suicide" "$work/white.out" || fail "suicide not explained"
grep -q "game over: white wins by 4.5" "$work/black.out" || fail "no scored result"
grep -q "error: not a point" "$work/white.out" || fail "bad point not explained"
grep -q "error: unknown command: frobnicate" "$work/white.out" || fail "bad command not explained"
grep -q "your opponent (player 1) left" "$work/white.out" || fail "leave not seen"
grep -q "error: already registered as bob" "$work/white.out" || fail "second hello not explained"
grep -q "error: there is no table 77" "$work/white.out" || fail "missing table not explained"
grep -q "error: you are already at table 2" "$work/black.out" || fail "second create not explained"
# The list names the players (alice's table, waiting); scoring is told once with its
# hint, and no table update is printed between the lines that matter.
grep -q "table 2: 9 lines, black alice, white free" "$work/white.out" || fail "list without names"
grep -q "1 stone marked dead\|0 stones marked dead" "$work/white.out" || fail "no scoring line"
! grep -q "changed)" "$work/black.out" "$work/white.out" || fail "table updates printed"
! grep -q "black: ? " "$work/white.out" || fail "an unknown name printed as ?"
sgf="$(cat "$work/game.sgf")"
[[ "$sgf" == "(;FF[4]GM[1]"* ]] || fail "not an SGF record: $sgf"
for part in "SZ[9]" "KM[7.5]" "PB[alice]" "PW[bob]" ";B[cf];W[df];B[de];W[ia];B[ef];W[ha];B[dg];W[];B[]" "RE[W+4.5]"; do
    [[ "$sgf" == *"$part"* ]] || fail "SGF lacks $part: $sgf"
done
# A usual Go program reads the record to the same position (D4 was captured).
gnugo="$(command -v gnugo || true)"
[[ -n "$gnugo" || ! -x /usr/games/gnugo ]] || gnugo=/usr/games/gnugo
if [[ -n "$gnugo" ]]; then
    gtp() { printf 'loadsgf %s\n%s\nquit\n' "$work/game.sgf" "$1" | "$gnugo" --mode gtp |
        sed -n '3p' | tr ' ' '\n' | grep -v '^=$' | sort | tr '\n' ' '; }
    black="$(gtp 'list_stones black')" white="$(gtp 'list_stones white')"
    [[ "$black" == "C4 D3 D5 E4 " && "$white" == "H9 J9 " ]] ||
        fail "gnugo reads black: $black, white: $white"
fi
echo "cli_game_test: OK${ppid_:+ (white through a SOCKS 5 proxy)}${gnugo:+ (record read by gnugo)}"
rm -rf "$work"  # kept only when the test fails
