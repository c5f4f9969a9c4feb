"""The shell starts on an app folder, opens its main window titled by shell.json's name, and
keeps running."""

import time

import harness


def test(s):
    s.copy_fixture("smoke")
    shell = s.start_shell()
    wid = s.wait_for_window(r"^Smoke Shell$", timeout=60)
    # The page has no title of its own, so the loaded page must not change the window title.
    time.sleep(2)
    harness.check(shell.alive(), f"shell exited with {shell.returncode} after its window showed")
    title = s.window_title(wid)
    harness.check(title == "Smoke Shell", f"main window title is {title!r}, want 'Smoke Shell'")


harness.run(test)
