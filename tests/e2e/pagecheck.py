"""Helpers for end-to-end tests whose fixture pages check themselves: their fixtures with the
page runner (tests/fixtures/bridge-lib/check.js) put in, its title reports read back, a
control file through which the test lets a page go on, and a URL handler that stands in for
the system browser and records what it was asked to open.
"""

import os
import shutil
import stat
import time
from pathlib import Path

import harness

CHECK_JS = harness.FIXTURES_DIR / "bridge-lib" / "check.js"
REPORT = r"^(RUNNING|DONE|FAIL)( |$)"


def copy_fixture(s, fixture):
    """Copies the fixture into the session (harness.Session.copy_fixture) and puts the page
    runner beside its pages as check.js. Returns the app folder."""
    app = s.copy_fixture(fixture)
    shutil.copy(CHECK_JS, app / "check.js")
    return app


def wait_report(s, wid=None, timeout=45, window=REPORT):
    """Waits for a page report in the title of window wid (or of the first window whose title
    matches `window`) and returns the DONE report as a dict; fails on FAIL or on a timeout."""
    if wid is None:
        wid = s.wait_for_window(window, timeout=timeout)
    return s.wait_done(wid, timeout)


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
    return list(harness.make_files(folder, files).values())


def let_page_go(path, token):
    """Writes a token into a granted control file that the page polls with readFile."""
    tmp = Path(str(path) + ".tmp")
    tmp.write_text(token)
    os.replace(tmp, path)

