"""Sessions of the control server against the hub fixture: initialize, DELETE, the shared table
of /mcp and /control with its eviction of the least recently used at 32, /control names, the
hub page ending a session by its answer or dropping it, a new token ending every session, the
relay's request ids counted from 1 across a stop and a start, and a page that stops listening."""

import re

import harness
from controlcheck import call, initialize, raw, refusal, request_bytes, base_headers, rpc, start_hub

ENDED = "This session has ended; initialize again"


def test(s):
    _, _, status = start_hub(s)
    P, T = status["port"], status["token"]

    # The relay's request ids: the first message of the process is relayed as 1, then 2...
    # The page answers through ox_control_reply itself, for the id the test names.
    for rid in (1, 2):
        a = rpc(P, T, {"jsonrpc": "2.0", "id": 0, "method": "answer-for", "params": {"rid": rid}},
                path="/control")
        harness.check(a.json().get("result") == {"rid": rid}, f"relay id {rid}: {a}")
    a = rpc(P, T, {"jsonrpc": "2.0", "id": 0, "method": "reply-missing", "params": {"rid": 3}},
            path="/control")
    harness.check(a.body == refusal(-32603, "Loftra's hub is not listening"),
                  f"missing true hands over the not-listening answer: {a}")
    # ...and go on across a stop and a start (relay 4 is the restart itself); the new server is on
    # the next port while the old one still answers that request.
    got = rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "shell/restart"}, path="/control").json()["result"]
    P = got["started"]["ok"]["port"]
    a = rpc(P, T, {"jsonrpc": "2.0", "id": 0, "method": "answer-for", "params": {"rid": 5}}, path="/control")
    harness.check(a.json().get("result") == {"rid": 5}, f"relay id 5 after a restart: {a}")

    # initialize: a new 32-digit session; the page sees it as the session object.
    key = initialize(P, T)
    harness.check(re.fullmatch(r"[0-9a-f]{32}", key), f"session id {key!r}")
    got = call(P, T, key, "echo")
    harness.check(got["result"]["session"] == {"id": key}, f"session object {got}")
    a = rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}}, session=key)
    other = a.header("Mcp-Session-Id")
    harness.check(other not in (None, key), f"an initialize ignores the session sent: {a}")

    # DELETE ends it: 204 without body or Content-Type, and the session is gone.
    a = raw(P, request_bytes("DELETE", "/mcp", base_headers(P, T, None) + [("Mcp-Session-Id", key)]))
    harness.check(a.status == 204 and a.body == b"" and "Content-Type" not in a.names()
                  and a.names()[:2] == ["Cache-Control", "X-Content-Type-Options"], f"DELETE: {a}")
    a = rpc(P, T, {"jsonrpc": "2.0", "id": 4, "method": "echo"}, session=key)
    harness.check(a.status == 404 and a.body == refusal(-32000, ENDED, 4), f"after DELETE: {a}")
    a = raw(P, request_bytes("DELETE", "/mcp", base_headers(P, T, None) + [("Mcp-Session-Id", key)]))
    harness.check(a.status == 404, f"a second DELETE: {a}")

    # /control session names.
    names = [
        ("a b/c", "control:abc"), ("***", "control:control"), (None, "control:control"),
        ("x" * 100, "control:" + "x" * 64), ("é" * 10 + "ab", "control:ab"),
    ]
    for header, want in names:
        extra = [] if header is None else [("X-Orlith-Session", header)]
        a = rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "echo"}, path="/control", headers=extra)
        harness.check(a.json()["result"]["session"] == {"id": want} and a.header("Mcp-Session-Id") is None,
                      f"X-Orlith-Session {header!r}: {a}")

    # The hub ends a session with -32002; other codes leave it.
    key = initialize(P, T)
    got = call(P, T, key, "error", {"code": -32001})
    harness.check(got["error"]["code"] == -32001, f"{got}")
    call(P, T, key, "echo")
    a = rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "error", "params": {"code": -32002}}, session=key)
    harness.check(a.status == 200 and a.header("Mcp-Session-Id") == key, f"-32002 answer: {a}")
    a = rpc(P, T, {"jsonrpc": "2.0", "id": 2, "method": "echo"}, session=key)
    harness.check(a.status == 404, f"-32002 ends the session: {a}")
    # ...on /control too, where the next message with the name makes it again.
    hdr = [("X-Orlith-Session", "gone")]
    rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "error", "params": {"code": -32002}}, path="/control", headers=hdr)
    got = rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "shell/call",
                     "params": {"name": "dropSession", "arg": "control:gone"}}, path="/control").json()
    harness.check(got["result"] == {"ok": False}, f"the -32002 removed control:gone: {got}")
    rpc(P, T, {"jsonrpc": "2.0", "method": "null"}, path="/control", headers=hdr)
    got = rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "shell/call",
                     "params": {"name": "dropSession", "arg": "control:gone"}}, path="/control").json()
    harness.check(got["result"] == {"ok": True}, f"control:gone made again, then dropped: {got}")

    # An initialize answered with an error code: the header still comes, the session does not live.
    a = rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"failWith": -32600}})
    lost = a.header("Mcp-Session-Id")
    harness.check(a.status == 200 and lost and a.json()["error"]["code"] == -32600, f"{a}")
    harness.check(rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "echo"}, session=lost).status == 404,
                  "an initialize answered with an error code keeps no session")

    # dropSession of an /mcp session: true once, then false; the session is gone.
    key = initialize(P, T)
    for want in (True, False):
        got = rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "shell/call",
                         "params": {"name": "dropSession", "arg": key}}, path="/control").json()
        harness.check(got["result"] == {"ok": want}, f"dropSession: {got}, want {want}")
    harness.check(rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "echo"}, session=key).status == 404,
                  "a dropped session has ended")

    # A new token ends every session: the old token gets 401, the new one 404 for the old session.
    key = initialize(P, T)
    got = rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "shell/call", "params": {"name": "newToken"}},
              path="/control").json()
    new = got["result"]["ok"]
    harness.check(isinstance(new, str) and re.fullmatch(r"[A-Za-z0-9_-]{43}", new) and new != T,
                  f"new token {got}")
    a = rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "echo"}, session=key)
    harness.check(a.status == 401, f"the old token: {a}")
    a = rpc(P, new, {"jsonrpc": "2.0", "id": 1, "method": "echo"}, session=key)
    harness.check(a.status == 404 and a.body == refusal(-32000, ENDED, 1), f"old session, new token: {a}")
    got = rpc(P, new, {"jsonrpc": "2.0", "id": 1, "method": "shell/call", "params": {"name": "server"}},
              path="/control").json()["result"]["ok"]
    harness.check(got == {"port": P, "running": True, "token": new, "url": f"http://127.0.0.1:{P}/mcp"},
                  f"server() after newToken: {got}")
    T = new

    # 32 sessions in the (now empty but for control:control) table; the 33rd initialize evicts
    # the least recently used one and the table holds 32 again.
    got = rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "shell/call",
                     "params": {"name": "dropSession", "arg": "control:control"}}, path="/control").json()
    harness.check(got["result"] == {"ok": True}, f"{got}")
    keys = [initialize(P, T) for _ in range(32)]
    call(P, T, keys[0], "echo")  # keys[1] is now the least recently used
    newest = initialize(P, T)
    alive = {k: rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "null"}, session=k).status for k in keys}
    gone = [k for k, st in alive.items() if st == 404]
    harness.check(gone == [keys[1]], f"evicted {gone}, want only {keys[1]}")
    harness.check(rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "null"}, session=newest).status == 200,
                  "the newest session lives")
    # A /control message adds a 33rd entry without evicting anyone.
    rpc(P, T, {"jsonrpc": "2.0", "method": "null"}, path="/control")
    harness.check(all(rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "null"}, session=k).status == 200
                      for k in keys if k != keys[1]), "/control makes no room")

    # A page without a listener: "not listening" with the id null; an initialize loses its session.
    rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "shell/unlisten"}, path="/control")
    a = rpc(P, T, {"jsonrpc": "2.0", "id": 6, "method": "initialize", "params": {}})
    harness.check(a.status == 200 and a.body == refusal(-32603, "Loftra's hub is not listening"), f"{a}")
    lost = a.header("Mcp-Session-Id")
    harness.check(rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "x"}, session=lost).status == 404,
                  "the initialize answered 'not listening' made no session")
    a = rpc(P, T, {"jsonrpc": "2.0", "method": "x"}, path="/control")
    harness.check(a.status == 202, f"a notification to a page without a listener: {a}")


harness.run(test)
