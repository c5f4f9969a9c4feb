"""Helpers for the files end-to-end tests: the page scenario runner
(tests/fixtures/files-lib/scenario.js) and its config, the page's title reports, and the real
GTK file chooser driven with xdotool under a window manager."""

import json
import shutil
import subprocess
import time
from pathlib import Path

import harness

SCENARIO_JS = harness.FIXTURES_DIR / "files-lib" / "scenario.js"
PAGE = r"^(STEP|DONE|FAIL)( |$)"


def set_up(s, fixture, config):
    """Copies the fixture, puts the scenario runner and config.json (with the session's root
    folder, which the page shortens to ~ in its reports) into its app folder."""
    app = s.copy_fixture(fixture)
    shutil.copy(SCENARIO_JS, app / "scenario.js")
    s.write_file(app / "config.json", {"root": str(s.root), **config})
    return app


def restart(s, config):
    """Starts the shell again, with no dialog to answer and no file argument, on config.json in
    its restart phase; returns the page's report."""
    s.write_file(s.app_root / "config.json", {"root": str(s.root), "phase": "restart", **config})
    s.start_shell()
    return wait_done(s, main_window(s))


def main_window(s, timeout=60):
    """The window of the fixture page, titled by its scenario."""
    return s.wait_for_window(PAGE, timeout=timeout)


def _page_title(s, wid):
    title = s.window_title(wid)
    if title is not None and title.startswith("FAIL"):
        harness.fail(f"page failed: {title}")
    if title is None:
        s._fail_if_no_shell("reading the page's title")
    return title


def wait_step(s, wid, name, timeout=30):
    """Waits until the page shows "STEP <name>"."""
    want = f"STEP {name}"
    deadline = time.monotonic() + timeout
    title = None
    while time.monotonic() < deadline:
        title = _page_title(s, wid)
        if title == want:
            return
        time.sleep(0.05)
    harness.fail(f"page did not reach {want!r} within {timeout} s; title {title!r}")


def wait_done(s, wid, timeout=45):
    """Waits for the page's DONE report and returns it as a dict, read from the report file
    when the page wrote it there."""
    report = s.wait_done(wid, timeout)
    if "reportFile" not in report:
        return report
    try:
        return json.loads(Path(report["reportFile"]).read_bytes())
    except ValueError:
        harness.fail(f"page report in {report['reportFile']} is not JSON")


def expect(report, want):
    """Fails listing every key of want whose reported value differs."""
    bad = [f"  {k}: got {json.dumps(report.get(k, '(missing)'))}, want {json.dumps(v)}"
           for k, v in want.items() if report.get(k, "(missing)") != v]
    if bad:
        harness.fail(f"{len(bad)} of {len(want)} page values differ:\n" + "\n".join(bad))


# --- the GTK file chooser -----------------------------------------------------------------

def exact(title):
    return lambda t: t == title


def wait_dialog(s, title, timeout=30):
    """Waits for a visible window titled exactly `title` and gives it the keyboard focus."""
    wid = s.wait_for_window(exact(title), timeout=timeout, visible_only=True)
    activate(s, wid)
    return wid


def activate(s, wid, timeout=10):
    deadline = time.monotonic() + timeout
    while True:
        s.xdotool("windowactivate", "--sync", wid)
        if s.xdotool("getactivewindow").strip() == str(wid):
            return
        if time.monotonic() >= deadline:
            harness.fail(f"window {wid} did not take the focus within {timeout} s")
        time.sleep(0.2)


def visible_windows(s):
    """Ids of every visible window, titled or not (a confirmation has no title)."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "."],
                         capture_output=True, text=True, timeout=30).stdout
    return set(out.split())


def wait_new_window(s, before, what, timeout=10):
    """Waits for a visible window that is not in `before` and returns its id."""
    deadline = time.monotonic() + timeout
    while True:
        new = visible_windows(s) - set(before)
        if new:
            return sorted(new)[0]
        if time.monotonic() >= deadline:
            harness.fail(f"{what} did not show within {timeout} s")
        time.sleep(0.1)


def wait_gone(s, wid, what, timeout=15):
    deadline = time.monotonic() + timeout
    while s.window_title(wid) is not None and wid in s.window_ids(visible_only=True):
        if time.monotonic() >= deadline:
            harness.fail(f"{what} still open {timeout} s after it was answered")
        time.sleep(0.1)


def type_location(s, path):
    """Types a whole path into the focused chooser's location field. The field completes
    what it is given inline, as selected text after the cursor (".../work/" gains the "l" that
    link.txt and list share); Delete drops such a completion and does nothing otherwise."""
    # Pressed and released as a person does: GTK gives the field the focus at the press and
    # shows it only at its next frame, and a release sent at once (as `xdotool key` does) would
    # reach it still hidden, where GTK drops it with a critical warning.
    s.xdotool("keydown", "ctrl+l")
    time.sleep(0.05)
    s.xdotool("keyup", "ctrl+l")
    time.sleep(0.3)
    s.xdotool("key", "ctrl+a")
    s.xdotool("type", "--delay", "15", str(path))
    time.sleep(0.5)
    s.xdotool("key", "Delete")
    time.sleep(0.1)


def pick(s, title, path, timeout=30):
    """Answers the chooser titled `title` with one path: location field, Return."""
    wid = wait_dialog(s, title, timeout)
    type_location(s, path)
    s.xdotool("key", "Return")
    wait_gone(s, wid, f"dialog {title!r}")


def pick_all_in(s, title, folder, timeout=30):
    """Answers a several-files chooser with every file of folder: the location field takes the
    chooser into the folder, ctrl+a selects what it lists."""
    wid = wait_dialog(s, title, timeout)
    type_location(s, str(folder).rstrip("/") + "/")
    s.xdotool("key", "Return")
    time.sleep(1)
    s.xdotool("key", "ctrl+a")
    time.sleep(0.3)
    s.xdotool("key", "Return")
    wait_gone(s, wid, f"dialog {title!r}")


def pick_folder(s, title, folder, timeout=30):
    """Answers a folder chooser with folder. The chooser may open on its recent list, where
    the location field does not lead anywhere, so it goes home first (alt+Home)."""
    wid = wait_dialog(s, title, timeout)
    time.sleep(0.3)
    s.xdotool("key", "alt+Home")
    time.sleep(0.5)
    type_location(s, str(folder).rstrip("/") + "/")
    s.xdotool("key", "Return")
    wait_gone(s, wid, f"dialog {title!r}")


def _press(s, title, key, timeout):
    wid = wait_dialog(s, title, timeout)
    time.sleep(0.3)
    s.xdotool("key", key)
    wait_gone(s, wid, f"dialog {title!r}")


def accept_as_shown(s, title, timeout=30):
    """Confirms the chooser titled `title` with what it suggests (Return in its name field)."""
    _press(s, title, "Return", timeout)


def cancel(s, title, timeout=30):
    _press(s, title, "Escape", timeout)


def replace_confirmed(s, title, what, while_asked, timeout=30):
    """Confirms the save chooser titled `title` with what it suggests, a file that exists: the
    toolkit asks first whether to replace `what`. while_asked(dialog) checks the state while
    the question shows, before it is answered with Replace."""
    dialog = wait_dialog(s, title, timeout)
    shown = visible_windows(s)
    time.sleep(0.3)
    s.xdotool("key", "Return")
    confirm = wait_new_window(s, shown, f"the confirmation to replace {what}")
    while_asked(dialog)
    activate(s, confirm)
    s.xdotool("key", "alt+r")
    wait_gone(s, dialog, f"dialog {title!r} after Replace")


def read_grants(s):
    """grants.json as parsed JSON, or None when it does not exist."""
    path = s.data_dir / "grants.json"
    try:
        return json.loads(path.read_bytes())
    except FileNotFoundError:
        return None

