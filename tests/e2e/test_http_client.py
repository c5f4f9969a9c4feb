"""The shell's HTTP client against the tests' own web site: proxy choice, trust from
SSL_CERT_FILE, every status an answer, body and head limits, the redirect rules that keep the
bearer token on https and on its host, and the 60-second limit of a whole call."""

import json
import os
import subprocess
import threading

import harness
from harness import check
from testsite import Reply, TestSite, apply_env

SITE = "orlith.test"
OTHER = "elsewhere.test"


def probe_binary():
    path = os.environ.get("ORLITH_HTTP_PROBE") or str(harness.SOURCE_DIR / "build" / "tests" / "http_probe")
    check(os.access(path, os.X_OK), f"http_probe not found: {path}")
    return path


def test(s):
    site = TestSite(s.root, [SITE, OTHER])
    base_env = apply_env(os.environ, site.proxy_env())

    def probe(*args, env=None, timeout=30):
        out = subprocess.run([probe_binary(), *map(str, args)], env=env or base_env,
                             capture_output=True, text=True, timeout=timeout)
        check(out.returncode == 0, f"http_probe {args} failed: {out.stderr}")
        return json.loads(out.stdout)

    # One real 60 s silence, run beside the other cases.
    site.route("GET", "/silent", Reply(200, body=b"late", delay=75))
    slow = {}
    slow_thread = threading.Thread(
        target=lambda: slow.update(probe("GET", f"https://{SITE}/silent", timeout=90)))
    slow_thread.start()
    # A download that keeps moving may outlast the minute; a plain call may not.
    site.route("GET", "/trickle", Reply(200, body=b"package!", trickle=9))
    moving = {}
    moving_threads = [
        threading.Thread(target=lambda: moving.update(plain=probe("GET", f"https://{SITE}/trickle", timeout=90))),
        threading.Thread(target=lambda: moving.update(
            download=probe("GET", f"https://{SITE}/trickle", "-s", "1", timeout=100))),
        threading.Thread(target=lambda: moving.update(
            stalled=probe("GET", f"https://{SITE}/silent", "-s", "1", timeout=90)))]
    for t in moving_threads:
        t.start()

    # Through the proxy: the site's own address, a CONNECT tunnel, our user agent.
    site.route("GET", "/a", Reply(200, body=b"hello", headers=[("X-Two", "1"), ("x-two", "2")]))
    r = probe("GET", f"https://{SITE}/a", "-a", "application/json")
    check(r["ok"] and r["status"] == 200 and r["body"] == "hello", f"GET through the proxy: {r}")
    got = site.received("GET", "/a")[-1]
    check(got.tunnel == f"{SITE}:443", f"tunnel {got.tunnel!r}")
    check(got.header("User-Agent") == "Orlith-desktop/0.4.0", f"user agent {got.header('User-Agent')!r}")
    check(got.header("Accept") == "application/json", f"accept {got.header('Accept')!r}")
    check(["X-Two", "1"] in r["headers"] and ["x-two", "2"] in r["headers"], f"headers {r['headers']}")

    # Every status is an answer; bodies are sent as given, with no made-up content type.
    site.route("POST", "/b", lambda req: Reply(500, body=req.body))
    r = probe("POST", f"https://{SITE}/b", "-d", '{"x":1}', "-H", "Content-Type:application/json")
    check(r["ok"] and r["status"] == 500 and r["body"] == '{"x":1}', f"POST: {r}")
    check(site.received("POST", "/b")[-1].header("Content-Type") == "application/json", "content type")
    r = probe("POST", f"https://{SITE}/b")
    got = site.received("POST", "/b")[-1]
    check(r["ok"] and got.body == b"" and got.header("Content-Type") is None,
          f"empty POST: {r}, content type {got.header('Content-Type')!r}")
    big = 2 * 1024 * 1024  # large enough for curl to wait for 100-continue
    r = probe("POST", f"https://{SITE}/b", "-D", big, "-l", big)
    check(r["ok"] and r["body_length"] == big, f"2 MiB POST: {r}")

    # NO_PROXY (else no_proxy) sends the site direct; a dead proxy is a transport error.
    dead = "http://127.0.0.1:9"
    direct = f"https://localhost:{site.port}/a"
    for name in ("NO_PROXY", "no_proxy"):
        env = apply_env(base_env, {"HTTPS_PROXY": dead, name: "example.org, localhost"})
        before = len(site.tunnels)
        r = probe("GET", direct, env=env)
        check(r["ok"] and r["status"] == 200 and len(site.tunnels) == before, f"{name} direct: {r}")
    r = probe("GET", direct, env=apply_env(base_env, {"HTTPS_PROXY": dead}))
    check(not r["ok"] and r["error"], f"dead proxy: {r}")
    # ALL_PROXY comes first; an invalid address is passed over.
    env = apply_env(base_env, {"ALL_PROXY": "::not a proxy::", "HTTPS_PROXY": site.proxy_url})
    r = probe("GET", f"https://{SITE}/a", env=env)
    check(r["ok"] and r["status"] == 200, f"invalid ALL_PROXY skipped: {r}")
    env = apply_env(base_env, {"ALL_PROXY": site.proxy_url, "HTTPS_PROXY": dead})
    r = probe("GET", f"https://{SITE}/a", env=env)
    check(r["ok"] and r["status"] == 200, f"ALL_PROXY first: {r}")

    # Trust comes from SSL_CERT_FILE: without it the test CA is unknown.
    r = probe("GET", f"https://{SITE}/a", env=apply_env(base_env, {"SSL_CERT_FILE": None}))
    check(not r["ok"] and "certificate" in r["error"].lower(), f"untrusted site: {r}")

    # Body limit while reading; the head has a limit of 64 KiB.
    site.route("GET", "/101", Reply(200, body=b"x" * 101))
    r = probe("GET", f"https://{SITE}/101", "-l", 101)
    check(r["ok"] and r["body_length"] == 101 and r["body_error"] is None, f"at the limit: {r}")
    r = probe("GET", f"https://{SITE}/101", "-l", 100)
    check(r["ok"] and r["status"] == 200 and r["body_error"] and "100" in r["body_error"], f"over the limit: {r}")
    site.route("GET", "/fathead", Reply(200, headers=[(f"X-H{i}", "v" * 1000) for i in range(70)]))
    r = probe("GET", f"https://{SITE}/fathead")
    check(not r["ok"] and "64 KiB" in r["error"], f"head over 64 KiB: {r}")

    # Redirects: the token stays on its host; only https is followed; at most 10.
    site.route("GET", "/here", Reply(302, headers=[("Location", "/a")]))
    r = probe("GET", f"https://{SITE}/here", "-t", "olt_secret")
    check(r["ok"] and r["status"] == 200, f"same-host redirect: {r}")
    check(site.received("GET", "/a")[-1].header("Authorization") == "Bearer olt_secret", "token on same host")
    site.route("GET", "/away", Reply(307, headers=[("Location", f"https://{OTHER}/a")]))
    r = probe("GET", f"https://{SITE}/away", "-t", "olt_secret")
    got = site.received("GET", "/a")[-1]
    check(r["ok"] and got.host == OTHER and got.header("Authorization") is None,
          f"cross-host redirect: {r}, authorization {got.header('Authorization')!r}")
    site.route("GET", "/plain", Reply(301, headers=[("Location", f"http://{SITE}/a")]))
    before = len(site.requests)
    r = probe("GET", f"https://{SITE}/plain", "-t", "olt_secret")
    check(not r["ok"] and "https" in r["error"] and len(site.requests) == before + 1, f"redirect to http: {r}")
    for i in range(11):
        site.route("GET", f"/hop{i}", Reply(302, headers=[("Location", f"/hop{i + 1}")]))
    site.route("GET", "/hop11", Reply(200, body=b"end"))
    r = probe("GET", f"https://{SITE}/hop1")
    check(r["ok"] and r["body"] == "end", f"10 redirects: {r}")
    r = probe("GET", f"https://{SITE}/hop0")
    check(not r["ok"] and "redirect" in r["error"].lower(), f"11 redirects: {r}")
    site.route("POST", "/see", Reply(303, headers=[("Location", "/a")]))
    r = probe("POST", f"https://{SITE}/see", "-d", "x", "-H", "Content-Type:text/plain")
    check(r["ok"] and r["body"] == "hello", f"303 after POST: {r}")

    # A bearer token is never sent over plain http.
    r = probe("GET", f"http://{SITE}/a", "-t", "olt_secret")
    check(not r["ok"] and "https" in r["error"], f"token over http: {r}")

    slow_thread.join(100)
    check(slow and not slow["ok"] and "timed out" in slow["error"].lower(), f"60 s silence: {slow}")
    for t in moving_threads:
        t.join(110)
    check("plain" in moving and "timed out" in (moving["plain"].get("body_error") or "").lower(),
          f"a plain call trickling past 60 s: {moving.get('plain')}")
    check("download" in moving and moving["download"]["ok"] and moving["download"]["body"] == "package!"
          and not moving["download"].get("body_error"),
          f"a download trickling past 60 s: {moving.get('download')}")
    check("stalled" in moving and not moving["stalled"]["ok"] and "nothing arrived" in moving["stalled"]["error"],
          f"a download standing still for 60 s: {moving.get('stalled')}")
    site.stop()


harness.run(test)
