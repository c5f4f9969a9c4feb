"""State files that are not regular files never stop the start: with a FIFO or a link to
/dev/zero at grants.json, places.json, updates.json, .window-state.json or shell.json, the shell
shows its window at once, with the memory of a normal start, and says of shell.json that it is
not a regular file; the files the shell keeps then take their defaults. A window-state file of
many records, far below the size limit, does not hold the start either."""

import os

import harness

TITLE = "^State Files$"
# Far above a normal start, far below what a read of /dev/zero reaches within the wait.
RSS_LIMIT_KB = 1_500_000


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def starts_with(s, path, kind):
    """Puts a FIFO or a link to /dev/zero at path, starts the shell and waits for its window;
    gives the problem seen, or None."""
    if kind == "fifo":
        os.mkfifo(path)
    else:
        os.symlink("/dev/zero", path)
    shell = s.start_shell()
    what = f"{kind} at {path.name}"
    try:
        def shown():
            rss = rss_kb(shell.pid)
            # Stopped before it hurts the machine: a read without end grows by gigabytes.
            harness.check(rss < RSS_LIMIT_KB, f"{what}: the shell grew to {rss} kB")
            return s.window_ids(TITLE, pid=shell.pid, visible_only=True)

        harness.wait_until(shown, 20, f"{what}: no window")
        harness.check(shell.alive(), f"{what}: the shell exited with {shell.returncode}")
        if path.name == "shell.json":
            lines = harness.orlith_lines(shell)
            want = f"orlith: {path}: is not a regular file; using the default settings"
            harness.check(want in lines, f"{what}: standard error has {lines}, want {want!r}")
        return None
    except harness.TestFailure as e:
        return str(e)
    finally:
        shell.stop()


def many_records(s):
    """A .window-state.json of 200,000 labels (4 MB) is read at the start, twice: the window
    still shows within the usual wait."""
    records = ",".join(f'"app-x-{i}":null' for i in range(200_000))
    (s.config_dir / ".window-state.json").write_text("{" + records + "}")
    shell = s.start_shell()
    try:
        harness.wait_until(lambda: s.window_ids(TITLE, pid=shell.pid, visible_only=True), 20,
                           "a window-state file of many records: no window")
        harness.check(shell.alive(), f"many records: the shell exited with {shell.returncode}")
    finally:
        shell.stop()


def test(s):
    app = s.write_app({"index.html": "<!DOCTYPE html><title>State Files</title><p>state files</p>"})
    s.data_dir.mkdir(parents=True)
    s.config_dir.mkdir(parents=True)
    paths = [s.data_dir / "grants.json", s.data_dir / "places.json", s.data_dir / "updates.json",
             s.config_dir / ".window-state.json", app.parent / "shell.json"]
    problems = []
    for path in paths:
        for kind in ("fifo", "/dev/zero"):
            for other in paths:  # the window state the last run saved at its end, and so on
                other.unlink(missing_ok=True)
            problems += [p] if (p := starts_with(s, path, kind)) else []
    harness.check(not problems, "the start with a special state file:\n  " + "\n  ".join(problems))
    for path in paths:
        path.unlink(missing_ok=True)
    many_records(s)


harness.run(test)
