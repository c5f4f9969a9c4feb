"""Window state of `main` under a window manager: whether it opens maximized by what
.window-state.json holds, the saved size and place restored at the next start, one write per
burst of moves 700 ms after its end, a write for each of two events 800 ms apart, and the save
at a normal exit."""

import json
import time

import harness
import shellcheck

TITLE = r"^(State Shell|DONE |FAIL)"
RECORD = {"width": 1000, "height": 700, "x": 50, "y": 60, "prev_x": 0, "prev_y": 0,
          "maximized": False, "visible": True, "decorated": True, "fullscreen": False}


class Run:
    """One start of the shell with its main window, settled."""

    def __init__(self, s):
        self.s = s
        self.shell = s.start_shell()
        self.wid = s.wait_for_window(TITLE, timeout=60)
        self.geometry, self.state = shellcheck.wait_settled(s, self.wid)

    @property
    def maximized(self):
        return {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= self.state

    def size(self):
        return self.geometry["width"], self.geometry["height"]

    def close(self, what):
        """Closes main as a person does; the shell must then end normally."""
        shellcheck.close_by_window_manager(self.s, self.wid)
        code = self.shell.wait_exit(15)
        harness.check(code == 0, f"{what}: shell exited with {code} after main was closed")


def sound_record(record):
    """Whether a saved record has the ten members, each of its JSON type."""
    if not isinstance(record, dict) or set(record) < set(RECORD):
        return False
    return all(type(record[k]) is type(v) for k, v in RECORD.items())


def check_start_cases(s, state_file):
    """The window `main` opens maximized unless the file holds a record for "main" (or null);
    a member "main" of another shape or with members of other types counts as none, never ends
    the shell, and the next save replaces it with a sound record; records of other labels
    survive the shell's saves."""
    cases = [
        ("no file", None, True),
        ("the record saved by that run", "keep", True),  # it was saved maximized
        ("an array", b"[]", True),
        ("broken JSON", b'{"main": {"width": 1000', True),
        ("only another label", json.dumps({"other": RECORD}).encode(), True),
        ("main null", b'{"main": null}', False),
        ("main a number", json.dumps({"main": 5, "other": RECORD}).encode(), True),
        ("main a text", b'{"main": "x"}', True),
        ("main an array", b'{"main": [1]}', True),
        ("main with a size of another type", json.dumps({"main": dict(RECORD, width="1000")}).encode(), True),
        # Saved under another screen layout: off every monitor now, so as without a record.
        ("main on no monitor", json.dumps({"main": {**RECORD, "x": 5000, "y": 4000}}).encode(), True),
    ]
    problems = []
    for name, content, want_maximized in cases:
        if content is None:
            state_file.unlink(missing_ok=True)
        elif content != "keep":
            s.write_file(state_file, content)
        run = Run(s)
        if run.maximized != want_maximized:
            problems.append(f"{name}: main opened {'' if run.maximized else 'not '}maximized "
                            f"(state {sorted(run.state)}, geometry {run.geometry})")
        if not (-64 < run.geometry["x"] < 1920 and -32 < run.geometry["y"] < 1080):
            problems.append(f"{name}: main opened off the screen at {run.geometry}")
        if not want_maximized and run.size() != (1440, 900):
            problems.append(f"{name}: main opened at {run.size()}, want 1440x900")
        run.close(name)
        saved = json.loads(state_file.read_text())
        if name in ("only another label", "main a number") and saved.get("other") != RECORD:
            problems.append(f"{name}: the record of 'other' became {saved.get('other')}")
        if not sound_record(saved.get("main")):
            problems.append(f"{name}: the exit saved {saved}, without a sound record of main")
    harness.check(not problems, "start state of main:\n  " + "\n  ".join(problems))


def move_and_wait(s, wid, x, y):
    """Moves the window's frame to x, y and waits until the window is there."""
    before = s.window_geometry(wid)
    s.xdotool("windowmove", wid, x, y)
    harness.wait_until(lambda: s.window_geometry(wid) != before, 5,
                       f"window {wid} did not move to {x},{y}", interval=0.01)


def test(s):
    shellcheck.copy_fixture(s, "state")
    s.start_openbox()
    state_file = s.config_dir / ".window-state.json"
    check_start_cases(s, state_file)

    # A saved record for main: the window opens not maximized at the saved inner size.
    s.write_file(state_file, {"main": RECORD})
    watch = shellcheck.FileWatch(state_file)
    run = Run(s)
    harness.check(not run.maximized, f"main with a saved record opened maximized: {run.state}")
    harness.check(run.size() == (1000, 700), f"main opened at {run.size()}, want the saved 1000x700")
    watch.wait_quiet()  # the window may save once as it settles

    # A burst of moves 50 ms apart (never 700 ms without one) ends in exactly one write, made
    # 700 ms after the last move, holding the last place.
    # On a loaded machine a move can take longer than the delay itself; such a run is no burst,
    # so it is tried again (with the places shifted, so each try really moves the window).
    for attempt in range(4):
        start = time.monotonic()
        targets = [(100 + 10 * i + attempt, 120 + 5 * i) for i in range(15)]
        done = []
        for i, (x, y) in enumerate(targets):
            if i:
                time.sleep(0.05)
            move_and_wait(s, run.wid, x, y)
            done.append(time.monotonic())
        last_move = done[-1]
        watch.wait_writes(start, 1)
        watch.wait_quiet()
        writes = watch.since(start)
        if max(b - a for a, b in zip(done, done[1:])) < 0.5:
            break
    harness.check(len(writes) == 1, f"a burst of moves wrote the file {len(writes)} times: "
                                    f"{[w[1].get('main') for w in writes]}")
    delay = writes[0][0] - last_move
    harness.check(0.6 <= delay <= 1.6, f"the burst's write came {delay:.2f} s after the last move")
    saved = writes[0][1]["main"]
    harness.check((saved["x"], saved["y"]) == targets[-1] and
                  (saved["width"], saved["height"]) == (1000, 700) and not saved["maximized"],
                  f"the burst saved {saved}, want {targets[-1]} at 1000x700")

    # A move and a resize 800 ms apart: two writes, each with what its event changed.
    start = time.monotonic()
    move_and_wait(s, run.wid, 300, 200)
    time.sleep(0.8)
    s.xdotool("windowsize", run.wid, 1100, 750)
    watch.wait_writes(start, 2)
    watch.wait_quiet()
    writes = [w[1]["main"] for w in watch.since(start)]
    harness.check(len(writes) == 2, f"two events 800 ms apart wrote the file {len(writes)} "
                                    f"times: {writes}")
    harness.check((writes[0]["x"], writes[0]["y"], writes[0]["width"]) == (300, 200, 1000),
                  f"first write {writes[0]}, want the move to 300,200 at width 1000")
    harness.check((writes[1]["x"], writes[1]["y"], writes[1]["width"], writes[1]["height"])
                  == (300, 200, 1100, 750), f"second write {writes[1]}, want 1100x750 at 300,200")
    placed = s.window_geometry(run.wid)
    run.close("after the saves")
    watch.stop()
    saved = json.loads(state_file.read_text())["main"]
    harness.check((saved["x"], saved["y"], saved["width"], saved["height"]) == (300, 200, 1100, 750),
                  f"the exit left {saved}")

    # The next start puts main back where and as large as it was.
    run = Run(s)
    harness.check(not run.maximized, f"main opened maximized after a saved normal state: {run.state}")
    harness.check(run.geometry == placed, f"main reopened at {run.geometry}, was at {placed}")

    # Moved and closed at once (before the 700 ms pass): the save at exit must keep the move.
    move_and_wait(s, run.wid, 420, 310)
    run.close("right after a move")
    saved = json.loads(state_file.read_text())["main"]
    harness.check((saved["x"], saved["y"]) == (420, 310),
                  f"main was moved to 420,310 and closed at once; the exit saved {saved}")


harness.run(test)
