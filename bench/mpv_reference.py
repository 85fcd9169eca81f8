#!/usr/bin/env python3
"""The reference figures: the mpv command-line player on the same files, ten runs each.

Under Xvfb the only OpenGL is a software renderer, which mpv's gpu output refuses unless --gpu-sw=yes
(our view renders on the same renderer). Open: "loadfile" until the "playback-restart" event (its first frame is shown); seeks: "seek" to 25/50/75 %
until "playback-restart". Prints the median and the 90th percentile in milliseconds.
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

RUNS = 10


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p * (len(ordered) - 1) + 0.5))]


class Mpv:
    def __init__(self):
        self.dir = tempfile.mkdtemp()
        self.path = os.path.join(self.dir, "ipc.sock")
        self.process = subprocess.Popen(
            ["mpv", "--no-config", "--vo=gpu", "--gpu-sw=yes", "--hwdec=no", "--ao=null", "--idle=yes", "--force-window=yes",
             "--keep-open=yes", "--msg-level=all=error", "--geometry=1280x720", f"--input-ipc-server={self.path}"])
        for _ in range(200):
            if os.path.exists(self.path):
                break
            time.sleep(0.05)
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(self.path)
        self.buffer = b""

    def send(self, *command):
        self.sock.sendall(json.dumps({"command": list(command)}).encode() + b"\n")

    def wait_event(self, name, limit=30.0):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                message = json.loads(line)
                if message.get("event") == name:
                    return True
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                self.buffer += self.sock.recv(65536)
            except socket.timeout:
                return False
        return False

    def get(self, prop):
        self.send("get_property", prop)
        while True:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                message = json.loads(line)
                if "data" in message and "error" in message:
                    return message["data"]
            self.buffer += self.sock.recv(65536)

    def close(self):
        self.send("quit")
        self.process.wait(timeout=10)


def measure(mpv, action, event="playback-restart"):
    start = time.perf_counter()
    action()
    mpv.wait_event(event)
    return (time.perf_counter() - start) * 1000


def report(name, values):
    print(f"mpv {name:<20} median {percentile(values, 0.5):8.1f} ms   p90 {percentile(values, 0.9):8.1f} ms")


def main():
    mpv = Mpv()
    try:
        for label, path in (("mp4", sys.argv[1]), ("mkv", sys.argv[2])):
            opens = [measure(mpv, lambda: mpv.send("loadfile", path, "replace")) for _ in range(RUNS)]
            report(f"open {label}", opens)
            duration = mpv.get("duration")
            mpv.send("set_property", "pause", True)
            for fraction in (0.25, 0.5, 0.75):
                seeks = []
                for _ in range(RUNS):
                    mpv.send("seek", 0, "absolute+exact")
                    mpv.wait_event("playback-restart")
                    seeks.append(measure(mpv, lambda: mpv.send("seek", duration * fraction, "absolute+exact")))
                report(f"seek {label} {int(fraction * 100)}%", seeks)
            mpv.send("set_property", "pause", False)
    finally:
        mpv.close()


if __name__ == "__main__":
    main()
