"""A whole update of the Debian package: the package target's .deb, given this test's app
folder and feed, is installed with dpkg; the installed shell finds the release for its kind
("linux-<arch>-deb" before "linux-<arch>"), installs the signed package of the next version,
whose app folder differs, with `dpkg -i` and restarts into it. dpkg gets the checked bytes
themselves: a `dpkg` first on PATH, playing another process that rewrites the file it is
named before the real dpkg reads it, finds it cannot, and bytes that another process adds to
the package while it arrives have it refused before dpkg runs. A signed package that is no
Debian package is refused before dpkg runs. The package is removed again whatever the
outcome. Needs root (dpkg) and a machine where the package is not installed."""

import os
import shutil
import threading
import time

import harness
import updatecheck as uc
from harness import check
from packagecheck import PACKAGE, build_package, sh


def installed_version():
    out = sh("dpkg-query", "-W", "-f=${Status} ${Version}", PACKAGE)
    words = out.stdout.split()
    return words[-1] if out.returncode == 0 and "installed" in words[:3] else None


def repack(deb, folder, version, app_root, shell_json):
    """The package with its app folder, shell.json and version replaced."""
    tree = folder / f"tree-{version}"
    check(sh("dpkg-deb", "-R", deb, tree).returncode == 0, "dpkg-deb -R failed")
    share = tree / "usr" / "share" / PACKAGE
    shutil.rmtree(share / "app")
    shutil.copytree(app_root, share / "app")
    shutil.copy(shell_json, share / "shell.json")
    control = tree / "DEBIAN" / "control"
    lines = [f"Version: {version}" if l.startswith("Version:") else l
             for l in control.read_text().splitlines()]
    control.write_text("\n".join(lines) + "\n")
    (tree / "DEBIAN" / "md5sums").unlink(missing_ok=True)
    out_deb = folder / f"{PACKAGE}_{version}.deb"
    out = sh("dpkg-deb", "--root-owner-group", "--build", tree, out_deb)
    check(out.returncode == 0, f"dpkg-deb --build failed: {out.stderr}")
    return out_deb


def rewriting_dpkg(folder, record):
    """A folder with a `dpkg` that records its arguments, tries to overwrite the start of the
    file named last, records whether that worked, then runs the real dpkg."""
    folder.mkdir()
    tool = folder / "dpkg"
    tool.write_text("#!/bin/sh\n"
                    "for a; do last=$a; done\n"
                    f"printf '%s\\n' \"$@\" > '{record}'\n"
                    "if printf garbage 2>/dev/null 1<>\"$last\"; then r=rewritten; else r=refused; fi\n"
                    f"echo $r >> '{record}'\n"
                    "exec /usr/bin/dpkg \"$@\"\n")
    tool.chmod(0o755)
    return folder


def add_to_download(pid, at, stop):
    """Another process of the user: opens the package the shell is receiving by its /proc path
    and writes bytes at offset `at`, after those the feed sends; True once it did."""
    while not stop.is_set():
        for fd in os.listdir(f"/proc/{pid}/fd"):
            path = f"/proc/{pid}/fd/{fd}"
            try:
                if not os.readlink(path).startswith("/memfd:update-package"):
                    continue
                handle = os.open(path, os.O_RDWR)
            except OSError:
                continue
            try:
                os.pwrite(handle, b"unchecked bytes", at)
            finally:
                os.close(handle)
            return True
        time.sleep(0.01)
    return False


def test(s):
    if os.geteuid() != 0 or not shutil.which("dpkg"):
        print("SKIP: the .deb update needs root and dpkg")
        return
    check(installed_version() is None, f"{PACKAGE} is installed on this machine already; not touching it")
    deb = build_package()
    contents = sh("dpkg-deb", "-c", deb).stdout
    check(contents.count("usr/share/orlith/app/index.html") == 1, "no app in the .deb")
    # Where the installed program looks for its web-process extension: without it, no page calls.
    check(contents.count("usr/lib/orlith/webext/liborlith-webext.so") == 1, "no web-process extension in the .deb")

    s.start_openbox()
    feed = uc.Feed(s)
    keys = uc.Keys(s.root / "keys")
    first, second = uc.two_apps(s, feed, keys)
    old = repack(deb, s.root, "0.4.0", first, first.parent / "shell.json")
    new = repack(deb, s.root, "0.5.0", second, second.parent / "shell.json")
    arch = uc._arch()
    good = {"version": "0.5.0", "notes": "", "pub_date": "2026-03-01T00:00:00Z", "platforms": {
        f"linux-{arch}": {"url": feed.package("generic.bin", b"wrong one"), "signature": "x"},
        f"linux-{arch}-deb": {"url": feed.package("orlith_0.5.0.deb", new.read_bytes()),
                             "signature": keys.sign(new)}}}

    elf = s.root / "program.bin"
    uc.appimage(elf, s.root / "unused.txt", "/bin/true")
    wrong = {"version": "0.5.0", "platforms": {f"linux-{arch}-deb": {
        "url": feed.package("program.bin", elf.read_bytes()), "signature": keys.sign(elf)}}}
    record = s.root / "dpkg-args.txt"
    tools = rewriting_dpkg(s.root / "tools", record)

    try:
        out = sh("dpkg", "-i", old)
        check(out.returncode == 0, f"dpkg -i of the package failed: {out.stderr}")
        check(installed_version() == "0.4.0", f"installed {installed_version()}")
        env = dict(feed.env(), PATH=f"{tools}:{os.environ['PATH']}")
        shell = s.spawn("shell", ["/usr/bin/orlith"], env_extra=env, is_shell=True)
        wid = uc.main_window(s)
        check(uc.page_state(s, wid)[0] == "first", f"the installed app shows: {s.window_title(wid)!r}")

        feed.release(wrong)
        got = uc.install(s, wid)
        check(got == {"code": "install", "message": "install: the package is not a Debian package"},
              f"an ELF file as the .deb gave {got}")
        check(not record.exists(), "dpkg ran for a package of another kind")
        check(installed_version() == "0.4.0", f"installed {installed_version()} after a refused package")

        # Bytes another process adds to the package while it arrives are never handed to dpkg.
        pkg_path = "/pkg/orlith_0.5.0.deb"
        feed.site.route("GET", pkg_path, uc.Reply(200, body=new.read_bytes(), body_delay=2,
                                                   headers=[("Content-Type", "application/octet-stream")]))
        feed.release(good)
        stop, added = threading.Event(), []
        writer = threading.Thread(target=lambda: added.append(add_to_download(shell.pid, new.stat().st_size, stop)))
        writer.start()
        n = uc.choose(s, wid)
        try:
            got = uc.answer(s, wid, n, timeout=60)
        finally:
            stop.set()
            writer.join()
        check(added == [True], "the other process found no package being received")
        check(got == {"code": "install", "message": "install: the package was changed by another process while "
                      "it was received"}, f"a package grown by another process gave {got}")
        check(not record.exists(), "dpkg ran for a package another process added to")
        check(installed_version() == "0.4.0", f"installed {installed_version()} after a grown package")

        feed.package("orlith_0.5.0.deb", new.read_bytes())
        uc.choose(s, wid)
        new_wid = s.wait_for_window(lambda t: bool(t) and t.startswith("UPD second "), timeout=120)
        check(feed.feed_requests()[-1].path.endswith("?kind=deb"), f"feed asked {feed.feed_requests()[-1].path}")
        check(installed_version() == "0.5.0", f"installed {installed_version()} after the update")
        check(shell.alive() and s.xdotool("getwindowpid", new_wid).strip() == str(shell.pid),
              "the update did not restart the same process into the new program")
        check(not feed.site.received("GET", "/pkg/generic.bin"), "the generic package was fetched")
        args = record.read_text().splitlines()
        # "-i" and the package, named last so that the rewrite attempt above aims at it.
        check(len(args) == 3 and args[0] == "-i" and args[1].startswith(f"/proc/{shell.pid}/fd/"),
              f"dpkg was given {args}")
        check(args[2] == "refused", f"the file dpkg was named could be rewritten: {args}")
        shell.stop()
    finally:
        for p in s.procs:
            if p.is_shell:
                p.stop()
        sh("dpkg", "--purge", PACKAGE)
        feed.stop()
    check(installed_version() is None, "the package is still installed after the test")


harness.run(test)
