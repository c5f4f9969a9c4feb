"""The page API through the real bridge, IPC layer and dispatcher: the page of the fixture
bridge-api runs a table of cases (the object and its flags, hooks and tampering, ox_info, the
IPC layer's failure texts, the bridge's failure codes, bytes both ways, the launch hook) and
reports them in its title. The shell runs three times, with no shell.json, with sign-in off
and as a suite, to check the flags rule; the files the page wrote are checked on disk."""

import json

import harness
import pagecheck

BASE = ["version", "openDialog", "saveDialog", "openFolderDialog", "readFile", "writeFile", "stat",
        "listDir", "launchFiles", "onOpenFiles", "info"]
ODD = ["a b.txt", "100%.txt", "x#y.txt", "q?.txt", "a&b.txt", "naïve é.txt", "%41 &#?=+;.txt"]
CASES = 59  # every case the page adds; a report with fewer means the page was cut short

RUNS = [
    # (shell.json or None, members of orlithDesktop, the info record)
    (None, BASE + ["account", "cloud", "updates"],
     '{"app":"","name":"","platform":"linux","shell":"0.4.0","suite":false,"version":"","windowId":"main"}'),
    ({"account": False}, BASE + ["updates"],
     '{"app":"","name":"","platform":"linux","shell":"0.4.0","suite":false,"version":"","windowId":"main"}'),
    ({"suite": True, "name": "Suite Shell", "app": "hub", "version": "2.1.0"},
     BASE + ["account", "cloud", "windows", "control", "updates"],
     '{"app":"hub","name":"Suite Shell","platform":"linux","shell":"0.4.0","suite":true,'
     '"version":"2.1.0","windowId":"main"}'),
]


def pattern(n, f):
    return bytes(f(i) for i in range(n))


def test(s):
    app = pagecheck.copy_fixture(s, "bridge-api")
    recorder = pagecheck.install_url_recorder(s)
    files = s.root / "files"
    names = {
        "bytes.bin": "old", "view.bin": "", "buffer.bin": "", "u16.bin": "", "big.bin": "",
        "empty.bin": "", "keep.bin": "keep", "sheets/book.oxsheets": "sheet",
        **{f"odd/{n}": "" for n in ODD},
    }
    launch = pagecheck.make_files(files, names)
    pagecheck.make_files(files, {"secret.txt": "secret", "sheets/note.txt": "note"})
    (files / "sheets" / "sub").mkdir()
    launched = [p.name for p in launch]

    for config, members, info in RUNS:
        shell_json = app.parent / "shell.json"
        if config is None:
            shell_json.unlink(missing_ok=True)
        else:
            s.write_file(shell_json, config)
        label = json.dumps(config) if config else "absent"
        shell = s.start_shell(args=launch)
        report = pagecheck.wait_report(s, timeout=60)
        try:
            pagecheck.check_cases(report, CASES)
            harness.check(report["members"] == members,
                          f"orlithDesktop members {report['members']}, want {members}")
            harness.check(report["hooks"] == 4, f"{report['hooks']} of the 4 hooks defined")
            harness.check(report["info"] == info, f"info() gave {report['info']}, want {info}")
            harness.check(report["launched"] == launched,
                          f"launchFiles() gave {report['launched']}, want {launched}")
        except harness.TestFailure as e:
            harness.fail(f"with shell.json {label}: {e}")
        shell.stop()

        # What the page wrote, as the file system sees it.
        want = {
            "bytes.bin": bytes(range(256)),
            "view.bin": pattern(300, lambda i: (i * 7 + 3) & 255)[10:210],
            "buffer.bin": bytes(255 - i for i in range(256)),
            "u16.bin": bytes(i + 100 for i in range(4, 10)),
            "big.bin": pattern(4 << 20, lambda i: ((i * 31) + (i >> 11)) & 255),
            "empty.bin": b"",
            "keep.bin": b"keep",
            **{f"odd/{n}": f"name {n}".encode() for n in ODD},
        }
        for name, content in want.items():
            got = (files / name).read_bytes()
            harness.check(got == content, f"with shell.json {label}: {name} holds {len(got)} bytes "
                          f"{got[:32]!r}..., want {len(content)} bytes {content[:32]!r}...")
        harness.check(not (files / "new.txt").exists(), "a write to an ungranted path created the file")
        leftovers = [p.name for p in files.rglob(".*.tmp")]
        harness.check(not leftovers, f"temporary files left behind: {leftovers}")

    opened = pagecheck.recorded_urls(recorder)
    harness.check(opened == [], f"a refused plugin:opener call opened {opened}")


harness.run(test)
