#!/usr/bin/env python3
"""Benchmark of the cloud proxy against a floor measured in the same run.

    python3 bench/cloud.py [--build DIR] [--rounds N]

`cloud.request` of a 64 MiB body from the tests' web site (tests/e2e/testsite.py, reached
through HTTPS_PROXY as the shell reaches the real site, with the token in a gnome-keyring of the
run's own), against the floor: `curl` fetching the same body from the same site, plus the
baseline program's raw-bytes answer of 64 MiB to a page (bench_baseline, as in run.py's large
case). Also the shell's peak memory growth (VmHWM) over the calls, against the body, and 200
`cloud.request` calls of 4 KiB in flight at once (all checked, time reported). Figures, not
tests: nothing fails on a missed target.
"""

import argparse
import json
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))

import display  # noqa: E402
import run  # noqa: E402  (the launcher, title reader and baseline of the other benchmarks)
from testsite import Reply, TestSite  # noqa: E402

MIB = run.MIB
BIG = 64 * MIB
SMALL, SMALL_COUNT = 4096, 200
HOST = "orlith.app"
TOKEN = "olt_bench"

PAGE = """<!doctype html><meta charset="utf-8"><title>cloud bench</title><script>
"use strict";
const CONFIG = /*CONFIG*/null;
const report = (text) => { document.title = CONFIG.nonce + ":" + text; };
async function big() {
  const t0 = performance.now();
  const r = await orlithDesktop.cloud.request({ path: "/api/v1/sync/big" });
  const ms = performance.now() - t0;
  if (r.status !== 200 || r.body.length !== CONFIG.size) throw new Error("big: " + r.status + " " + r.body.length);
  return ms;
}
async function many() {
  const t0 = performance.now();
  const all = await Promise.all(Array.from({ length: CONFIG.count }, (_, i) =>
    orlithDesktop.cloud.request({ path: "/api/v1/sync/small/" + i })));
  const ms = performance.now() - t0;
  all.forEach((r, i) => {
    if (r.status !== 200 || r.body.length !== CONFIG.small || r.body[0] !== i % 256 || r.body[CONFIG.small - 1] !== i % 256)
      throw new Error("small " + i + ": " + r.status + " " + r.body.length + " " + r.body[0]);
  });
  return ms;
}
async function main() {
  report("ready");
  await new Promise((done) => setTimeout(done, 1500));  // the bench reads the memory before the calls
  const times = [];
  for (let i = 0; i < CONFIG.warmup + CONFIG.rounds; i++) {
    const ms = await big();
    if (i >= CONFIG.warmup) times.push(ms.toFixed(2));
  }
  const together = await many();
  report("done:" + times.join(",") + ":" + together.toFixed(2));
}
addEventListener("load", () => main().catch((e) => report("error:" + (e && e.message || e))));
</script>"""


def start_keyring(work):
    home = work / "keyring"
    (home / "run").mkdir(parents=True)
    os.chmod(home / "run", 0o700)
    env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home / "d"), XDG_RUNTIME_DIR=str(home / "run"))
    daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                              stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    daemon.stdin.write(b"pw")
    daemon.stdin.close()
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                              "string:org.freedesktop.secrets"], capture_output=True, text=True)
        if out.returncode == 0 and out.stdout.split()[-1] == str(daemon.pid):
            stored = subprocess.run(["secret-tool", "store", "--label", "bench", "service", "org.orlith.desktop",
                                     "user", HOST], input=TOKEN.encode(), env=env, capture_output=True, timeout=10)
            if stored.returncode == 0:
                return daemon
        time.sleep(0.2)
    daemon.kill()
    raise run.BenchError("the keyring did not start")


def vm(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise run.BenchError(f"no {field} for {pid}")


def shell_rounds(programs, work, site, rounds):
    """One shell launch: the 64 MiB calls (one warm-up), the memory growth and the 200 calls."""
    app = work / "app"
    app.mkdir(exist_ok=True)
    nonce = "c" + secrets.token_hex(6)
    config = {"nonce": nonce, "size": BIG, "small": SMALL, "count": SMALL_COUNT, "warmup": 1, "rounds": rounds}
    (app / "index.html").write_text(PAGE.replace("/*CONFIG*/null", json.dumps(config)))
    launch = run.Launch(work, [programs.shell], {"ORLITH_DESKTOP_ROOT": str(app), "HTTPS_PROXY": site.proxy_url,
                                                 "SSL_CERT_FILE": str(site.ca_file)})
    try:
        text, _ = run.wait_title(launch, nonce, 60)
        if text != "ready":
            raise run.BenchError(f"the page reported {text}")
        before = vm(launch.proc.pid, "VmHWM")
        text = wait_report(launch, nonce, 300)
        after = vm(launch.proc.pid, "VmHWM")
    finally:
        launch.stop()
    parts = text.split(":")
    if parts[0] != "done":
        raise run.BenchError(f"the page reported {text}:\n{launch.stderr_tail()}")
    return [float(t) for t in parts[1].split(",")], float(parts[2]), after - before


def wait_report(launch, nonce, timeout):
    deadline = time.monotonic() + timeout
    while True:
        title = run.window_title(nonce + ":")
        if title is not None and not title.endswith(":ready"):
            return title[len(nonce) + 1:]
        if launch.proc.poll() is not None:
            raise run.BenchError(f"the shell exited with {launch.proc.returncode}:\n{launch.stderr_tail()}")
        if time.monotonic() > deadline:
            raise run.BenchError(f"no result within {timeout} s:\n{launch.stderr_tail()}")
        time.sleep(0.05)


def curl_round(site):
    out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", "--proxy", site.proxy_url,
                          "--cacert", str(site.ca_file), "-H", f"Authorization: Bearer {TOKEN}",
                          f"https://{HOST}/api/v1/sync/big"], capture_output=True, text=True, check=True)
    return float(out.stdout) * 1000


def inner(args):
    build = Path(args.build).resolve()
    programs = run.Programs(build)
    work = Path(tempfile.mkdtemp(prefix="orlith-cloud-bench-"))
    daemon = None
    site = None
    try:
        site = TestSite(work, [HOST])
        body = os.urandom(BIG)
        site.route("GET", "/api/v1/sync/big", Reply(200, body=body, headers=[("Content-Type", "application/octet-stream")]))
        for i in range(SMALL_COUNT):
            site.route("GET", f"/api/v1/sync/small/{i}", Reply(200, body=bytes([i % 256]) * SMALL))
        daemon = start_keyring(work)
        bench = run.Bench(programs, work, args.rounds)
        shell, curl, raw, growth, together = [], [], [], [], []
        started = time.monotonic()
        load_before = os.getloadavg()[0]
        for r in range(args.rounds):
            # Sides take turns, so a spell of load falls on both.
            sides = ["shell", "floor"] if r % 2 == 0 else ["floor", "shell"]
            for side in sides:
                if side == "shell":
                    times, many, grew = shell_rounds(programs, work, site, 3)
                    shell += times
                    together.append(many)
                    growth.append(grew)
                else:
                    curl.extend(curl_round(site) for _ in range(4))
                    raw += bench.run_page("baseline", dict(case="large", size=BIG, warmup=1, rounds=3),
                                          ["--large-size", BIG])
        floor = run.median(curl) + run.median(raw)
        ratio = run.median(shell) / floor
        grew = max(growth) / BIG
        rows = [run.Row("cloud.request 64 MiB", run.ms(run.median(shell)), run.ms(floor), ratio, "<= 1.3x", ratio <= 1.3),
                run.Row("  shell peak memory growth", f"{max(growth) / MIB:.0f} MiB", "64 MiB body", grew, "<= 2.5x",
                        grew <= 2.5)]
        print()
        run.print_table(rows)
        print(f"\n{SMALL_COUNT} cloud.request calls of 4 KiB at once, all answered correctly: median "
              f"{run.median(together):,.1f} ms (launches: {', '.join(f'{t:.0f}' for t in together)} ms)")
        print("\nrounds (median taken):")
        print("  shell cloud.request ms: " + ", ".join(f"{t:.1f}" for t in shell))
        print("  floor curl ms:          " + ", ".join(f"{t:.1f}" for t in curl))
        print("  floor raw answer ms:    " + ", ".join(f"{t:.1f}" for t in raw))
        print("  shell VmHWM growth MiB: " + ", ".join(f"{g / MIB:.0f}" for g in growth))
        print(f"\nwhole run: {time.monotonic() - started:.0f} s; load average {load_before:.1f} at the start, "
              f"{os.getloadavg()[0]:.1f} at the end ({os.cpu_count()} CPUs)")
    finally:
        if site:
            site.stop()
        if daemon:
            daemon.terminate()
            daemon.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(run.REPO / "build"), help="the build folder (default: build/)")
    parser.add_argument("--rounds", type=int, default=3, help="launches per side (default 3)")

    def check(args):
        run.Programs(Path(args.build).resolve())

    return display.main(Path(__file__).resolve(), parser, inner, check)


if __name__ == "__main__":
    sys.exit(main())
