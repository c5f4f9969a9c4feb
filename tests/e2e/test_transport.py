"""Page calls across the web-process boundary (fixture transport): bytes both ways and a
256 MiB file; descriptors of neither the shell nor its web process left open after 1,000 calls
and a reload that drops answers still on their way; a web process killed in the middle of
256 MiB reads leaves the shell running, and a second launch is still taken."""

import os
import signal
import time

import harness
import pagecheck

MIB = 1024 * 1024


def children(pid, comm_prefix):
    """Pids of the processes whose parent is pid and whose name starts so."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == pid and comm.startswith(comm_prefix):
            found.append(int(entry))
    return found


def fd_count(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def web_process(shell):
    pids = harness.wait_until(lambda: children(shell.pid, "WebKitWebProces"), 10, "no web process of the shell")
    harness.check(len(pids) == 1, f"web processes of the shell: {pids}")
    return pids[0]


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
    web = web_process(shell)
    time.sleep(0.5)  # the page waits for the test; what is still closing settles
    before = (fd_count(shell.pid), fd_count(web))
    pagecheck.let_page_go(control, "go1")
    s.wait_title(wid, "STEP fds-after main same", timeout=120)
    time.sleep(0.5)
    harness.check(children(shell.pid, "WebKitWebProces") == [web], "the reload changed the web process")
    after = (fd_count(shell.pid), fd_count(web))
    # A descriptor left behind by every call, or by every one of a kind, would show by hundreds.
    harness.check(after[0] <= before[0] + 3 and after[1] <= before[1] + 3,
                  f"open descriptors (shell, web process) went from {before} to {after}")

    pagecheck.let_page_go(control, "go2")
    s.wait_title(wid, r"^STEP reading 1 ", timeout=60)
    shell_fds = fd_count(shell.pid)
    os.kill(web, signal.SIGKILL)
    time.sleep(2)
    harness.check(shell.alive(), f"the shell ended with {shell.returncode} after its web process was killed")
    harness.check(fd_count(shell.pid) <= shell_fds + 3,
                  f"the shell's descriptors went from {shell_fds} to {fd_count(shell.pid)} with the crash")
    # The main loop still runs: a second launch is handed over and ends.
    second = s.start_shell()
    code = second.wait_exit(timeout=15)
    harness.check(code == 0, f"a second launch after the crash exited with {code}")
    harness.check(shell.alive(), "the shell ended after the second launch")


harness.run(test)
