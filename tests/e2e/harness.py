"""End-to-end test harness: runs the built shell on the X display and D-Bus session that
run-e2e provides, in temporary HOME and XDG folders of its own, and reads its windows with
xdotool.

A test is a plain script:

    import harness

    def test(s):
        s.copy_fixture("smoke")
        shell = s.start_shell()
        wid = s.wait_for_window(r"^Smoke Shell$")
        ...

    harness.run(test)

It exits 0 on pass and 1 with a message (and the shell's output) on failure.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("ORLITH_SOURCE_DIR") or Path(__file__).resolve().parents[2])
FIXTURES_DIR = SOURCE_DIR / "tests" / "fixtures"
APP_ID = "org.orlith.desktop"


class TestFailure(Exception):
    """A check failed; the message says what was expected and what was seen."""


def fail(message):
    raise TestFailure(message)


def check(condition, message):
    if not condition:
        fail(message)


def wait_until(condition, timeout, what, interval=0.05):
    """Polls condition() until it gives a true value and returns that value; on a timeout fails
    with `what` (a text, or a function giving it, so that it can tell the state at that
    moment)."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            fail(f"{what() if callable(what) else what} within {timeout} s")
        time.sleep(interval)


def make_files(folder, files):
    """Writes {relative name: text or bytes} under folder, making its folders; returns
    {name: path} in the order given."""
    out = {}
    for name, content in files.items():
        path = Path(folder) / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content.encode("utf-8") if isinstance(content, str) else content)
        out[name] = path
    return out


def wm_state(wid):
    """The atoms of the window's _NET_WM_STATE as the window manager keeps them, e.g.
    {'_NET_WM_STATE_FULLSCREEN'} (an empty set when it has none); fails when the window is
    gone."""
    out = subprocess.run(["xprop", "-id", str(wid), "_NET_WM_STATE"], capture_output=True,
                         text=True, timeout=10)
    check(out.returncode == 0, f"xprop -id {wid} failed: {out.stderr.strip()}")
    _, _, atoms = out.stdout.partition("=")
    return {a.strip() for a in atoms.split(",") if a.strip().startswith("_NET_WM_STATE_")}


def shell_binary():
    path = os.environ.get("ORLITH_BIN") or str(SOURCE_DIR / "build" / "orlith")
    check(os.access(path, os.X_OK), f"shell binary not found or not executable: {path}")
    return path


def _title_matcher(expected):
    """A predicate over titles: a callable as it is, else a regex searched in the title."""
    if callable(expected):
        return expected
    pattern = re.compile(expected)
    return lambda title: title is not None and pattern.search(title) is not None


class Proc:
    """A process started by the harness, its output captured to files for failure reports."""

    def __init__(self, name, argv, env, cwd, log_dir, is_shell=False):
        self.name = name
        self.is_shell = is_shell
        self.argv = list(argv)
        self.stdout_path = log_dir / f"{name}.stdout"
        self.stderr_path = log_dir / f"{name}.stderr"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            # Own process group, so that shutdown also reaches what the process spawned.
            self.popen = subprocess.Popen(self.argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                          stdout=out, stderr=err, start_new_session=True)

    @property
    def pid(self):
        return self.popen.pid

    @property
    def returncode(self):
        return self.popen.poll()

    def alive(self):
        return self.popen.poll() is None

    def wait_exit(self, timeout=30):
        """Waits for the process to end and returns its exit code; fails on timeout."""
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            fail(f"{self.name} still running after {timeout} s")

    def stop(self, grace=5):
        """Ends the process with SIGTERM, then SIGKILL, and kills what is left of its group."""
        if self.popen.poll() is None:
            self.popen.send_signal(signal.SIGTERM)
            try:
                self.popen.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait(timeout=grace)
        try:
            os.killpg(self.popen.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass

    def output(self, tail=4000):
        parts = []
        for label, path in (("stdout", self.stdout_path), ("stderr", self.stderr_path)):
            try:
                text = path.read_bytes().decode("utf-8", "replace")
            except OSError:
                continue
            if not text.strip():
                continue
            if len(text) > tail:
                text = "...\n" + text[-tail:]
            parts.append(f"--- {self.name} {label} ---\n{text.rstrip()}")
        return "\n".join(parts)


class Session:
    """One test's world: temporary folders, the processes it started, and the X display."""

    def __init__(self, name):
        self.name = name
        self.root = Path(tempfile.mkdtemp(prefix=f"orlith-e2e-{name}-"))
        self.home = self.root / "home"
        self.data_home = self.root / "data"
        self.config_home = self.root / "config"
        self.cache_home = self.root / "cache"
        self.runtime_dir = self.root / "run"
        self.logs = self.root / "logs"
        for d in (self.home, self.data_home, self.config_home, self.cache_home, self.logs):
            d.mkdir()
        self.runtime_dir.mkdir(mode=0o700)
        os.chmod(self.runtime_dir, 0o700)  # mkdir's mode is masked by the umask
        self.app_root = None
        self.procs = []
        self._counts = {}

    # --- folders -------------------------------------------------------------------------

    @property
    def data_dir(self):
        """The shell's per-user data folder (grants.json, places.json, updates.json)."""
        return self.data_home / APP_ID

    @property
    def config_dir(self):
        """The shell's per-user config folder (.window-state.json)."""
        return self.config_home / APP_ID

    def env(self, extra=None):
        env = dict(os.environ)
        env.update({
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.data_home),
            "XDG_CONFIG_HOME": str(self.config_home),
            "XDG_CACHE_HOME": str(self.cache_home),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",  # no accessibility bus in a test session
        })
        env.pop("WAYLAND_DISPLAY", None)
        if extra:
            env.update({k: str(v) for k, v in extra.items()})
        return env

    def write_file(self, path, content):
        """Writes text, bytes, or (for a dict or list) JSON to path, making its folders."""
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, (dict, list)):
            content = json.dumps(content, indent=2)
        if isinstance(content, str):
            content = content.encode("utf-8")
        path.write_bytes(content)
        return path

    def copy_fixture(self, fixture, dest=None):
        """Copies tests/fixtures/<fixture> (its app/ folder, a shell.json beside it and anything
        else it holds) into the session and makes its app/ the app root. Returns that app/."""
        src = FIXTURES_DIR / fixture
        check((src / "app").is_dir(), f"fixture {fixture} has no app folder: {src / 'app'}")
        target = self.root / (dest or f"install-{fixture}")
        shutil.copytree(src, target)
        self.app_root = target / "app"
        return self.app_root

    def write_app(self, files, shell_json=None, dest="install"):
        """Writes an app folder from {relative path: content}; shell_json (dict or text), when
        given, goes beside it. Makes it the app root and returns it."""
        target = self.root / dest
        app = target / "app"
        app.mkdir(parents=True, exist_ok=True)
        for rel, content in files.items():
            self.write_file(app / rel, content)
        if shell_json is not None:
            self.write_file(target / "shell.json", shell_json)
        self.app_root = app
        return app

    # --- processes -----------------------------------------------------------------------

    def spawn(self, name, argv, cwd=None, env_extra=None, is_shell=False):
        """Starts a helper process in the session's environment; it is stopped at the end."""
        n = self._counts.get(name, 0) + 1
        self._counts[name] = n
        proc = Proc(name if n == 1 else f"{name}-{n}", argv, self.env(env_extra),
                    cwd or str(self.home), self.logs, is_shell)
        self.procs.append(proc)
        return proc

    def start_shell(self, args=(), cwd=None, env_extra=None, app_root=None):
        """Starts the shell with the session's app root in ORLITH_DESKTOP_ROOT (env_extra may
        override or add variables) and the given file arguments."""
        env = {}
        root = app_root or self.app_root
        if root is not None:
            env["ORLITH_DESKTOP_ROOT"] = str(root)
        env.update(env_extra or {})
        return self.spawn("shell", [shell_binary(), *map(str, args)], cwd=cwd, env_extra=env,
                          is_shell=True)

    def start_openbox(self, timeout=15):
        """Starts a window manager, for tests where focus, maximize or minimize matter, and
        waits until it manages the screen."""
        proc = self.spawn("openbox", ["openbox", "--sm-disable"])
        deadline = time.monotonic() + timeout
        starts = 1
        while time.monotonic() < deadline:
            if not proc.alive() and starts < 2:
                # A window manager that lost its first connection on a busy machine is started
                # once more; a second failure is a real one.
                time.sleep(0.2)
                proc = self.spawn("openbox", ["openbox", "--sm-disable"])
                starts += 1
                continue
            check(proc.alive(), f"openbox exited with {proc.returncode}\n{proc.output()}")
            root = _run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])
            if root is not None and "window id #" in root:
                return proc
            time.sleep(0.1)
        fail(f"openbox did not take the screen within {timeout} s\n{proc.output()}")

    def _fail_if_no_shell(self, what):
        shells = [p for p in self.procs if p.is_shell]
        if shells and not any(p.alive() for p in shells):
            codes = ", ".join(f"{p.name} exited with {p.returncode}" for p in shells)
            fail(f"{what}: no shell is running ({codes})")

    # --- windows -------------------------------------------------------------------------

    def window_ids(self, title_regex=None, pid=None, visible_only=False):
        """Ids of top-level windows whose title matches (re.search) title_regex."""
        argv = ["xdotool", "search"]
        if visible_only:
            argv.append("--onlyvisible")
        if pid is not None:
            argv += ["--pid", str(pid)]
        # Match in Python: xdotool's own regex ignores case.
        argv += ["--name", "."]
        out = _run(argv)
        ids = out.split() if out else []
        if title_regex is None:
            return ids
        matches = _title_matcher(title_regex)
        return [wid for wid in ids if matches(self.window_title(wid))]

    def wait_for_window(self, title_regex, timeout=30, pid=None, visible_only=False):
        """Waits for a window whose title matches and returns its id. Fails early once every
        shell the session started has ended."""
        deadline = time.monotonic() + timeout
        while True:
            ids = self.window_ids(title_regex, pid=pid, visible_only=visible_only)
            if ids:
                return ids[0]
            self._fail_if_no_shell(f"waiting for a window titled {title_regex!r}")
            if time.monotonic() >= deadline:
                titles = sorted({t for t in map(self.window_title, self.window_ids()) if t})
                fail(f"no window titled {title_regex!r} within {timeout} s; "
                     f"titles seen: {titles}")
            time.sleep(0.1)

    def window_title(self, wid):
        """The window's title, or None when the window is gone."""
        out = _run(["xdotool", "getwindowname", str(wid)])
        return None if out is None else out.rstrip("\n")

    def wait_title(self, wid, expected, timeout=30):
        """Waits until the window's title satisfies expected (a regex searched in the title,
        or a predicate over it) and returns the title."""
        matches = _title_matcher(expected)
        deadline = time.monotonic() + timeout
        title = None
        while True:
            title = self.window_title(wid)
            if matches(title):
                return title
            if time.monotonic() >= deadline:
                fail(f"window {wid}: title {title!r} did not become {expected!r} "
                     f"within {timeout} s")
            time.sleep(0.1)

    def wait_done(self, wid, timeout=45):
        """Waits for a page's report in the window's title, "DONE <json>", and returns it
        decoded; fails on a title "FAIL ...", once no shell runs, or on a timeout."""
        deadline = time.monotonic() + timeout
        title = None
        while time.monotonic() < deadline:
            title = self.window_title(wid)
            if title is not None and title.startswith("DONE "):
                try:
                    return json.loads(title[5:])
                except ValueError:
                    fail(f"page report is not JSON: {title!r}")
            check(title is None or not title.startswith("FAIL"), f"page failed: {title}")
            if title is None:
                self._fail_if_no_shell("waiting for the page's report")
            time.sleep(0.1)
        fail(f"no page report within {timeout} s; last title {title!r}")

    def window_geometry(self, wid):
        """{'x', 'y', 'width', 'height', 'screen'} of the window, as xdotool reports it."""
        out = _run(["xdotool", "getwindowgeometry", "--shell", str(wid)])
        check(out is not None, f"window {wid} is gone")
        fields = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return {k.lower(): int(v) for k, v in fields.items() if k != "WINDOW"}

    def xdotool(self, *args):
        """Runs xdotool with the given arguments and returns its output; fails on error."""
        argv = ["xdotool", *map(str, args)]
        result = subprocess.run(argv, capture_output=True, text=True, timeout=30)
        check(result.returncode == 0,
              f"{' '.join(argv)} failed ({result.returncode}): {result.stderr.strip()}")
        return result.stdout

    def screenshot(self, path):
        """Saves the whole screen as an image (png by the file name)."""
        subprocess.run(["import", "-window", "root", str(path)], capture_output=True,
                       timeout=30, check=True)
        return Path(path)

    # --- end -----------------------------------------------------------------------------

    def report(self):
        """The captured output of every process, for a failure message."""
        return "\n".join(p.output() for p in self.procs)

    def save_artifacts(self, dest):
        """Keeps a screenshot and the process logs of a failed test."""
        dest = Path(dest)
        dest.mkdir(parents=True, exist_ok=True)
        try:
            self.screenshot(dest / "screen.png")
        except (OSError, subprocess.SubprocessError):
            pass
        shutil.copytree(self.logs, dest / "logs", dirs_exist_ok=True)
        return dest

    def close(self):
        for proc in reversed(self.procs):
            try:
                proc.stop()
            except Exception:  # shutdown goes on whatever one process does
                pass
        shutil.rmtree(self.root, ignore_errors=True)


def _run(argv, timeout=30):
    """Output of a short helper command, or None when it failed."""
    try:
        result = subprocess.run(argv, capture_output=True, timeout=timeout)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if result.returncode != 0:
        return None
    return result.stdout.decode("utf-8", "replace")


def _on_terminate(signum, frame):
    raise TestFailure(f"terminated by signal {signum}")


def run(test, name=None):
    """Runs test(session) and exits: 0 on pass, 1 with a message and the logs on failure."""
    name = name or Path(sys.argv[0]).stem
    for tool in ("xdotool", "xprop"):
        if shutil.which(tool) is None:
            print(f"FAIL {name}: {tool} not found (run scripts/deps.sh)", flush=True)
            sys.exit(1)
    if not os.environ.get("DISPLAY"):
        print(f"FAIL {name}: no DISPLAY; run the test through tests/e2e/run-e2e", flush=True)
        sys.exit(1)
    artifacts = os.environ.get("ORLITH_E2E_ARTIFACTS")
    if artifacts:
        shutil.rmtree(artifacts, ignore_errors=True)  # a pass leaves no stale failure behind
    session = Session(name)
    signal.signal(signal.SIGTERM, _on_terminate)  # a timed-out test still cleans up
    code = 0
    try:
        test(session)
        print(f"PASS {name}", flush=True)
    except TestFailure as e:
        print(f"FAIL {name}: {e}", flush=True)
        code = 1
    except Exception:
        print(f"FAIL {name}: unexpected error\n{traceback.format_exc()}", flush=True)
        code = 1
    if code:
        report = session.report()
        if report:
            print(report, flush=True)
        if artifacts:
            print(f"artifacts: {session.save_artifacts(artifacts)}", flush=True)
    session.close()
    sys.exit(code)


def web_processes_of(pid, comm_prefix="WebKitWebProces"):
    """Pids of the processes whose parent is pid and whose name starts so (the web processes by default)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == pid and comm.startswith(comm_prefix):
            found.append(int(entry))
    return found


def web_process(shell):
    """The pid of the one web process of shell, once it is there."""
    pids = wait_until(lambda: web_processes_of(shell.pid), 10, "no web process of the shell")
    check(len(pids) == 1, f"web processes of the shell: {pids}")
    return pids[0]


def orlith_lines(shell):
    """The shell's own lines on standard error."""
    return [line for line in shell.stderr_path.read_text().splitlines() if line.startswith("orlith: ")]
