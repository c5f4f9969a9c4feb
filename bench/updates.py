#!/usr/bin/env python3
"""Benchmarks of the updater, each against a floor measured in the same run.

    python3 bench/updates.py [--build DIR] [--size MIB] [--rounds N]

- verify: the updater's minisign check of a package it holds in memory (bench_update_tool
  verify, the call alone) against the whole run of `minisign -V` on the same file and key;
  target at most 1.2x the time.
- download: the package from the tests' HTTPS site into a memfd by the updater's client
  (bench_update_tool fetch, the call alone) against the whole run of `curl -o /dev/null` from the
  same site, and against curl writing into /dev/shm (memory, as the updater keeps the package);
  target at most 1.2x.
- memory: the peak memory growth of a whole update (check, download, verify, install into a
  stand-in AppImage) in the updater's process, against the package size; target at most 0.1x
  (the package is held in a sealed memfd, outside the process's own memory).

Each side runs --rounds times, the two sides taking turns; figures are medians with the spread
(lowest to highest). Figures, not tests.
"""

import argparse
import base64
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
from testsite import Reply, TestSite  # noqa: E402

MIB = 1024 * 1024


def timed(argv, env=None):
    start = time.perf_counter()
    out = subprocess.run(argv, env=env, capture_output=True, text=True)
    took = time.perf_counter() - start
    if out.returncode != 0:
        raise SystemExit(f"{argv[0]} failed: {out.stderr.strip()}")
    return took, out.stdout


def spread(xs):
    return f"{statistics.median(xs):.3f} s ({min(xs):.3f}-{max(xs):.3f})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=str(HERE.parent / "build"))
    ap.add_argument("--size", type=int, default=100)
    ap.add_argument("--rounds", type=int, default=7)
    args = ap.parse_args()
    tool = Path(args.build) / "bench" / "bench_update_tool"
    if not os.access(tool, os.X_OK):
        raise SystemExit(f"not built: {tool} (cmake --build {args.build} --target bench)")

    work = Path(tempfile.mkdtemp(prefix="orlith-bench-updates-"))
    pkg = work / "package.AppImage"
    with open(pkg, "wb") as f:
        f.write(b"\x7fELF")  # an AppImage is an ELF program; the updater installs nothing else
        for _ in range(args.size):
            f.write(os.urandom(MIB))
    subprocess.run(["minisign", "-G", "-W", "-f", "-p", work / "k.pub", "-s", work / "k.sec"],
                   check=True, capture_output=True, stdin=subprocess.DEVNULL)
    subprocess.run(["minisign", "-S", "-s", work / "k.sec", "-m", pkg], check=True,
                   capture_output=True, stdin=subprocess.DEVNULL)
    sig = work / "package.AppImage.minisig"
    key_b64, sig_b64 = work / "key.b64", work / "sig.b64"
    key_b64.write_text(base64.b64encode((work / "k.pub").read_bytes()).decode())
    sig_b64.write_text(base64.b64encode(sig.read_bytes()).decode())
    pkg.read_bytes()  # into the page cache before the first round

    site = TestSite(work, ["updates.test"])
    base = f"https://127.0.0.1:{site.port}"
    data = pkg.read_bytes()
    site.route("GET", "/pkg", Reply(200, body=data))
    site.route("GET", "/feed", Reply(200, json={"version": "0.5.0", "url": f"{base}/pkg",
                                               "signature": sig_b64.read_text()}))
    env = dict(os.environ, SSL_CERT_FILE=str(site.ca_file), NO_PROXY="*", no_proxy="*")

    results = {"verify": ([], []), "download": ([], []), "download-mem": ([], [])}
    shm = Path("/dev/shm") / f"orlith-bench-{os.getpid()}.bin"
    for r in range(args.rounds):
        pairs = [
            ("verify", [str(tool), "verify", str(key_b64), str(sig_b64), str(pkg)],
             ["minisign", "-V", "-q", "-p", str(work / "k.pub"), "-x", str(sig), "-m", str(pkg)]),
            ("download", [str(tool), "fetch", f"{base}/pkg"],
             ["curl", "-sS", "--fail", "--cacert", str(site.ca_file), "-o", "/dev/null", f"{base}/pkg"]),
            # The updater keeps the package in a memfd; curl writing into memory-backed storage.
            ("download-mem", [str(tool), "fetch", f"{base}/pkg"],
             ["curl", "-sS", "--fail", "--cacert", str(site.ca_file), "-o", str(shm), f"{base}/pkg"]),
        ]
        for name, ours, floor in pairs:
            order = [(0, ours), (1, floor)] if r % 2 == 0 else [(1, floor), (0, ours)]
            for side, argv in order:
                took, out = timed(argv, env)
                # The updater's side reports the time of its own call; the floor is its whole run.
                results[name][side].append(json.loads(out)["seconds"] if side == 0 else took)

    shm.unlink(missing_ok=True)
    growths = []
    for _ in range(max(3, args.rounds // 2)):
        target = work / "Installed.AppImage"
        target.write_bytes(b"old")
        _, out = timed([str(tool), "update", f"{base}/feed", str(key_b64)], dict(env, APPIMAGE=str(target), APPDIR=str(tool.parent)))
        got = json.loads(out)
        growths.append((got["peak_after_kib"] - got["peak_before_kib"]) * 1024 / len(data))
        if target.read_bytes() != data:
            raise SystemExit("the update did not install the package")
    site.stop()

    load = os.getloadavg()
    print(f"updater benchmarks, {args.size} MiB package, {args.rounds} rounds, load {load[0]:.1f}")
    print(f"{'case':12} {'updater':28} {'floor':28} {'ratio':>6}  target")
    for name, target in (("verify", "<= 1.2x minisign -V"), ("download", "<= 1.2x curl -o /dev/null"),
                         ("download-mem", "<= 1.2x curl -o /dev/shm/...")):
        ours, floor = results[name]
        ratio = statistics.median(ours) / statistics.median(floor)
        print(f"{name:12} {spread(ours):28} {spread(floor):28} {ratio:6.2f}  {target}")
    print(f"{'memory':12} peak growth {statistics.median(growths):.2f}x the package "
          f"({min(growths):.2f}-{max(growths):.2f})  target <= 0.1x")
    for name, (ours, floor) in results.items():
        print(f"  {name} rounds: updater {[round(x, 3) for x in ours]} floor {[round(x, 3) for x in floor]}")


if __name__ == "__main__":
    main()
