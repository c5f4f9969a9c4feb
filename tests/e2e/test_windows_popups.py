"""Windows that pages open themselves, and the window title: the fixture windows-popups sets
the title "A" and then an empty one (the window keeps "A"), opens popups of the app site
(numbered from 0, titled by the main window's configured name until their page sets a title),
and sends outside addresses, opened by window.open, by a link and by a link to a new window, to
the system browser, a recording URL handler registered for the test, without opening a popup
or leaving the page. Frames that the navigation rule refuses (an outside frame, frames going
outside by script, by a link, from a data: frame) load nothing and open no browser."""

import time

import harness
import pagecheck

OUTSIDE = ["https://example.invalid/x", "https://example.invalid/y", "https://example.invalid/z"]


def test(s):
    pagecheck.copy_fixture(s, "windows-popups")
    recorder = pagecheck.install_url_recorder(s)
    (go,) = pagecheck.make_files(s.root / "files", {"go.txt": "0"})
    shell = s.start_shell(args=[go])

    main = s.wait_for_window("^A$", timeout=60, pid=shell.pid)
    pagecheck.let_page_go(go, "1")  # the page now sets an empty title
    deadline = time.monotonic() + 1.2
    while time.monotonic() < deadline:
        title = s.window_title(main)
        harness.check(title == "A", f"after an empty document title the window title is {title!r}, want 'A'")
        time.sleep(0.05)

    report = pagecheck.wait_report(s, main, timeout=60)
    pagecheck.check_cases(report, 3)

    # Popups whose pages set a title carry it; the quiet one keeps the opener's configured name,
    # not the opener's document title at the time.
    s.wait_for_window("^popup-0$", timeout=10, pid=shell.pid)
    s.wait_for_window("^popup-1$", timeout=10, pid=shell.pid)
    quiet = s.window_ids("^Popup Shell$", pid=shell.pid, visible_only=True)
    harness.check(len(quiet) == 1, f"{len(quiet)} windows titled 'Popup Shell', want the one quiet popup")
    titles = sorted(s.window_title(w) for w in s.window_ids(pid=shell.pid, visible_only=True))
    harness.check(len(titles) == 4, f"windows {titles}, want main and three popups")

    # Asked for 600 by 400 at (5000, 5000): it gets that size, on the 1920 by 1080 screen. WebKit
    # already moves the requested place onto the screen before the shell sees it, so the shell's
    # own centring of off-screen popups cannot be reached from a page here.
    g = s.window_geometry(quiet[0])
    harness.check((g["width"], g["height"]) == (600, 400), f"quiet popup is {g['width']}x{g['height']}, want 600x400")
    harness.check(0 <= g["x"] <= 1920 - 600 and 0 <= g["y"] <= 1080 - 400,
                  f"quiet popup is at ({g['x']}, {g['y']}), off the screen")

    seen = pagecheck.wait_recorded(s, recorder, OUTSIDE)
    time.sleep(1)  # anything else asked for comes in late, too
    seen = pagecheck.recorded_urls(recorder)
    harness.check(sorted(seen) == sorted(OUTSIDE), f"the system browser was asked for {seen}, want {OUTSIDE} once each")


harness.run(test)
