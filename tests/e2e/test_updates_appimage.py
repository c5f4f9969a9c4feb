"""A whole update of an AppImage: the file that APPIMAGE names (here a small launcher script of
the built program) is replaced by the signed package from the feed, keeping its mode, and the
shell restarts into it in the same process with the same arguments: the new app shows, the
window state of the old one was saved, and the new instance owns the single-instance name."""

import os
import time

import harness
import updatecheck as uc
from harness import check


def launcher(app_root, record):
    """A stand-in AppImage: records its arguments, then runs the built shell on app_root."""
    return (f"#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '{record}'\n"
            f"ORLITH_DESKTOP_ROOT='{app_root}' exec '{harness.shell_binary()}' \"$@\"\n").encode()


def test(s):
    s.start_openbox()
    feed = uc.Feed(s)
    keys = uc.Keys(s.root / "keys")
    first, second = uc.two_apps(s, feed, keys)

    record = s.root / "args.txt"
    program = s.root / "Orlith.AppImage"
    program.write_bytes(launcher(first, record))
    program.chmod(0o750)
    package = s.root / "Orlith-0.5.0.AppImage"
    package.write_bytes(launcher(second, record))
    feed.release({"version": "0.5.0", "notes": "second app", "pub_date": "2026-03-01T00:00:00Z",
                  "url": feed.package("Orlith-0.5.0.AppImage", package.read_bytes()),
                  "signature": keys.sign(package)})

    env = dict(feed.env(), APPIMAGE=program)
    shell = s.spawn("shell", [str(program), "--flag", "plain arg"], env_extra=env, is_shell=True)
    wid = uc.main_window(s)
    check(uc.page_state(s, wid)[0] == "first", f"the first app shows: {s.window_title(wid)!r}")
    check(record.read_text().splitlines() == [str(program), "--flag", "plain arg"], "launch arguments")
    record.unlink()

    uc.start_call(s, wid, uc.CHECK)
    uc.press(s, uc.dialog(s, uc.UPDATE_TITLE), "Install now")
    # The old window goes, and the same process comes back as the new program.
    new_wid = s.wait_for_window(lambda t: bool(t) and t.startswith("UPD second "), timeout=60)
    check(shell.alive(), f"the shell ended instead of restarting: {shell.returncode}")
    pid = s.xdotool("getwindowpid", new_wid).strip()
    check(pid == str(shell.pid), f"the new window belongs to process {pid}, not the restarted {shell.pid}")
    check(program.read_bytes() == package.read_bytes(), "the AppImage was not replaced")
    check(os.stat(program).st_mode & 0o7777 == 0o750, f"mode {oct(os.stat(program).st_mode)}")
    check(record.read_text().splitlines() == [str(program), "--flag", "plain arg"],
          f"restarted with {record.read_text().splitlines()}")
    check((s.config_dir / ".window-state.json").exists(), "the old instance saved no window state")
    uc.answer(s, new_wid, 1)
    windows = s.window_ids(lambda t: bool(t) and t.startswith("UPD "))
    check(len(windows) == 1, f"{len(windows)} shell windows after the restart")

    # Exactly one instance runs, and it is the new one: a further launch hands over and ends.
    again = s.spawn("again", [str(program)], env_extra=env)
    check(again.wait_exit(20) == 0, "a second launch did not hand over to the restarted shell")
    time.sleep(0.5)
    check(shell.alive(), "the restarted shell ended")
    feed.stop()


harness.run(test)
