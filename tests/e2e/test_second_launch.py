"""Single instance: a second launch in the same session hands its files to the running shell,
exits with status 0 at once, and brings the minimized window `main` back and to the front."""

import time

import harness
import shellcheck

TITLE = r"^(State Shell|DONE |FAIL)"


def test(s):
    shellcheck.copy_fixture(s, "state")
    s.start_openbox()
    work = s.root / "work"
    (work / "folder").mkdir(parents=True)
    (work / "doc.txt").write_text("doc\n")
    (s.root / "up.txt").write_text("one level up\n")
    first = s.root / "first.txt"
    first.write_text("first\n")

    shell = s.start_shell(args=[first])
    wid = s.wait_for_window(TITLE, timeout=60)
    title = s.window_title(wid)
    harness.check(title == "State Shell", f"main titled {title!r}, want 'State Shell'")
    shellcheck.wait_settled(s, wid)
    got = shellcheck.page_results(s, wid)
    harness.check(got == {"initial": [str(first)], "opened": []},
                  f"page got launch files {got}, want only {str(first)!r} from its command line")

    s.xdotool("windowminimize", "--sync", wid)
    harness.wait_until(lambda: shellcheck.is_hidden(wid), 10, "main did not minimize")
    harness.check(shellcheck.active_window() != wid, "a minimized main is still the active window")

    # Relative names resolve against the second launch's own folder; options, folders, missing
    # files and ".." paths are dropped; "./" stays in the text.
    code, took = shellcheck.shell_exits(
        s, ["-x", "doc.txt", "missing.txt", "../up.txt", "./doc.txt", "folder"], cwd=work)
    harness.check(code == 0, f"second launch exited with {code}, want 0")
    harness.check(took < 5, f"second launch took {took:.1f} s to exit")

    harness.wait_until(lambda: not shellcheck.is_hidden(wid), 10,
                       "main was not unminimized after the second launch")
    harness.wait_until(lambda: shellcheck.active_window() == wid, 10,
                       f"main did not become the active window (active: "
                       f"{shellcheck.active_window()})")
    harness.check(shellcheck.is_maximized(wid), "the second launch un-maximized main")
    harness.check(shell.alive(), f"the first shell exited with {shell.returncode}")
    mains = s.window_ids(TITLE, visible_only=True)
    harness.check(mains == [wid], f"windows titled like main after the second launch: {mains}")

    want = [[f"{work}/doc.txt", f"{work}/./doc.txt"]]
    deadline = time.monotonic() + 10
    while (got := shellcheck.page_results(s, wid))["opened"] != want:
        harness.check(time.monotonic() < deadline,
                      f"page got handed-over files {got['opened']}, want {want}")
        time.sleep(0.2)

    # A launch without arguments while main is in front changes nothing but still ends at once.
    code, _ = shellcheck.shell_exits(s)
    harness.check(code == 0, f"third launch exited with {code}, want 0")
    harness.check(shellcheck.active_window() == wid, "main lost the front to a bare launch")
    harness.check(shellcheck.page_results(s, wid)["opened"] == want,
                  "a launch without files handed files over")


harness.run(test)
