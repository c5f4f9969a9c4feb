"""SIGTERM, SIGINT and SIGHUP end the shell as closing its window does: exit code 0, and
.window-state.json written whole with the place and size the window had, even when the signal
comes right after a move or resize (before the delayed save would have run)."""

import json
import signal

import harness
import shellcheck

TITLE = r"^(State Shell|DONE |FAIL)"
RECORD = {"width": 1000, "height": 700, "x": 50, "y": 60, "prev_x": 0, "prev_y": 0,
          "maximized": False, "visible": True, "decorated": True, "fullscreen": False}


def test(s):
    shellcheck.copy_fixture(s, "state")
    s.start_openbox()
    state_file = s.config_dir / ".window-state.json"
    cases = [  # signal, where main is moved to, the inner size it is given (None: unchanged)
        (signal.SIGTERM, (130, 140), (1100, 720)),
        (signal.SIGINT, (210, 90), None),
        (signal.SIGHUP, (75, 180), (1010, 690)),
    ]
    problems = []
    for signum, (x, y), size in cases:
        name = signal.Signals(signum).name
        s.write_file(state_file, {"main": RECORD})
        shell = s.start_shell()
        wid = s.wait_for_window(TITLE, timeout=60)
        shellcheck.wait_settled(s, wid)
        # xdotool places the frame and reports the inside, so the move is seen as a change.
        before = s.window_geometry(wid)
        s.xdotool("windowmove", wid, x, y)
        harness.wait_until(lambda: s.window_geometry(wid)["x"] != before["x"], 5,
                           f"{name}: main did not move", interval=0.01)
        width, height = size or (RECORD["width"], RECORD["height"])
        if size:
            s.xdotool("windowsize", wid, width, height)
        harness.wait_until(lambda: (s.window_geometry(wid)["width"], s.window_geometry(wid)["height"])
                           == (width, height), 5, f"{name}: main was not resized", interval=0.01)
        shell.popen.send_signal(signum)  # well within the 700 ms of the delayed save
        code = shell.wait_exit(15)
        if code != 0:
            problems.append(f"{name}: the shell exited with {code}")
            continue
        try:
            saved = json.loads(state_file.read_text())["main"]
        except (OSError, ValueError, KeyError) as e:
            problems.append(f"{name}: the state file is not whole: {e!r}")
            continue
        got = (saved["x"], saved["y"], saved["width"], saved["height"])
        if got != (x, y, width, height) or saved["maximized"]:
            problems.append(f"{name}: saved {saved}, want {x},{y} at {width}x{height}")
        left = [p.name for p in s.config_dir.iterdir() if p.name != ".window-state.json"]
        if left:
            problems.append(f"{name}: the config folder also holds {left}")
    harness.check(not problems, "ending by signal:\n  " + "\n  ".join(problems))


harness.run(test)
