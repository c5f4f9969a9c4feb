"""Helpers of the update tests: a signing key and signatures made with the minisign program, a
feed on the tests' own HTTPS site (testsite.py, reached directly on 127.0.0.1 and trusted
through SSL_CERT_FILE), the fixture page driven by clicks, and the two message dialogs."""

import base64
import json
import os
import re
import shutil
import subprocess
import time
from pathlib import Path

import harness
from testsite import Reply, TestSite

# The shell of a test reaches the web only as the test says (Feed.env(), or the site's proxy).
for _name in ("ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY",
              "no_proxy"):
    os.environ.pop(_name, None)

UPDATE_TITLE = r"^Update available$"
NO_UPDATE_TITLE = r"^No update$"
# Click zones of tests/fixtures/updates/app/index.html.
CHECK, AUTO_OFF, AUTO_ON, STATUS = 50, 150, 250, 350


class Keys:
    """A minisign key pair without a password in folder; sign() writes FILE.minisig."""

    def __init__(self, folder, name="key"):
        harness.check(shutil.which("minisign"), "minisign not found (run scripts/deps.sh)")
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.pub = self.folder / f"{name}.pub"
        self.sec = self.folder / f"{name}.sec"
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", str(self.pub), "-s", str(self.sec)],
                       check=True, capture_output=True, stdin=subprocess.DEVNULL)

    @property
    def pubkey(self):
        """The key as shell.json gives it: the base64 text of the public key file."""
        return base64.b64encode(self.pub.read_bytes()).decode()

    def sign(self, path, legacy=False):
        """The base64 text of the signature file of path, as a release document carries it."""
        sig = Path(str(path) + ".minisig")
        argv = ["minisign", "-S", "-s", str(self.sec), "-m", str(path), "-x", str(sig)]
        if legacy:
            argv.append("-l")
        subprocess.run(argv, check=True, capture_output=True, stdin=subprocess.DEVNULL)
        return base64.b64encode(sig.read_bytes()).decode()


class Feed:
    """The test site serving a release document at /feed/... and packages at /pkg/NAME."""

    FEED_PATH = "/feed/{{target}}/{{arch}}/{{current_version}}?kind={{bundle_type}}"

    def __init__(self, s, hosts=("updates.test",)):
        self.site = TestSite(s.root, list(hosts))
        self.base = f"https://127.0.0.1:{self.site.port}"

    @property
    def endpoint(self):
        return self.base + self.FEED_PATH

    def env(self):
        """The shell's environment: the test CA trusted, no proxy for the site."""
        return {"SSL_CERT_FILE": str(self.site.ca_file), "NO_PROXY": "*", "no_proxy": "*"}

    def release(self, document, status=200):
        """Scripts the answer to the feed request of this system and version (any kind)."""
        self.site.route("GET", "/feed/linux/" + _arch() + "/0.4.0", Reply(status, json=document))

    def package(self, name, data, status=200):
        self.site.route("GET", f"/pkg/{name}", Reply(status, body=data,
                                                     headers=[("Content-Type", "application/octet-stream")]))
        return f"{self.base}/pkg/{name}"

    def feed_requests(self):
        return [r for r in self.site.requests if r.path.startswith("/feed/")]

    def stop(self):
        self.site.stop()


def appimage(path, record, program, app_root=None, padding=0):
    """Writes a stand-in AppImage at path and returns its bytes: the ELF stub of
    tests/tools/appimage_stub.cpp, `padding` zero bytes, then its settings. Started, it records
    its process id and arguments in `record` and runs `program` (on `app_root` when given) in
    the same process, with APPIMAGE naming itself and APPDIR the folder of `program`."""
    stub = os.environ.get("ORLITH_APPIMAGE_STUB")
    harness.check(stub and os.access(stub, os.X_OK), f"the AppImage stub is not built: {stub!r}")
    fields = [str(record), str(program)] + ([str(app_root)] if app_root else [])
    data = (Path(stub).read_bytes() + bytes(padding) + b"\n#orlith-stub\n" +
            "\t".join(fields).encode() + b"\n")
    Path(path).write_bytes(data)
    os.chmod(path, 0o755)
    return data


def recorded(record):
    """(process id, [arguments]) that a stand-in AppImage recorded, or None."""
    try:
        lines = Path(record).read_text().splitlines()
    except OSError:
        return None
    return (int(lines[0]), lines[1:]) if lines else None


def _arch():
    return subprocess.run(["uname", "-m"], capture_output=True, text=True).stdout.strip()


def shell_json(s, feed_endpoint=None, pubkey="", auto=False, extra=None):
    """Writes shell.json beside the session's app root, with an update feed when given."""
    cfg = {"name": "Update Shell", "app": "updates", "version": "1.0.0"}
    if feed_endpoint is not None:
        cfg["updates"] = {"endpoint": feed_endpoint, "pubkey": pubkey, "auto": auto}
    cfg.update(extra or {})
    s.write_file(s.app_root.parent / "shell.json", cfg)


def two_apps(s, feed, keys):
    """Two app folders of the fixture page, named "first" and "second" in its title, each with a
    shell.json naming the feed; returns both app folders."""
    first = s.copy_fixture("updates", dest="first")
    shell_json(s, feed.endpoint, keys.pubkey)
    second = s.copy_fixture("updates", dest="second")
    page = second / "index.html"
    page.write_text(page.read_text().replace('content="first"', 'content="second"'))
    shell_json(s, feed.endpoint, keys.pubkey)
    return first, second


# --- the page ----------------------------------------------------------------------------------

TITLE = re.compile(r"^UPD (\S+) (\[.*\])$")


def page_state(s, wid):
    """(app name, [[n, answer], ...]) from the fixture page's title, or None."""
    title = s.window_title(wid)
    m = TITLE.match(title or "")
    return (m.group(1), json.loads(m.group(2))) if m else None


def main_window(s, timeout=30):
    return s.wait_for_window(lambda t: bool(t) and TITLE.match(t) is not None, timeout=timeout)


def click(s, wid, x, y=40):
    s.xdotool("mousemove", "--window", wid, x, y, "click", "1")


def answer(s, wid, n, timeout=30):
    """Waits until call n has settled and returns its answer: {"ok": v} or {"code", "message"}."""
    def settled():
        st = page_state(s, wid)
        if st and len(st[1]) >= n and st[1][n - 1][1] != "pending":
            return st[1][n - 1][1]
        return None
    return harness.wait_until(settled, timeout, lambda: f"an answer to call {n} (title "
                              f"{s.window_title(wid)!r})")


def calls(s, wid):
    st = page_state(s, wid)
    return len(st[1]) if st else 0


def call(s, wid, x, timeout=30):
    """Clicks a zone and waits for the new call's answer."""
    n = calls(s, wid) + 1
    click(s, wid, x)
    harness.wait_until(lambda: calls(s, wid) >= n, 10, f"call {n} to start")
    return answer(s, wid, n, timeout)


def start_call(s, wid, x):
    """Clicks a zone and returns the new call's number once it has started."""
    n = calls(s, wid) + 1
    click(s, wid, x)
    harness.wait_until(lambda: calls(s, wid) >= n, 10, f"call {n} to start")
    return n


# --- the dialogs ---------------------------------------------------------------------------------

def dialog(s, title, timeout=30):
    return s.wait_for_window(title, timeout=timeout, visible_only=True)


def press(s, wid, button):
    """Chooses a button of the "Update available" dialog by keyboard: the focus starts on the
    first button ("Install now"), Tab moves it to "Not now"."""
    s.xdotool("windowactivate", "--sync", wid)
    time.sleep(0.3)
    if button == "Not now":
        s.xdotool("key", "Tab")
    s.xdotool("key", "space")


def close(s, wid):
    """Closes a dialog the way the window manager's close button does."""
    s.xdotool("windowactivate", "--sync", wid)
    time.sleep(0.3)
    s.xdotool("key", "alt+F4")


def choose(s, wid, button="Install now"):
    """Starts a check that finds an update, answers its dialog with button and returns the
    call's number."""
    n = start_call(s, wid, CHECK)
    press(s, dialog(s, UPDATE_TITLE), button)
    return n


def install(s, wid, button="Install now", timeout=30):
    """choose(), then waits for the check's answer and returns it."""
    return answer(s, wid, choose(s, wid, button), timeout)


def wait_gone(s, wid, timeout=10):
    harness.wait_until(lambda: s.window_title(wid) is None or wid not in s.window_ids(visible_only=True),
                       timeout, f"dialog {wid} to close")
