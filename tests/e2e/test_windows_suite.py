"""Suite windows under a window manager, on the fixture windows-suite (a hub page and the apps
draw and sheet, whose pages the test drives through suitecheck.Driver): window numbers 1, 2, 3
across apps with refused calls taking none; the first window of an app maximized at 1440 by
900; launch paths handed to windows.open reaching the app page once; the list, focus and close
commands; the notices the hub hears; places written to places.json when a window closes and
restored when the app opens again, also after a restart, but not when they lie on no monitor
or places.json holds another JSON form; every command refused outside suite mode; and the
sample hub's own window list."""

import json
import time

import harness
import shellcheck
import suitecheck

MAXIMIZED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}


def js(value):
    return json.dumps(value)


def start(s, d, extra):
    shell = s.start_shell(args=d.files + extra)
    hub, _ = suitecheck.ready_window(s, "main", shell.pid, timeout=60)
    return shell, hub


def open_app(s, d, shell, app, paths=(), search=None):
    """Opens an app from the hub; returns (label, X id, what its page's launchFiles gave)."""
    label = d.ok("main", f"return (await state.open({js(app)}, {js(list(paths))}, {js(search)})).id")
    wid, launch = suitecheck.ready_window(s, label, shell.pid)
    return label, wid, launch


def error_of(answer):
    harness.check("err" in answer, f"the call succeeded: {answer}")
    err = answer["err"]
    return err.get("text", err.get("message"))


def wait_maximized(s, wid, want):
    harness.wait_until(lambda: (MAXIMIZED <= harness.wm_state(wid)) == want, 10,
                       lambda: f"window {wid} state {harness.wm_state(wid)}, want maximized={want}")


def check_numbers_and_refusals(s, d, shell, granted):
    """Refused calls take no number and make no window; the first window of each app opens
    maximized at 1440 by 900; paths reach the app page once."""
    refusals = [
        ({"app": "Bad!"}, "unknown app"),
        ({"app": "loftra"}, "unknown app"),
        ({"app": "nope"}, "unknown app nope"),
        ({"app": "empty"}, "unknown app empty"),
        ({"app": "draw", "search": "?a b"}, "bad search"),
        ({"app": "draw", "paths": [granted[0], "/etc/hostname"]}, "not_allowed: /etc/hostname"),
    ]
    label, draw, launch = open_app(s, d, shell, "draw")
    harness.check(label == "app-draw-1", f"first window labelled {label}")
    harness.check(launch == [[], []], f"app-draw-1 was given launch files {launch}")
    problems = []
    for args, want in refusals:
        got = error_of(d.call("main", f"return await D.windows.open({js(args)})"))
        if got != want:
            problems.append(f"open {args}: {got!r}, want {want!r}")
    got = error_of(d.call(label, "return await state.open('sheet')"))
    if got != "not_allowed: only the hub opens windows":
        problems.append(f"open from an app window: {got!r}")
    got = error_of(d.call("main", "return await invoke('ox_windows_open', {args: {paths: []}})"))
    if got != "invalid args `args` for command `ox_windows_open`: missing field `app`":
        problems.append(f"open without an app: {got!r}")
    harness.check(not problems, "refusals:\n  " + "\n  ".join(problems))

    sheet_label, sheet, launch = open_app(s, d, shell, "sheet", granted, "?file=1")
    harness.check(sheet_label == "app-sheet-2", f"second window labelled {sheet_label}")
    harness.check(launch == [granted, []], f"app-sheet-2 was given {launch}, want {[granted, []]} once")
    harness.check(d.ok(sheet_label, "return location.search.split('&')[0]") == "?file=1",
                  "the app page lost its search text")
    third, draw3, _ = open_app(s, d, shell, "draw")
    harness.check(third == "app-draw-3", f"third window labelled {third}")

    # The first window of an app: maximized, and 1440 by 900 once it is not.
    wait_maximized(s, draw, True)
    suitecheck.unmaximize(s, draw)
    wait_maximized(s, draw, False)
    harness.wait_until(lambda: suitecheck.client_geometry(draw)[2:] == (1440, 900), 10,
                       lambda: f"app-draw-1 unmaximized is {suitecheck.client_geometry(draw)}, want 1440x900")
    return draw, draw3


def check_list_and_focus(s, d, hub, draw):
    """list: main first, then labels byte by byte, popups left out; focus and focusHub."""
    d.ok("main", "window.open('popup.html'); return null")
    s.wait_for_window("^a popup$", timeout=20)
    want = ["main", "app-draw-1", "app-draw-3", "app-sheet-2"]
    for caller in ("main", "app-sheet-2"):
        listed = d.ok(caller, "return await D.windows.list()")
        harness.check([w["id"] for w in listed] == want, f"list from {caller}: {listed}")
        harness.check([w["app"] for w in listed] == ["loftra", "draw", "draw", "sheet"], f"apps: {listed}")
        harness.check(listed[0]["title"].startswith("READY main"), f"titles: {listed}")
        harness.check(sum(w["focused"] for w in listed) <= 1, f"more than one focused: {listed}")

    problems = []
    for label in ("popup-0", "account", "app-draw-99", "nope"):
        got = error_of(d.call("main", f"return await D.windows.focus({js(label)})"))
        if got != "unknown window":
            problems.append(f"focus {label}: {got!r}")
    harness.check(not problems, "focus refusals:\n  " + "\n  ".join(problems))

    harness.check(d.ok("main", "return await D.windows.focus('app-draw-1')") is None, "focus failed")
    harness.wait_until(lambda: shellcheck.active_window() == draw, 10, "app-draw-1 did not take the focus")
    harness.check(d.ok("app-draw-1", "return await D.windows.focus('main')") is None, "focus main failed")
    harness.wait_until(lambda: shellcheck.active_window() == hub, 10, "the hub did not take the focus")
    d.ok("main", "return await D.windows.focus('app-draw-1')")
    harness.wait_until(lambda: shellcheck.active_window() == draw, 10, "app-draw-1 did not take the focus")
    harness.check(d.ok("app-draw-1", "return await D.windows.focusHub()") is None, "focusHub failed")
    harness.wait_until(lambda: shellcheck.active_window() == hub, 10, "focusHub left the hub behind")

    # closeSelf from the hub answers and leaves it open.
    harness.check(d.ok("main", "return await D.windows.closeSelf()") is None, "closeSelf from main failed")
    time.sleep(0.5)
    harness.check(s.window_title(hub) is not None, "closeSelf closed the hub")


def close_app(s, d, label, wid):
    d.send(label, "await D.windows.closeSelf()")
    harness.wait_until(lambda: s.window_title(wid) is None, 10, f"{label} did not close")


def check_places(s, d, shell, draw, draw3):
    """A move stays in memory; the close writes it; the app opens there again."""
    close_app(s, d, "app-draw-3", draw3)
    got = error_of(d.call("main", "return await D.windows.focus('app-draw-3')"))
    harness.check(got == "unknown window", f"focus of the closed app-draw-3: {got!r}")
    places = suitecheck.read_places(s)
    harness.check(places and places["draw"]["maximized"], f"closing the maximized app-draw-3 wrote {places}")

    s.xdotool("windowmove", draw, 100, 150)
    s.xdotool("windowsize", draw, 1100, 700)
    harness.wait_until(lambda: suitecheck.client_geometry(draw)[2:] == (1100, 700), 10, "app-draw-1 was not resized")
    placed = shellcheck.wait_settled(s, draw)[0]
    inside = suitecheck.client_geometry(draw)
    time.sleep(0.5)
    harness.check(suitecheck.read_places(s) == places, f"a move wrote places.json: {suitecheck.read_places(s)}")

    close_app(s, d, "app-draw-1", draw)
    places = suitecheck.read_places(s)
    harness.check(places["draw"] == {"x": 100, "y": 150, "w": 1100, "h": 700, "maximized": False},
                  f"places.json after closing app-draw-1: {places}")
    notices = [n["type"] for n in d.ok("main", "return state.notices") if n["id"] == "app-draw-1"]
    harness.check(notices[0] == "opened" and "focus" in notices and notices[-1] == "closed"
                  and notices.count("opened") == 1 and notices.count("closed") == 1,
                  f"the hub heard {notices} of app-draw-1")

    label, again, _ = open_app(s, d, shell, "draw")
    harness.check(label == "app-draw-4", f"reopened as {label}")
    geometry, state = shellcheck.wait_settled(s, again)
    harness.check(not MAXIMIZED & state, f"app-draw-4 opened maximized: {state}")
    harness.check(suitecheck.client_geometry(again) == inside,
                  f"app-draw-4 opened at {suitecheck.client_geometry(again)}, app-draw-1 was at {inside}")
    return inside


def test(s):
    app = s.copy_fixture("windows-suite")
    s.start_openbox()
    d = suitecheck.Driver(s)
    granted = [str(p) for p in harness.make_files(s.root / "files", {"a.txt": "a", "b c.txt": "b"}).values()]

    shell, hub = start(s, d, granted)
    draw, draw3 = check_numbers_and_refusals(s, d, shell, granted)
    check_list_and_focus(s, d, hub, draw)
    inside = check_places(s, d, shell, draw, draw3)

    # After a restart the app opens at its place; numbers start at 1 again.
    shell.stop()
    shell, hub = start(s, d, [])
    label, wid, _ = open_app(s, d, shell, "draw")
    _, state = shellcheck.wait_settled(s, wid)
    harness.check(label == "app-draw-1" and not MAXIMIZED & state and suitecheck.client_geometry(wid) == inside,
                  f"after a restart {label} opened at {suitecheck.client_geometry(wid)} ({state}), want {inside}")

    # App windows never reach the window state of `main`: the hub closes first, the app window
    # last, which ends the shell and saves the state.
    s.xdotool("windowmove", wid, 200, 220)
    shellcheck.close_by_window_manager(s, hub)
    close_app(s, d, label, wid)
    harness.check(shell.wait_exit(15) == 0, "the shell did not end with its last window")
    saved = json.loads((s.config_dir / ".window-state.json").read_text())
    harness.check(list(saved) == ["main"], f".window-state.json holds {list(saved)}")
    harness.check(suitecheck.read_places(s)["draw"]["x"] == 200, f"places.json: {suitecheck.read_places(s)}")

    # A place on no monitor (another screen layout) is ignored.
    s.write_file(s.data_dir / "places.json", '{"draw":{"x":5000,"y":5000,"w":1000,"h":700,"maximized":false}}')
    shell, hub = start(s, d, [])
    _, wid, _ = open_app(s, d, shell, "draw")
    wait_maximized(s, wid, True)
    suitecheck.unmaximize(s, wid)
    harness.wait_until(lambda: suitecheck.client_geometry(wid)[2:] == (1440, 900), 10,
                       lambda: f"the app with a place off every monitor is {suitecheck.client_geometry(wid)}")

    # places.json is read in one JSON form: an app whose earlier value is no place, a byte-order
    # mark or a -0 (not an integer) empties the whole table, so the app opens as without a place.
    place = '{"x":100,"y":150,"w":1000,"h":700,"maximized":false}'
    for text in ('{"draw":5,"draw":' + place + '}', '\ufeff{"draw":' + place + '}',
                 '{"draw":' + place.replace('"x":100', '"x":-0') + '}'):
        shell.stop()
        s.write_file(s.data_dir / "places.json", text)
        shell, hub = start(s, d, [])
        _, wid, _ = open_app(s, d, shell, "draw")
        wait_maximized(s, wid, True)

    # Outside suite mode every command is refused, and closeSelf leaves the hub open.
    shell.stop()
    s.write_file(app.parent / "shell.json", {"name": "Suite Hub", "suite": False})
    shell, hub = start(s, d, [])
    answers = d.ok("main", """
        var out = {};
        var calls = [["ox_windows_open", {args: {app: "draw", paths: [], search: ""}}], ["ox_windows_list", {}],
                     ["ox_windows_focus", {id: "main"}], ["ox_windows_focus_hub", {}], ["ox_close_window", {}]];
        for (var c of calls) {
          try { out[c[0]] = {ok: await invoke(c[0], c[1])}; } catch (e) { out[c[0]] = {err: String(e)}; }
        }
        out.api = typeof D.windows;
        return out;""")
    off = {"err": "off: not the suite"}
    harness.check(answers == {"ox_windows_open": off, "ox_windows_list": off, "ox_windows_focus": off,
                              "ox_windows_focus_hub": off, "ox_close_window": {"ok": None}, "api": "undefined"},
                  f"outside suite mode: {answers}")
    harness.check(s.window_title(hub) is not None, "ox_close_window closed the hub outside suite mode")
    shell.stop()
    check_sample_hub_list(s)


# Opens Draw with the sample hub's own button and, once its notices have come in, puts the
# hub's window list into the title.
SAMPLE_PROBE = """
document.querySelector('button[data-app="draw"]').click();
(function wait(since) {
  const items = Array.from(document.querySelectorAll("#windows li"), (li) => li.textContent);
  if (items.some((text) => text.startsWith("app-draw-1 ")) && Date.now() - since > 3000)
    document.title = "LIST " + JSON.stringify(items);
  else setTimeout(() => wait(since), 100);
})(Date.now());
"""


def check_sample_hub_list(s):
    """The sample hub's window list after an app window opened (a notice that it opened, one
    that it took the focus, each refreshing the list): every window once."""
    sample = harness.SOURCE_DIR / "sample" / "suite"
    files = {str(p.relative_to(sample / "app")): p.read_text() for p in (sample / "app").rglob("*") if p.is_file()}
    files["index.html"] = files["index.html"].replace("</body>", '<script src="probe.js"></script>\n</body>')
    files["probe.js"] = SAMPLE_PROBE
    s.write_app(files, shell_json=(sample / "shell.json").read_text(), dest="sample")
    shell = s.start_shell()
    wid = s.wait_for_window(r"^LIST ", timeout=60, pid=shell.pid)
    items = json.loads(s.window_title(wid)[len("LIST "):])
    ids = [text.split(" ", 1)[0] for text in items]
    harness.check(ids == ["main", "app-draw-1"], f"the sample hub lists {items}")
    shell.stop()


harness.run(test)
