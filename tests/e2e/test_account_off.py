"""A build whose shell.json sets account to false: pages have neither `account` nor `cloud`,
the status is "off" and stays so, and the other account commands answer "off" (the status
ones with the status unchanged). Nothing reaches the site or the keyring."""

import accountcheck as ac
import harness
from accountcheck import check_status, status
from harness import check

OFF = "off: this build has no sign-in"


def test(s):
    w = ac.World(s, keyring=False, shell_json={"app": "plans", "name": "Plans", "account": False})
    w.start()
    check(w.value("return [typeof api.account, typeof api.cloud, typeof window.__oxDesktopAccount];")
          == ["undefined", "undefined", "function"], "page API of a build without sign-in")
    invoke = "return await window.__oxInvoke({!r});"
    for command in ("ox_account_status", "ox_account_cancel", "ox_account_sign_out", "ox_account_status"):
        check_status(w.value(invoke.format(command)), status("off"), command)
    for command in ("ox_account_sign_in", "ox_account_open_device", "ox_account_window"):
        err = w.run(invoke.format(command))
        check(not err["ok"] and err["error"]["message"] == OFF, f"{command}: {err}")
    err = w.run("return await window.__oxInvoke('ox_cloud_request', new Uint8Array(0),"
                " {headers: {'x-ox-path': '/api/v1/me'}});")
    check(not err["ok"] and err["error"]["message"] == OFF, f"ox_cloud_request: {err}")
    check(w.site.requests == [] and w.site.tunnels == [], "a build without sign-in reached the site")
    check(w.pushes() == [], f"pushed: {w.pushes()}")


harness.run(test)
