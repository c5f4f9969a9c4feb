"""Page calls at the edges of the transport (fixture transport-edges), in a granted folder:
- a FIFO, a link to one and links to /dev/zero and /dev/null are refused at once, and no shell
  thread is left waiting on the FIFO;
- command names holding NUL or lone surrogates are refused with the whole name;
- a read that its storage holds (a FUSE file whose reads wait for the test) leaves the page's
  timers running, and the bytes arrive once the storage lets them go; a push the shell makes
  meanwhile (a second launch's file) reaches the page only after that read's promise settled;
- with descriptors short in the shell or in its web process (a lowered soft limit), readFile
  and writeFile are each answered, exactly or with "Too many open files (os error 24)", the
  target file stays whole and the page lives;
- an about:blank popup and the main window on a blob: address have the page API, and the shell
  refuses their calls by its ACL."""

import errno
import json
import os
import re
import subprocess
import time

import harness
import pagecheck

SLOW_SIZE = 300_000
EMFILE = "error Too many open files (os error 24)"
DATA = bytes((i * 11 + 7) & 255 for i in range(5000))
# (process, descriptors left free); the last step has the limits back.
FD_STEPS = [("shell", 0), ("shell", 1), ("shell", 2), ("shell", 3),
            ("web", 0), ("web", 1), ("web", 2), ("web", 3), (None, None)]



def nofile(pid):
    """The process's (soft, hard) descriptor limits."""
    for line in open(f"/proc/{pid}/limits"):
        if line.startswith("Max open files"):
            soft, hard = line.split()[3:5]
            return int(soft), int(hard)
    harness.fail(f"no descriptor limit for {pid}")


def set_soft_nofile(pid, soft, hard):
    subprocess.run(["prlimit", "--pid", str(pid), f"--nofile={soft}:{hard}"], check=True)


def limit_leaving(pid, free):
    """The soft limit under which the process can open exactly `free` more descriptors: new
    descriptors take the lowest free numbers, and none may reach the limit."""
    used = {int(n) for n in os.listdir(f"/proc/{pid}/fd")}
    gaps = [n for n in range(max(used) + free + 2) if n not in used]
    return gaps[free]


def mounted(path):
    return any(line.split()[4] == str(path) for line in open("/proc/self/mountinfo"))


def step(control, n):
    """Lets the page go on to step n: the control file's size is n."""
    pagecheck.let_page_go(control, "x" * n)


def test(s):
    pagecheck.copy_fixture(s, "transport-edges")
    folder = s.root / "files"
    f = harness.make_files(folder, {"plain.txt": "plain", "out.bin": "old", "control": ""})
    os.mkfifo(folder / "fifo")
    (folder / "fifo-link").symlink_to("fifo")
    (folder / "zero-link").symlink_to("/dev/zero")
    (folder / "null-link").symlink_to("/dev/null")
    mnt = folder / "slow"
    mnt.mkdir()
    gate = s.root / "gate"
    # Debian's own Python, which has the python3-fusepy module.
    s.spawn("slowfs", ["/usr/bin/python3", "-B", str(harness.SOURCE_DIR / "tests" / "e2e" / "slowfs.py"),
                       str(mnt), str(SLOW_SIZE), str(gate)])
    harness.wait_until(lambda: mounted(mnt), 15, "the FUSE file system was not mounted")
    try:
        run(s, folder, f, mnt, gate)
    finally:
        gate.touch()  # a read still held lets go, so the unmount is not refused as busy
        subprocess.run(["fusermount3", "-u", "-z", str(mnt)], capture_output=True)


def run(s, folder, f, mnt, gate):
    s.write_file(s.data_dir / "grants.json", {"files": [], "dirs": [str(folder)]})
    s.write_file(s.app_root / "config.json", {
        "plain": str(f["plain.txt"]), "out": str(f["out.bin"]), "control": str(f["control"]),
        "fifo": str(folder / "fifo"), "fifoLink": str(folder / "fifo-link"),
        "zeroLink": str(folder / "zero-link"), "nullLink": str(folder / "null-link"),
        "slow": str(mnt / "slow.bin"), "slowSize": SLOW_SIZE, "fdSteps": len(FD_STEPS),
    })
    shell = s.start_shell()
    wid = s.wait_for_window(pagecheck.REPORT, timeout=30)
    pagecheck.check_cases(pagecheck.wait_report(s, wid, timeout=90), 14)
    # No thread of the shell waits in an open of the FIFO: such an open would be a reader
    # that a writer opening without blocking would find.
    try:
        os.close(os.open(folder / "fifo", os.O_WRONLY | os.O_NONBLOCK))
        harness.fail("a reader of the shell still has the FIFO open")
    except OSError as e:
        harness.check(e.errno == errno.ENXIO, f"opening the FIFO to write failed with {e}")

    web = harness.web_process(shell)

    # The read waits in the storage; meanwhile the page's timer keeps changing the title.
    step(f["control"], 1)
    harness.wait_until(lambda: os.path.exists(str(gate) + ".reading"), 30, "the slow file was never read")
    title = s.wait_title(wid, r"^STEP slow \d+$", timeout=30)
    ticks = int(title.split()[2])
    s.wait_title(wid, lambda t: bool(re.match(r"^STEP slow \d+$", t or "")) and int(t.split()[2]) >= ticks + 5,
                 timeout=30)
    code = s.start_shell(args=[f["plain.txt"]]).wait_exit(10)
    harness.check(code == 0, f"second launch exited with {code}, want 0")
    time.sleep(1)  # the push, made before the second launch ended, reaches the web process
    gate.touch()
    title = s.wait_title(wid, "^STEP slow-done ", timeout=30)
    harness.check(title == "STEP slow-done same open-after", f"after the held read: {title!r}")

    for n, (who, free) in enumerate(FD_STEPS, start=2):
        pid = {"shell": shell.pid, "web": web}.get(who)
        if pid:
            soft, hard = nofile(pid)
            set_soft_nofile(pid, limit_leaving(pid, free), hard)
        try:
            step(f["control"], n)
            title = s.wait_title(wid, rf"^STEP fd-{n} ", timeout=30)
        finally:
            if pid:
                set_soft_nofile(pid, soft, hard)
        got = json.loads(title.split(" ", 2)[2])
        on_disk = f["out.bin"].read_bytes()
        where = f"with {free} descriptors free in the {who}" if who else "with the limits back"
        harness.check(on_disk in (b"old", DATA), f"{where}: out.bin holds {len(on_disk)} bytes")
        leftovers = [p.name for p in folder.glob(".*.tmp")]
        harness.check(not leftovers, f"{where}: temporary files left: {leftovers}")
        read_back = "ok same" if on_disk == DATA else "ok length 3, want 5000"
        if who is None:
            want = [["ok plain"], ["ok written"], ["ok same"]]
        elif free == 0:
            want = [[EMFILE]] * 3
        else:
            want = [["ok plain", EMFILE], ["ok written", EMFILE], [read_back, EMFILE]]
        bad = [(call, g) for call, g, w in zip(("readFile", "writeFile", "readFile of it"), got, want) if g not in w]
        harness.check(not bad, f"{where}: {bad}")
        harness.check(shell.alive(), f"{where}: the shell ended with {shell.returncode}")
        harness.check(harness.web_processes_of(shell.pid) == [web], f"{where}: the web process is gone")
    harness.check("g_unix_fd_list" not in shell.output(), "a descriptor list was handed an invalid descriptor")

    # Last, the main window goes on to a blob: page of the app.
    step(f["control"], 2 + len(FD_STEPS))
    title = s.wait_title(wid, "^BLOB ", timeout=30)
    harness.check(json.loads(title[5:]) == {
        "invoke": "function", "api": "object", "direct": "Command ox_info not allowed by ACL",
        "info": "error Command ox_info not allowed by ACL", "read": "error Command ox_read_file not allowed by ACL",
    }, f"the blob: page saw {title[5:]}")


harness.run(test)
