"""The window follows fullscreen: ox_set_fullscreen, called the way the bridge calls it, makes
the window fullscreen and back (true on a fullscreen window changes nothing), and an element
of the page going fullscreen after a click, and leaving it, takes the window along. Runs
under a window manager, which keeps the window's _NET_WM_STATE."""

import harness
import pagecheck

FULL = "_NET_WM_STATE_FULLSCREEN"


def test(s):
    s.start_openbox()
    s.copy_fixture("windows-fullscreen")
    (go,) = pagecheck.make_files(s.root / "files", {"go.txt": ""})
    shell = s.start_shell(args=[go])
    wid = s.wait_for_window("^ready$", timeout=60, pid=shell.pid)
    harness.check(FULL not in harness.wm_state(wid), "the window starts fullscreen")

    def step(token, title):
        pagecheck.let_page_go(go, token)
        return s.wait_title(wid, title, timeout=15)

    def fullscreen(on):
        harness.wait_until(lambda: (FULL in harness.wm_state(wid)) == on, 10,
                           lambda: f"the window did not {'enter' if on else 'leave'} fullscreen "
                                   f"(state {sorted(harness.wm_state(wid))})")

    step("cmd-on", r"^cmd-on null$")
    fullscreen(True)
    step("cmd-on-again", r"^cmd-on-again null$")
    fullscreen(True)
    step("cmd-off", r"^cmd-off null$")
    fullscreen(False)

    step("arm", r"^armed$")
    g = s.window_geometry(wid)
    s.xdotool("mousemove", g["x"] + g["width"] // 2, g["y"] + g["height"] // 2)
    s.xdotool("click", "1")
    s.wait_title(wid, r"^element-in ", timeout=15)
    fullscreen(True)
    step("exit", r"^element-out ")
    fullscreen(False)


harness.run(test)
