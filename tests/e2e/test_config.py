"""shell.json as the running shell reads it: the title of `main`, the flags script, what the
shell's info reports and the site's extra headers, for a valid file, its array form, and files
that are missing, broken or wrong in one member (every member then takes its default, the start
still succeeds, and one line on standard error names the file, the member and what it must be).
Also app roots without a page and without a folder, and a start without a display."""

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

# (case, shell.json bytes or None for no file, expected outcome, the one line on standard error
# after "orlith: <path of shell.json>: ", or None for no line)
CASES = [
    ("no shell.json", None, DEFAULTS, None),
    ("object form",
     b'{"app": "cfg-app", "name": "Config Shell", "version": "3.1.4", "account": null,'
     b' "headers": {"X-B": "b", "X-Dup": "1", "X-Dup": "2"},'
     b' "other": [{"deep": null}, [null]], "updates": {}}',
     expect(title="Config Shell", info={"app": "cfg-app", "name": "Config Shell",
                                         "version": "3.1.4"},
            headers={"x-b": "b", "x-dup": "2"}), None),
    ("suite on, sign-in off", b'{"name": "Suite Shell", "suite": true, "account": false}',
     expect(title="Suite Shell", flags={"account": False, "suite": True},
            info={"name": "Suite Shell", "suite": True}), None),
    ("array form", b'["arr-app", "Array Shell"]',
     expect(title="Array Shell", info={"app": "arr-app", "name": "Array Shell"}), None),
    ("128 levels deep", DEEP_OK.encode(), expect(title="Deep Shell", info={"name": "Deep Shell"}), None),
    # Every error below discards the members read beside it, headers included, and says so.
    ("broken JSON", b'{"name": "Broken Shell", "headers": {"X-A": "a"}', DEFAULTS,
     "is not valid JSON (at byte 48)"),
    ("name a number", b'{"headers": {"X-A": "a"}, "name": 7}', DEFAULTS, '"name" must be a string'),
    ("suite null", b'{"name": "Null Suite", "headers": {"X-A": "a"}, "suite": null}', DEFAULTS,
     '"suite" must be true or false'),
    ("app twice", b'{"app": "a", "name": "Dup Shell", "app": "b"}', DEFAULTS, '"app" is given twice'),
    ("byte-order mark", b'\xef\xbb\xbf{"name": "Bom Shell"}', DEFAULTS,
     "begins with a byte-order mark, which JSON does not allow"),
    ("text after the value", b'{"name": "Trail Shell"} x', DEFAULTS, "is not valid JSON (at byte 25)"),
    ("array of eight", b'["a", "Eight Shell", "v", {}, false, null, null, null]', DEFAULTS,
     "the array has more than seven elements"),
    ("updates endpoint null", b'{"name": "Upd Shell", "updates": {"endpoint": null}}', DEFAULTS,
     '"updates.endpoint" must be a string'),
    # The values of the file (a key, a header) never reach the message.
    ("updates auto a text",
     b'{"updates": {"endpoint": "https://feed.example", "pubkey": "RWSECRETKEY", "auto": "yes"}}',
     DEFAULTS, '"updates.auto" must be true or false'),
    ("header value null", b'{"name": "Hdr Shell", "headers": {"X-Token": "tok-123", "X-A": null}}',
     DEFAULTS, 'each value in "headers" must be a string ("X-A" is not)'),
    ("129 levels deep", DEEP_BAD.encode(), DEFAULTS, "nests arrays and objects deeper than 128 levels"),
    ("not an object", b'"Just Text"', DEFAULTS, "must hold a JSON object or array"),
]


def run_case(s, name, shell_json, want, message):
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
        lines = harness.orlith_lines(shell)
        wanted = [] if message is None else [f"orlith: {shell_file}: {message}; using the default settings"]
        if lines != wanted:
            problems.append(f"standard error {lines}, want {wanted}")
        for secret in ("RWSECRETKEY", "tok-123"):
            if secret in shell.stderr_path.read_text():
                problems.append(f"standard error shows the value {secret!r}")
        return [f"{name}: {p}" for p in problems]
    finally:
        shell.stop()


def starts_and_stays(s, root, title, named):
    """Starts the shell on root (no page there) and checks that main shows with the title, the
    shell keeps running and says, naming the folder, that it has no page."""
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
        want = [f"orlith: no index.html in the app folder {named}; the window shows a not-found page"]
        harness.check(harness.orlith_lines(shell) == want, f"root {root!r}: standard error {harness.orlith_lines(shell)}, want {want}")
    finally:
        shell.stop()


def no_display(s):
    """Without a display the start fails with one line that says so and how to run the shell on a
    virtual display."""
    shell = s.start_shell(env_extra={"DISPLAY": ""})
    code = shell.wait_exit(30)
    lines = [line for line in shell.stderr_path.read_text().splitlines() if line.strip()]
    want = ("Orlith desktop shell failed to start: no display: neither DISPLAY nor WAYLAND_DISPLAY is set; "
            "to run it without a desktop, use a virtual display, for example: xvfb-run -a orlith")
    harness.check(code == 1 and want in lines, f"without a display: exit {code}, standard error {lines}")


def test(s):
    shellcheck.copy_fixture(s, "config")
    problems = []
    for name, shell_json, want, message in CASES:
        problems += run_case(s, name, shell_json, want, message)
    harness.check(not problems, "configuration read otherwise than expected:\n  "
                  + "\n  ".join(problems))

    # An app root without index.html still starts, titled by the shell.json beside it; an
    # empty root has no shell.json at all.
    empty = s.root / "bare" / "app"
    empty.mkdir(parents=True)
    (empty.parent / "shell.json").write_text('{"name": "Bare Root"}')
    starts_and_stays(s, str(empty), "Bare Root", str(empty))
    starts_and_stays(s, "", "Orlith", "(an empty path)")
    no_display(s)


harness.run(test)
