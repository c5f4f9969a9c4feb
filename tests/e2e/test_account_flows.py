"""Sign-ins that do not end in a token: refused and throttled codes, a denial, a code that runs
out (by its deadline and by the site's word), slow_down and 429 answers to polls, a new sign-in
superseding a waiting one, cancel, a site that cannot be reached while a code waits; then a
start with a stored token while the site is unreachable, and sign-out then."""

import time

import accountcheck as ac
import harness
import pagecheck
from accountcheck import BASE, HOST, check_status, status
from harness import check
from testsite import Reply

NO_CODE = "The website did not give a code. Try again in a minute."
EXPIRED = "The code ran out before it was approved. Ask for a new one."
DENIED = "The sign-in was turned down on the website."


def polls_of(site, device):
    return [r for r in site.received("POST", "/api/v1/device/token") if r.json().get("device_code") == device]


def test(s):
    w = ac.World(s)
    site = w.site
    w.start()

    def sign_in_fails(reply, message, reason):
        site.route("POST", "/api/v1/device/code", reply)
        n = len(w.pushes())
        err = w.failure("return await api.account.signIn();")
        check(err == {"message": message, "code": "error"}, f"sign-in refused with {reply}: {err}")
        pushed = w.wait_push(lambda p: p["state"] == "signed_out", 5, "signed_out", after=n)
        check_status(pushed, status("signed_out", reason=reason, message=message), f"push after {reply.status}")

    sign_in_fails(Reply(429), NO_CODE, "throttled")
    sign_in_fails(Reply(200, json={"data": {"user_code": "X"}}), NO_CODE, "error")
    sign_in_fails(Reply(503, json={"message": "Down for a moment."}), "Down for a moment.", "error")
    # A body with a byte-order mark is no JSON: no code.
    bom_code = b"\xef\xbb\xbf" + ac.device_code().encoded()[1]
    sign_in_fails(Reply(200, body=bom_code, headers=[("Content-Type", "application/json")]), NO_CODE, "error")

    started = [0]  # pushes seen before the latest sign-in

    def sign_in(device, token_replies, code=None, **code_args):
        code = code or device.upper()
        site.route("POST", "/api/v1/device/token", token_replies)
        site.route("POST", "/api/v1/device/code", ac.device_code(device=device, code=code, **code_args))
        started[0] = len(w.pushes())
        value = w.value("return await api.account.signIn();")
        check(value["state"] == "waiting" and value["code"] == code, f"sign-in {device}: {value}")
        return value

    def ends_with(reason, message, timeout):
        pushed = w.wait_push(lambda p: p["state"] == "signed_out" and p["reason"] == reason and p["message"] == message,
                             timeout, f"signed_out {reason}", after=started[0])
        check_status(pushed, status("signed_out", reason=reason, message=message), f"end {reason}")

    # Denied after a pending poll.
    sign_in("dev-denied", [ac.PENDING, Reply(400, json={"code": "access_denied"})])
    ends_with("denied", DENIED, 15)
    check(len(polls_of(site, "dev-denied")) == 2, "polls of the denied code")

    # The site says the code ran out.
    sign_in("dev-gone", [Reply(400, json={"code": "expired_token"})])
    ends_with("expired", EXPIRED, 10)

    # The deadline passes: the wake-up after it ends the sign-in without another request.
    sign_in("dev-late", [ac.PENDING], expires_in=2, interval=1)
    ends_with("expired", EXPIRED, 10)
    sent = len(polls_of(site, "dev-late"))
    check(1 <= sent <= 2, f"{sent} polls of a code that lived 2 s at 1 s apart")
    time.sleep(1.5)
    check(len(polls_of(site, "dev-late")) == sent, "a poll after the deadline")

    # slow_down asks for 3 s (more than pause + 1); a 429 without a code adds 5 s; then a failure
    # without a code or message.
    sign_in("dev-slow", [Reply(400, json={"code": "slow_down", "interval": 3}), Reply(429), Reply(500)])
    ends_with("error", "The sign-in did not work. Try again.", 30)
    times = [r.at for r in polls_of(site, "dev-slow")]
    gaps = [round(b - a, 1) for a, b in zip(times, times[1:])]
    check(len(times) == 3 and 2.8 <= gaps[0] <= 4 and 7.8 <= gaps[1] <= 9.5, f"poll gaps {gaps}, want 3 s then 8 s")

    # A new sign-in supersedes a waiting one; its thread sends nothing after that.
    sign_in("dev-a", [ac.PENDING])
    site.wait_for(lambda reqs: polls_of(site, "dev-a"), 10, "a poll of the first code")
    sign_in("dev-b", [ac.PENDING])
    since = time.time()
    site.wait_for(lambda reqs: len(polls_of(site, "dev-b")) >= 2, 10, "polls of the second code")
    check(all(r.at < since for r in polls_of(site, "dev-a")), "the superseded code was polled again")

    # Cancel without a token: signed out, no reason, and the polling stops.
    n = len(w.pushes())
    check_status(w.value("return await api.account.cancel();"), status("signed_out"), "cancel")
    pushed = w.wait_push(lambda p: True, 5, "after cancel", after=n)
    check_status(pushed, status("signed_out"), "push after cancel")
    polled = len(polls_of(site, "dev-b"))
    time.sleep(2.5)
    check(len(polls_of(site, "dev-b")) <= polled + 1, "polling went on after cancel")

    # The site unreachable while a code waits: the new sign-in fails, the old code stays shown,
    # and the old thread ends without a word.
    waiting = sign_in("dev-c", [ac.PENDING], code="AB12 CD34")
    site.offline = True
    err = w.failure("return await api.account.signIn();")
    check(err["code"] == "network" and err["message"].startswith("network: ") and len(err["message"]) > 9,
          f"sign-in with the site unreachable: {err}")
    n = len(w.pushes())
    check(w.value("return await api.account.status();") == waiting, "status after the failed sign-in")
    time.sleep(2.5)
    check(w.pushes()[n:] == [], f"pushed after the failed sign-in: {w.pushes()[n:]}")

    # The device page of the waiting code, with only letters, digits and "-" of it.
    check(w.value("return await api.account.openDevicePage();") is None, "open device page")
    pagecheck.wait_recorded(s, w.recorder, [f"{BASE}/device?code=AB12CD34"])

    # A start with a stored token and the site unreachable: signed in, no user, nothing pushed;
    # sign-out then removes the token and says the site still lists the sign-in.
    w.shell.stop()
    ac.keyring_store(s, "olt_token-9")
    w.start(name="files-2", app_dest="install-account-2")
    st = w.run("return await api.account.status();")
    check_status(st["value"], status("signed_in"), "status with the site unreachable")
    time.sleep(1)
    check(w.pushes() == [], f"pushed with the site unreachable: {w.pushes()}")
    out = w.value("return await api.account.signOut();")
    check_status(out, status("signed_out", message="Signed out on this computer. The website could not be reached: "
                             f"the sign-in is also listed on {HOST}/account/security, where you can remove it."),
                 "sign-out with the site unreachable")
    check(ac.keyring_secret(s) is None, "sign-out left the token")
    err = w.failure("return await api.account.openDevicePage();")
    check(err == {"message": "no code is waiting", "code": "error"}, f"open device page without a code: {err}")
    site.offline = False


harness.run(test)
