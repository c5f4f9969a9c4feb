"""Page calls of a page that tries to break the transport (fixture transport-hostile), in a
granted folder: bodies whose buffer is detached, shrunk, changed or shared while the call runs
are written whole; deep and huge arguments are answered and the shell goes on; x-ox-path is
found whatever its case; a write into a full file system (a small tmpfs in the granted folder)
fails with the system's text, leaves the target as it was and no temporary file."""

import subprocess

import harness
import pagecheck


def test(s):
    pagecheck.copy_fixture(s, "transport-hostile")
    folder = s.root / "files"
    f = harness.make_files(folder, {"a.bin": "old", "b.bin": "old"})
    full = folder / "full"
    full.mkdir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(full)], check=True)
    try:
        (full / "f.bin").write_bytes(b"old")
        s.write_file(s.data_dir / "grants.json", {"files": [], "dirs": [str(folder)]})
        s.write_file(s.app_root / "config.json", {
            "a": str(f["a.bin"]), "b": str(f["b.bin"]), "full": str(full / "f.bin")})
        shell = s.start_shell()
        wid = s.wait_for_window(pagecheck.REPORT, timeout=30)
        pagecheck.check_cases(pagecheck.wait_report(s, wid, timeout=120), 8)
        harness.check(shell.alive(), f"the shell ended with {shell.returncode}")
        harness.check((full / "f.bin").read_bytes() == b"old", "the full file system's file changed")
        leftovers = [p.name for p in list(folder.glob(".*.tmp")) + list(full.glob(".*.tmp"))]
        harness.check(not leftovers, f"temporary files left: {leftovers}")
    finally:
        subprocess.run(["umount", "-l", str(full)], capture_output=True)


harness.run(test)
