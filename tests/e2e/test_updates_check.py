"""The update check against a feed on the tests' own HTTPS site: "off" without a feed and
"bad feed address" for "https://" alone; a key that is no minisign key failing only at
"Install now"; the feed request with its placeholders filled in;
"current" with the "No update" dialog not waited for; "busy" while "Update available" is
open, "declined" by "Not now" and by closing it; "install" errors for a missing package, a
package that does not match its signature, one signed by another key and one that says it is
larger than the limit, with the installed program untouched; "network" for a feed that cannot
be reached."""

import os
from pathlib import Path

import harness
import updatecheck as uc
from harness import check


def start(s, feed, extra_env=None):
    env = dict(feed.env())
    env.update(extra_env or {})
    s.start_shell(env_extra={k: v for k, v in env.items() if v is not None})
    wid = uc.main_window(s)
    uc.answer(s, wid, 1)  # the page's own status call at load
    return wid


def stop(s):
    for p in s.procs:
        if p.is_shell:
            p.stop()


def test(s):
    s.start_openbox()
    s.copy_fixture("updates")
    feed = uc.Feed(s)
    keys = uc.Keys(s.root / "keys")
    other = uc.Keys(s.root / "keys", "other")

    # No feed: everything is off, nothing is asked.
    uc.shell_json(s)
    wid = start(s, feed)
    check(uc.answer(s, wid, 1) == {"ok": {"available": False, "auto": False}}, "status without a feed")
    check(uc.call(s, wid, uc.CHECK) == {"ok": "off"}, "check without a feed")
    check(uc.call(s, wid, uc.AUTO_ON) == {"ok": {"available": False, "auto": False}}, "setAuto without a feed")
    check((s.data_dir / "updates.json").read_bytes() == b'{"auto":true}', "updates.json after setAuto(true)")
    stop(s)

    # "https://" alone passes the filter but is no address, nor is a host whose Punycode does
    # not decode; the flag is cleared after each.
    for endpoint in ("https://", "https://xn--a.test/feed"):
        uc.shell_json(s, endpoint, keys.pubkey)
        wid = start(s, feed)
        for _ in range(2):
            got = uc.call(s, wid, uc.CHECK)
            check(got == {"code": "error", "message": "bad feed address"}, f"check of {endpoint} gave {got}")
        stop(s)

    # Read as a browser reads it: extra slashes and a backslash before the path, a "%" without
    # hexadecimal digits. The feed's own host name, reached through the proxy.
    uc.shell_json(s, "https:///updates.test\\feed/{{target}}/{{arch}}/{{current_version}}?kind={{bundle_type}}&x=%zz",
                  keys.pubkey)
    wid = start(s, feed, dict(feed.site.proxy_env(), NO_PROXY=None, no_proxy=None))
    feed.release({"version": "0.4.0"})
    got = uc.call(s, wid, uc.CHECK)
    check(got == {"ok": "current"}, f"check of a feed address with slashes and a backslash gave {got}")
    req = feed.feed_requests()[-1]
    check(req.tunnel == "updates.test:443" and req.host == "updates.test", f"feed reached as {req.tunnel} {req.host}")
    check(req.path == f"/feed/linux/{uc._arch()}/0.4.0?kind=unknown&x=%zz", f"feed request {req.path}")
    uc.close(s, uc.dialog(s, uc.NO_UPDATE_TITLE))
    stop(s)

    # A key that is no minisign key stops nothing until a package is to be verified.
    uc.shell_json(s, feed.endpoint, "not a key")
    wid = start(s, feed)
    feed.release({"version": "0.4.0"})
    check(uc.call(s, wid, uc.CHECK) == {"ok": "current"}, "current with an unusable key")
    uc.close(s, uc.dialog(s, uc.NO_UPDATE_TITLE))
    some = s.root / "some.bin"
    some.write_bytes(b"package")
    feed.release({"version": "0.5.0", "url": feed.package("some.bin", some.read_bytes()),
                  "signature": keys.sign(some)})
    check(uc.install(s, wid, "Not now") == {"ok": "declined"}, "declined with an unusable key")
    got = uc.install(s, wid)
    check(got == {"code": "install", "message": "install: the public key is not a minisign public key"},
          f"install with an unusable key gave {got}")
    stop(s)

    # Another AppImage program's variables, inherited by a shell that does not run from it.
    program = s.root / "Shell.AppImage"
    before = uc.appimage(program, s.root / "args.txt", "/bin/true")
    uc.shell_json(s, feed.endpoint, keys.pubkey)
    other_mount = s.root / "mount-of-another"
    other_mount.mkdir()
    wid = start(s, feed, {"APPIMAGE": program, "APPDIR": other_mount})
    elf = s.root / "elf.AppImage"
    uc.appimage(elf, s.root / "args.txt", "/bin/true")
    feed.release({"version": "0.5.0", "url": feed.package("elf.AppImage", elf.read_bytes()),
                  "signature": keys.sign(elf)})
    got = uc.install(s, wid)
    check(feed.feed_requests()[-1].path.endswith("?kind=unknown"), f"feed asked {feed.feed_requests()[-1].path}")
    check(got == {"code": "install", "message": "install: this copy of the program was not installed from a "
                  "package that can be updated"}, f"an inherited APPIMAGE gave {got}")
    check(program.read_bytes() == before, "the other program's file was written")
    stop(s)

    # A feed, with the installed program an AppImage in the test's folder: the shell runs from
    # the image's mount (APPDIR, here the build folder).
    (s.data_dir / "updates.json").write_bytes(b'{"auto":false}')
    wid = start(s, feed, {"APPIMAGE": program, "APPDIR": Path(harness.shell_binary()).parent})
    check(uc.answer(s, wid, 1) == {"ok": {"available": True, "auto": False}}, "status with a feed")

    # Current: "No update" is shown, and the page has its answer while the dialog is open.
    feed.release({"version": "0.4.0", "notes": "", "pub_date": "2026-01-01T00:00:00Z"})
    got = uc.call(s, wid, uc.CHECK)
    check(got == {"ok": "current"}, f"current check gave {got}")
    no_update = uc.dialog(s, uc.NO_UPDATE_TITLE)
    req = feed.feed_requests()[-1]
    check(req.path == f"/feed/linux/{uc._arch()}/0.4.0?kind=appimage", f"feed request {req.path}")
    check(req.header("Accept") == "application/json", f"feed Accept {req.header('Accept')!r}")
    uc.close(s, no_update)
    uc.wait_gone(s, no_update)

    # An update whose package is missing.
    missing = feed.package("missing.AppImage", b"", status=404)
    feed.release({"version": "0.5.0", "notes": "n", "pub_date": "2026-02-01T00:00:00Z",
                  "url": missing, "signature": keys.sign(program)})
    first = uc.start_call(s, wid, uc.CHECK)
    dlg = uc.dialog(s, uc.UPDATE_TITLE)
    # Busy for as long as the question is open, however long that is.
    check(uc.call(s, wid, uc.CHECK) == {"ok": "busy"}, "second check while the dialog is open")
    check(uc.page_state(s, wid)[1][first - 1][1] == "pending", "the first check settled while asking")
    uc.press(s, dlg, "Not now")
    check(uc.answer(s, wid, first) == {"ok": "declined"}, "Not now")
    uc.wait_gone(s, dlg)

    n = uc.start_call(s, wid, uc.CHECK)
    dlg = uc.dialog(s, uc.UPDATE_TITLE)
    uc.close(s, dlg)
    check(uc.answer(s, wid, n) == {"ok": "declined"}, "closing the dialog")

    got = uc.install(s, wid)
    check(got.get("code") == "install" and "404" in got.get("message", ""), f"404 package gave {got}")
    pkg_req = feed.site.received("GET", "/pkg/missing.AppImage")[-1]
    check(pkg_req.header("Accept") == "application/octet-stream", f"package Accept {pkg_req.header('Accept')!r}")
    check(program.read_bytes() == before, "a failed download changed the installed program")

    # Packages that do not pass the signature check.
    new = s.root / "new.AppImage"
    uc.appimage(new, s.root / "args.txt", "/bin/false")
    tampered = feed.package("tampered.AppImage", new.read_bytes() + b"#")
    cases = [("tampered", tampered, keys.sign(new), "the package does not match its signature"),
             ("other key", feed.package("other.AppImage", new.read_bytes()), other.sign(new),
              "the package was signed with another key")]
    for what, url, sig, text in cases:
        feed.release({"version": "0.5.0", "url": url, "signature": sig})
        got = uc.install(s, wid)
        check(got == {"code": "install", "message": "install: " + text}, f"{what}: {got}")
        check(program.read_bytes() == before and os.stat(program).st_mode & 0o7777 == 0o755,
              f"{what}: the installed program changed")
    # A package that says it is larger than the shell takes is refused before a byte of it is
    # held (the site sends a few bytes and keeps the connection open). A new page, as the title
    # that holds the answers has room for only so many.
    stop(s)
    wid = start(s, feed, {"APPIMAGE": program, "APPDIR": Path(harness.shell_binary()).parent})
    huge = f"{feed.base}/pkg/huge.AppImage"
    feed.site.route("GET", "/pkg/huge.AppImage", uc.Reply(200, body=new.read_bytes()[:64],
                                                           headers=[("Content-Length", str(3 << 30))]))
    feed.release({"version": "0.5.0", "url": huge, "signature": keys.sign(new)})
    got = uc.install(s, wid, timeout=20)
    check(got == {"code": "install", "message": "install: the package download was cut short: the answer body is "
                  f"larger than {2 << 30} bytes"}, f"a package over the limit gave {got}")
    check(program.read_bytes() == before, "a package over the limit changed the installed program")
    leftovers = [n for n in os.listdir(s.root) if n.startswith(".Shell.AppImage")]
    check(not leftovers, f"temporary files left beside the program: {leftovers}")

    # The feed's answer is not a release document, or its server is gone.
    feed.site.route("GET", f"/feed/linux/{uc._arch()}/0.4.0", uc.Reply(200, body=b"<html>"))
    got = uc.call(s, wid, uc.CHECK)
    check(got.get("code") == "network", f"garbage feed gave {got}")
    feed.site.route("GET", f"/feed/linux/{uc._arch()}/0.4.0", uc.Reply(404))
    got = uc.call(s, wid, uc.CHECK)
    check(got.get("code") == "network" and "404" in got["message"], f"404 feed gave {got}")
    feed.stop()
    got = uc.call(s, wid, uc.CHECK, timeout=90)
    check(got.get("code") == "network" and got["message"].startswith("network: "), f"unreachable feed gave {got}")
    # The flag was cleared each time: setAuto and status still answer, a new check runs.
    check(uc.call(s, wid, uc.AUTO_ON) == {"ok": {"available": True, "auto": True}}, "setAuto(true)")
    check((s.data_dir / "updates.json").read_bytes() == b'{"auto":true}', "updates.json")


harness.run(test)
