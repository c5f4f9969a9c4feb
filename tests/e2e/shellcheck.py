"""Helpers of the start-up, site, configuration, second-launch and window-state tests: their
fixtures with the results reporter (tests/fixtures/shell-lib/report.js) put in, page results
read from the window title, window-manager state read with xprop, and a watcher that sees every
rewrite of a file."""

import json
import os
import shutil
import subprocess
import threading
import time

import harness

SITE = "orlith://localhost"
REPORT_JS = harness.FIXTURES_DIR / "shell-lib" / "report.js"

# Unmapped helper windows of GTK and WebKit carry these names; every other titled window of the
# shell is one of its webview windows.
HELPER_TITLES = {"orlith", "WebKitWebProcess"}


def copy_fixture(s, fixture):
    """Copies the fixture into the session (harness.Session.copy_fixture) and puts the results
    reporter beside its pages as report.js. Returns the app folder."""
    app = s.copy_fixture(fixture)
    shutil.copy(REPORT_JS, app / "report.js")
    return app


def any_shell_title(title):
    """A title predicate for the first webview window, whatever it is titled."""
    return bool(title) and title not in HELPER_TITLES


def _click(wid, x, y=40):
    subprocess.run(["xdotool", "mousemove", "--window", str(wid), str(x), str(y), "click", "1"],
                   capture_output=True, timeout=10)


def _part(title):
    """(k, parts, text) of a title "DONE k/parts text", else None."""
    if not title or not title.startswith("DONE "):
        return None
    head, _, text = title[len("DONE "):].partition(" ")
    k, _, parts = head.partition("/")
    return int(k), int(parts), text


def page_results(s, wid, timeout=30):
    """Asks the page of window wid for its results and returns them decoded.

    The fixture pages (report.js) keep their results until a click, so that a test can first
    read the title the shell gave the window; a click at x = 10 * k + 5 shows part k + 1 of the
    JSON text as "DONE <k+1>/<parts> <text>" (titles are cut after about 1000 characters).
    Fails on "FAIL ..." or on timeout."""
    deadline = time.monotonic() + timeout
    texts = []
    parts = None
    title = None
    while parts is None or len(texts) < parts:
        title = s.window_title(wid)
        got = _part(title)
        if got and got[0] == len(texts) + 1:
            texts.append(got[2])
            parts = got[1]
            continue
        harness.check(title is None or not title.startswith("FAIL"), f"page reported: {title}")
        s._fail_if_no_shell("waiting for the page's results")
        if time.monotonic() >= deadline:
            harness.fail(f"window {wid}: no results from the page within {timeout} s; "
                         f"title {title!r}")
        # Asking again is harmless: the click names the part it wants.
        _click(wid, 10 * len(texts) + 5)
        time.sleep(0.1)
    return json.loads("".join(texts))


def shell_exits(s, argv_extra=(), cwd=None, timeout=10):
    """Launches the shell once more in the session's environment and waits for it to end;
    returns (exit code, seconds taken)."""
    started = time.monotonic()
    proc = s.start_shell(args=argv_extra, cwd=cwd)
    code = proc.wait_exit(timeout)
    return code, time.monotonic() - started


# --- window-manager state --------------------------------------------------------------------

def is_maximized(wid):
    state = harness.wm_state(wid)
    return {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= state


def is_hidden(wid):
    return "_NET_WM_STATE_HIDDEN" in harness.wm_state(wid)


def active_window():
    out = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True,
                         timeout=10)
    return out.stdout.strip() if out.returncode == 0 else None


def wait_settled(s, wid, quiet=1.0, timeout=20):
    """Waits until the window's geometry and window-manager state have not changed for quiet
    seconds, and returns (geometry, state)."""
    deadline = time.monotonic() + timeout
    last, since = None, time.monotonic()
    while True:
        now = (tuple(sorted(s.window_geometry(wid).items())), frozenset(harness.wm_state(wid)))
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return dict(last[0]), set(last[1])
        if time.monotonic() >= deadline:
            harness.fail(f"window {wid} kept changing for {timeout} s; last {last}")
        time.sleep(0.05)


def close_by_window_manager(s, wid):
    """Closes the window the way a person does (the window manager's close key), so that the
    program ends normally rather than by a signal."""
    # On a loaded machine the key can reach the screen before the window manager has handed
    # the window the focus; the person would press it again, and so does the test.
    for _ in range(4):
        s.xdotool("windowactivate", "--sync", wid)
        s.xdotool("key", "alt+F4")
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            if s.window_title(wid) is None:
                return
            time.sleep(0.05)


# --- file rewrites ---------------------------------------------------------------------------

class FileWatch:
    """Polls a file every few milliseconds on a thread of its own and records each complete
    rewrite as (monotonic time, decoded JSON).

    A save truncates and rewrites the whole file, so a poll may catch it half written; such a
    state is not counted, and the complete state that follows is one write. A write is a change
    of inode, modification time, size or content to a state that parses as JSON."""

    def __init__(self, path, interval=0.01):
        self.path = path
        self.interval = interval
        self.writes = []
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._last = self._observe()
        self._started = time.monotonic()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _observe(self):
        try:
            # The status of the file that was read: a save replaces the file by a rename, and a
            # stat of the path before the open could pair the old file's inode with the new
            # content, which would count one write twice.
            with open(self.path, "rb") as f:
                st = os.fstat(f.fileno())
                data = f.read()
        except OSError:
            return None
        try:
            value = json.loads(data)
        except ValueError:
            return "partial"
        return (st.st_ino, st.st_mtime_ns, st.st_size, data), value

    def _run(self):
        while not self._stop.is_set():
            seen = self._observe()
            if seen is not None and seen != "partial":
                key, value = seen
                if self._last in (None, "partial") or self._last[0] != key:
                    with self._lock:
                        self.writes.append((time.monotonic(), value))
                self._last = seen
            time.sleep(self.interval)

    def since(self, t):
        """The writes made after monotonic time t."""
        with self._lock:
            return [w for w in self.writes if w[0] > t]

    def last_write_time(self):
        with self._lock:
            return self.writes[-1][0] if self.writes else None

    def wait_quiet(self, quiet=1.5, timeout=20):
        """Waits until no write has been seen for quiet seconds."""
        deadline = time.monotonic() + timeout
        while True:
            last = self.last_write_time()
            now = time.monotonic()
            if now - (last or self._started) >= quiet:
                # The poller may be mid-cycle: give it one more round before trusting quiet.
                time.sleep(self.interval * 3)
                if self.last_write_time() == last:
                    return
            if now >= deadline:
                harness.fail(f"{self.path} was still being written after {timeout} s")
            time.sleep(0.05)

    def wait_writes(self, after, count, timeout=5):
        """Waits until count writes were made after time after, or timeout passes; returns the
        writes seen, so that the caller's check tells what came."""
        deadline = time.monotonic() + timeout
        while len(self.since(after)) < count and time.monotonic() < deadline:
            time.sleep(0.02)
        return self.since(after)

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=5)
