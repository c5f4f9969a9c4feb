#!/usr/bin/env python3
"""Opening app windows of the suite, against a floor measured in the same run.

    python3 bench/windows_open.py [--build DIR] [--rounds N] [--windows K]

Open time: from the hub page's windows.open call to the app page's load event, each window
closed again before the next, median of the measured rounds (20 per launch after 2 uncounted
ones). The floor, bench_window_floor, is a bare view that opens a second view in a window of its
own on the same page of the same kind of scheme. Both pages take their clock from
performance.timeOrigin + performance.now(), and the app page hands its load time to the hub
through localStorage.

Memory per window: K app windows opened and kept, the proportional set size (PSS, from
/proc/PID/smaps_rollup) of the program and every process it started (web and network
processes) read after each, settled; the figure is (PSS with K windows - PSS with 1) / (K - 1).

Runs itself under its own Xvfb display and D-Bus session, like run.py, whose helpers it uses.
Figures, not tests: nothing fails on a missed target (open time at most 1.2x the floor, memory
per window at most 1.1x).
"""

import argparse
import json
import os
import secrets
import statistics
import subprocess
import sys
import tempfile
import time
import shutil
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import display  # noqa: E402
import run  # noqa: E402  (the shared launch and title helpers)

ROUNDS_PER_LAUNCH, WARMUP = 20, 2

HUB = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>hub</title></head><body>hub<script>
"use strict";
const cfg = /*CONFIG*/null;
const D = window.orlithDesktop;
const stamp = () => performance.timeOrigin + performance.now();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
function open() {
  if (D) return D.windows.open({ app: "a" });
  window.webkit.messageHandlers.open.postMessage("/apps/a/index.html");
}
// The app page's load time, once it writes one after `since`.
async function loadedAfter(since) {
  for (;;) {
    const v = localStorage.getItem("loaded");
    if (v !== null && Number(v.split(":")[1]) > since) return Number(v.split(":")[0]);
    await sleep(2);
  }
}
async function main() {
  localStorage.clear();
  const times = [];
  localStorage.setItem("close", "1");
  for (let i = 0; i < cfg.warmup + cfg.rounds; i++) {
    const t0 = stamp();
    open();
    const t1 = await loadedAfter(t0);
    if (i >= cfg.warmup) times.push((t1 - t0).toFixed(2));
    await sleep(400);  // the window closes itself meanwhile
  }
  localStorage.setItem("close", "0");
  for (let k = 1; k <= cfg.windows; k++) {
    const t0 = stamp();
    open();
    await loadedAfter(t0);
    await sleep(1500);
    document.title = cfg.nonce + ":mem:" + k;
    await sleep(2000);  // the bench reads the memory meanwhile
  }
  document.title = cfg.nonce + ":done:" + times.join(",");
}
main().catch((e) => { document.title = cfg.nonce + ":fail:" + e; });
</script></body></html>
"""

APP = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>app</title></head><body>app<script>
"use strict";
addEventListener("load", () => {
  const t = performance.timeOrigin + performance.now();
  localStorage.setItem("loaded", t + ":" + t);
  if (localStorage.getItem("close") !== "1") return;
  setTimeout(() => {
    if (window.orlithDesktop) window.orlithDesktop.windows.closeSelf();
    else window.webkit.messageHandlers.close.postMessage("");
  }, 100);
});
</script></body></html>
"""


def descendants(pid):
    """pid and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo += children.get(p, [])
    return out


def pss(pid):
    """The summed PSS of pid and its descendants, in bytes."""
    total = 0
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1]) * 1024
                        break
        except OSError:
            pass
    return total


class WindowBench:
    def __init__(self, build, work, windows):
        self.shell = build / "orlith"
        self.floor = build / "bench" / "bench_window_floor"
        missing = [str(p) for p in (self.shell, self.floor) if not os.access(p, os.X_OK)]
        if missing:
            raise run.BenchError("not built: " + ", ".join(missing) +
                                 f"\n  build them with: cmake --build {build} -j8 --target bench")
        self.work = work
        self.windows = windows
        self.root = work / "suite" / "app"
        (self.root / "apps" / "a").mkdir(parents=True)
        (self.root / "apps" / "a" / "index.html").write_text(APP)
        (work / "suite" / "shell.json").write_text(json.dumps({"name": "bench hub", "suite": True}))

    def launch(self, kind):
        """One launch: (open times in ms, PSS after each of the K windows)."""
        nonce = "w" + secrets.token_hex(6)
        config = {"nonce": nonce, "warmup": WARMUP, "rounds": ROUNDS_PER_LAUNCH, "windows": self.windows}
        (self.root / "index.html").write_text(HUB.replace("/*CONFIG*/null", json.dumps(config)))
        if kind == "shell":
            launch = run.Launch(self.work, [self.shell], {"ORLITH_DESKTOP_ROOT": str(self.root)})
        else:
            launch = run.Launch(self.work, [self.floor, self.root])
        memory = []
        try:
            for k in range(1, self.windows + 1):
                report, _ = run.wait_title(launch, nonce, 300, poll=0.02)
                while report.startswith("mem:") and report != f"mem:{k}":
                    time.sleep(0.02)
                    report, _ = run.wait_title(launch, nonce, 300, poll=0.02)
                if not report.startswith("mem:"):
                    break
                memory.append(pss(launch.proc.pid))
            report, _ = run.wait_title(launch, nonce + ":done", 300)
        finally:
            launch.stop()
        return [float(t) for t in report.lstrip(":").split(",")], memory


def spread(values):
    q = statistics.quantiles(values, n=4)
    return f"median {statistics.median(values):.1f}, quartiles {q[0]:.1f}-{q[2]:.1f}, " \
           f"range {min(values):.1f}-{max(values):.1f} (n={len(values)})"


def inner(args):
    build = Path(args.build).resolve()
    work = Path(tempfile.mkdtemp(prefix="orlith-bench-windows-"))
    try:
        bench = WindowBench(build, work, args.windows)
        load_before = os.getloadavg()[0]
        times = {"shell": [], "floor": []}
        per_window = {"shell": [], "floor": []}
        for r in range(args.rounds):
            for kind in (("shell", "floor") if r % 2 == 0 else ("floor", "shell")):
                print(f"launch {r + 1} of {args.rounds}: {kind} ...", file=sys.stderr, flush=True)
                t, memory = bench.launch(kind)
                times[kind] += t
                if len(memory) >= 2:
                    per_window[kind].append((memory[-1] - memory[0]) / (len(memory) - 1))
        open_ratio = statistics.median(times["shell"]) / statistics.median(times["floor"])
        mem = {k: statistics.median(v) for k, v in per_window.items()}
        mem_ratio = mem["shell"] / mem["floor"]
        print()
        print(f"open time, ms     shell: {spread(times['shell'])}")
        print(f"                  floor: {spread(times['floor'])}")
        print(f"                  ratio {open_ratio:.2f}x (target at most 1.2x: "
              f"{'met' if open_ratio <= 1.2 else 'MISSED'})")
        print(f"memory per window shell: {mem['shell'] / run.MIB:.1f} MiB "
              f"(launches: {', '.join(f'{v / run.MIB:.1f}' for v in per_window['shell'])})")
        print(f"                  floor: {mem['floor'] / run.MIB:.1f} MiB "
              f"(launches: {', '.join(f'{v / run.MIB:.1f}' for v in per_window['floor'])})")
        print(f"                  ratio {mem_ratio:.2f}x (target at most 1.1x: "
              f"{'met' if mem_ratio <= 1.1 else 'MISSED'})")
        print(f"\nload average {load_before:.1f} at the start, {os.getloadavg()[0]:.1f} at the end "
              f"({os.cpu_count()} CPUs)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(run.REPO / "build"), help="the build folder (default: build/)")
    parser.add_argument("--rounds", type=int, default=4, help="launches per program (default 4)")
    parser.add_argument("--windows", type=int, default=6, help="windows kept open for the memory figure")
    return display.main(Path(__file__).resolve(), parser, inner)


if __name__ == "__main__":
    sys.exit(main())
