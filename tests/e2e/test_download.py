"""A download that the page starts goes through the real "Save" dialog: it opens in the
user's download folder suggesting the page's file name, saves where the person chose (asking
before it replaces a file), grants that file so that the page can read it, and a cancelled
dialog saves and grants nothing."""

import filecheck
import harness


def test(s):
    downloads = s.home / "Downloads"
    downloads.mkdir()
    # Where the toolkit takes the user's download folder from.
    s.write_file(s.config_home / "user-dirs.dirs", 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    typed = s.root / "files" / "kept" / "second copy.txt"
    typed.parent.mkdir(parents=True)
    filecheck.set_up(s, "files-download", {"downloads": str(downloads), "typed": str(typed)})
    s.start_openbox()
    s.start_shell()
    wid = filecheck.main_window(s)

    filecheck.wait_step(s, wid, "suggested")
    filecheck.accept_as_shown(s, "Save")
    filecheck.wait_step(s, wid, "typed")
    filecheck.pick(s, "Save", typed)

    # The same name again: the toolkit asks before the download replaces the first one.
    filecheck.wait_step(s, wid, "replace")
    filecheck.replace_confirmed(
        s, "Save", "report.txt",
        lambda dialog: harness.check((downloads / "report.txt").read_bytes() == b"report one",
                                     "report.txt changed before the replacement was confirmed"))

    filecheck.wait_step(s, wid, "cancel")
    grants = (s.data_dir / "grants.json").read_bytes()
    filecheck.cancel(s, "Save")
    report = filecheck.wait_done(s, wid)

    filecheck.expect(report, {
        "suggested": "report one",
        "typed": "second report",
        "replace": "report two",
        "cancel-away": True,
        "cancel-back": True,
        "cancel": {"err": "not_allowed", "message": "(the text)"},
    })
    stat = (report.get("typed-stat") or {}).get("ok") or {}
    disk_ms = typed.stat().st_mtime_ns // 1_000_000
    harness.check(stat.get("size") == 13 and isinstance(stat.get("mtime"), (int, float)) and
                  abs(stat["mtime"] - disk_ms) < 5000,
                  f"stat of the download gave {report.get('typed-stat')}; on disk 13 bytes, mtime {disk_ms}")
    harness.check(sorted(p.name for p in downloads.iterdir()) == ["report.txt"],
                  f"the download folder holds {sorted(p.name for p in downloads.iterdir())}")
    harness.check(sorted(p.name for p in typed.parent.iterdir()) == [typed.name],
                  f"the chosen folder holds {sorted(p.name for p in typed.parent.iterdir())}")
    harness.check((s.data_dir / "grants.json").read_bytes() == grants,
                  "the cancelled download changed grants.json")
    # Replacing report.txt granted it again, which moved it to the front.
    want = {"files": [str(downloads / "report.txt"), str(typed)], "dirs": []}
    got = filecheck.read_grants(s)
    harness.check(got == want, f"grants.json holds {got}, want {want}")


harness.run(test)
