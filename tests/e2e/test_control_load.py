"""The control server under load from clients without the token: the shell raises its soft
descriptor limit to the hard one at start; with the limit lowered to 1,024, 1,100 connections
that keep sending a request head slowly cannot take the shell's last descriptors (the hub
page's file reads and relays keep working meanwhile and after they go); and bursts of large
bodies give their memory back."""

import asyncio
import errno
import json
import re
import resource
import select
import socket
import subprocess
import threading
import time
from pathlib import Path

import harness
from controlcheck import no_time_wait, relay, start_hub

ATTACKERS = 1100
LARGE = 4 * 1024 * 1024


def open_files(pid):
    for line in Path(f"/proc/{pid}/limits").read_text().splitlines():
        if line.startswith("Max open files"):
            soft, hard = re.findall(r"\d+|unlimited", line)[:2]
            return soft, hard
    harness.fail("no open-files line in /proc/PID/limits")


def vm_rss(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) * 1024
    return 0


def slow_heads(P, count):
    """Connections that start a request and then send one header line every 2 seconds. They
    are opened at once; those the server has not taken yet wait in its queue."""
    socks = []
    for _ in range(count):
        sock = socket.socket()
        no_time_wait(sock)
        sock.setblocking(False)
        if sock.connect_ex(("127.0.0.1", P)) not in (0, errno.EINPROGRESS):
            sock.close()
            continue
        socks.append(sock)
    poller = select.poll()
    for sock in socks:
        poller.register(sock, select.POLLOUT)
    deadline, waiting = time.monotonic() + 5, len(socks)
    while waiting and time.monotonic() < deadline:
        for fd, _ in poller.poll(200):
            poller.unregister(fd)
            waiting -= 1
    return socks


def trickle(socks, line):
    """Sends the next piece of a head on every connection still open (one the server closed
    is dropped); gives how many are open."""
    alive = []
    for sock in socks:
        try:
            if sock.recv(1, socket.MSG_PEEK) == b"":
                sock.close()
                continue
        except BlockingIOError:
            pass
        except OSError:
            sock.close()
            continue
        try:
            sock.send(line)
        except BlockingIOError:
            pass
        except OSError as e:
            if e.errno != errno.ENOTCONN:  # still connecting: it waits in the server's queue
                sock.close()
                continue
        alive.append(sock)
    socks[:] = alive
    return len(alive)


async def burst(P, T, bodies):
    async def one(data):
        reader, writer = await asyncio.open_connection("127.0.0.1", P)
        no_time_wait(writer.get_extra_info("socket"))
        writer.write((f"POST /control HTTP/1.1\r\nHost: 127.0.0.1:{P}\r\nAuthorization: Bearer {T}\r\n"
                      f"Content-Type: application/json\r\nContent-Length: {len(data)}\r\n\r\n").encode() + data)
        try:
            await writer.drain()
        except ConnectionError:
            pass
        head = await reader.readline()
        writer.close()
        return int(head.split()[1]) if head else 0
    return await asyncio.gather(*(one(b) for b in bodies))


def test(s):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 8192)), hard))
    data = s.root / "data.bin"
    data.write_bytes(b"\x5a" * 100_000)
    read = {"jsonrpc": "2.0", "id": 1, "method": "shell/read", "params": {"path": str(data)}}

    def prlimited():
        env = {"ORLITH_DESKTOP_ROOT": str(s.app_root)}
        return s.spawn("shell", ["prlimit", "--nofile=1024:4096", harness.shell_binary(), str(data)],
                       env_extra=env, is_shell=True)

    shell, _, status = start_hub(s, start=prlimited)
    P, T = status["port"], status["token"]
    harness.check(open_files(shell.pid) == ("4096", "4096"),
                  f"the soft descriptor limit is raised to the hard one: {open_files(shell.pid)}")
    harness.check(relay(P, T, read, time.monotonic() + 20)["result"] == {"bytes": 100_000}, "a read at first")

    # As on the usual desktop: 1,024 descriptors, which the raise cannot lift.
    subprocess.run(["prlimit", "--pid", str(shell.pid), "--nofile=1024:1024"], check=True)
    socks = slow_heads(P, ATTACKERS)
    trickle(socks, b"POST /control HTTP/1.1\r\n")
    stop = threading.Event()
    counts = []

    def keep_sending():  # a header line every 2 seconds on each connection, as long as it is open
        while not stop.wait(2):
            counts.append(trickle(socks, b"X-Pad: 1\r\n"))

    sender = threading.Thread(target=keep_sending)
    sender.start()
    try:
        deadline = time.monotonic() + 60
        for _ in range(3):
            time.sleep(2)
            got = relay(P, T, read, deadline)
            harness.check(got["result"] == {"bytes": 100_000}, f"a read while connections pile up: {got}")
    finally:
        stop.set()
        sender.join()
        for sock in socks:
            sock.close()
    harness.check(counts and min(counts) < ATTACKERS,
                  f"the server closes heads while descriptors are scarce: open connections {counts}")
    echo = {"jsonrpc": "2.0", "id": 2, "method": "echo", "params": {"after": True}}
    got = relay(P, T, echo, time.monotonic() + 20)
    harness.check(got["result"]["message"] == echo, f"a relay after the connections went: {got}")
    harness.check(relay(P, T, read, time.monotonic() + 20)["result"] == {"bytes": 100_000}, "a read after")
    harness.check(shell.alive(), "the shell lives")

    # A burst of bodies one byte over the limit leaves no memory behind (baseline taken after a
    # burst of small requests, so that the threads exist already).
    small = [json.dumps({"jsonrpc": "2.0", "method": "null"}).encode()] * 150
    asyncio.run(burst(P, T, small))
    time.sleep(2)
    before = vm_rss(shell.pid)
    pad = b'{"jsonrpc":"2.0","method":"null","pad":"'
    statuses = asyncio.run(burst(P, T, [pad + b"x" * (LARGE + 1 - len(pad) - 2) + b'"}'] * 150))
    harness.check(set(statuses) == {413}, f"too large: {sorted(set(statuses))}")
    time.sleep(2)
    after = vm_rss(shell.pid)
    harness.check(after <= before * 1.1, f"VmRSS after the burst {after >> 20} MiB, before {before >> 20} MiB")


harness.run(test)
