#!/usr/bin/env python3
"""Attacks a running release build of the service for a bounded time and prints figures.

Run by hand, never in CI:  python3 bench/attack/attack.py [--build build/release] [--short]

It starts the service (and the device simulator as its device) in a scratch folder and runs
five attacks one after another. During each, a sampler reads the service's resident memory,
threads and open descriptors from /proc ten times a second, and a prober keeps fetching the
start page and reading the device's clock through a browser-like session. After each attack it
prints the peaks and how many probes were served.
"""

import argparse
import asyncio
import base64
import json
import os
import resource
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---- a minimal WebSocket client (the standard library has none) ----

class Ws:
    def __init__(self, port, read_timeout=10):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=read_timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((
            "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
            % (port, key)).encode())
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("upgrade refused")
            self.buf += chunk
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise ConnectionError(head.split(b"\r\n")[0].decode())

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        n = len(data)
        if n < 126:
            head = struct.pack("!BB", 0x81, 0x80 | n)
        elif n < 65536:
            head = struct.pack("!BBH", 0x81, 0xFE, n)
        else:
            head = struct.pack("!BBQ", 0x81, 0xFF, n)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def send_fragmented(self, data, piece=1 << 20):
        """One text message in frames of `piece` bytes."""
        for at in range(0, len(data), piece):
            part = data[at:at + piece]
            first, last = at == 0, at + piece >= len(data)
            b0 = (0x80 if last else 0) | (0x1 if first else 0x0)
            mask = os.urandom(4)
            n = len(part)
            head = struct.pack("!BBQ", b0, 0xFF, n) if n >= 65536 else (
                struct.pack("!BBH", b0, 0xFE, n) if n >= 126 else struct.pack("!BB", b0, 0x80 | n))
            masked = (int.from_bytes(part, "big") ^ (int.from_bytes((mask * (n // 4 + 1))[:n], "big"))
                      ).to_bytes(n, "big")
            self.sock.sendall(head + mask + masked)

    def _need(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.buf += chunk

    def recv(self):
        self._need(2)
        b0, b1 = self.buf[0], self.buf[1]
        n, at = b1 & 0x7F, 2
        if n == 126:
            self._need(4)
            n, at = struct.unpack("!H", self.buf[2:4])[0], 4
        elif n == 127:
            self._need(10)
            n, at = struct.unpack("!Q", self.buf[2:10])[0], 10
        self._need(at + n)
        payload, self.buf = self.buf[at:at + n], self.buf[at + n:]
        if b0 & 0x0F == 0x8:
            raise ConnectionError("close frame")
        return payload

    def recv_json(self):
        while True:
            p = self.recv()
            if p:
                return json.loads(p)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def http(port, method, target, headers=None, body=b"", timeout=10):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        h = {"Host": "127.0.0.1:%d" % port, "Connection": "close"}
        h.update(headers or {})
        if body or method == "POST":
            h["Content-Length"] = str(len(body))
        s.sendall(("%s %s HTTP/1.1\r\n" % (method, target)).encode() +
                  "".join("%s: %s\r\n" % kv for kv in h.items()).encode() + b"\r\n" + body)
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        status = int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/") else 0
        return status, data.split(b"\r\n\r\n", 1)[-1]
    finally:
        s.close()


class Session:
    """A browser tab: a WebSocket with a token and a device link to the simulator."""

    def __init__(self, port, dev_port, token=""):
        self.port = port
        self.ws = Ws(port)
        self.ws.send(json.dumps({"token": token}))
        self.token = self.ws.recv_json()["data"]
        for _ in range(3):  # le, types, connected
            self.ws.recv_json()
        status, body = http(port, "POST", "/connect", {"Authorization": "Bearer " + self.token},
                            json.dumps({"connect": True, "settings": {
                                "protocol": "net", "netHost": "127.0.0.1", "netPort": dev_port,
                                "timeout": "2", "repeat": "1"}}).encode())
        if status != 200:
            raise ConnectionError("connect: %d %s" % (status, body[:200]))

    def read_clock(self):
        self.ws.send(json.dumps({"getObject": {"id": 12, "background": True}}))
        deadline = time.time() + 10
        while time.time() < deadline:
            m = self.ws.recv_json()
            if m["code"] == "data" and m["data"].get("id") == 12:
                return True
            if m["code"] == "errorText":
                return False
        return False


# ---- what is measured ----

class Sampler(threading.Thread):
    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.lock = threading.Lock()
        self.reset()
        self.running = True

    def reset(self):
        with getattr(self, "lock", threading.Lock()):
            self.rss = self.threads = self.fds = 0

    def run(self):
        while self.running:
            try:
                with open("/proc/%d/status" % self.pid) as f:
                    st = dict(line.split(":", 1) for line in f if ":" in line)
                rss = int(st["VmRSS"].split()[0]) // 1024
                threads = int(st["Threads"])
                fds = len(os.listdir("/proc/%d/fd" % self.pid))
            except (OSError, KeyError, ValueError):
                time.sleep(0.1)
                continue
            with self.lock:
                self.rss = max(self.rss, rss)
                self.threads = max(self.threads, threads)
                self.fds = max(self.fds, fds)
            time.sleep(0.1)


class Prober(threading.Thread):
    """Keeps asking for the start page and the device's clock, as an engineer would."""

    def __init__(self, port, dev_port):
        super().__init__(daemon=True)
        self.port, self.dev_port = port, dev_port
        self.running = True
        self.reset()

    def reset(self):
        self.pages = [0, 0]  # served, tried
        self.reads = [0, 0]
        self.page_worst = 0.0

    def run(self):
        session = None
        while self.running:
            t0 = time.time()
            try:
                ok = http(self.port, "GET", "/", timeout=10)[0] == 200
            except OSError:
                ok = False
            self.page_worst = max(self.page_worst, time.time() - t0)
            self.pages[1] += 1
            self.pages[0] += ok
            try:
                if session is None:
                    session = Session(self.port, self.dev_port)
                ok = session.read_clock()
            except (OSError, ConnectionError, ValueError, KeyError):
                ok = False
                if session:
                    session.ws.close()
                session = None
            self.reads[1] += 1
            self.reads[0] += ok
            time.sleep(0.5)


# ---- the attacks ----

async def slow_clients(port, count, seconds):
    """Clients that send one header byte every 5 s."""
    header = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 1000

    async def one():
        try:
            r, w = await asyncio.open_connection("127.0.0.1", port)
        except OSError:
            return
        try:
            end = time.time() + seconds
            i = 0
            while time.time() < end and i < len(header):
                w.write(header[i:i + 1])
                await w.drain()
                i += 1
                await asyncio.sleep(5)
        except OSError:
            pass
        finally:
            w.close()

    await asyncio.gather(*(one() for _ in range(count)))


async def stalled_bodies(port, count, seconds, size=63 << 20):
    """Foreign-origin POSTs that announce a huge body and send it slowly."""

    async def one():
        try:
            r, w = await asyncio.open_connection("127.0.0.1", port)
            w.write(("POST /connect HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\n"
                     "Content-Length: %d\r\n\r\n" % size).encode())
            end = time.time() + seconds
            sent = 0
            while time.time() < end and sent < size:
                w.write(b"[" * (1 << 20))
                await asyncio.wait_for(w.drain(), 5)
                sent += 1 << 20
        except (OSError, asyncio.TimeoutError):
            pass

    await asyncio.gather(*(one() for _ in range(count)))


def nesting_bombs(port, dev_port):
    bomb = b"[" * 100000 + b"]" * 100000
    s = Session(port, dev_port)
    answers = []
    for target in ("/connect", "/get", "/action", "/excel", "/sd"):
        try:
            status, body = http(port, "POST", target, {"Authorization": "Bearer " + s.token}, bomb)
            answers.append("%s %d" % (target, status))
        except OSError as e:
            answers.append("%s %s" % (target, e))
    try:
        s.ws.send('{"setObject":{"id":1,"request":' + "[" * 100000 + "]" * 100000 + "}}")
        s.ws.recv_json()
        answers.append("ws answered")
    except (OSError, ConnectionError):
        answers.append("ws closed")
    s.ws.close()
    return ", ".join(answers)


def deaf_tab(port, dev_port, seconds):
    """A tab that never reads while its session's other tab keeps the device busy."""
    busy = Session(port, dev_port)
    deaf = Ws(port)
    deaf.send(json.dumps({"token": busy.token}))
    deaf.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    end = time.time() + seconds
    reads = 0
    big = json.dumps({"ports": "", "getObject": {"id": 12}})
    while time.time() < end:
        try:
            busy.ws.send(big)
            while True:
                m = busy.ws.recv_json()
                if m["code"] == "progress" and m["data"] is None:
                    break
            reads += 1
        except (OSError, ConnectionError):
            busy = Session(port, dev_port, busy.token)
    deaf.close()
    busy.ws.close()
    return "%d operations broadcast to it" % reads


def large_messages(port, sampler, count=14, size=60 << 20):
    """Fragmented messages of 60 MiB, one after another; the resident memory after each."""
    body = b'{"imageTransfer":{"action":0,"image":"' + b"A" * (size - 64) + b'"}}'
    after = []
    for _ in range(count):
        ws = Ws(port, read_timeout=60)
        ws.send(json.dumps({"token": ""}))
        for _ in range(4):
            ws.recv_json()
        ws.send_fragmented(body)
        try:
            while ws.recv_json()["code"] != "ImageSize":
                pass
        except (OSError, ConnectionError):
            pass
        ws.close()
        time.sleep(0.5)
        with open("/proc/%d/status" % sampler.pid) as f:
            after.append(next(int(line.split()[1]) // 1024 for line in f
                              if line.startswith("VmRSS")))
    return "resident after each (MB): " + " ".join(map(str, after))


def huge_tokens(port, count, size=8 << 20):
    given = set()
    for _ in range(count):
        ws = Ws(port)
        ws.send(json.dumps({"token": "t" * size}))
        try:
            given.add(len(ws.recv_json()["data"]))
        except (OSError, ConnectionError):
            given.add("closed")
        ws.close()
    return "token lengths given back: %s" % sorted(given, key=str)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--short", action="store_true", help="every attack a few seconds only")
    ap.add_argument("--only", default="", help="run only the attacks whose name holds this text")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    scale = 0.1 if args.short else 1.0

    work = tempfile.mkdtemp(prefix="vetra-attack-")
    port, dev_port = free_port(), free_port()
    with open(os.path.join(work, "config.json"), "w") as f:
        json.dump({"log": {"debug": True}, "api": {"port": port, "host": "127.0.0.1:%d" % port}}, f)
    sim = subprocess.Popen([os.path.join(args.build, "tools/devsim/devsim"), "--tcp",
                            "127.0.0.1:%d" % dev_port], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, stdin=subprocess.PIPE)
    log = open(os.path.join(work, "service.log"), "w")
    svc = subprocess.Popen([os.path.join(args.build, "src/vetra")], cwd=work, stdout=log,
                           stderr=subprocess.STDOUT)
    try:
        for _ in range(100):
            try:
                if http(port, "GET", "/")[0] == 200:
                    break
            except OSError:
                time.sleep(0.1)
        sampler = Sampler(svc.pid)
        sampler.start()
        prober = Prober(port, dev_port)
        prober.start()
        time.sleep(2)
        with sampler.lock:
            print("idle: %d MB resident, %d threads, %d descriptors" %
                  (sampler.rss, sampler.threads, sampler.fds))

        attacks = [
            ("2000 slow clients, 60 s", lambda: asyncio.run(slow_clients(port, 2000, 60 * scale))),
            ("16 stalled 63 MiB bodies, foreign origin, 30 s",
             lambda: asyncio.run(stalled_bodies(port, 16, 30 * scale))),
            ("nesting bomb to every endpoint", lambda: nesting_bombs(port, dev_port)),
            ("a tab that never reads, 120 s", lambda: deaf_tab(port, dev_port, 120 * scale)),
            ("20 sessions with 8 MiB tokens", lambda: huge_tokens(port, 20)),
            ("14 fragmented 60 MiB messages", lambda: large_messages(port, sampler)),
        ]
        print("| attack | peak resident | peak threads | peak descriptors | pages served | "
              "device reads served | slowest page | notes |")
        print("|---|---|---|---|---|---|---|---|")
        for name, run in attacks:
            if args.only not in name:
                continue
            sampler.reset()
            prober.reset()
            note = run() or ""
            time.sleep(1)
            alive = svc.poll() is None
            with sampler.lock:
                print("| %s | %d MB | %d | %d | %d of %d | %d of %d | %.1f s | %s%s |" % (
                    name, sampler.rss, sampler.threads, sampler.fds, prober.pages[0],
                    prober.pages[1], prober.reads[0], prober.reads[1], prober.page_worst,
                    note, "" if alive else " SERVICE DIED"), flush=True)
            if not alive:
                break
        prober.running = False
        sampler.running = False
    finally:
        svc.send_signal(signal.SIGINT)
        try:
            svc.wait(10)
        except subprocess.TimeoutExpired:
            svc.kill()
        sim.terminate()
        sim.wait()
        log.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
