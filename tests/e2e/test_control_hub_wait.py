"""A hub page that never answers: a request and a notification each wait the full 120 seconds
on the monotonic clock and are then answered -32603 "Internal error" (200 and 202), while other
requests, one with a wrong token among them, are answered meanwhile."""

import threading
import time

import harness
from controlcheck import refusal, rpc, start_hub

WAIT = 120


def test(s):
    _, _, status = start_hub(s)
    P, T = status["port"], status["token"]
    answers = {}

    def send(name, message):
        began = time.monotonic()
        answers[name] = (rpc(P, T, message, path="/control", timeout=WAIT + 30), time.monotonic() - began)

    threads = [threading.Thread(target=send, args=("request", {"jsonrpc": "2.0", "id": 31, "method": "never"})),
               threading.Thread(target=send, args=("notification", {"jsonrpc": "2.0", "method": "never"}))]
    for t in threads:
        t.start()
    time.sleep(1)
    harness.check(rpc(P, "A" * 43, {"jsonrpc": "2.0", "method": "null"}, path="/control").status == 401,
                  "a wrong token is refused while others wait")
    a = rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "null"}, path="/control")
    harness.check(a.status == 200, f"another request is answered while others wait: {a}")
    for t in threads:
        t.join(WAIT + 40)
    a, took = answers["request"]
    harness.check(a.status == 200 and a.body == refusal(-32603, "Internal error", 31), f"request: {a}")
    harness.check(WAIT - 1 <= took < WAIT + 15, f"the request waited {took:.1f} s, want {WAIT}")
    a, took = answers["notification"]
    harness.check(a.status == 202 and a.body == b"", f"notification: {a}")
    harness.check(WAIT - 1 <= took < WAIT + 15, f"the notification waited {took:.1f} s, want {WAIT}")


harness.run(test)
