"""A whole update of an AppImage: the running program is a stand-in AppImage (an ELF stub with
its settings appended, tests/tools/appimage_stub.cpp) that starts the built shell from "its
mount". A signed package that is no ELF image is refused before anything changes; then the
file is replaced by the signed package from the feed, keeping its mode, and the shell restarts
into it in the same process with the same arguments: the new app shows, the window state of the
old one was saved, and the new instance owns the single-instance name."""

import os
import time

import harness
import updatecheck as uc
from harness import check


def test(s):
    s.start_openbox()
    feed = uc.Feed(s)
    keys = uc.Keys(s.root / "keys")
    first, second = uc.two_apps(s, feed, keys)

    record = s.root / "args.txt"
    program = s.root / "Orlith.AppImage"
    before = uc.appimage(program, record, harness.shell_binary(), first)
    program.chmod(0o750)
    package = s.root / "Orlith-0.5.0.AppImage"
    uc.appimage(package, record, harness.shell_binary(), second)

    shell = s.spawn("shell", [str(program), "--flag", "plain arg"], env_extra=feed.env(), is_shell=True)
    wid = uc.main_window(s)
    check(uc.page_state(s, wid)[0] == "first", f"the first app shows: {s.window_title(wid)!r}")
    check(uc.recorded(record) == (shell.pid, [str(program), "--flag", "plain arg"]), "launch arguments")
    record.unlink()

    # Signed, but a shell script: not the kind of package installed here.
    script = s.root / "script.AppImage"
    script.write_bytes(b"#!/bin/sh\necho not an image\n")
    feed.release({"version": "0.5.0", "url": feed.package("script.AppImage", script.read_bytes()),
                  "signature": keys.sign(script)})
    got = uc.install(s, wid)
    check(got == {"code": "install", "message": "install: the package is not an AppImage program"},
          f"a script as the package gave {got}")
    check(program.read_bytes() == before and os.stat(program).st_mode & 0o7777 == 0o750,
          "a refused package changed the program")

    feed.release({"version": "0.5.0", "notes": "second app", "pub_date": "2026-03-01T00:00:00Z",
                  "url": feed.package("Orlith-0.5.0.AppImage", package.read_bytes()),
                  "signature": keys.sign(package)})
    uc.choose(s, wid)
    # The old window goes, and the same process comes back as the new program.
    new_wid = s.wait_for_window(lambda t: bool(t) and t.startswith("UPD second "), timeout=60)
    check(shell.alive(), f"the shell ended instead of restarting: {shell.returncode}")
    pid = s.xdotool("getwindowpid", new_wid).strip()
    check(pid == str(shell.pid), f"the new window belongs to process {pid}, not the restarted {shell.pid}")
    check(program.read_bytes() == package.read_bytes(), "the AppImage was not replaced")
    check(os.stat(program).st_mode & 0o7777 == 0o750, f"mode {oct(os.stat(program).st_mode)}")
    check(uc.recorded(record) == (shell.pid, [str(program), "--flag", "plain arg"]),
          f"restarted with {uc.recorded(record)}")
    check((s.config_dir / ".window-state.json").exists(), "the old instance saved no window state")
    uc.answer(s, new_wid, 1)
    windows = s.window_ids(lambda t: bool(t) and t.startswith("UPD "))
    check(len(windows) == 1, f"{len(windows)} shell windows after the restart")

    # Exactly one instance runs, and it is the new one: a further launch hands over and ends.
    again = s.spawn("again", [str(program)], env_extra=feed.env())
    check(again.wait_exit(20) == 0, "a second launch did not hand over to the restarted shell")
    time.sleep(0.5)
    check(shell.alive(), "the restarted shell ended")
    feed.stop()


harness.run(test)
