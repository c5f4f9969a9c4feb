"""Launch files: the command line's files reach the page's first launchFiles() in order and
then []; a second launch in the same session ends at once and hands its files to the running
shell, which queues them behind the command line's while the page has not asked, and pushes
them through window.__oxDesktopOpen once it has (a sheet set with its folder granted); and the
files stay granted when the shell starts again."""

import filecheck
import harness


def second_launch(s, args, cwd):
    """Runs the shell again in the same D-Bus session; it must hand over and end with 0."""
    proc = s.start_shell(args=args, cwd=cwd)
    code = proc.wait_exit(timeout=20)
    harness.check(code == 0, f"the second launch {args} exited with {code}\n{proc.output()}")


def test(s):
    files = s.root / "files"
    f = harness.make_files(files, {
        "one.txt": "one", "start/two.txt": "two", "later/queued.txt": "queued",
        "later/pushed.txt": "pushed", "sheets/Book.OxSheets": "book", "sheets/note.txt": "note",
        "secret.txt": "secret",
    })
    (files / "start" / "folder").mkdir()
    order = [f["one.txt"], f["start/two.txt"], f["later/queued.txt"], f["later/pushed.txt"],
             f["sheets/Book.OxSheets"]]
    config = {"queued": str(f["later/queued.txt"]), "sheets": str(files / "sheets"),
              "ungranted": str(f["secret.txt"]), "files": [str(p) for p in order]}
    filecheck.set_up(s, "files-launch", config)
    s.start_openbox()

    # An option, a folder and a missing file are not launch files; relative names are taken
    # from the working folder.
    shell = s.start_shell(args=[f["one.txt"], "--verbose", "folder", "missing.txt", "two.txt"],
                          cwd=files / "start")
    wid = filecheck.main_window(s)
    filecheck.wait_step(s, wid, "waiting")
    # The page has not asked yet: the file waits behind the command line's.
    second_launch(s, ["-x", "queued.txt", "../start/folder", "nothing.txt"], cwd=files / "later")
    filecheck.wait_step(s, wid, "listening")
    second_launch(s, [f["later/pushed.txt"]], cwd=s.home)
    filecheck.wait_step(s, wid, "sheets")
    second_launch(s, ["Book.OxSheets"], cwd=files / "sheets")
    report = filecheck.wait_done(s, wid)

    filecheck.expect(report, {
        "queued-granted": True,
        "first": {"ok": ["~/files/one.txt", "~/files/start/two.txt", "~/files/later/queued.txt"]},
        "again": {"ok": []},
        "pushed": [["~/files/later/pushed.txt"], ["~/files/sheets/Book.OxSheets"]],
        "after-push": {"ok": []},
        "texts": ["one", "two", "queued", "pushed", "book"],
        "sheets": [{"name": "Book.OxSheets", "dir": False}, {"name": "note.txt", "dir": False}],
        "ungranted": "not_allowed",
    })
    want = {"files": [str(p) for p in reversed(order)], "dirs": [str(files / "sheets")]}
    got = filecheck.read_grants(s)
    harness.check(got == want, f"grants.json holds {got}, want {want}")
    harness.check(len(s.window_ids(filecheck.PAGE)) == 1, "a second launch opened another window")

    # Started again without files: nothing to launch, but every file is still reachable.
    shell.stop()
    report = filecheck.restart(s, config)
    filecheck.expect(report, {
        "first": {"ok": []},
        "texts": ["one", "two", "queued", "pushed", "book"],
        "sheets": [{"name": "Book.OxSheets", "dir": False}, {"name": "note.txt", "dir": False}],
    })


harness.run(test)
