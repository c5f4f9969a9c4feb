#!/usr/bin/env python3
"""Benchmarks of the desktop shell, each against a floor measured in the same run.

    python3 bench/run.py [--build DIR] [--cases small,large,...] [--rounds N]

Runs itself under a fresh Xvfb display and D-Bus session, launches the shell (build/orlith),
the bare baseline (build/bench/bench_baseline) and the IPC echo program
(build/bench/bench_ipc_echo) one at a time, reads their results from the window title and
prints one table: case, shell figure, baseline figure, ratio, target. Every figure is the
median of its rounds, shown with the interquartile range of the rounds in brackets. These are
figures, not tests: nothing fails on a missed target.
"""

import argparse
import json
import os
import secrets
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import display

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
PAGE_TEMPLATE = HERE / "page.html"
MIB = 1024 * 1024

SMALL_COUNT, SMALL_SIZE, SMALL_CONCURRENCY = 2000, 2048, 64
LARGE_SIZE = 64 * MIB
INFO_CALLS = 2000
ECHO_SIZE = 64 * MIB
FILE_SIZE = 256 * MIB
READ_SIZE = 64 * MIB
STARTUP_ROUNDS = 5
ALL_CASES = ["small", "large", "startup", "info", "echo", "read64", "read", "write"]


BenchError = display.BenchError


# --- programs ---------------------------------------------------------------------------------

class Programs:
    def __init__(self, build):
        self.shell = build / "orlith"
        self.baseline = build / "bench" / "bench_baseline"
        self.echo = build / "bench" / "bench_ipc_echo"
        missing = [str(p) for p in (self.shell, self.baseline, self.echo) if not os.access(p, os.X_OK)]
        if missing:
            raise BenchError("not built: " + ", ".join(missing) +
                             f"\n  build them with: cmake --build {build} -j8 --target bench")


class Launch:
    """One program run with its own HOME and XDG folders; its output goes to log files."""

    counter = 0

    def __init__(self, work, argv, env_extra=None):
        Launch.counter += 1
        n = Launch.counter
        self.name = f"{Path(argv[0]).name}-{n}"
        home = work / "homes" / self.name
        for sub in ("d", "c", "cache"):
            (home / sub).mkdir(parents=True, exist_ok=True)
        env = dict(os.environ)
        env.update({"HOME": str(home), "XDG_DATA_HOME": str(home / "d"), "XDG_CONFIG_HOME": str(home / "c"),
                    "XDG_CACHE_HOME": str(home / "cache")})
        env.update(env_extra or {})
        logs = work / "logs"
        logs.mkdir(exist_ok=True)
        self.stderr_path = logs / f"{self.name}.stderr"
        with open(logs / f"{self.name}.stdout", "wb") as out, open(self.stderr_path, "wb") as err:
            self.started = time.monotonic()
            self.proc = subprocess.Popen([str(a) for a in argv], env=env, cwd=str(work), stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=err)

    def peak_rss(self):
        """VmHWM of the process, in bytes."""
        with open(f"/proc/{self.proc.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
        raise BenchError("no VmHWM for " + self.name)

    def child_peak_rss(self, comm_prefix):
        """The highest VmHWM among the process's children whose name starts so (its web
        process), in bytes; 0 when there is none."""
        peak = 0
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                stat = Path(f"/proc/{entry}/stat").read_text()
                comm = stat[stat.index("(") + 1:stat.rindex(")")]
                if int(stat[stat.rindex(")") + 2:].split()[1]) != self.proc.pid or not comm.startswith(comm_prefix):
                    continue
                for line in Path(f"/proc/{entry}/status").read_text().splitlines():
                    if line.startswith("VmHWM:"):
                        peak = max(peak, int(line.split()[1]) * 1024)
            except (OSError, ValueError):
                continue
        return peak

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def stderr_tail(self):
        try:
            return self.stderr_path.read_text(errors="replace")[-2000:]
        except OSError:
            return ""


def window_title(prefix):
    """The title of the window whose title starts with prefix, or None."""
    r = subprocess.run(["xdotool", "search", "--name", "^" + prefix, "getwindowname"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if r.returncode != 0 or not r.stdout.strip():
        return None
    return r.stdout.strip().splitlines()[0]


def wait_title(launch, nonce, timeout, poll=0.05):
    """Waits for the page's report; returns (title text after the nonce, seconds since launch)."""
    deadline = launch.started + timeout
    while True:
        title = window_title(nonce + ":")
        now = time.monotonic()
        if title is not None:
            return title[len(nonce) + 1:], now - launch.started
        if launch.proc.poll() is not None:
            raise BenchError(f"{launch.name} exited with {launch.proc.returncode}:\n{launch.stderr_tail()}")
        if now > deadline:
            raise BenchError(f"{launch.name}: no result within {timeout} s:\n{launch.stderr_tail()}")
        time.sleep(poll)


# --- the bench --------------------------------------------------------------------------------

class Bench:
    def __init__(self, programs, work, rounds):
        self.p = programs
        self.work = work
        self.rounds = rounds
        self.app = work / "app"
        self.data = work / "data"
        self.details = []
        self.via = {}  # how each program's page reached the shell: page API, bare invoke, or bare scheme

    def prepare(self, cases):
        (self.app / "small").mkdir(parents=True)
        self.data.mkdir()
        if "small" in cases:
            for i in range(SMALL_COUNT):
                (self.app / "small" / f"{i}.bin").write_bytes(os.urandom(SMALL_SIZE))
        if "large" in cases:
            write_sized(self.app / "large.bin", LARGE_SIZE)
        if "read" in cases or "write" in cases:
            write_sized(self.data / "big.bin", FILE_SIZE)
        if "read64" in cases:
            write_sized(self.data / "read64.bin", READ_SIZE)

    def page(self, config):
        """Writes the page for one launch: into the app folder (the shell's index.html) and as a
        file of its own for the other programs."""
        nonce = "b" + secrets.token_hex(6)
        config = dict(config, nonce=nonce)
        text = PAGE_TEMPLATE.read_text().replace("/*CONFIG*/null", json.dumps(config))
        (self.app / "index.html").write_text(text)
        page = self.work / "page.html"
        page.write_text(text)
        return nonce, page

    def run_page(self, kind, config, args=(), timeout=120, keep=None):
        """Launches one program on a page that times its rounds; returns the round times (ms)."""
        nonce, page = self.page(config)
        if kind == "shell":
            launch = Launch(self.work, [self.p.shell, *args], {"ORLITH_DESKTOP_ROOT": str(self.app)})
        elif kind == "echo":
            launch = Launch(self.work, [self.p.echo, page])
        else:
            launch = Launch(self.work, [self.p.baseline, "--page", page, *args])
        try:
            report, _ = wait_title(launch, nonce, timeout)
            if keep:
                keep(launch)
        finally:
            launch.stop()
        parts = report.split(":")
        if parts[0] != "done":
            raise BenchError(f"{launch.name} reported {report}:\n{launch.stderr_tail()}")
        self.via[kind] = parts[2]
        return [float(t) for t in parts[1].split(",")]

    def measure(self, config, sides, warmup=1, per_launch=3):
        """Launches each side self.rounds times, taking turns in the order ABBA...: a spell of
        load on the machine then falls on both sides rather than on one. Each launch runs warmup
        uncounted rounds and per_launch measured ones. sides: [(kind, args, keep)], the shell's
        side first. Returns, for each side in that order, the measured round times of each
        launch (a list of lists)."""
        config = dict(config, warmup=warmup, rounds=per_launch)
        times = [[] for _ in sides]
        for r in range(self.rounds):
            order = list(range(len(sides)))
            if r % 2:
                order.reverse()
            for i in order:
                kind, args, keep = sides[i]
                times[i].append(self.run_page(kind, config, args, keep=keep))
        for (kind, _, _), launches in zip(sides, times):
            self.details.append(f"{config['case']:>8} {kind:<8} via {self.via[kind]:<6} rounds ms: " +
                                ", ".join(f"{t:.1f}" for t in flat(launches)))
        return times

    def timed(self, label, config, sides, target, best, limit, warmup=1, per_launch=3, rate=None):
        """One row of two timed sides (shell first): their medians with spreads and the ratio.
        rate: a count of calls, to show calls a second instead of times."""
        shell, base = self.measure(config, sides, warmup, per_launch)
        if rate:
            shell = [[rate / (t / 1000) for t in launch] for launch in shell]
            base = [[rate / (t / 1000) for t in launch] for launch in base]
        return self.row_of_times(label, shell, base, target, best, limit, "rate" if rate else "ms")

    # a. many small site files
    def small(self):
        cfg = dict(case="small", count=SMALL_COUNT, size=SMALL_SIZE, concurrency=SMALL_CONCURRENCY)
        return [self.timed(f"{SMALL_COUNT} x {SMALL_SIZE // 1024} KiB site files, {SMALL_CONCURRENCY} at a time", cfg,
                           [("shell", (), None),
                            ("baseline", ["--small-count", SMALL_COUNT, "--small-size", SMALL_SIZE], None)],
                           "<= 1.3x", min, 1.3)]

    # b. one large site file
    def large(self):
        cfg = dict(case="large", size=LARGE_SIZE)
        return [self.timed(f"one {LARGE_SIZE // MIB} MiB site file", cfg,
                           [("shell", (), None), ("baseline", ["--large-size", LARGE_SIZE], None)], "<= 2x", min, 2)]

    # c. start-up to the main page's load
    def startup(self):
        nonce, page = self.page({"case": "startup"})
        times = {"shell": [], "baseline": []}
        # One launch of each first, not counted: it loads the libraries into the page cache.
        for i in range(STARTUP_ROUNDS + 1):
            for kind in ("shell", "baseline") if i % 2 else ("baseline", "shell"):
                if kind == "shell":
                    launch = Launch(self.work, [self.p.shell], {"ORLITH_DESKTOP_ROOT": str(self.app)})
                else:
                    launch = Launch(self.work, [self.p.baseline, "--page", page])
                try:
                    report, seconds = wait_title(launch, nonce, 30, poll=0.005)
                finally:
                    launch.stop()
                if report != "loaded":
                    raise BenchError(f"{launch.name} reported {report}")
                if i:
                    times[kind].append([seconds * 1000])
        for kind, values in times.items():
            self.details.append(f" startup {kind:<8} launches ms: " + ", ".join(f"{t:.1f}" for t in flat(values)))
        return [self.row_of_times("start-up to the page's title", times["shell"], times["baseline"], "<= 1.2x", min,
                                  1.2)]

    # d. small IPC round trips
    def info(self):
        cfg = dict(case="info", count=INFO_CALLS)
        return [self.timed(f"ox_info round trips ({INFO_CALLS} sequential)", cfg,
                           [("shell", (), None), ("baseline", (), None)], ">= 1.8x", max, 1.8, rate=INFO_CALLS)]

    # e. raw bytes through the IPC layer
    def echo(self):
        cfg = dict(case="echo", size=ECHO_SIZE)
        return [self.timed(f"{ECHO_SIZE // MIB} MiB IPC byte round trip", cfg,
                           [("echo", (), None), ("baseline", (), None)], "<= 0.15x", min, 0.15)]

    # f. readFile of a granted 64 MiB file, against 64 MiB answered from memory
    def read64(self):
        small = self.data / "read64.bin"
        cfg = dict(case="read", size=READ_SIZE, path=str(small))
        return [self.timed(f"readFile {READ_SIZE // MIB} MiB", cfg,
                           [("shell", [small], None), ("baseline", ["--large-size", READ_SIZE], None)],
                           "<= 0.08x", min, 0.08)]

    # g. readFile of a big granted file, and the peak memory of the shell and of its web process
    # meanwhile, the latter against the same page's idle peak. No warm-up round: the file is in
    # the page cache already, and one round of each side is long enough.
    def read(self):
        big = self.data / "big.bin"
        cfg = dict(case="read", size=FILE_SIZE, path=str(big))
        peaks = {"shell": [], "baseline": [], "shell web": [], "baseline web": [], "idle web": []}

        def keeper(kind):
            def keep(launch):
                peaks[kind].append(launch.peak_rss())
                peaks[kind + " web"].append(launch.child_peak_rss("WebKitWebProces"))
            return keep

        shell, base = self.measure(cfg, [("shell", [big], keeper("shell")),
                                         ("baseline", ["--large-size", FILE_SIZE], keeper("baseline"))],
                                   warmup=0, per_launch=1)
        # The same page and launch files, without the read.
        self.measure(dict(cfg, case="idle"), [("shell", [big], lambda launch: peaks["idle web"].append(
            launch.child_peak_rss("WebKitWebProces")))], warmup=0, per_launch=1)
        self.details.append("    read peak RSS (VmHWM) of each launch, MiB: shell " +
                            ", ".join(f"{v / MIB:.0f}" for v in peaks["shell"]) + "; baseline " +
                            ", ".join(f"{v / MIB:.0f}" for v in peaks["baseline"]) +
                            f" (it holds its {FILE_SIZE // MIB} MiB answer)")
        self.details.append("    web process peak RSS of each launch, MiB: reading " +
                            ", ".join(f"{v / MIB:.0f}" for v in peaks["shell web"]) + "; idle " +
                            ", ".join(f"{v / MIB:.0f}" for v in peaks["idle web"]) + "; baseline's " +
                            ", ".join(f"{v / MIB:.0f}" for v in peaks["baseline web"]))
        shell_rss = Figure(peaks["shell"], "MiB")
        web = Figure(peaks["shell web"], "MiB")
        idle = Figure(peaks["idle web"], "MiB")
        above = [(w - i) / FILE_SIZE for w, i in zip(peaks["shell web"], peaks["idle web"])]
        return [self.row_of_times(f"readFile {FILE_SIZE // MIB} MiB", shell, base, "<= 0.1x", min, 0.1),
                Row.of("  shell peak RSS during the read", shell_rss, f"{FILE_SIZE // MIB} MiB file",
                       [v / FILE_SIZE for v in peaks["shell"]], "<= 1.3x", min, 1.3),
                Row.of("  web process peak above its idle peak", web, f"idle {idle.text()}", above,
                       "<= 1.2x the file", min, 1.2)]

    def row_of_times(self, label, shell, base, target, best, limit, unit="ms"):
        """A row of two sides' figures per launch (shell first) and their paired ratios."""
        return Row.of(label, Figure(flat(shell), unit), Figure(flat(base), unit), paired_ratios(shell, base),
                      target, best, limit)

    # h. writeFile of a big granted file
    def write(self):
        big = self.data / "big.bin"
        cfg = dict(case="write", size=FILE_SIZE, path=str(big))
        shell, base = self.measure(cfg, [("shell", [big], None), ("baseline", ["--sink", big], None)],
                                   warmup=0, per_launch=1)
        if big.stat().st_size != FILE_SIZE:
            raise BenchError(f"{big} has {big.stat().st_size} bytes after the writes")
        return [self.row_of_times(f"writeFile {FILE_SIZE // MIB} MiB (fsync)", shell, base, "<= 0.3x", min, 0.3)]


class Figure:
    """The values of one side: shown as their median and, in brackets, their interquartile
    range (the middle half of the rounds)."""

    def __init__(self, values, unit):
        self.values = sorted(values)
        self.unit = unit

    @property
    def median(self):
        return statistics.median(self.values)

    def quartiles(self):
        if len(self.values) < 2:
            return self.values[0], self.values[0]
        q = statistics.quantiles(self.values, n=4, method="inclusive")
        return q[0], q[2]

    def show(self, v):
        if self.unit == "ms":
            return f"{v:,.1f}"
        if self.unit == "rate":
            return f"{v:,.0f}"
        if self.unit == "MiB":
            return f"{v / MIB:.0f}"
        return f"{v:.2f}"

    def text(self):
        lo, hi = self.quartiles()
        unit = {"ms": " ms", "rate": "/s", "MiB": " MiB", "x": "x"}[self.unit]
        return f"{self.show(self.median)}{unit} [{self.show(lo)}-{self.show(hi)}]"


class Row:
    def __init__(self, case, shell, base, ratio, target, met):
        self.case, self.shell, self.base, self.ratio, self.target, self.met = case, shell, base, ratio, target, met

    @staticmethod
    def of(case, shell, base, ratios, target, best, limit):
        """A row of two figures (or a figure and a text): the ratio of their medians (or the
        median of the ratios given), in brackets the interquartile range of the ratios of the
        launches, paired; met when the ratio is on the right side of limit (best: min or max)."""
        pairs = Figure(ratios, "x")
        both = isinstance(shell, Figure) and isinstance(base, Figure)
        ratio = shell.median / base.median if both else pairs.median
        lo, hi = pairs.quartiles()
        met = best(ratio, limit) == ratio
        return Row(case, shell.text() if isinstance(shell, Figure) else shell,
                   base.text() if isinstance(base, Figure) else base, f"{ratio:.2f}x [{lo:.2f}-{hi:.2f}]", target, met)


def flat(launches):
    return [t for launch in launches for t in launch]


def paired_ratios(shell, base):
    """The ratio of each launch of the shell to the launch of the floor next to it in the
    ABBA order (their medians), so that both share the machine's state of the moment."""
    return [statistics.median(s) / statistics.median(b) for s, b in zip(shell, base)]


def write_sized(path, size):
    chunk = os.urandom(MIB)
    with open(path, "wb") as f:
        for _ in range(size // MIB):
            f.write(chunk)


def print_table(rows):
    head = ("case", "shell", "baseline", "ratio", "target", "")
    cells = [head] + [(r.case, r.shell, r.base, r.ratio, r.target, "met" if r.met else "MISSED") for r in rows]
    widths = [max(len(c[i]) for c in cells) for i in range(len(head))]
    for n, c in enumerate(cells):
        print("  ".join(text.ljust(w) if i == 0 else text.rjust(w) for i, (text, w) in enumerate(zip(c, widths))))
        if n == 0:
            print("  ".join("-" * w for w in widths))


def inner(args):
    build = Path(args.build).resolve()
    programs = Programs(build)
    cases = args.cases.split(",") if args.cases else ALL_CASES
    unknown = [c for c in cases if c not in ALL_CASES]
    if unknown:
        raise BenchError("unknown cases: " + ", ".join(unknown) + " (known: " + ", ".join(ALL_CASES) + ")")
    work = Path(tempfile.mkdtemp(prefix="orlith-bench-"))
    try:
        bench = Bench(programs, work, args.rounds)
        started = time.monotonic()
        load_before = os.getloadavg()[0]
        bench.prepare(cases)
        rows = []
        for case in cases:
            t0 = time.monotonic()
            print(f"running {case} ...", file=sys.stderr, flush=True)
            rows += getattr(bench, case)()
            print(f"  {case} took {time.monotonic() - t0:.0f} s", file=sys.stderr, flush=True)
        print()
        print_table(rows)
        print()
        print("rounds (median taken):")
        for line in bench.details:
            print("  " + line)
        # Other work on the machine moves these figures; the load tells how quiet it was.
        print(f"\nwhole run: {time.monotonic() - started:.0f} s; load average {load_before:.1f} at the start, "
              f"{os.getloadavg()[0]:.1f} at the end ({os.cpu_count()} CPUs)")
    finally:
        if args.keep:
            print(f"work folder kept: {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(REPO / "build"), help="the build folder (default: build/)")
    parser.add_argument("--cases", help="comma-separated subset of: " + ", ".join(ALL_CASES))
    parser.add_argument("--rounds", type=int, default=3, help="launches per program and case (default 3)")
    parser.add_argument("--keep", action="store_true", help="keep the work folder (pages, logs)")

    def check(args):
        Programs(Path(args.build).resolve())  # fail early, before starting a display

    return display.main(Path(__file__).resolve(), parser, inner, check)


if __name__ == "__main__":
    sys.exit(main())
