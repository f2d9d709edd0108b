#!/usr/bin/env python3
"""vexo-load against vexo-server nodes journaling in PostgreSQL, with the file journal beside.

For each setup and each number of games: starts the server(s) on a fresh database of a
throwaway PostgreSQL (tests/support/pg_server.sh), plays the games with vexo-load (one load
per node, each its share of the games, --name-prefix apart), and prints moves/s (the
loads' sum), the worst p99 of a move's announcement, the database's commits (its
pg_stat_database xact_commit delta) per second and per move, and the CPU used meanwhile:
the servers' handling threads (vexo-handle, which waits for every journal write), the
servers in all, and PostgreSQL's processes in all (cores: CPU seconds per second).

usage: bench/apps/pg_journal_load.py [--build DIR] [--server PATH] [--games 1000,5000]
           [--moves N] [--setups file,pg-sync,pg,three-sync,three]
  --server: another vexo-server binary to load the same way (a build to compare with).
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid, thread_name=None):
    """CPU seconds of a process (or of its threads of that name)."""
    total = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return 0.0
    for tid in tasks:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        if thread_name is not None and name != thread_name:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        total += int(fields[11]) + int(fields[12])
    return total / TICK


def postgres_pids(data_dir):
    with open(os.path.join(data_dir, "postmaster.pid")) as f:
        master = int(f.readline())
    out = subprocess.run(["pgrep", "-P", str(master)], capture_output=True, text=True).stdout
    return [master] + [int(p) for p in out.split()]


class Pg:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="vexo-pgload-")
        subprocess.run([os.path.join(ROOT, "tests/support/pg_server.sh"), "start", self.dir],
                       check=True, stdout=subprocess.DEVNULL)
        conninfo = open(os.path.join(self.dir, "conninfo")).read().split()
        fields = dict(kv.split("=", 1) for kv in conninfo)
        self.socket, self.port = fields["host"], fields["port"]
        self.data = os.path.join(open(os.path.join(self.dir, "data")).read().strip(), "db")

    def uri(self, db):
        return f"postgresql:///{db}?host={self.socket}&port={self.port}&user=postgres"

    def sql(self, text, db="postgres"):
        return subprocess.run(["psql", "-XAtq", "-h", self.socket, "-p", self.port, "-U",
                               "postgres", "-d", db, "-c", text],
                              check=True, capture_output=True, text=True).stdout.strip()

    def stop(self):
        subprocess.run([os.path.join(ROOT, "tests/support/pg_server.sh"), "stop", self.dir],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.dir, ignore_errors=True)


def wait_port(port, seconds=30):
    import socket
    end = time.time() + seconds
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return True
        except OSError:
            time.sleep(0.1)
    return False


def run_setup(args, pg, server, setup, games, serial):
    db = f"vexo_load_{serial}"
    pg.sql(f"CREATE DATABASE {db}")
    work = tempfile.mkdtemp(prefix="vexo-pgload-run-")
    nodes = 3 if setup.startswith("three") else 1
    base = 27100 + 10 * (serial % 50)
    procs = []
    for n in range(nodes):
        port = base + n
        cmd = [server, "--port", str(port), "--read-workers", "2", "--max-per-address", "0",
               "--max-connections", "30000"]
        if setup == "file":
            cmd += ["--db", os.path.join(work, "games.sqlite")]
        else:
            cmd += ["--db", pg.uri(db)]
            if setup.endswith("sync"):
                cmd += ["--commit-interval-ms", "0" if args.zero_ok else "1"]
        if nodes > 1:
            cmd += ["--node-name", f"n{n}", "--advertise", f"127.0.0.1:{port}", "--lease-ms",
                    "5000"]
        log = open(os.path.join(work, f"server{n}.log"), "w")
        procs.append(subprocess.Popen(cmd, cwd=work, stdout=log, stderr=subprocess.STDOUT))
    for n in range(nodes):
        if not wait_port(base + n):
            raise SystemExit(f"{setup}: node {n} did not listen (see {work})")
    stats = f"SELECT xact_commit, tup_returned FROM pg_stat_database WHERE datname = '{db}'"
    commits0, read0 = map(int, pg.sql(stats).split("|"))
    pg_pids = postgres_pids(pg.data)
    handle0 = sum(cpu_seconds(p.pid, "vexo-handle") for p in procs)
    servers0 = sum(cpu_seconds(p.pid) for p in procs)
    pg0 = sum(cpu_seconds(p) for p in pg_pids)
    began = time.time()
    loads = []
    for n in range(nodes):
        share = games // nodes + (1 if n < games % nodes else 0)
        cmd = [args.load, "--epoll", "2", "--host", "127.0.0.1", "--port", str(base + n),
               "--games", str(share), "--moves", str(args.moves), "--seed", str(n + 1),
               "--name-prefix", f"n{n}x", "--quiet-seated"]
        loads.append(subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                      text=True))
    outs = []
    for l in loads:
        try:
            outs.append(l.communicate(timeout=args.timeout)[0])
        except subprocess.TimeoutExpired:
            l.kill()
            outs.append(l.communicate()[0] + "\n(timed out)")
    wall = time.time() - began
    handle = sum(cpu_seconds(p.pid, "vexo-handle") for p in procs) - handle0
    servers = sum(cpu_seconds(p.pid) for p in procs) - servers0
    pg_cpu = sum(cpu_seconds(p) for p in postgres_pids(pg.data)) - pg0
    for p in procs:
        p.send_signal(signal.SIGTERM)
    for p in procs:
        try:
            p.wait(30)
        except subprocess.TimeoutExpired:
            p.kill()
    time.sleep(1.5)  # the backends' statistics are flushed as they exit
    commits, read = map(int, pg.sql(stats).split("|"))
    rate, p99, moves, seconds = 0.0, 0.0, 0, 0.0
    for out in outs:
        m = re.search(r"accepted moves\s+(\d+) in ([\d.]+) s: (\d+) moves/s", out)
        q = re.search(r"move -> message.*p99 (\d+) us", out)
        if m is None or q is None or "OK: nothing lost" not in out:
            print(out, file=sys.stderr)
            for p in procs:
                p.kill()
            raise SystemExit(f"{setup} at {games} games: the load failed (see {work})")
        moves += int(m.group(1))
        seconds = max(seconds, float(m.group(2)))
        rate += int(m.group(3))
        p99 = max(p99, int(q.group(1)) / 1000)
    delta = commits - commits0
    if setup != "file" and args.tables:
        print(f"  {setup} at {games} games, rows read by table (sequential + by index): " +
              pg.sql("SELECT string_agg(relname || ' ' || coalesce(seq_tup_read, 0) || ' + ' ||"
                     " coalesce(idx_tup_fetch, 0), ', ' ORDER BY coalesce(seq_tup_read, 0) +"
                     " coalesce(idx_tup_fetch, 0) DESC) FROM pg_stat_user_tables", db))
    shutil.rmtree(work, ignore_errors=True)
    return {
        "moves/s": rate, "p99 ms": p99, "commits/s": delta / seconds if setup != "file" else 0,
        "commits/move": delta / moves if setup != "file" else 0,
        "handle cores": handle / wall, "server cores": servers / wall,
        "postgres cores": pg_cpu / wall, "rows read/move": (read - read0) / moves,
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--server", default=None)
    ap.add_argument("--label", default="this build")
    ap.add_argument("--games", default="1000,5000")
    ap.add_argument("--moves", type=int, default=50)
    ap.add_argument("--tables", action="store_true",
                    help="also print the rows read from each table of a database")
    ap.add_argument("--timeout", type=int, default=600, help="seconds a load may take")
    ap.add_argument("--setups", default="file,pg-sync,pg,three-sync,three")
    ap.add_argument("--zero-ok", type=int, default=1,
                    help="the server takes --commit-interval-ms 0 (older builds: 1)")
    args = ap.parse_args()
    server = args.server or os.path.join(args.build, "apps/vexo-server")
    args.load = os.path.join(args.build, "bench/game/vexo-load")
    pg = Pg()
    try:
        print(f"{args.label}: {server}, {args.moves} moves a game, loads of 2 epoll threads each")
        print(f"{'setup':<12}{'games':>6}{'moves/s':>10}{'p99 ms':>9}{'commits/s':>11}"
              f"{'commits/move':>14}{'vexo-handle':>13}{'servers':>9}{'postgres':>10}"
              f"{'rows read/move':>16}")
        serial = 0
        for games in [int(g) for g in args.games.split(",")]:
            for setup in args.setups.split(","):
                serial += 1
                r = run_setup(args, pg, server, setup, games, serial)
                print(f"{setup:<12}{games:>6}{r['moves/s']:>10.0f}{r['p99 ms']:>9.1f}"
                      f"{r['commits/s']:>11.0f}{r['commits/move']:>14.2f}"
                      f"{r['handle cores']:>13.2f}{r['server cores']:>9.2f}"
                      f"{r['postgres cores']:>10.2f}{r['rows read/move']:>16.1f}", flush=True)
    finally:
        pg.stop()


if __name__ == "__main__":
    main()
