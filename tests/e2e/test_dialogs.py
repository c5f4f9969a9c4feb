"""The real open, save and folder dialogs, driven with xdotool: what the person picks reaches
the page and is granted (a sheet set also grants its folder, a folder grant covers what lies
below it), a saved sheet set grants only itself, the save dialog opens in a suggested folder
only when that path is granted and asks before replacing a file, and cancelling answers null
without touching grants.json."""

import os
import time

import filecheck
import harness

NOT_ALLOWED = "not_allowed"


def grants_stamp(s):
    path = s.data_dir / "grants.json"
    return (path.read_bytes(), os.stat(path).st_mtime_ns)


def test(s):
    files = s.root / "files"
    f = harness.make_files(files, {
        "a.txt": "alpha", "many/one.txt": "1", "many/two.txt": "2",
        "sheets/book.oxsheets": "book", "sheets/note.txt": "note", "sheets/sub/deep.txt": "deep",
        "sheets2/x.txt": "sibling", "proj/A.txt": "A", "hidden/keep.txt": "",
    })
    (files / "out").mkdir()
    filecheck.set_up(s, "files-dialogs", {
        "sheets": str(files / "sheets"), "proj": str(files / "proj"), "out": str(files / "out"),
        "hidden": str(files / "hidden"),
    })
    s.start_openbox()
    shell = s.start_shell()
    wid = filecheck.main_window(s)

    filecheck.wait_step(s, wid, "open-one")
    filecheck.pick(s, "Open File", f["a.txt"])
    filecheck.wait_step(s, wid, "open-many")
    filecheck.pick_all_in(s, "Pick Several", files / "many")
    filecheck.wait_step(s, wid, "open-sheets")
    filecheck.pick(s, "Open Sheets", f["sheets/book.oxsheets"])

    # Cancelling leaves grants.json as it was: same bytes, not rewritten.
    filecheck.wait_step(s, wid, "open-cancel")
    before = grants_stamp(s)
    filecheck.cancel(s, "Open File")
    filecheck.wait_step(s, wid, "folder")
    harness.check(grants_stamp(s) == before, "cancelling the open dialog changed grants.json")

    filecheck.pick_folder(s, "Choose Project", files / "proj")
    filecheck.wait_step(s, wid, "folder-cancel")
    before = grants_stamp(s)
    filecheck.cancel(s, "Select Folder")

    filecheck.wait_step(s, wid, "save-typed")
    harness.check(grants_stamp(s) == before, "cancelling the folder dialog changed grants.json")
    filecheck.pick(s, "Export", files / "out" / "plan.oxsheets")

    # The suggested path lies in a granted folder: the dialog opens there with its name.
    filecheck.wait_step(s, wid, "save-suggested")
    filecheck.accept_as_shown(s, "Save File")
    # Not granted: only the name is suggested, in the dialog's own folder.
    filecheck.wait_step(s, wid, "save-ungranted")
    filecheck.accept_as_shown(s, "Save File")
    filecheck.wait_step(s, wid, "save-relative")
    filecheck.accept_as_shown(s, "Save File")

    # An existing file: the toolkit asks first, and the page hears nothing until it is answered.
    filecheck.wait_step(s, wid, "save-replace")

    def while_asked(dialog):
        harness.check(dialog in s.window_ids(visible_only=True),
                      "the save dialog closed before the replacement was confirmed")
        time.sleep(0.5)
        harness.check(s.window_title(wid) == "STEP save-replace",
                      f"the page moved on before the replacement was confirmed: "
                      f"{s.window_title(wid)!r}")

    filecheck.replace_confirmed(s, "Save File", "A.txt", while_asked)

    filecheck.wait_step(s, wid, "save-cancel")
    before = grants_stamp(s)
    filecheck.cancel(s, "Save File")
    report = filecheck.wait_done(s, wid)
    harness.check(grants_stamp(s) == before, "cancelling the save dialog changed grants.json")

    ungranted = report.get("save-ungranted", {}).get("ok") or ""
    relative = report.get("save-relative", {}).get("ok") or ""
    filecheck.expect(report, {
        "open-one": {"ok": ["~/files/a.txt"]},
        "open-one-read": "alpha",
        "open-many": {"ok": ["~/files/many/one.txt", "~/files/many/two.txt"]},
        "open-many-read": ["1", "2"],
        "open-sheets": {"ok": ["~/files/sheets/book.oxsheets"]},
        "sheets-list": {"ok": [{"name": "sub", "dir": True}, {"name": "book.oxsheets", "dir": False},
                               {"name": "note.txt", "dir": False}]},
        "sheets-deep": "deep",
        "sheets-sibling": NOT_ALLOWED,
        "open-cancel": {"ok": None},
        "folder": {"ok": "~/files/proj"},
        "folder-list": {"ok": [{"name": "A.txt", "dir": False}]},
        "folder-read": "A",
        "folder-cancel": {"ok": None},
        "save-typed": {"ok": "~/files/out/plan.oxsheets"},
        "save-typed-write": {"ok": "(undefined)"},
        "save-typed-read": "saved",
        "save-typed-folder": NOT_ALLOWED,
        "save-suggested": {"ok": "~/files/proj/suggested.txt"},
        "save-replace": {"ok": "~/files/proj/A.txt"},
        "save-cancel": {"ok": None},
    })
    # The dialog's own folder (the working folder here) holds the suggested names.
    harness.check(ungranted.endswith("/elsewhere.txt") and not ungranted.startswith("~/files/hidden"),
                  f"ungranted suggestion saved as {ungranted!r}: want elsewhere.txt outside files/hidden")
    harness.check(relative.endswith("/b.dxf"), f"relative suggestion saved as {relative!r}")

    root = str(s.root)
    want = {
        "files": [f"{root}/files/proj/A.txt", root + relative[1:], root + ungranted[1:],
                  f"{root}/files/proj/suggested.txt", f"{root}/files/out/plan.oxsheets",
                  f"{root}/files/sheets/book.oxsheets", f"{root}/files/many/two.txt",
                  f"{root}/files/many/one.txt", f"{root}/files/a.txt"],
        "dirs": [f"{root}/files/proj", f"{root}/files/sheets"],
    }
    got = filecheck.read_grants(s)
    harness.check(got == want, f"grants.json holds {got}, want {want}")
    harness.check((files / "out" / "plan.oxsheets").read_bytes() == b"saved",
                  "the file written after the save dialog does not hold what the page wrote")
    # The toolkit's own assertions would show a misuse of it in the dialog session.
    errors = shell.stderr_path.read_text(errors="replace")
    harness.check("Gtk-CRITICAL" not in errors, f"the shell's stderr holds toolkit assertions:\n{errors}")


harness.run(test)
