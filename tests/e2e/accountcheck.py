"""Helpers of the account tests: the tests' web site under the build's own address (reached
through HTTPS_PROXY), a real gnome-keyring in the test's D-Bus session, a page that runs the
steps the test gives it (fixture "account"), and readers of window screenshots."""

import json
import os
import shutil
import subprocess
import time
from urllib.parse import urlparse

import harness
import pagecheck
from harness import check
from testsite import Reply, TestSite

BASE = os.environ.get("ORLITH_WEBSITE_URL", "https://orlith.app")
HOST = urlparse(BASE).hostname
SERVICE = harness.APP_ID
OTHER = "elsewhere.test"
DEAD_PROXY = "http://127.0.0.1:9"

# The shell of a test reaches the web only through the proxy that the test names.
for _name in ("ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY",
              "no_proxy", "SSL_CERT_FILE", "SSL_CERT_DIR"):
    os.environ.pop(_name, None)


def device_code(code="AB12-CD34", device="dev-1", expires_in=600, interval=1, complete=True):
    data = {"device_code": device, "user_code": code, "verification_uri": f"{BASE}/device",
            "expires_in": expires_in, "interval": interval}
    if complete:
        data["verification_uri_complete"] = f"{BASE}/device?code={code}"
    return Reply(200, json={"data": data})


PENDING = Reply(400, json={"code": "authorization_pending"})


def token(value="olt_token-1"):
    return Reply(200, json={"data": {"access_token": value, "token_type": "bearer"}})


def profile(email="ada@example.test", name="Ada"):
    return Reply(200, json={"data": {"user": {"email": email, "name": name}}})


class _Stoppable:
    """Lets the session stop a process started here like one of its own."""

    def __init__(self, popen):
        self.popen = popen
        self.is_shell = False
        self.name = "gnome-keyring-daemon"

    def alive(self):
        return self.popen.poll() is None

    def stop(self, grace=5):
        if self.popen.poll() is None:
            self.popen.terminate()
            try:
                self.popen.wait(grace)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait(grace)

    def output(self, tail=4000):
        return ""


def secret_service_pid(s):
    """The process that owns the Secret Service's name on the session bus (asking does not
    start one), or None."""
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                          "string:org.freedesktop.secrets"], env=s.env(), capture_output=True, text=True, timeout=10)
    words = out.stdout.split()
    return int(words[-1]) if out.returncode == 0 and words and words[-1].isdigit() else None


def start_keyring(s, unlock=True):
    """Starts gnome-keyring's secret service in the test's D-Bus session with a new, unlocked
    login collection, and waits until it stores and finds a secret. Without unlock the service
    runs with no collection, so every store fails."""
    daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--components=secrets"] +
                              (["--unlock"] if unlock else []),
                              stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              env=s.env(), start_new_session=True)
    daemon.stdin.write(b"pw" if unlock else b"")
    daemon.stdin.close()
    s.procs.append(_Stoppable(daemon))
    deadline = time.monotonic() + 20
    # Until this daemon owns the service's name, a client would have the bus start another one,
    # outside the test's folders and locked.
    while secret_service_pid(s) != daemon.pid:
        check(daemon.poll() is None, f"gnome-keyring-daemon exited with {daemon.returncode}")
        check(time.monotonic() < deadline, "the keyring did not take its D-Bus name within 20 s")
        time.sleep(0.1)
    if not unlock:
        return
    while time.monotonic() < deadline:
        check(daemon.poll() is None, f"gnome-keyring-daemon exited with {daemon.returncode}")
        stored = subprocess.run(["secret-tool", "store", "--label", "probe", "service", "probe", "user", "probe"],
                                input=b"x", env=s.env(), capture_output=True, timeout=10)
        if stored.returncode == 0:
            subprocess.run(["secret-tool", "clear", "service", "probe", "user", "probe"], env=s.env(),
                           capture_output=True, timeout=10)
            return
        time.sleep(0.2)
    harness.fail("the keyring did not store a secret within 20 s")


def keyring_secret(s):
    """The secret stored under the shell's service and the site's host, or None."""
    out = subprocess.run(["secret-tool", "lookup", "service", SERVICE, "user", HOST], env=s.env(),
                         capture_output=True, timeout=10)
    return out.stdout.decode("utf-8") if out.returncode == 0 else None


def keyring_store(s, secret):
    subprocess.run(["secret-tool", "store", "--label", "test", "service", SERVICE, "user", HOST],
                   input=secret.encode("utf-8"), env=s.env(), capture_output=True, timeout=10, check=True)


class World:
    """One shell on the account fixture with the test site, the keyring and a recording URL
    handler; `run` hands a step to the page and returns its result."""

    def __init__(self, s, site=None, keyring=True, shell_json=None, unlock=True):
        self.s = s
        self.site = site or TestSite(s.root, [HOST, OTHER])
        if keyring:
            start_keyring(s, unlock)
        self.recorder = pagecheck.install_url_recorder(s)
        self.seq = 0
        self.shell_json = shell_json

    def start(self, env=None, name="files", app_dest=None):
        s = self.s
        app = s.copy_fixture("account", dest=app_dest)
        if self.shell_json is not None:
            s.write_file(app.parent / "shell.json", self.shell_json)
        folder = s.root / name
        folder.mkdir(exist_ok=True)
        self.steps = folder / "step.json"
        self.results = folder / "result.json"
        self.steps.write_text("{}")
        self.results.write_text("{}")
        self.seq = 0
        extra = {"HTTPS_PROXY": self.site.proxy_url, "SSL_CERT_FILE": str(self.site.ca_file)}
        extra.update(env or {})
        self.shell = s.start_shell(args=[self.steps, self.results], env_extra=extra)
        self.main = s.wait_for_window("^READY$", timeout=60, pid=self.shell.pid)
        return self.shell

    def run(self, code, timeout=30):
        """Runs the step on the page; returns {"ok", "value" or "error", "pushes"}."""
        self.seq += 1
        tmp = self.steps.with_suffix(".tmp")
        tmp.write_text(json.dumps({"seq": self.seq, "code": code}))
        os.replace(tmp, self.steps)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                result = json.loads(self.results.read_text() or "{}")
            except ValueError:
                result = {}
            if result.get("seq") == self.seq:
                return result
            check(self.shell.alive(), f"the shell exited with {self.shell.returncode}")
            time.sleep(0.05)
        harness.fail(f"the page did not finish step {self.seq} within {timeout} s: {code}")

    def value(self, code, timeout=30):
        result = self.run(code, timeout)
        check(result["ok"], f"step failed: {code}: {result.get('error')}")
        return result["value"]

    def failure(self, code, timeout=30):
        result = self.run(code, timeout)
        check(not result["ok"], f"step did not fail: {code}: {result.get('value')}")
        return result["error"]

    def pushes(self):
        return self.run("return null;")["pushes"]

    def wait_push(self, predicate, timeout, what, after=0):
        """Waits until some status pushed to the main page (the after-th push or a later one)
        satisfies predicate; returns it."""
        deadline = time.monotonic() + timeout
        while True:
            for p in self.pushes()[after:]:
                if predicate(p):
                    return p
            if time.monotonic() >= deadline:
                harness.fail(f"no pushed status {what} within {timeout} s; pushes: {self.pushes()}")
            time.sleep(0.2)


def status(state, user=None, code=None, uri=None, expires=None, reason=None, message=None):
    return {"state": state, "user": user, "code": code, "verificationUri": uri, "expiresAt": expires,
            "reason": reason, "message": message}


def check_status(got, want, what):
    check(list(got.keys()) == list(want.keys()) and got == want, f"{what}: {got}, want {want}")


# --- screenshots -------------------------------------------------------------------------

def window_image(s, wid, path):
    """The window's pixels: (width, height, rgb bytes), saved as png at path too."""
    subprocess.run(["import", "-window", str(wid), str(path)], capture_output=True, timeout=30, check=True)
    ppm = subprocess.run(["convert", str(path), "-depth", "8", "ppm:-"], capture_output=True, timeout=30,
                         check=True).stdout
    # P6\n<w> <h>\n255\n<bytes>
    parts = ppm.split(maxsplit=4)
    check(parts[0] == b"P6" and parts[3] == b"255", "screenshot is not an 8-bit PPM")
    return int(parts[1]), int(parts[2]), parts[4]


def colour(hex_text):
    h = hex_text.lstrip("#")
    if len(h) == 3:
        h = "".join(c * 2 for c in h)
    return tuple(int(h[i:i + 2], 16) for i in (0, 2, 4))


def pixels_of(image, rgb, tolerance=8):
    """The (x, y) of every pixel within tolerance of rgb."""
    w, h, data = image
    out = []
    for i in range(0, w * h * 3, 3):
        if all(abs(data[i + k] - rgb[k]) <= tolerance for k in range(3)):
            p = i // 3
            out.append((p % w, p // w))
    return out


def box(points):
    if not points:
        return None
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)


SCHEMES = {
    "light": {"bg": "#fbfaf7", "text": "#1d1f24", "line": "#c9c6bd", "action": "#b3122e"},
    "dark": {"bg": "#15181d", "text": "#e8e6e1", "line": "#3a3f48", "action": "#ff6b81"},
}


def classify(image, scheme="light"):
    """Which view of the sign-in page an image shows, from its layout in the scheme's colours:
    the code box's 2-pixel frame only in "waiting"; the primary (action-coloured) button first
    in "signed_out" and "waiting", second in "signed_in". None when the page shows no view or
    the background is not the scheme's."""
    c = {k: colour(v) for k, v in SCHEMES[scheme].items()}
    w, h, data = image
    corner = tuple(data[(5 * w + 5) * 3:(5 * w + 5) * 3 + 3])
    if any(abs(corner[k] - c["bg"][k]) > 6 for k in range(3)):
        return None
    action = box(pixels_of(image, c["action"], 12))
    if action is None:
        return None
    lines = len(pixels_of(image, c["line"], 6))
    if lines > 1000:
        return "waiting"
    return "signed_out" if action[0] < 60 else "signed_in"


def wait_view(s, wid, view, path, scheme="light", timeout=15):
    """Waits until the sign-in window shows the view; returns its image."""
    deadline = time.monotonic() + timeout
    while True:
        image = window_image(s, wid, path)
        seen = classify(image, scheme)
        if seen == view:
            keep = os.environ.get("ORLITH_E2E_SHOTS")  # a folder to keep the views in, for a look by eye
            if keep:
                os.makedirs(keep, exist_ok=True)
                shutil.copy(path, os.path.join(keep, os.path.basename(str(path))))
            return image
        if time.monotonic() >= deadline:
            harness.fail(f"the sign-in window shows {seen!r}, want {view!r} ({scheme}); see {path}")
        time.sleep(0.3)
