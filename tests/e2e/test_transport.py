"""Page calls across the web-process boundary (fixture transport): bytes both ways and a
256 MiB file; descriptors of neither the shell nor its web process left open after 1,000 calls
and a reload that drops answers still on their way; a web process killed in the middle of
256 MiB reads and writes leaves the shell running, the written file whole and no temporary
file, and a second launch is still taken."""

import os
import signal
import time

import harness
import pagecheck

MIB = 1024 * 1024



def fd_count(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def fds(pid):
    """What the process has open, by target."""
    out = []
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            out.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
        except OSError:
            pass
    return sorted(out)


def steady_fds(*pids):
    """The processes' open descriptors once they have stayed the same for a second: a busy
    machine may still be finishing what the shell opens once at start (its bus connections)."""
    last, since = None, time.monotonic()
    while True:
        now = [fds(p) for p in pids]
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= 1.0:
            return now
        if time.monotonic() - since > 20:
            harness.fail(f"the open descriptors never settled: {now}")
        time.sleep(0.1)


def test(s):
    pagecheck.copy_fixture(s, "transport")
    files = s.root / "files"
    files.mkdir()
    control = files / "control.txt"
    control.write_text("wait")
    (files / "small.bin").write_bytes(bytes((7 * i) & 255 for i in range(3000)))
    (files / "big.bin").write_bytes((bytes(range(251)) * (256 * MIB // 251 + 1))[:256 * MIB])
    (files / "out.bin").write_bytes(b"")
    shell = s.start_shell(args=[control, files / "small.bin", files / "big.bin", files / "out.bin"])
    wid = s.wait_for_window(pagecheck.REPORT, timeout=30)
    pagecheck.check_cases(pagecheck.wait_report(s, wid, timeout=120), 6)
    pagecheck.let_page_go(control, "go0")

    s.wait_title(wid, "STEP fds-before", timeout=30)
    web = harness.web_process(shell)
    before = steady_fds(shell.pid, web)  # the page waits for the test meanwhile
    pagecheck.let_page_go(control, "go1")
    s.wait_title(wid, "STEP fds-after main same", timeout=120)
    harness.check(harness.web_processes_of(shell.pid) == [web], "the reload changed the web process")
    after = steady_fds(shell.pid, web)
    # Nothing the calls used stays open: their memfds, the files they read and wrote. The count
    # leaves out what the engine's memory-pressure watch opens once under /proc and /sys; a
    # descriptor left behind by every call, or by every one of a kind, would show by hundreds.
    for who, open_now in zip(("shell", "web process"), after):
        ours = [t for t in open_now if "orlith-bytes" in t or t.startswith(str(files))]
        harness.check(not ours, f"the {who} still has open: {ours}")

    def counted(targets):
        return len([t for t in targets if not t.startswith(("/proc/", "/sys/"))])
    harness.check(all(counted(a) <= counted(b) + 3 for a, b in zip(after, before)),
                  f"open descriptors (shell, web process) went from {before} to {after}")

    pagecheck.let_page_go(control, "go2")
    # Reads follow each other fast: any of them in progress will do.
    s.wait_title(wid, r"^STEP reading [0-9]+ ", timeout=60)
    shell_fds = fd_count(shell.pid)
    os.kill(web, signal.SIGKILL)
    time.sleep(2)
    harness.check(shell.alive(), f"the shell ended with {shell.returncode} after its web process was killed")
    harness.check(fd_count(shell.pid) <= shell_fds + 3,
                  f"the shell's descriptors went from {shell_fds} to {fd_count(shell.pid)} with the crash")
    # A write cut off by the crash left the file it replaces whole, and no temporary file.
    leftovers = [p.name for p in files.glob(".*.tmp")]
    harness.check(not leftovers, f"temporary files left behind by the crash: {leftovers}")
    out = files / "out.bin"
    size = out.stat().st_size
    harness.check(size in (3000, 256 * MIB), f"out.bin holds {size} bytes after the crash")
    with open(out, "rb") as f:
        f.seek(size - 251)
        tail = f.read()
    want = bytes((7 * i) & 255 for i in range(2749, 3000)) if size == 3000 else \
        bytes(i % 251 for i in range(256 * MIB - 251, 256 * MIB))
    harness.check(tail == want, "out.bin is not whole after the crash")
    # The main loop still runs: a second launch is handed over and ends.
    second = s.start_shell()
    code = second.wait_exit(timeout=15)
    harness.check(code == 0, f"a second launch after the crash exited with {code}")
    harness.check(shell.alive(), "the shell ended after the second launch")


harness.run(test)
