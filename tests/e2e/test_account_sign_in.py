"""A whole sign-in against the tests' web site: the device code asked for with this computer's
name, the approval page opened in the (recording) system browser, two pending polls, the token
stored in the real keyring, "signed_in" with the user pushed to every window including the
sign-in window (opened twice, one window, a child of main); then the cloud proxy (GET and POST
with raw bytes, connections kept between calls, refused paths and methods, a 401 revocation
reaching every window), sign-out with the site told, and the status right after a start with a
stored token."""

import re
import subprocess
import time

import accountcheck as ac
import harness
import pagecheck
from accountcheck import BASE, HOST, check_status, status
from harness import check
from testsite import Reply

USER = {"email": "ada@example.test", "name": "Ada"}
SIGN_IN_TITLE = f"^Sign in to {re.escape(HOST)}$"


def transient_for(wid):
    out = subprocess.run(["xprop", "-id", str(wid), "WM_TRANSIENT_FOR"], capture_output=True, text=True, timeout=10)
    m = re.search(r"window id # (0x[0-9a-f]+)", out.stdout)
    return int(m.group(1), 16) if m else None


def test(s):
    w = ac.World(s)
    site = w.site
    site.route("POST", "/api/v1/device/code", ac.device_code())
    site.route("POST", "/api/v1/device/token", [ac.PENDING, ac.PENDING, ac.token("olt_token-1")])
    site.route("GET", "/api/v1/me", ac.profile(**USER))
    shell = w.start(env={"COMPUTERNAME": " test_box.local "})

    check_status(w.value("return await api.account.status();"), status("signed_out"), "status with no token")

    # One sign-in window however often it is asked for, kept above main.
    w.value("await api.account.open(); await api.account.open(); return null;")
    win = s.wait_for_window(SIGN_IN_TITLE, timeout=30, pid=shell.pid)
    time.sleep(0.5)
    check(len(s.window_ids(SIGN_IN_TITLE, pid=shell.pid)) == 1, "two sign-in windows")
    check(transient_for(win) == int(w.main), f"sign-in window's parent {transient_for(win)}, want main {w.main}")

    # A popup has no page hook: pushes pass it by and still reach the other windows.
    w.value("window.open('popup.html', '_blank', 'width=300,height=200'); return null;")
    s.wait_for_window("^Popup$", timeout=20, pid=shell.pid)

    # Sign in: the code is shown and the approval page opens in the browser.
    before = int(time.time())
    waiting = w.value("return await api.account.signIn();")
    after = int(time.time())
    check(isinstance(waiting["expiresAt"], int) and before + 600 <= waiting["expiresAt"] <= after + 600,
          f"expiresAt {waiting['expiresAt']!r}, want {before + 600}..{after + 600} (whole seconds)")
    check_status(waiting, status("waiting", code="AB12-CD34", uri=f"{BASE}/device", expires=waiting["expiresAt"]),
                 "sign-in answer")
    asked = site.received("POST", "/api/v1/device/code")[-1]
    check(asked.body == b'{"client_name":"Plans (testbox.local)","platform":"linux"}', f"device code body {asked.body!r}")
    check(asked.header("Content-Type") == "application/json; charset=utf-8", f"content type {asked.header('Content-Type')!r}")
    check(asked.header("User-Agent") == "Orlith-desktop/0.4.0", f"user agent {asked.header('User-Agent')!r}")
    check(asked.tunnel == f"{HOST}:443", f"reached through {asked.tunnel!r}, want the proxy's tunnel to {HOST}:443")
    pagecheck.wait_recorded(s, w.recorder, [f"{BASE}/device?code=AB12-CD34"])

    # Two pending polls, then the token: stored in the keyring and pushed with the user.
    signed_in = w.wait_push(lambda p: p["state"] == "signed_in", 30, "signed_in")
    check_status(signed_in, status("signed_in", user=USER), "pushed status after approval")
    check(ac.keyring_secret(s) == "olt_token-1", f"keyring holds {ac.keyring_secret(s)!r}")
    polls = site.received("POST", "/api/v1/device/token")
    check(len(polls) == 3 and all(p.json() == {"device_code": "dev-1"} for p in polls), f"polls {[p.body for p in polls]}")
    gaps = [b.at - a.at for a, b in zip(polls, polls[1:])]
    check(all(g >= 0.9 for g in gaps), f"polls {gaps} s apart, want the site's interval of 1 s")
    check(site.received("GET", "/api/v1/me")[-1].header("Authorization") == "Bearer olt_token-1", "profile token")
    pushes = w.pushes()
    check([p["state"] for p in pushes] == ["waiting", "signed_in"] and pushes[0] == waiting, f"pushes {pushes}")
    # The sign-in window heard it too: it now shows the signed-in view.
    ac.wait_view(s, win, "signed_in", s.root / "signed-in.png")

    # The cloud proxy: raw bytes both ways, the token added by the shell, four headers copied.
    site.route("GET", "/api/v1/sync/drawings/1", Reply(200, body=bytes(range(256)), headers=[
        ("Content-Type", "application/octet-stream"), ("X-Orlith-Version", "3"), ("X-Orlith-Sha256", "ab12"),
        ("Retry-After", "1"), ("X-Other", "z")]))
    got = w.value("const r = await api.cloud.request({path: '/api/v1/sync/drawings/1'});"
                  "return {status: r.status, headers: r.headers, body: Array.from(r.body)};")
    check(got["status"] == 200 and got["body"] == list(range(256)), f"GET answer {got['status']} {got['body'][:8]}")
    check(got["headers"] == {"content-type": "application/octet-stream", "retry-after": "1",
                             "x-orlith-sha256": "ab12", "x-orlith-version": "3"}, f"headers {got['headers']}")
    sent = site.received("GET", "/api/v1/sync/drawings/1")[-1]
    check(sent.header("Authorization") == "Bearer olt_token-1", f"authorization {sent.header('Authorization')!r}")

    site.route("POST", "/api/v1/sync/drawings", lambda req: Reply(201, body=req.body[::-1]))
    got = w.value("const b = new Uint8Array(256); for (let i = 0; i < 256; i++) b[i] = i;"
                  "const r = await api.cloud.request({method: 'post', path: '/api/v1/sync/drawings', body: b});"
                  "return {status: r.status, headers: r.headers, body: Array.from(r.body)};")
    sent = site.received("POST", "/api/v1/sync/drawings")[-1]
    check(sent.body == bytes(range(256)), f"POST body {sent.body[:8]!r}... ({len(sent.body)} bytes)")
    check(sent.header("Content-Type") == "application/octet-stream", f"POST content type {sent.header('Content-Type')!r}")
    check(got["status"] == 201 and got["body"] == list(range(255, -1, -1)) and got["headers"] == {},
          f"POST answer {got['status']} {got['headers']} {got['body'][:4]}")

    # Calls one after another reuse the connections of their worker thread's client: five in a
    # row open at most two new ones (another worker may take a call), not one each.
    tunnels = len(site.tunnels)
    for _ in range(5):
        check(w.value("return (await api.cloud.request({path: '/api/v1/sync/drawings/1'})).status;") == 200, "GET again")
    opened = len(site.tunnels) - tunnels
    check(opened <= 2, f"five cloud calls in a row opened {opened} connections")

    # Refused before anything is sent.
    count = len(site.requests)
    for path in ("/api/v1/sync/a/../b", "/api/v1/users", "/api/v1/sync/a%2Fb"):
        err = w.failure(f"return await api.cloud.request({{path: {path!r}}});")
        check(err == {"message": "not_allowed: only the sync API", "code": "not_allowed"}, f"{path}: {err}")
    err = w.failure("return await api.cloud.request({method: 'PUT', path: '/api/v1/sync/x'});")
    check(err == {"message": "only GET and POST", "code": "error"}, f"PUT: {err}")
    check(len(site.requests) == count, "a refused call reached the site")

    # A 401 that does not say the token is gone changes nothing.
    site.route("GET", "/api/v1/sync/other", [Reply(401, json={"code": "forbidden"}), Reply(401, body=b"no json")])
    for _ in range(2):
        check(w.value("return (await api.cloud.request({path: '/api/v1/sync/other'})).status;") == 401, "other 401")
    check(ac.keyring_secret(s) == "olt_token-1", "a plain 401 removed the token")

    # A revocation: the page still gets the 401, the token goes, every window hears it.
    site.route("GET", "/api/v1/sync/revoked", Reply(401, json={"code": "token_expired", "message": "gone"}))
    got = w.value("const r = await api.cloud.request({path: '/api/v1/sync/revoked'}); return {status: r.status, body: r.json()};")
    check(got == {"status": 401, "body": {"code": "token_expired", "message": "gone"}}, f"revocation answer {got}")
    revoked = status("signed_out", reason="revoked", message=f"This computer was signed out on {HOST}. Sign in again "
                     "to use your cloud drawings; nothing on this computer was lost.")
    check_status(w.wait_push(lambda p: p.get("reason") == "revoked", 10, "revoked"), revoked, "revocation push")
    check(ac.keyring_secret(s) is None, "the token is still in the keyring after a revocation")
    ac.wait_view(s, win, "signed_out", s.root / "revoked.png")
    err = w.failure("return await api.cloud.request({path: '/api/v1/sync/drawings/1'});")
    check(err == {"message": f"signed_out: sign in to {HOST} first", "code": "signed_out"}, f"after revocation: {err}")

    # Sign-out with a stored token tells the site; without one it sends nothing.
    ac.keyring_store(s, "olt_token-2")
    site.route("POST", "/api/v1/logout", Reply(204))
    check_status(w.value("return await api.account.signOut();"), status("signed_out"), "sign-out")
    told = site.received("POST", "/api/v1/logout")
    check(len(told) == 1 and told[0].header("Authorization") == "Bearer olt_token-2" and told[0].body == b"",
          f"logout requests {[(r.header('Authorization'), r.body) for r in told]}")
    check(ac.keyring_secret(s) is None, "sign-out left the token")
    check_status(w.value("return await api.account.signOut();"), status("signed_out"), "second sign-out")
    check(len(site.received("POST", "/api/v1/logout")) == 1, "sign-out without a token reached the site")

    # A start with a stored token: "unknown" becomes "signed_in" and the profile is fetched and pushed.
    shell.stop()
    ac.keyring_store(s, "olt_token-3")
    site.route("GET", "/api/v1/me", ac.profile(email="bo@example.test", name=None))
    w.start(name="files-2", app_dest="install-account-2")
    st = w.run("return await api.account.status();")
    bo = {"email": "bo@example.test", "name": None}
    check_status(st["value"], status("signed_in", user=bo), "status after start with a token")
    check_status(w.wait_push(lambda p: p["state"] == "signed_in", 10, "signed_in"), status("signed_in", user=bo),
                 "pushed after the first status")
    check(site.received("GET", "/api/v1/me")[-1].header("Authorization") == "Bearer olt_token-3", "profile token")


harness.run(test)
