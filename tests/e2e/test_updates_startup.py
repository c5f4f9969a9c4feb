"""The start-up check, with its real 30-second wait: a build whose feed has automatic checks on
asks the feed once, 30 seconds after start, and shows "Update available" as an interactive
check would; a stored choice of off runs no check at all, and turning it on during that run
does not start one."""

import time

import harness
import updatecheck as uc
from harness import check


def test(s):
    s.start_openbox()
    s.copy_fixture("updates")
    feed = uc.Feed(s)
    keys = uc.Keys(s.root / "keys")
    package = s.root / "pkg"
    package.write_bytes(b"new")
    feed.release({"version": "0.5.0", "url": feed.package("pkg", b"new"), "signature": keys.sign(package)})

    # The stored choice (off) beats the feed's default (on): no check in this run.
    uc.shell_json(s, feed.endpoint, keys.pubkey, auto=True)
    s.write_file(s.data_dir / "updates.json", '{"auto":false}')
    off = s.start_shell(env_extra=feed.env())
    wid = uc.main_window(s)
    check(uc.answer(s, wid, 1) == {"ok": {"available": True, "auto": False}}, "status with auto off")
    # Turning it on now does not start this run's check either.
    check(uc.call(s, wid, uc.AUTO_ON) == {"ok": {"available": True, "auto": True}}, "setAuto(true)")
    time.sleep(33)
    check(not feed.feed_requests(), "a run with automatic checks off asked the feed")
    check(not s.window_ids(uc.UPDATE_TITLE), "a run with automatic checks off asked to install")

    # The choice is on for the next run, which checks 30 s after its start.
    second = s.copy_fixture("updates", dest="second")
    uc.shell_json(s, feed.endpoint, keys.pubkey, auto=False)
    off.stop()
    started = time.monotonic()
    s.start_shell(env_extra=feed.env(), app_root=second)
    wid = uc.main_window(s)
    dlg = uc.dialog(s, uc.UPDATE_TITLE, timeout=90)
    asked = feed.feed_requests()
    check(len(asked) == 1, f"{len(asked)} feed requests")
    at = asked[0].at - (time.time() - (time.monotonic() - started))  # seconds after the start
    check(29.5 <= at <= 55, f"the start-up check asked the feed {at:.1f} s after start")
    check(not s.window_ids(uc.NO_UPDATE_TITLE), "a No update dialog was shown")
    # While its question is open, a check from the page is busy.
    check(uc.call(s, wid, uc.CHECK) == {"ok": "busy"}, "check while the start-up question is open")
    uc.press(s, dlg, "Not now")
    uc.wait_gone(s, dlg)
    feed.release({"version": "0.4.0"})
    check(uc.call(s, wid, uc.CHECK) == {"ok": "current"}, "a check after the start-up one")
    feed.stop()


harness.run(test)
