"""Connections to the control server from a client without the token cost the shell a thread
each: with a descriptor limit far above the usual 1,024 (the shell raises its soft limit to the
hard one, which desktops set at 524,288), 5,000 connections that keep sending a request head
slowly must not give the shell a thread each; the hub page's relays are answered meanwhile and
after they go."""

import re
import resource
import socket
import threading
import time
from pathlib import Path

import harness
from controlcheck import no_time_wait, relay, start_hub

ATTACKERS = 5000
LIMIT = 8192  # descriptors of the shell: its line for scarce descriptors lies above ATTACKERS
MOST = 4096   # connections the server keeps at once


def threads(pid):
    return int(re.search(r"^Threads:\s+(\d+)", Path(f"/proc/{pid}/status").read_text(), re.M).group(1))


def echo(P, T, n, deadline):
    """Relay n, echoed back as it was sent."""
    message = {"jsonrpc": "2.0", "id": n, "method": "echo", "params": {"n": n}}
    got = relay(P, T, message, deadline)
    harness.check(got.get("result", {}).get("message") == message, f"relay {n} gave {got}")


def test(s):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    harness.check(hard >= LIMIT, f"the test needs a hard descriptor limit of {LIMIT}, has {hard}")
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    shell, _, status = start_hub(s, start=lambda: s.spawn(
        "shell", ["prlimit", f"--nofile={LIMIT}:{LIMIT}", harness.shell_binary()],
        env_extra={"ORLITH_DESKTOP_ROOT": str(s.app_root)}, is_shell=True))
    P, T = status["port"], status["token"]
    base = threads(shell.pid)

    # One after the other, each with the start of a head, as fast as the server takes them.
    socks = []
    for _ in range(ATTACKERS):
        sock = socket.socket()
        no_time_wait(sock)
        sock.settimeout(5)
        try:
            sock.connect(("127.0.0.1", P))
            sock.send(b"POST /control HTTP/1.1\r\n")
        except OSError:
            sock.close()
            continue
        sock.setblocking(False)
        socks.append(sock)
    stop = threading.Event()
    seen = []

    def trickle():  # a header line every 2 seconds
        while True:
            for sock in socks:
                try:
                    sock.send(b"X-Pad: 1\r\n")
                except OSError:
                    pass
            seen.append(threads(shell.pid))
            if stop.wait(2):
                return

    sender = threading.Thread(target=trickle)
    sender.start()
    try:
        deadline = time.monotonic() + 60
        for n in range(5):
            time.sleep(2)
            echo(P, T, n, deadline)
            seen.append(threads(shell.pid))
    finally:
        stop.set()
        sender.join()
        for sock in socks:
            sock.close()
    harness.check(max(seen) <= base + MOST + 64,
                  f"the shell's threads rose from {base} to {max(seen)} for {ATTACKERS} connections")
    echo(P, T, 99, time.monotonic() + 20)
    harness.check(shell.alive(), "the shell lives")


harness.run(test)
