#!/bin/sh
# A throwaway PostgreSQL server for the tests: pg_server.sh start|stop|restart|kill DIR
#
# start   makes a cluster (initdb, trust authentication, nothing kept after stop) in a fresh
#         folder under /tmp, listening on a unix socket there and on a free loopback port,
#         and writes DIR/conninfo (a libpq connection string) and DIR/data (the folder).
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
        -o "-p $2 -k $1 -c listen_addresses=127.0.0.1 -c fsync=on" start >/dev/null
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
    rm -f "$dir/data" "$dir/port" "$dir/conninfo"
    ;;
*)
    echo "pg_server.sh: unknown action $action" >&2
    exit 2
    ;;
esac
