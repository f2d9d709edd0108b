#!/bin/sh
# A throwaway PostgreSQL server for the tests: pg_server.sh start|stop|restart|kill DIR
#
# start   makes a cluster (initdb, trust authentication, nothing kept after stop) in a fresh
#         folder under /tmp, listening on a unix socket there and on a free loopback port
#         (TLS offered there, with a certificate made now: DIR/ca.crt checks it), and writes
#         DIR/conninfo (a libpq connection string), DIR/port and DIR/data (the folder).
# restart stops the server at once (as a crash would) and starts it again on the same port.
# kill    stops it at once and leaves it down (start-again: restart).
# stop    stops it and removes its folder.
#
# initdb refuses to run as root: as root the cluster belongs to the postgres user.
set -eu
action=${1:?usage: pg_server.sh start|stop|restart|kill DIR}
dir=${2:?usage: pg_server.sh start|stop|restart|kill DIR}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
    echo "pg_server.sh: PostgreSQL is not installed (apt-get install postgresql)" >&2
    exit 1
fi
as_owner() {
    if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
# A loopback port at random; one taken makes the start fail, and another is tried.
free_port() {
    shuf -i 20000-32000 -n 1
}
start_server() {  # data port
    as_owner "$bin/pg_ctl" -D "$1" -l "$1/server.log" -w -t 30 \
        -o "-p $2 -k $1 -c listen_addresses=127.0.0.1 -c fsync=on -c ssl=on" start >/dev/null
}
# A self-signed certificate for localhost and 127.0.0.1: the server's, and the CA a client
# checks it against (DIR/ca.crt); DIR/other-ca.crt is one that did not sign it.
make_certificates() {  # data-dir dir
    for name in server other; do
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
            -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
            -keyout "$1/$name.key" -out "$1/$name.crt" >/dev/null 2>&1
    done
    cp "$1/server.crt" "$2/ca.crt"
    cp "$1/other.crt" "$2/other-ca.crt"
    rm -f "$1/other.key" "$1/other.crt"
    chmod 600 "$1/server.key"
    if [ "$(id -u)" = 0 ]; then chown postgres: "$1/server.key" "$1/server.crt"; fi
}

case "$action" in
start)
    mkdir -p "$dir"
    if [ -f "$dir/data" ]; then "$0" stop "$dir" || true; fi
    data=$(mktemp -d /tmp/vexo-pg.XXXXXX)
    if [ "$(id -u)" = 0 ]; then chown postgres: "$data"; fi
    chmod 700 "$data"
    as_owner "$bin/initdb" -D "$data/db" -A trust -U postgres -E UTF8 --no-locale >"$data/initdb.log" 2>&1 ||
        { cat "$data/initdb.log" >&2; exit 1; }
    make_certificates "$data/db" "$dir"
    for attempt in 1 2 3 4 5 6 7 8; do
        port=$(free_port)
        if start_server "$data/db" "$port"; then break; fi
        port=""
    done
    if [ -z "$port" ]; then cat "$data/db/server.log" >&2; exit 1; fi
    echo "$data" >"$dir/data"
    echo "$port" >"$dir/port"
    echo "host=$data/db port=$port user=postgres dbname=postgres" >"$dir/conninfo"
    ;;
restart)
    data=$(cat "$dir/data")
    as_owner "$bin/pg_ctl" -D "$data/db" -m immediate -w stop >/dev/null 2>&1 || true
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        if start_server "$data/db" "$(cat "$dir/port")"; then exit 0; fi
        sleep 0.5
    done
    exit 1
    ;;
kill)
    data=$(cat "$dir/data")
    as_owner "$bin/pg_ctl" -D "$data/db" -m immediate -w stop >/dev/null
    ;;
stop)
    [ -f "$dir/data" ] || exit 0
    data=$(cat "$dir/data")
    as_owner "$bin/pg_ctl" -D "$data/db" -m fast -w stop >/dev/null 2>&1 || true
    case "$data" in /tmp/vexo-pg.*) rm -rf "$data" ;; esac
    rm -f "$dir/data" "$dir/port" "$dir/conninfo" "$dir/ca.crt" "$dir/other-ca.crt"
    ;;
*)
    echo "pg_server.sh: unknown action $action" >&2
    exit 2
    ;;
esac
