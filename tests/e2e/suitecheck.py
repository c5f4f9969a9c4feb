"""Helpers of the suite-window tests: the fixture windows-suite, whose hub and app pages run
what the test writes into a control file and answer in an answer file (its driver.js), and the
places of windows as the X server sees them."""

import json
import os
import subprocess
import time
from pathlib import Path

import harness


class Driver:
    """Runs scripts in the pages of the suite fixture: call(target, js) runs js (the body of an
    async function of D = window.orlithDesktop, state and invoke = window.__oxInvoke) in the
    page of the window labelled target and returns {"ok": value} or {"err": {...}}."""

    def __init__(self, s):
        self.s = s
        folder = s.root / "driver"
        folder.mkdir(exist_ok=True)
        self.ctl = folder / "ctl.json"
        self.out = folder / "out.json"
        self.seq = 0
        self._write(self.ctl, {"seq": 0, "target": "", "js": ""})
        self._write(self.out, {"seq": 0})

    @property
    def files(self):
        """The launch files the hub must be started with."""
        return [self.ctl, self.out]

    @staticmethod
    def _write(path, value):
        tmp = Path(str(path) + ".tmp")
        tmp.write_text(json.dumps(value))
        os.replace(tmp, path)

    def send(self, target, js):
        """Hands js to the page without waiting for an answer (the page may close)."""
        self.seq += 1
        self._write(self.ctl, {"seq": self.seq, "target": target, "js": js})

    def call(self, target, js, timeout=20):
        self.send(target, js)
        deadline = time.monotonic() + timeout
        while True:
            try:
                answer = json.loads(self.out.read_text())
            except (OSError, ValueError):
                answer = {}
            if answer.get("seq") == self.seq:
                answer.pop("seq")
                return answer
            self.s._fail_if_no_shell(f"waiting for {target} to run {js!r}")
            if time.monotonic() >= deadline:
                harness.fail(f"{target} did not answer {js!r} within {timeout} s")
            time.sleep(0.03)

    def ok(self, target, js, timeout=20):
        """The value of a call that must succeed."""
        answer = self.call(target, js, timeout)
        harness.check("ok" in answer, f"{target}: {js!r} failed: {answer}")
        return answer["ok"]


def ready_window(s, label, pid, timeout=30):
    """The X id of the webview window whose page is ready; its title is
    "READY <label> <launch files>". Returns (id, launch files the page was given)."""
    wid = s.wait_for_window(rf"^READY {label} ", timeout=timeout, pid=pid, visible_only=True)
    title = s.window_title(wid)
    return wid, json.loads(title.split(" ", 2)[2])


def client_geometry(wid):
    """(x, y, width, height) of the window's inside, in root coordinates (xwininfo counts the
    frame once, unlike xdotool under openbox)."""
    out = subprocess.run(["xwininfo", "-id", str(wid)], capture_output=True, text=True, timeout=10)
    harness.check(out.returncode == 0, f"xwininfo -id {wid}: {out.stderr.strip()}")
    fields = {}
    for line in out.stdout.splitlines():
        key, _, value = line.strip().partition(":")
        fields[key] = value.strip()
    return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
            int(fields["Width"]), int(fields["Height"]))


def unmaximize(s, wid):
    subprocess.run(["wmctrl", "-i", "-r", str(wid), "-b", "remove,maximized_vert,maximized_horz"],
                   capture_output=True, timeout=10)


def read_places(s):
    try:
        return json.loads((s.data_dir / "places.json").read_text())
    except FileNotFoundError:
        return None
