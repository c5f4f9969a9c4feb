"""A keyring without a usable collection: the person counts as signed out, and an approved
sign-in that cannot be stored (the keyring asks for a password for a new collection and the
person cancels) fails with the credential store's words after the site was asked to drop the
token it gave."""

import subprocess
import time

import accountcheck as ac
import harness
from accountcheck import check_status, status
from harness import check
from testsite import Reply


def test(s):
    s.start_openbox()
    w = ac.World(s, unlock=False)
    site = w.site
    site.route("POST", "/api/v1/device/code", ac.device_code())
    site.route("POST", "/api/v1/device/token", [ac.token("olt_unstored")])
    site.route("POST", "/api/v1/logout", Reply(204))
    w.start()
    check_status(w.value("return await api.account.status();"), status("signed_out"), "status without a keyring")
    w.value("return await api.account.signIn();")

    def prompt():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "gcr-prompter"], capture_output=True,
                             text=True, env=s.env(), timeout=10)
        return out.stdout.split()[0] if out.returncode == 0 and out.stdout.split() else None

    asking = harness.wait_until(prompt, 30, "the keyring's password prompt")
    s.xdotool("windowactivate", "--sync", asking)
    time.sleep(0.3)
    s.xdotool("key", "Escape")
    pushed = w.wait_push(lambda p: p["state"] == "signed_out", 30, "signed_out")
    message = pushed["message"] or ""
    check(pushed["reason"] == "error" and message.startswith("This computer's credential store refused the sign-in "
                                                            "(credential store: ") and message.endswith(")."),
          f"pushed {pushed}")
    dropped = site.received("POST", "/api/v1/logout")
    check(len(dropped) == 1 and dropped[0].header("Authorization") == "Bearer olt_unstored",
          f"logout after the failed store: {[r.header('Authorization') for r in dropped]}")


harness.run(test)
