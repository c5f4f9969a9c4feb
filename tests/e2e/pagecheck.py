"""Helpers for end-to-end tests whose fixture pages check themselves: the page runner
(tests/fixtures/bridge-lib/check.js) installed into an app folder, its title reports read
back, a control file through which the test lets a page go on, a URL handler that stands in
for the system browser and records what it was asked to open, and a window's state as the
window manager keeps it.
"""

import json
import os
import shutil
import stat
import subprocess
import time
from pathlib import Path

import harness

CHECK_JS = harness.FIXTURES_DIR / "bridge-lib" / "check.js"
REPORT = r"^(RUNNING|DONE|FAIL)( |$)"


def install_check_js(app_root):
    """Puts the page runner into the app folder as check.js."""
    shutil.copy(CHECK_JS, Path(app_root) / "check.js")


def wait_report(s, wid=None, timeout=45, window=REPORT):
    """Waits for a page report in the title of window wid (or of the first window whose title
    matches `window`) and returns the DONE report as a dict; fails on FAIL or on a timeout."""
    if wid is None:
        wid = s.wait_for_window(window, timeout=timeout)
    deadline = time.monotonic() + timeout
    title = None
    while time.monotonic() < deadline:
        title = s.window_title(wid)
        if title is not None and title.startswith("DONE "):
            try:
                return json.loads(title[5:])
            except ValueError:
                harness.fail(f"page report is not JSON: {title!r}")
        if title is not None and title.startswith("FAIL"):
            harness.fail(f"page failed: {title}")
        if title is None and not any(p.alive() for p in s.procs if p.is_shell):
            harness.fail("the shell ended while the page report was awaited")
        time.sleep(0.1)
    harness.fail(f"no page report within {timeout} s; last title {title!r}")


def check_cases(report, cases_wanted=None):
    """Fails with the page's failed cases, listed one per line; when cases_wanted is given,
    also when the page ran another number of cases (a page cut short reports fewer)."""
    bad = report.get("bad", {})
    if bad:
        lines = [f"  {name}: got {v.get('got', '?')}, want {v.get('want', '(see the page)')}"
                 for name, v in bad.items()]
        harness.fail(f"{len(bad)} of {report.get('n')} page cases failed:\n" + "\n".join(lines))
    if cases_wanted is not None:
        harness.check(report.get("n") == cases_wanted,
                      f"page ran {report.get('n')} cases, want {cases_wanted}")


def install_url_recorder(s, name="orlith-test-browser"):
    """Registers a program that records every address it is asked to open as the default
    handler of http and https addresses in the session's XDG folders, the way GIO looks up the
    default application for a URI scheme (x-scheme-handler/<scheme> in mimeapps.list, then the
    desktop file of that name under XDG_DATA_HOME/applications). Returns the record file: one
    address a line."""
    record = s.root / "opened-urls.txt"
    script = s.root / "record-url"
    script.write_text("#!/bin/sh\nfor u in \"$@\"; do printf '%s\\n' \"$u\" >> " +
                      f"'{record}'; done\n")
    script.chmod(script.stat().st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    desktop = f"{name}.desktop"
    s.write_file(s.data_home / "applications" / desktop,
                 "[Desktop Entry]\nType=Application\nName=Test Browser\n"
                 f"Exec={script} %u\nNoDisplay=true\n"
                 "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    s.write_file(s.config_home / "mimeapps.list",
                 "[Default Applications]\n"
                 f"x-scheme-handler/http={desktop}\nx-scheme-handler/https={desktop}\n")
    return record


def recorded_urls(record):
    try:
        return [line for line in Path(record).read_text().splitlines() if line]
    except FileNotFoundError:
        return []


def wait_recorded(s, record, urls, timeout=15):
    """Waits until every address in urls has been recorded; returns all that were."""
    deadline = time.monotonic() + timeout
    while True:
        seen = recorded_urls(record)
        if all(u in seen for u in urls):
            return seen
        if time.monotonic() >= deadline:
            harness.fail(f"the system browser was not asked to open {sorted(set(urls) - set(seen))} "
                         f"within {timeout} s; it was asked for {seen}")
        time.sleep(0.1)


def make_files(folder, files):
    """Writes {name: bytes or text} under folder and returns their paths, in order."""
    folder = Path(folder)
    paths = []
    for name, content in files.items():
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content.encode("utf-8") if isinstance(content, str) else content)
        paths.append(path)
    return paths


def let_page_go(path, token):
    """Writes a token into a granted control file that the page polls with readFile."""
    tmp = Path(str(path) + ".tmp")
    tmp.write_text(token)
    os.replace(tmp, path)


def wm_state(wid):
    """The window's _NET_WM_STATE atoms (as a window manager keeps them), e.g.
    {'_NET_WM_STATE_FULLSCREEN'}; empty when the property is unset or the window gone."""
    result = subprocess.run(["xprop", "-id", str(wid), "_NET_WM_STATE"], capture_output=True, text=True,
                            timeout=30)
    if result.returncode != 0 or "=" not in result.stdout:
        return set()
    return {atom.strip() for atom in result.stdout.split("=", 1)[1].split(",") if atom.strip()}


def wait_until(what, predicate, timeout=10):
    """Waits until predicate() is true; on a timeout fails with `what` (a text, or a function
    giving it, so that it can tell the state at that moment)."""
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() >= deadline:
            harness.fail(f"{what() if callable(what) else what} within {timeout} s")
        time.sleep(0.1)
