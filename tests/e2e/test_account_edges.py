"""Where account calls meet: a sign-in overtaken while its code request is on the way (by a
cancel, a sign-out or a newer sign-in) pushes nothing, opens nothing and polls nothing; every
push that a command makes reaches the page before the command's answer, also while other
answers are on their way; a status call whose slow profile fetch a sign-out overtakes answers the
newer status; a revocation of the token sent leaves a token that a sign-in stored meanwhile; a
revocation answer larger than the account API's 10 MiB still signs the computer out."""

import json
import time

import accountcheck as ac
import harness
import pagecheck
from accountcheck import BASE, HOST, check_status, status
from harness import check
from testsite import Reply

REVOKED = status("signed_out", reason="revoked", message=f"This computer was signed out on {HOST}. Sign in again "
                 "to use your cloud drawings; nothing on this computer was lost.")


def delayed_code(device, code, delay):
    reply = ac.device_code(device=device, code=code)
    reply.delay = delay
    return reply


def test(s):
    w = ac.World(s)
    site = w.site
    site.route("POST", "/api/v1/device/token", ac.PENDING)
    site.route("POST", "/api/v1/logout", Reply(204))
    w.start()
    check_status(w.value("return await api.account.status();"), status("signed_out"), "first status")

    # A sign-in whose code arrives after a cancel or a sign-out: its call answers what the
    # account is now, and the late code is never shown, opened or polled.
    for i, (overtake, after) in enumerate([("cancel", status("signed_out")), ("signOut", status("signed_out"))]):
        device, code = f"dev-late-{i}", f"LATE-{i}"
        site.route("POST", "/api/v1/device/code", delayed_code(device, code, 1.5))
        n = len(w.pushes())
        got = w.value("const late = api.account.signIn(); await sleep(400);"
                      f"const over = await api.account.{overtake}();"
                      "return {over: over, late: await late};")
        check_status(got["over"], after, f"{overtake} while the code was asked for")
        check_status(got["late"], after, f"the overtaken sign-in's answer after {overtake}")
        time.sleep(2)
        pushed = w.pushes()[n:]
        check(pushed == [after], f"pushes after {overtake} overtook a sign-in: {pushed}")
        check_status(w.value("return await api.account.status();"), after, f"status after {overtake}")
        check(not [r for r in site.received("POST", "/api/v1/device/token") if r.json()["device_code"] == device],
              f"the overtaken code {device} was polled")
        check(f"{BASE}/device?code={code}" not in pagecheck.recorded_urls(w.recorder),
              f"the overtaken code's page was opened: {pagecheck.recorded_urls(w.recorder)}")

    # A second code asked for before the first arrives: only the second is shown and polled,
    # whichever answer comes last.
    site.route("POST", "/api/v1/device/code", [delayed_code("dev-old", "OLD-1", 1.5), ac.device_code(device="dev-new", code="NEW-1")])
    n = len(w.pushes())
    got = w.value("const first = api.account.signIn(); await sleep(400);"
                  "const second = await api.account.signIn(); return {first: await first, second: second};")
    check(got["second"]["state"] == "waiting" and got["second"]["code"] == "NEW-1", f"second sign-in {got['second']}")
    check_status(got["first"], got["second"], "the first sign-in's answer once the second took over")
    time.sleep(2.5)
    check(w.pushes()[n:] == [got["second"]], f"pushes of two sign-ins: {w.pushes()[n:]}")
    check(w.value("return await api.account.status();") == got["second"], "status after two sign-ins")
    polled = {r.json()["device_code"] for r in site.received("POST", "/api/v1/device/token")}
    check("dev-new" in polled and "dev-old" not in polled, f"codes polled: {polled}")
    check(f"{BASE}/device?code=OLD-1" not in pagecheck.recorded_urls(w.recorder), "the first code's page was opened")
    check_status(w.value("return await api.account.cancel();"), status("signed_out"), "cancel")

    # Each command's push is in the page before its answer, while a stream of other answers
    # (status calls from eight loops) is on its way to the main loop at the same time.
    site.route("POST", "/api/v1/device/code", ac.device_code(device="dev-order", code="ORDER-1"))
    order = w.value("""
        let stop = false;
        const loops = [];
        for (let k = 0; k < 8; k++) loops.push((async () => { while (!stop) await api.account.status(); })());
        const seen = {};
        async function one(name, call) {
          const n = pushes.length;
          const answer = await call();
          const heard = pushes.slice(n);
          (seen[name] = seen[name] || []).push(heard.length > 0 && JSON.stringify(heard[heard.length - 1]) ===
                                               JSON.stringify(answer));
        }
        for (let i = 0; i < 25; i++) {
          await one("signIn", () => api.account.signIn());
          await one("cancel", () => api.account.cancel());
          await one("signOut", () => api.account.signOut());
        }
        stop = true;
        await Promise.all(loops);
        return seen;""", timeout=120)
    for name, heard in order.items():
        check(all(heard), f"{name}: the answer came before its push in {heard.count(False)} of {len(heard)} calls")

    # A status call whose profile fetch fails slowly while a sign-out passes: it answers the
    # signed-out status that the page has heard meanwhile, not the signed-in one it began with.
    ac.keyring_store(s, "olt_token-slow")
    site.route("GET", "/api/v1/me", Reply(500, delay=2))
    check_status(w.value("return await api.account.cancel();"), status("signed_in"), "cancel with a stored token")
    got = w.value("const st = api.account.status(); await sleep(500); const out = await api.account.signOut();"
                  "return {out: out, st: await st, last: pushes[pushes.length - 1]};")
    check_status(got["out"], status("signed_out"), "sign-out during the profile fetch")
    check_status(got["st"], got["last"], "status answered after a sign-out passed its profile fetch")

    # A revocation answer that arrives after a new sign-in stored another token: it spoke of
    # the old token, so the new one stays, and so does the signed-in status.
    ac.keyring_store(s, "olt_token-old")
    site.route("GET", "/api/v1/sync/late", Reply(401, json={"code": "token_revoked"}, delay=3))
    site.route("POST", "/api/v1/device/code", ac.device_code(device="dev-renew", code="RENEW-1"))
    site.route("POST", "/api/v1/device/token", ac.token("olt_token-new"))
    site.route("GET", "/api/v1/me", ac.profile())
    got = w.value("const late = api.cloud.request({path: '/api/v1/sync/late'}); await sleep(300);"
                  "const n = pushes.length; await api.account.signIn();"
                  "while (!pushes.slice(n).some((p) => p.state === 'signed_in')) await sleep(50);"
                  "const r = await late; await sleep(300);"
                  "return {status: r.status, heard: pushes.slice(n), now: await api.account.status()};")
    check(got["status"] == 401, f"late revocation answer {got['status']}")
    check(got["now"]["state"] == "signed_in" and all(p["reason"] != "revoked" for p in got["heard"]),
          f"a late revocation of the old token signed out the new one: {got['now']} after {got['heard']}")
    check(ac.keyring_secret(s) == "olt_token-new", f"keyring after a late revocation: {ac.keyring_secret(s)!r}")

    # A revocation whose body is above 10 MiB (the sync API allows 200 MiB): still a revocation.
    ac.keyring_store(s, "olt_token-big")
    body = json.dumps({"code": "token_revoked", "pad": "x" * (11 * 1024 * 1024)}).encode()
    site.route("GET", "/api/v1/sync/big", Reply(401, body=body, headers=[("Content-Type", "application/json")]))
    n = len(w.pushes())
    got = w.value("const n = pushes.length; const r = await api.cloud.request({path: '/api/v1/sync/big'});"
                  "return {status: r.status, size: r.body.length, code: r.json().code, heard: pushes.slice(n)};")
    check(got["status"] == 401 and got["size"] == len(body) and got["code"] == "token_revoked",
          f"large revocation answer {got['status']} {got['size']} {got['code']}")
    check(len(got["heard"]) == 1, f"pushes before the large revocation's answer: {got['heard']}")
    check_status(got["heard"][0], REVOKED, "push of the large revocation")
    check(ac.keyring_secret(s) is None, "a revocation above 10 MiB left the token in the keyring")
    check(w.pushes()[n:] == [REVOKED], f"pushes after the large revocation: {w.pushes()[n:]}")


harness.run(test)
