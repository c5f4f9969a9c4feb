"""shell.json as the running shell reads it: the title of `main`, the flags script, what the
shell's info reports and the site's extra headers, for a valid file, its array form, and files
that are missing, broken or wrong in one member (every member then takes its default and the
start still succeeds). Also app roots without a page and without a folder."""

import time

import harness
import shellcheck

FILE_HEADERS = {"content-type": "text/html; charset=utf-8", "x-content-type-options": "nosniff",
                "cache-control": "no-cache"}
MISSING_HEADERS = {"content-type": "text/plain; charset=utf-8"}
DEFAULTS = {"title": "Orlith", "flags": {"account": True, "suite": False},
            "info": {"app": "", "name": "", "version": "", "suite": False}, "headers": {}}


def expect(**changes):
    want = {**DEFAULTS, **changes}
    want["info"] = {**DEFAULTS["info"], **changes.get("info", {})}
    return want


DEEP_OK = '{"name": "Deep Shell", "x": ' + "[" * 127 + "]" * 127 + "}"   # 128 levels in all
DEEP_BAD = '{"name": "Too Deep", "x": ' + "[" * 128 + "]" * 128 + "}"

# (case, shell.json bytes or None for no file, expected outcome)
CASES = [
    ("no shell.json", None, DEFAULTS),
    ("object form",
     b'{"app": "cfg-app", "name": "Config Shell", "version": "3.1.4", "account": null,'
     b' "headers": {"X-B": "b", "X-Dup": "1", "X-Dup": "2"},'
     b' "other": [{"deep": null}, [null]], "updates": {}}',
     expect(title="Config Shell", info={"app": "cfg-app", "name": "Config Shell",
                                         "version": "3.1.4"},
            headers={"x-b": "b", "x-dup": "2"})),
    ("suite on, sign-in off", b'{"name": "Suite Shell", "suite": true, "account": false}',
     expect(title="Suite Shell", flags={"account": False, "suite": True},
            info={"name": "Suite Shell", "suite": True})),
    ("array form", b'["arr-app", "Array Shell"]',
     expect(title="Array Shell", info={"app": "arr-app", "name": "Array Shell"})),
    ("128 levels deep", DEEP_OK.encode(), expect(title="Deep Shell", info={"name": "Deep Shell"})),
    # Every error below discards the members read beside it, headers included.
    ("broken JSON", b'{"name": "Broken Shell", "headers": {"X-A": "a"}', DEFAULTS),
    ("name a number", b'{"headers": {"X-A": "a"}, "name": 7}', DEFAULTS),
    ("suite null", b'{"name": "Null Suite", "headers": {"X-A": "a"}, "suite": null}', DEFAULTS),
    ("app twice", b'{"app": "a", "name": "Dup Shell", "app": "b"}', DEFAULTS),
    ("byte-order mark", b'\xef\xbb\xbf{"name": "Bom Shell"}', DEFAULTS),
    ("text after the value", b'{"name": "Trail Shell"} x', DEFAULTS),
    ("array of eight", b'["a", "Eight Shell", "v", {}, false, null, null, null]', DEFAULTS),
    ("updates endpoint null", b'{"name": "Upd Shell", "updates": {"endpoint": null}}', DEFAULTS),
    ("header value null", b'{"name": "Hdr Shell", "headers": {"X-A": null}}', DEFAULTS),
    ("129 levels deep", DEEP_BAD.encode(), DEFAULTS),
    ("not an object", b'"Just Text"', DEFAULTS),
]


def run_case(s, name, shell_json, want):
    shell_file = s.app_root.parent / "shell.json"
    if shell_json is None:
        shell_file.unlink(missing_ok=True)
    else:
        shell_file.write_bytes(shell_json)
    shell = s.start_shell()
    try:
        wid = s.wait_for_window(shellcheck.any_shell_title, timeout=30, visible_only=True)
        title = s.window_title(wid)
        problems = []
        if title != want["title"]:
            problems.append(f"title {title!r}, want {want['title']!r}")
        got = shellcheck.page_results(s, wid)
        if got["flags"] != want["flags"] or not got["flagsFrozen"]:
            problems.append(f"flags {got['flags']} (frozen {got['flagsFrozen']}), "
                            f"want {want['flags']} frozen")
        info = {k: got["info"].get(k) for k in want["info"]}
        if info != want["info"]:
            problems.append(f"info {got['info']}, want {want['info']}")
        if dict(got["file"]) != {**want["headers"], **FILE_HEADERS}:
            problems.append(f"file answer headers {got['file']}, want {want['headers']} and the "
                            "fixed ones")
        if dict(got["missing"]) != {**want["headers"], **MISSING_HEADERS}:
            problems.append(f"not-found answer headers {got['missing']}")
        harness.check(shell.alive(), f"shell exited with {shell.returncode}")
        return [f"{name}: {p}" for p in problems]
    finally:
        shell.stop()


def starts_and_stays(s, root, title):
    """Starts the shell on root (no page there) and checks that main shows with the title and
    the shell keeps running."""
    shell = s.start_shell(app_root=None, env_extra={"ORLITH_DESKTOP_ROOT": root})
    try:
        wid = s.wait_for_window(f"^{title}$", timeout=30)
        harness.wait_until(lambda: s.window_title(wid) == title and shell.alive(), 5,
                           "main kept its title")
        # The not-found page has had its time to load; the shell must still be there.
        time.sleep(1.5)
        harness.check(shell.alive(), f"shell on root {root!r} exited with {shell.returncode}")
        got = s.window_title(wid)
        harness.check(got == title, f"root {root!r}: main titled {got!r}, want {title!r}")
    finally:
        shell.stop()


def test(s):
    shellcheck.copy_fixture(s, "config")
    problems = []
    for name, shell_json, want in CASES:
        problems += run_case(s, name, shell_json, want)
    harness.check(not problems, "configuration read otherwise than expected:\n  "
                  + "\n  ".join(problems))

    # An app root without index.html still starts, titled by the shell.json beside it; an
    # empty root has no shell.json at all.
    empty = s.root / "bare" / "app"
    empty.mkdir(parents=True)
    (empty.parent / "shell.json").write_text('{"name": "Bare Root"}')
    starts_and_stays(s, str(empty), "Bare Root")
    starts_and_stays(s, "", "Orlith")


harness.run(test)
