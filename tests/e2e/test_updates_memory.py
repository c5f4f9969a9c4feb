"""An update package larger than the memory the shell may still take. The shell runs as a
stand-in AppImage, and once it is up its address space is held (prlimit) to what it uses plus
less than the package's size. A package signed in minisign's legacy form, whose check needs the
whole file at once, is refused with an "install" error and changes nothing; the same package
with a prehashed signature is downloaded, checked and installed without ever being in the
shell's memory, and the shell restarts into it in the same process."""

import resource

import harness
import updatecheck as uc
from harness import check

MIB = 1024 * 1024
PACKAGE_PADDING = 512 * MIB
HEADROOM = 160 * MIB
# The limit must leave less room than the package needs, or reading it whole would not fail.
assert HEADROOM < PACKAGE_PADDING, "the limit leaves room for the package"


def vm_size(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmSize:"):
            return int(line.split()[1]) * 1024
    harness.fail(f"no VmSize for process {pid}")


def test(s):
    s.start_openbox()
    feed = uc.Feed(s)
    keys = uc.Keys(s.root / "keys")
    first, _ = uc.two_apps(s, feed, keys)

    record = s.root / "args.txt"
    program = s.root / "Orlith.AppImage"
    before = uc.appimage(program, record, harness.shell_binary(), first)
    # The new version only records that it was started, in place of the shell.
    package = s.root / "Orlith-0.5.0.AppImage"
    data = uc.appimage(package, record, "/bin/true", padding=PACKAGE_PADDING)
    legacy_sig = keys.sign(package, legacy=True)
    hashed_sig = keys.sign(package)
    url = feed.package("big.AppImage", data)

    shell = s.spawn("shell", [str(program)], env_extra=feed.env(), is_shell=True)
    wid = uc.main_window(s)
    uc.answer(s, wid, 1)
    # One check first, so that the workers a check uses are there before the limit.
    feed.release({"version": "0.4.0"})
    check(uc.call(s, wid, uc.CHECK) == {"ok": "current"}, "the first check")
    uc.close(s, uc.dialog(s, uc.NO_UPDATE_TITLE))
    limit = vm_size(shell.pid) + HEADROOM
    resource.prlimit(shell.pid, resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))

    feed.release({"version": "0.5.0", "url": url, "signature": legacy_sig})
    got = uc.install(s, wid, timeout=120)
    check(got == {"code": "install", "message": "install: there is not enough memory to read the package whole "
                  "(Cannot allocate memory)"}, f"the legacy signature gave {got}")
    check(shell.alive() and program.read_bytes() == before, "a refused package changed the program")

    feed.release({"version": "0.5.0", "url": url, "signature": hashed_sig})
    record.unlink()
    uc.choose(s, wid)
    harness.wait_until(lambda: uc.recorded(record), 120, "the restart into the new version")
    check(uc.recorded(record) == (shell.pid, [str(program)]), f"restarted as {uc.recorded(record)}")
    check(program.read_bytes() == data, "the AppImage is not the package")
    feed.stop()


harness.run(test)
