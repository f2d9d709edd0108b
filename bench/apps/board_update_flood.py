#!/usr/bin/env python3
"""vexo-board under a flood of table updates: a fake server that welcomes the board with
every extension, answers each lobby list request (123) with a full list of 2,000 tables
(600 KB) and sends table updates (26) as fast as the board takes them for a while. Prints
the board's resident memory before the flood, its peak, and the lists it asked for.

    bench/apps/board_update_flood.py BOARD_BINARY FONT [SECONDS]
"""
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

TOKEN = bytes([0x55, 0x55, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF] * 6 +
              [0x01, 0x23, 0x45, 0x67, 0x89, 0xFF, 0x55, 0x55])


def frame(kind, payload):
    head = b"127.0.0.1:1".ljust(24, b"\0") + struct.pack("<III", kind, len(payload), 7)
    body = head + payload
    body += b"\0" * ((-len(body)) % 56)
    return body + TOKEN


def read_frames(conn, on_frame):
    buf = b""
    while True:
        data = conn.recv(65536)
        if not data:
            return
        buf += data
        while True:
            end = buf.find(TOKEN)
            if end < 0 or end % 56 != 0:
                break
            kind, = struct.unpack_from("<I", buf, 24)
            on_frame(kind)
            buf = buf[end + 56:]


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    board, font = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    tmp = tempfile.mkdtemp()
    script = os.path.join(tmp, "flood.script")
    with open(script, "w") as f:
        f.write("wait-event lost 600000\n")
    proc = subprocess.Popen([board, "--host", "127.0.0.1", "--port", str(port), "--name",
                             "bob", "--headless", "--script", script, "--out", tmp, "--font",
                             font], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    conn, _ = listener.accept()
    lock = threading.Lock()
    asked = [0]
    entry = struct.pack("<IIIIiIIIIII", 2, 19, 6, 0, 65, 0, 1, 2, 0, 0, 0) + b"a" * 8 + \
        b"\0" * 120 + b"b" * 8 + b"\0" * 120
    tables = 2000
    lobby = frame(124, struct.pack("<III", 124, tables, tables) + entry * tables)

    def on_frame(kind):
        if kind == 100:
            with lock:
                conn.sendall(frame(101, struct.pack("<IIII", 101, 1, 0x3FF, 1) + b"\0" * 16))
        elif kind == 123:
            asked[0] += 1
            with lock:
                conn.sendall(lobby)

    threading.Thread(target=read_frames, args=(conn, on_frame), daemon=True).start()
    time.sleep(1.0)
    idle = rss_kib(proc.pid)
    peak = idle
    update = b"".join(frame(26, struct.pack("<II", 26, 2 + i % 50)) for i in range(100))
    end = time.time() + seconds
    sent = 0
    while time.time() < end:
        with lock:
            conn.sendall(update)
        sent += 100
        peak = max(peak, rss_kib(proc.pid))
    time.sleep(1.0)
    settled = rss_kib(proc.pid)
    peak = max(peak, settled)
    conn.shutdown(socket.SHUT_RDWR)
    conn.close()
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()  # still working through the updates it was sent
        proc.wait()
    print(f"vexo-board: {sent} table updates in {seconds:.0f} s, {asked[0]} lists asked for; "
          f"memory idle {idle / 1024:.1f} MiB, peak {peak / 1024:.1f} MiB, "
          f"1 s after {settled / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
