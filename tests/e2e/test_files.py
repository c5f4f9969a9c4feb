"""readFile, writeFile, stat and listDir through the bridge on a folder and a file granted
with the real dialogs: what each gives, the error code and text of each refusal, what the
atomic write leaves on disk, and that the grants (and nothing the page wrote) are remembered,
so that a restarted shell reaches the same paths without asking."""

import os
import subprocess

import filecheck
import harness

NA = "not_allowed (the text)"


def set_immutable(path, on):
    """Makes a folder refuse new entries, even to root (chattr), or lets it go again."""
    if os.geteuid() == 0:
        subprocess.run(["chattr", "+i" if on else "-i", str(path)], check=True)
    else:
        os.chmod(path, 0o555 if on else 0o755)


def test(s):
    files = s.root / "files"
    work = files / "work"
    f = harness.make_files(files, {
        "single.txt": "single", "other.txt": "other", "work2/x.txt": "beside",
        "work/private.txt": "secret", "work/target.txt": "target", "work/sized.bin": bytes(1234),
        "work/old.txt": "old", "work/early.txt": "early", "work/locked/f.txt": "locked",
        "work/list/b.txt": "", "work/list/A.txt": "", "work/list/.hidden": "",
    })
    (work / "list" / "Zeta").mkdir()
    (work / "list" / "alpha").symlink_to("Zeta")
    (work / "link.txt").symlink_to("target.txt")
    (work / "broken").symlink_to("gone.txt")
    (work / "to-sized").symlink_to("sized.bin")
    os.chmod(f["work/private.txt"], 0o600)
    os.utime(f["work/old.txt"], ns=(1_500_000_000, 1_500_000_000))
    os.utime(f["work/early.txt"], ns=(-86_400_000_000_000, -86_400_000_000_000))
    config = {"work": str(work), "single": str(f["single.txt"]), "sibling": str(f["other.txt"]),
              "beside": str(f["work2/x.txt"]), "reportFile": str(work / "report.json")}
    filecheck.set_up(s, "files-access", config)

    set_immutable(work / "locked", True)
    try:
        s.start_openbox()
        shell = s.start_shell()
        wid = filecheck.main_window(s)
        filecheck.wait_step(s, wid, "folder")
        filecheck.pick_folder(s, "Select Folder", work)
        filecheck.wait_step(s, wid, "open")
        filecheck.pick(s, "Open File", f["single.txt"])
        report = filecheck.wait_done(s, wid)
    finally:
        set_immutable(work / "locked", False)

    sized = os.stat(f["work/sized.bin"])
    sized_ms = sized.st_mtime_ns // 1_000_000
    list_want = [{"name": "Zeta", "dir": True}, {"name": ".hidden", "dir": False},
                 {"name": "A.txt", "dir": False}, {"name": "alpha", "dir": False},
                 {"name": "b.txt", "dir": False}]
    filecheck.expect(report, {
        "folder": "~/files/work",
        "open": ["~/files/single.txt"],
        "w-new": {"ok": "(undefined)"},
        "r-new": "new text",
        "w-empty": {"ok": "(undefined)"},
        "r-empty": "",
        "w-private": {"ok": "(undefined)"},
        "w-link": {"ok": "(undefined)"},
        "w-missing": "not_found not_found: No such file or directory (os error 2)",
        "w-locked": ("permission_denied permission_denied: Operation not permitted (os error 1)"
                     if os.geteuid() == 0 else
                     "permission_denied permission_denied: Permission denied (os error 13)"),
        "w-single": {"ok": "(undefined)"},
        "r-single": "single, rewritten",
        "r-dot": "new text",
        "r-missing": "not_found not_found: No such file or directory (os error 2)",
        "r-folder": "error Is a directory (os error 21)",
        "r-sibling": NA,
        "r-up": NA,
        "r-beside": NA,
        "s-file": {"ok": {"size": 1234, "mtime": sized_ms}},
        "s-old": {"ok": {"size": 3, "mtime": 1500}},
        "s-early": {"ok": {"size": 5, "mtime": None}},
        "s-others": [None, None, None, {"size": 1234, "mtime": sized_ms}],
        "s-beside": NA,
        "l-list": {"ok": list_want},
        "l-empty": {"ok": []},
        "l-file": "error Not a directory (os error 20)",
        "l-missing": "not_found not_found: No such file or directory (os error 2)",
        "l-beside": NA,
    })

    # What the writes left on disk: a replaced file keeps its mode, no temporary file, no
    # folder made, and a link replaced while its target stays.
    mode = os.stat(f["work/private.txt"]).st_mode & 0o777
    harness.check(mode == 0o600, f"private.txt has mode {mode:o} after the write, want 600")
    harness.check(f["work/private.txt"].read_bytes() == b"open", "private.txt was not rewritten")
    link = work / "link.txt"
    harness.check(not link.is_symlink() and link.read_bytes() == b"not the target",
                  "writing over link.txt did not replace the link with a regular file")
    harness.check(f["work/target.txt"].read_bytes() == b"target", "the link's target changed")
    harness.check(not (work / "missing").exists(), "a write into a missing folder made it")
    harness.check(os.listdir(work / "locked") == ["f.txt"] and
                  f["work/locked/f.txt"].read_bytes() == b"locked",
                  f"the refused write left {os.listdir(work / 'locked')} in locked/")
    leftovers = [n for n in os.listdir(work) if n.endswith(".tmp")]  # report.json is the page's
    harness.check(not leftovers, f"temporary files left behind: {leftovers}")

    # The page's writes granted nothing: only what the person picked is remembered.
    grants_path = s.data_dir / "grants.json"
    want = f'{{"files":["{f["single.txt"]}"],"dirs":["{work}"]}}'.encode()
    harness.check(grants_path.read_bytes() == want,
                  f"grants.json holds {grants_path.read_bytes()!r}, want {want!r}")

    # A restart, with no dialog and no file argument, reaches the same paths.
    shell.stop()
    report = filecheck.restart(s, config)
    filecheck.expect(report, {
        "single": "single, rewritten",
        "written": "new text",
        "stat": {"ok": {"size": 1234, "mtime": sized_ms}},
        "list": list_want,
        "sibling": NA,
    })
    harness.check(grants_path.read_bytes() == want, "the restarted shell changed grants.json")


harness.run(test)
