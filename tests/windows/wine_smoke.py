#!/usr/bin/env python3
"""Smoke test of the Windows executable under Wine.

Starts vetra.exe in a fresh Wine prefix beside a config.json, with the device simulator on TCP and
on a pty that Wine offers as COM5, and a socat pty pair offered as COM6 for a bridge. Checks the
start page, the WebSocket greeting, a device link over TCP and over COM5 (the serial number read),
the port list, the bridge on COM6, the browser address opened at start, and the stop on an
interrupt (exit status 0, "exit" the last line).

usage: wine_smoke.py VETRA_EXE DEVSIM
Every wait is bounded; a failure names the step and prints the service's output.
"""

import base64
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

STEP_SECONDS = 60  # the longest any one step may take (Wine's first start is the slowest)


class Failure(Exception):
    pass


def wait_for(what, check, seconds=STEP_SECONDS):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = check()
        if result:
            return result
        time.sleep(0.2)
    raise Failure(f"timed out after {seconds} s waiting for {what}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(cmd, env, seconds=STEP_SECONDS):
    try:
        done = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=seconds)
    except subprocess.TimeoutExpired:
        raise Failure(f"{' '.join(cmd)}: no end within {seconds} s")
    if done.returncode != 0:
        raise Failure(f"{' '.join(cmd)}: exit {done.returncode}: {done.stdout.decode(errors='replace')}")


class WebSocket:
    """Just enough of a WebSocket client for text messages from the service."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=STEP_SECONDS)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise Failure("WebSocket: connection closed during the upgrade")
            head += chunk
        head, self.buffer = head.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise Failure(f"WebSocket: upgrade refused: {head[:200]!r}")

    def send(self, obj):
        payload = json.dumps(obj).encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        else:
            header += bytes([0x80 | 126]) + len(payload).to_bytes(2, "big")
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Failure("WebSocket: connection closed by the service")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def receive(self):
        message = b""
        while True:
            b0, b1 = self._read(2)
            n = b1 & 0x7F
            if n == 126:
                n = int.from_bytes(self._read(2), "big")
            elif n == 127:
                n = int.from_bytes(self._read(8), "big")
            payload = self._read(n)
            opcode = b0 & 0x0F
            if opcode == 8:
                raise Failure("WebSocket: closed by the service")
            if opcode in (0, 1, 2):
                message += payload
                if b0 & 0x80:
                    return json.loads(message)

    def until(self, what, match):
        """Messages until one for which match(message) holds; bounded by the socket timeout."""
        try:
            while True:
                m = self.receive()
                if match(m):
                    return m
        except socket.timeout:
            raise Failure(f"WebSocket: no {what} within {STEP_SECONDS} s")


def post(port, path, token, body):
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=json.dumps(body).encode(),
                                 headers={"Authorization": "Bearer " + token,
                                          "Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=STEP_SECONDS) as r:
            return r.status, json.loads(r.read() or b"null")
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode(errors="replace")


def connect(port, token, settings):
    status, reply = post(port, "/connect", token, {"connect": True, "settings": settings})
    if status != 200 or not isinstance(reply, dict) or reply.get("connect") is not True:
        raise Failure(f"/connect {settings}: status {status}: {reply}")


def disconnect(port, token):
    status, reply = post(port, "/connect", token, {"connect": False, "settings": {}})
    if status != 200:
        raise Failure(f"/connect false: status {status}: {reply}")


def main():
    exe, devsim = (os.path.abspath(p) for p in sys.argv[1:3])
    work = tempfile.mkdtemp(prefix="vetra-wine-")
    env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree=;mshtml=", WINEARCH="win64")
    env.pop("DISPLAY", None)
    children = []
    service = None
    output_path = os.path.join(work, "out.txt")
    step = "setup"
    started = time.monotonic()
    try:
        step = "the device simulator"
        sim = subprocess.Popen([devsim, "--tcp", "127.0.0.1:0", "--pty"], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        children.append(sim)
        said = b""
        def sim_ready():
            # The raw descriptor: a buffered reader would keep the second line out of select's view.
            nonlocal said
            if select.select([sim.stdout], [], [], 0.2)[0]:
                said += os.read(sim.stdout.fileno(), 4096)
            text = said.decode(errors="replace")
            tcp = re.search(r"\(port (\d+)\)", text)
            pty = re.search(r"serial port (\S+)", text)
            return (int(tcp.group(1)), pty.group(1)) if tcp and pty else None
        sim_port, sim_pty = wait_for("the simulator's port and pty", sim_ready, 20)

        step = "the pty pair for the bridge"
        far, near = os.path.join(work, "far"), os.path.join(work, "near")
        socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={near}",
                                  f"pty,raw,echo=0,link={far}"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        children.append(socat)
        wait_for("socat's ptys", lambda: os.path.exists(near) and os.path.exists(far), 20)

        step = "the Wine prefix"
        t = time.monotonic()
        run(["wine", "wineboot", "-i"], env, 180)
        browser_log = os.path.join(work, "browser.txt")
        browser = os.path.join(work, "browser.sh")
        with open(browser, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{browser_log}"\n')
        os.chmod(browser, 0o755)
        ports = {"COM5": sim_pty, "COM6": os.path.realpath(near)}
        for name, path in ports.items():
            run(["wine", "reg", "add", r"HKLM\Software\Wine\Ports", "/v", name, "/d", path, "/f"], env)
            link = os.path.join(env["WINEPREFIX"], "dosdevices", name.lower())
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(path, link)
        run(["wine", "reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/d",
             browser, "/f"], env)
        run(["wineserver", "-w"], env)  # the ports are taken up by the next start
        print(f"wine prefix ready in {time.monotonic() - t:.1f} s")

        step = "the service's start"
        http_port, bridge_port = free_port(), free_port()
        app = os.path.join(work, "app")
        os.makedirs(app)
        shutil.copy(exe, os.path.join(app, "vetra.exe"))
        with open(os.path.join(app, "config.json"), "w") as f:
            json.dump({"log": {"to_file": True}, "api": {"port": http_port, "host": f"127.0.0.1:{http_port}"},
                       "mapping": [{"serial_ports": ["COM6"], "tcp_port": f"127.0.0.1:{bridge_port}"}]}, f)
        output = open(output_path, "wb")
        service = subprocess.Popen(["wine", "vetra.exe"], cwd=app, env=env, stdout=output,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        def page():
            if service.poll() is not None:
                raise Failure(f"the service ended at start with status {service.returncode}")
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{http_port}/", timeout=5) as r:
                    return r.read()
            except OSError:
                return None
        t = time.monotonic()
        body = wait_for("the start page", page, 120)
        print(f"start page after {time.monotonic() - t:.1f} s")
        if b"<html" not in body.lower():
            raise Failure(f"the start page is no HTML page: {body[:200]!r}")

        step = "the WebSocket greeting"
        ws = WebSocket(http_port)
        ws.send({"token": ""})
        token = ws.until("token", lambda m: m.get("code") == "token")["data"]
        le = ws.until("le", lambda m: m.get("code") == "le")
        if not le["data"].get("ui"):
            raise Failure(f"the greeting's texts are empty: {str(le)[:200]}")
        ws.until("types", lambda m: m.get("code") == "types")
        connected = ws.until("connected", lambda m: m.get("code") == "connected")
        if connected["data"] is not False:
            raise Failure(f"a new session is greeted as connected: {connected}")

        def serial_number_read():
            m = ws.until("the serial number", lambda m: m.get("code") == "data" and m["data"].get("id") == 1)
            if "VT2400123" not in json.dumps(m["data"]):
                raise Failure(f"the serial number read is not the simulator's: {m}")

        step = "the device link over TCP"
        connect(http_port, token, {"protocol": "net", "netHost": "127.0.0.1", "netPort": sim_port,
                                   "timeout": "2", "repeat": "2"})
        serial_number_read()
        disconnect(http_port, token)

        step = "the port list"
        ws.send({"ports": "get"})
        listed = ws.until("ports", lambda m: m.get("code") == "ports")["data"]
        if "COM5" not in listed or "COM6" not in listed:
            raise Failure(f"the ports listed are {listed}, without COM5 and COM6")

        step = "the device link over COM5"
        connect(http_port, token, {"protocol": "serial", "comPort": "COM5", "baudRate": 115200,
                                   "timeout": "2", "repeat": "2"})
        serial_number_read()
        disconnect(http_port, token)

        step = "the bridge on COM6"
        with socket.create_connection(("127.0.0.1", bridge_port), timeout=STEP_SECONDS) as client, \
                open(far, "r+b", buffering=0) as line:
            os.set_blocking(line.fileno(), False)
            def line_read(n):
                got = b""
                def more():
                    nonlocal got
                    if select.select([line], [], [], 0.2)[0]:
                        got += os.read(line.fileno(), 4096)
                    return len(got) >= n
                wait_for(f"{n} bytes on the far end of COM6", more, 30)
                return got
            client.sendall(b"hello device")
            got = line_read(12)
            if got != b"hello device":
                raise Failure(f"the bridge passed {got!r} to the port")
            os.write(line.fileno(), b"hello client")
            answer = b""
            while len(answer) < 12:
                chunk = client.recv(64)
                if not chunk:
                    raise Failure(f"the bridge hung up after {answer!r}")
                answer += chunk
            if answer != b"hello client":
                raise Failure(f"the bridge passed {answer!r} to the client")

        step = "the browser opened at start"
        opened = wait_for("the browser call", lambda: os.path.exists(browser_log) and open(browser_log).read(), 30)
        if f"http://127.0.0.1:{http_port}" not in opened:
            raise Failure(f"the browser was opened on {opened!r}")

        step = "the stop on an interrupt"
        ws.sock.close()
        service.send_signal(signal.SIGINT)
        try:
            status = service.wait(timeout=STEP_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failure(f"the service did not end within {STEP_SECONDS} s of the interrupt")
        output.close()
        text = open(output_path, "rb").read().decode(errors="replace")
        last = [l for l in text.replace("\r", "").split("\n") if l.strip()][-1]
        if status != 0 or not last.endswith("exit"):
            raise Failure(f"ended with status {status}, last line {last!r}")
        logs = os.listdir(os.path.join(app, "log")) if os.path.isdir(os.path.join(app, "log")) else []
        if not logs:
            raise Failure("no log file beside the executable")
        print(f"Wine smoke test passed in {time.monotonic() - started:.1f} s")
        return 0
    except Failure as e:
        print(f"Wine smoke test FAILED at {step}: {e}", file=sys.stderr)
        if os.path.exists(output_path):
            print("--- service output:\n" + open(output_path, "rb").read().decode(errors="replace"), file=sys.stderr)
        return 1
    finally:
        if service and service.poll() is None:
            service.kill()
        for c in children:
            c.terminate()
            try:
                c.wait(timeout=10)
            except subprocess.TimeoutExpired:
                c.kill()
        subprocess.run(["wineserver", "-k"], env=env, timeout=30, stderr=subprocess.DEVNULL)
        try:
            subprocess.run(["wineserver", "-w"], env=env, timeout=60)
        except subprocess.TimeoutExpired:
            print("wineserver did not end within 60 s", file=sys.stderr)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
