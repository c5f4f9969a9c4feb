"""The sign-in window's page in its three views, in the light and the dark scheme, told apart
by screenshots (background, layout and the action colour of each scheme); the primary button
has the focus (Return on it asks for a code); Escape closes the window while the sign-in goes
on and its result reaches the main window."""

import re
import time

import accountcheck as ac
import harness
from accountcheck import HOST
from harness import check

SIGN_IN_TITLE = f"^Sign in to {re.escape(HOST)}$"


def activate(s, wid):
    s.xdotool("windowactivate", "--sync", wid)
    time.sleep(0.3)


def test(s):
    s.start_openbox()
    w = ac.World(s)
    site = w.site
    site.route("POST", "/api/v1/device/code", ac.device_code())
    site.route("GET", "/api/v1/me", ac.profile())
    images = {}
    for n, scheme in enumerate(("light", "dark")):
        site.route("POST", "/api/v1/device/token", [ac.PENDING])
        w.start(env={"GTK_THEME": "Adwaita:dark" if scheme == "dark" else "Adwaita"}, name=f"files-{scheme}",
                app_dest=f"install-{scheme}")
        w.value("return await api.account.open();")
        win = s.wait_for_window(SIGN_IN_TITLE, timeout=30, pid=w.shell.pid)
        images[scheme, "signed_out"] = ac.wait_view(s, win, "signed_out", s.root / f"{scheme}-signed-out.png", scheme)
        if scheme == "light":
            # "Get a code" has the focus: Return on the window asks for one.
            asked = len(site.received("POST", "/api/v1/device/code"))
            activate(s, win)
            s.xdotool("key", "Return")
            site.wait_for(lambda reqs: len(site.received("POST", "/api/v1/device/code")) > asked, 10,
                          "a device code request after Return")
        else:
            w.value("return await api.account.signIn();")
        images[scheme, "waiting"] = ac.wait_view(s, win, "waiting", s.root / f"{scheme}-waiting.png", scheme)
        site.route("POST", "/api/v1/device/token", [ac.token(f"olt_{scheme}")])
        images[scheme, "signed_in"] = ac.wait_view(s, win, "signed_in", s.root / f"{scheme}-signed-in.png", scheme)
        w.value("return await api.account.signOut();")
        ac.wait_view(s, win, "signed_out", s.root / f"{scheme}-after.png", scheme)
        if scheme == "light":
            # Escape closes the window; the sign-in goes on and the main window hears how it ended.
            site.route("POST", "/api/v1/device/token", [ac.PENDING])
            w.value("return await api.account.signIn();")
            ac.wait_view(s, win, "waiting", s.root / "escape.png", scheme)
            activate(s, win)
            s.xdotool("key", "Escape")
            harness.wait_until(lambda: not s.window_ids(SIGN_IN_TITLE, pid=w.shell.pid), 10,
                               "the sign-in window closing on Escape")
            after = len(w.pushes())
            site.route("POST", "/api/v1/device/token", [ac.token("olt_after")])
            w.wait_push(lambda p: p["state"] == "signed_in", 15, "signed_in after the window closed", after=after)
            check(ac.keyring_secret(s) == "olt_after", "the sign-in after Escape did not store its token")
            w.value("return await api.account.signOut();")
        w.shell.stop()

    # Each view is its own picture, and the schemes differ throughout.
    views = ("signed_out", "waiting", "signed_in")
    for scheme in ("light", "dark"):
        for i, a in enumerate(views):
            for b in views[i + 1:]:
                check(images[scheme, a][2] != images[scheme, b][2], f"{scheme}: {a} and {b} look the same")
    for view in views:
        check(images["light", view][2] != images["dark", view][2], f"{view} looks the same in light and dark")


harness.run(test)
