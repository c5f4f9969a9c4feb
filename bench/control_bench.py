#!/usr/bin/env python3
"""Benchmarks of the control server, each against a floor measured in the same run.

    python3 bench/control_bench.py [--build DIR] [--rounds N]

Runs itself under a fresh Xvfb display and D-Bus session, starts the shell on the hub page
bench/control/index.html (suite mode) and the bare Beast echo server (build/bench/
bench_beast_echo), and prints:

  (a) one client's sequential tools/call round trips through the hub page, median, against one
      loopback POST round trip to the bare echo server plus one ox_info round trip in the page;
  (b) 32 clients at once, the hub answering at once: messages a second, against 32 concurrent
      ox_info callers in the page;
  (c) 1000 requests in flight, the hub answering each after 2 s: every one answered with its own
      id, a request with a wrong token answered 401 while they wait, and the shell's memory
      growth (VmRSS) per waiting request.

  (d) bursts of large requests: the shell's VmRSS after 150 requests of 4 MiB + 1 byte at once
      (each answered 413) and after 50 valid 4 MiB notifications at once, each against the
      VmRSS before the burst (after a warm-up burst of as many small requests).

Figures, not tests: nothing fails on a missed target. The control ports are fixed, so no other
shell with a running control server may be on the machine meanwhile.
"""

import argparse
import asyncio
import http.client
import json
import multiprocessing
import os
import resource
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import display

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
SEQUENTIAL = 1000
CLIENTS, EACH = 32, 200
IN_FLIGHT, SLOW_MS = 1000, 2000
LARGE = 4 * 1024 * 1024


BenchError = display.BenchError


def no_time_wait(sock):
    """Closing resets the connection: a client's port comes from the range the control ports
    lie in, and one left in TIME_WAIT keeps the next server or test from binding that port."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


def connection(port, timeout=60):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    conn.connect()
    no_time_wait(conn.sock)
    return conn


def title_of(wid):
    out = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True)
    return out.stdout.strip() if out.returncode == 0 else None


def start_shell(build, work):
    app = work / "install" / "app"
    app.mkdir(parents=True)
    shutil.copy(HERE / "control" / "index.html", app / "index.html")
    (work / "install" / "shell.json").write_text(json.dumps({"name": "Control bench", "suite": True}))
    home = work / "home"
    for sub in ("d", "c", "cache"):
        (home / sub).mkdir(parents=True, exist_ok=True)
    env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home / "d"), XDG_CONFIG_HOME=str(home / "c"),
               XDG_CACHE_HOME=str(home / "cache"), ORLITH_DESKTOP_ROOT=str(app), GDK_BACKEND="x11")

    def more_files():  # 1000 connections at once need more than the usual 1024 descriptors
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 65536), hard))

    proc = subprocess.Popen([str(build / "orlith")], env=env, stdout=subprocess.DEVNULL,
                            stderr=open(work / "shell.stderr", "wb"), preexec_fn=more_files)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        out = subprocess.run(["xdotool", "search", "--name", "^(READY|FAIL) "], capture_output=True, text=True)
        for wid in out.stdout.split():
            t = title_of(wid)
            if t and t.startswith("FAIL"):
                raise BenchError(t)
            if t and t.startswith("READY "):
                return proc, json.loads(t[6:])
        time.sleep(0.2)
    raise BenchError("the bench hub did not start its server")


def body(rid, method="tools/call", params=None):
    return json.dumps({"jsonrpc": "2.0", "id": rid, "method": method,
                       "params": params or {"name": "x", "arguments": {}}}).encode()


def headers(port, token):
    return {"Host": f"127.0.0.1:{port}", "Authorization": f"Bearer {token}", "Content-Type": "application/json"}


def post(conn, port, token, data, path="/control"):
    conn.request("POST", path, body=data, headers=headers(port, token))
    r = conn.getresponse()
    return r.status, r.read()


def sequential(port, token, n, path="/control"):
    conn = connection(port)
    times = []
    for i in range(n + 20):
        t0 = time.perf_counter()
        status, got = post(conn, port, token, body(i), path)
        dt = time.perf_counter() - t0
        if status != 200:
            raise BenchError(f"answer {status} {got[:200]!r}")
        if i >= 20:  # warm-up
            times.append(dt)
    conn.close()
    return statistics.median(times)


def hub_call(port, token, method, params, timeout=120):
    conn = connection(port, timeout)
    status, got = post(conn, port, token, body(1, method, params))
    conn.close()
    return json.loads(got)["result"]


def one_client(args):
    port, token, each, start_at = args
    conn = connection(port)
    post(conn, port, token, body(0))  # connected and warm before the clock starts
    while time.time() < start_at:
        time.sleep(0.001)
    t0 = time.time()
    for i in range(each):
        status, _ = post(conn, port, token, body(i + 1))
        if status != 200:
            raise BenchError(f"answer {status}")
    return t0, time.time()


def concurrent(port, token, pool):
    start_at = time.time() + 1.0
    spans = pool.map(one_client, [(port, token, EACH, start_at)] * CLIENTS)
    return CLIENTS * EACH / (max(e for _, e in spans) - min(s for s, _ in spans))


def vm_rss(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) * 1024
    return 0


async def in_flight(port, token, pid):
    async def one(rid):
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        no_time_wait(writer.get_extra_info("socket"))
        data = body(rid, "bench/slow", {"ms": SLOW_MS})
        head = (f"POST /control HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n"
                f"Content-Type: application/json\r\nContent-Length: {len(data)}\r\nConnection: close\r\n\r\n")
        writer.write(head.encode() + data)
        await writer.drain()
        raw = await reader.read()
        writer.close()
        status = int(raw.split(b" ", 2)[1])
        answer = json.loads(raw.split(b"\r\n\r\n", 1)[1])
        return status, answer.get("result", {}).get("id")

    async def wrong_token():
        await asyncio.sleep(1.0)
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        no_time_wait(writer.get_extra_info("socket"))
        t0 = time.perf_counter()
        writer.write((f"POST /control HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {'A' * 43}\r\n"
                      "Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}").encode())
        raw = await reader.read()
        writer.close()
        return int(raw.split(b" ", 2)[1]), time.perf_counter() - t0

    async def memory():
        await asyncio.sleep(SLOW_MS / 1000 * 0.75)
        return vm_rss(pid)

    before = vm_rss(pid)
    t0 = time.perf_counter()
    results = await asyncio.gather(asyncio.gather(*(one(i) for i in range(1, IN_FLIGHT + 1))), wrong_token(), memory())
    took = time.perf_counter() - t0
    answers, (wrong_status, wrong_time), during = results
    own = sum(1 for i, (st, rid) in enumerate(answers, start=1) if st == 200 and rid == i)
    return {"answered with own id": own, "took s": round(took, 2), "wrong token status": wrong_status,
            "wrong token answered in ms": round(wrong_time * 1000, 1),
            "growth per waiting request KiB": round((during - before) / IN_FLIGHT / 1024, 1)}


async def burst(port, token, bodies):
    """Sends every body at once, each on its own connection; gives the answers' statuses."""
    async def one(data):
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        no_time_wait(writer.get_extra_info("socket"))
        head = (f"POST /control HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n"
                f"Content-Type: application/json\r\nContent-Length: {len(data)}\r\nConnection: close\r\n\r\n")
        writer.write(head.encode() + data)
        try:
            await writer.drain()
        except ConnectionError:
            pass  # a 413 may close the connection before the whole body is sent
        raw = await reader.read()
        writer.close()
        return int(raw.split(b" ", 2)[1]) if raw else 0
    return await asyncio.gather(*(one(b) for b in bodies))


def padded(size):
    """A notification of exactly `size` bytes."""
    head, tail = b'{"jsonrpc":"2.0","method":"bench/null","pad":"', b'"}'
    return head + b"x" * (size - len(head) - len(tail)) + tail


def settled_rss(pid):
    time.sleep(2.0)
    return vm_rss(pid)


def bursts(port, token, pid):
    """RSS before and after each burst of large bodies."""
    small = [body(i) for i in range(150)]
    rows = {}
    for name, bodies, want in (("150 x (4 MiB + 1), 413", [padded(LARGE + 1)] * 150, 413),
                               ("50 x 4 MiB notifications, 202", [padded(LARGE)] * 50, 202)):
        asyncio.run(burst(port, token, small))  # the threads and their stacks exist before the baseline
        before = settled_rss(pid)
        statuses = asyncio.run(burst(port, token, bodies))
        if any(st != want for st in statuses):
            raise BenchError(f"{name}: statuses {sorted(set(statuses))}")
        after = settled_rss(pid)
        rows[name] = (before, after)
    return rows


def spread(values, fmt):
    return f"median {fmt(statistics.median(values))} (min {fmt(min(values))}, max {fmt(max(values))}, n={len(values)})"


def inner(args):
    build = Path(args.build).resolve()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 65536), hard))
    work = Path(tempfile.mkdtemp(prefix="orlith-control-bench-"))
    echo = subprocess.Popen([str(build / "bench" / "bench_beast_echo")], stdout=subprocess.PIPE, text=True)
    shell = None
    try:
        echo_port = int(echo.stdout.readline().split()[1])
        shell, status = start_shell(build, work)
        port, token = status["port"], status["token"]
        cases = set(args.cases.split(","))
        a_shell, a_echo, a_info, b_shell, b_info, c, d = [], [], [], [], [], [], []
        with multiprocessing.Pool(CLIENTS) as pool:
            for r in range(args.rounds if cases & {"a", "b"} else 0):
                if "a" in cases:
                    a_shell.append(sequential(port, token, SEQUENTIAL))
                    a_echo.append(sequential(echo_port, token, SEQUENTIAL, path="/"))
                    a_info.append(hub_call(port, token, "bench/info", {"n": SEQUENTIAL}) / 1000)
                    print(f"round {r + 1}: a {a_shell[-1] * 1e6:.0f} us vs echo {a_echo[-1] * 1e6:.0f} + info "
                          f"{a_info[-1] * 1e6:.0f} us", flush=True)
                if "b" in cases:
                    b_shell.append(concurrent(port, token, pool))
                    b_info.append(hub_call(port, token, "bench/info-concurrent", {"callers": CLIENTS, "each": EACH}))
                    print(f"round {r + 1}: b {b_shell[-1]:.0f}/s vs info {b_info[-1]:.0f}/s", flush=True)
        for r in range(max(1, args.rounds // 2) if "c" in cases else 0):
            c.append(asyncio.run(in_flight(port, token, shell.pid)))
            print(f"round {r + 1}: c {c[-1]}", flush=True)
        for r in range(max(1, args.rounds // 2) if "d" in cases else 0):
            d.append(bursts(port, token, shell.pid))
            print(f"round {r + 1}: d " + "; ".join(f"{k}: {b / 2**20:.0f} -> {a / 2**20:.0f} MiB"
                                                   for k, (b, a) in d[-1].items()), flush=True)
        us = lambda v: f"{v * 1e6:.0f} us"
        print()
        if a_shell:
            floor = [e + i for e, i in zip(a_echo, a_info)]
            print(f"(a) sequential tools/call: {spread(a_shell, us)}")
            print(f"    floor (echo POST + ox_info): {spread(floor, us)}  [echo {spread(a_echo, us)}; "
                  f"ox_info {spread(a_info, us)}]")
            print(f"    ratio {statistics.median(a_shell) / statistics.median(floor):.2f}x (target at most 1.3x)")
        if b_shell:
            per_s = lambda v: f"{v:.0f}/s"
            print(f"(b) 32 clients: {spread(b_shell, per_s)}; 32 ox_info callers: {spread(b_info, per_s)}")
            print(f"    ratio {statistics.median(b_shell) / statistics.median(b_info):.2f}x (target at least 0.5x)")
        if c:
            print(f"(c) {IN_FLIGHT} in flight, hub answering after {SLOW_MS} ms:")
            for row in c:
                print(f"    {row}")
            print(f"    memory growth per waiting request (target at most 32 KiB): "
                  f"{spread([row['growth per waiting request KiB'] for row in c], lambda v: f'{v:.1f} KiB')}")
        if d:
            print("(d) VmRSS after a burst of large requests, against before it (target at most 1.1x):")
            for name in d[0]:
                mib = lambda v: f"{v / 2**20:.0f} MiB"
                print(f"    {name}: before {spread([row[name][0] for row in d], mib)}, "
                      f"after {spread([row[name][1] for row in d], mib)}, ratio "
                      f"{spread([row[name][1] / row[name][0] for row in d], lambda v: f'{v:.2f}x')}")
        print(f"load average: {os.getloadavg()}")
    finally:
        if shell:
            shell.terminate()
            shell.wait(10)
        echo.kill()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(REPO / "build"), help="the build folder (default: build/)")
    parser.add_argument("--rounds", type=int, default=5, help="rounds of (a) and (b); (c) and (d) run half as many")
    parser.add_argument("--cases", default="a,b,c,d", help="a subset of a,b,c,d (default: all)")

    def check(args):
        for p in (Path(args.build) / "orlith", Path(args.build) / "bench" / "bench_beast_echo"):
            if not os.access(p, os.X_OK):
                raise BenchError(f"not built: {p}; build with: cmake --build {args.build} -j8 --target bench")

    return display.main(Path(__file__).resolve(), parser, inner, check)


if __name__ == "__main__":
    sys.exit(main())
