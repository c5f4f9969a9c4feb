"""The Debian package that the build makes: lintian finds no error and no warning in it, it
depends on pkexec (every update installed by a user who is not root runs the package tool
through it), and, unpacked into a folder of its own, its program finds its web-process
extension where the package puts it and shows the package's own app even when
ORLITH_DESKTOP_ROOT names another one."""

import re
import shutil

import harness
from harness import check
from packagecheck import build_package, sh

# The unpacked package's app: its title says whether the page API answered, and from where.
PROBE = """<!doctype html><title>probe</title><script>
document.title = window.orlithDesktop ? "packaged: asking" : "packaged: no page API";
if (window.orlithDesktop) orlithDesktop.info().then(
  (i) => { document.title = "packaged " + i.app + " " + i.windowId; },
  (e) => { document.title = "packaged: " + e.message; });
</script>"""


def lintian_findings(deb):
    check(shutil.which("lintian"), "lintian not found (run scripts/deps.sh)")
    out = sh("lintian", "--fail-on", "error,warning", deb)
    print(f"lintian {deb.name}: exit {out.returncode}\n{out.stdout}", flush=True)
    findings = [l for l in out.stdout.splitlines() if re.match(r"^[EW]: ", l)]
    check(out.returncode == 0 or findings, f"lintian failed to run: {out.stderr[-2000:]}")
    return findings


def test(s):
    deb = build_package()
    findings = lintian_findings(deb)
    check(not findings, "lintian reports:\n" + "\n".join(findings))

    depends = sh("dpkg-deb", "-f", deb, "Depends").stdout
    names = [d.strip().split(" ")[0] for d in depends.split(",")]
    check("pkexec" in names, f"the package does not depend on pkexec: {depends!r}")

    tree = s.root / "unpacked"
    out = sh("dpkg-deb", "-x", deb, tree)
    check(out.returncode == 0, f"dpkg-deb -x failed: {out.stderr}")
    share = tree / "usr" / "share" / "orlith"
    check((share / "app" / "index.html").is_file(), "no app folder in the package")
    (share / "app" / "index.html").write_text(PROBE)
    (share / "shell.json").write_text('{"app": "probe", "name": "Packaged"}')
    other = s.write_app({"index.html": "<!doctype html><title>from the variable</title>"},
                        {"app": "other", "name": "Other"}, dest="other")

    s.spawn("shell", [tree / "usr" / "bin" / "orlith"], env_extra={"ORLITH_DESKTOP_ROOT": other},
            is_shell=True)
    wid = s.wait_for_window(r"^(packaged|from the variable|Other|Packaged|probe)", timeout=60)
    s.wait_title(wid, r"^packaged probe main$")


harness.run(test)
