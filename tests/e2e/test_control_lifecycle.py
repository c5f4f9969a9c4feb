"""The control server's life, driven by the hub fixture's page: a second start answers the
running server, a stop while requests wait still answers them, stop and start keep the token
(and come up on the next port while the old server still has a request in progress), the
search over the 20 ports with all of them or only the first one taken, commands from a window
other than `main`, a hub window that closed while the server runs, and the gate outside suite
mode."""

import json
import socket
import threading
import time

import harness
from controlcheck import PORTS, refusal, rpc, start_hub


def shell_call(P, T, name, arg=None):
    params = {"name": name} if arg is None else {"name": name, "arg": arg}
    a = rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "shell/call", "params": params}, path="/control")
    harness.check(a.status == 200, f"shell/call {name}: {a}")
    return a.json()["result"]


def refused(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
        return False
    except ConnectionRefusedError:
        return True


def take_ports(ports):
    socks = []
    for p in ports:
        sock = socket.socket()
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(("127.0.0.1", p))
        sock.listen(1)
        socks.append(sock)
    return socks


def test(s):
    hub, wid, status = start_hub(s)
    P, T = status["port"], status["token"]

    got = shell_call(P, T, "start")
    harness.check(got == {"ok": status}, f"a second start answers the running server: {got}")

    # A request waiting for the page while the server stops and starts again is still answered.
    late = {}
    waiter = threading.Thread(target=lambda: late.update(a=rpc(
        P, T, {"jsonrpc": "2.0", "id": 11, "method": "later", "params": {"ms": 1500}}, path="/control")))
    waiter.start()
    time.sleep(0.3)
    got = rpc(P, T, {"jsonrpc": "2.0", "id": 1, "method": "shell/restart"}, path="/control").json()["result"]
    harness.check(got["stopped"] == {"ok": None}, f"stop answers null: {got}")
    started = got["started"]["ok"]
    Q = started["port"]
    harness.check(started == {"port": P + 1, "running": True, "token": T, "url": f"http://127.0.0.1:{P + 1}/mcp"},
                  f"the old server still has requests in progress, so the next port; same token: {got}")
    waiter.join(30)
    harness.check(late.get("a") is not None and late["a"].status == 200
                  and late["a"].json().get("result") == "later", f"the waiting request: {late}")
    harness.wait_until(lambda: refused(P), 10, f"the old server's port {P} closing")
    harness.check(rpc(Q, T, {"jsonrpc": "2.0", "id": 1, "method": "null"}, path="/control").status == 200,
                  "the new server answers")

    # While stopped: a second stop answers null, server() says not running, and a new token
    # made then is the one the next start carries.
    calls = [["stop"], ["stop"], ["server"], ["newToken"], ["start"]]
    got = rpc(Q, T, {"jsonrpc": "2.0", "id": 1, "method": "shell/run", "params": {"calls": calls}},
              path="/control").json()["result"]
    new = got[3].get("ok")
    harness.check(got[:3] == [{"ok": None}, {"ok": None}, {"ok": {"running": False}}] and isinstance(new, str)
                  and len(new) == 43 and new != T, f"stopped: {got}")
    started = got[4]["ok"]
    harness.check(started["token"] == new and started["running"], f"the start after newToken: {got}")
    Q, T = started["port"], new
    harness.check(rpc(Q, status["token"], {"jsonrpc": "2.0", "method": "null"}, path="/control").status == 401,
                  "the old token no longer passes")

    # A window other than `main` is refused every command, ox_control_reply included.
    rpc(Q, T, {"jsonrpc": "2.0", "id": 1, "method": "shell/popup"}, path="/control")
    pw = s.wait_for_window(r"^GATE ", timeout=20)
    got = json.loads(s.window_title(pw)[len("GATE "):])
    harness.check(got == [{"error": "not_allowed: only the hub"}] * 6, f"commands from a popup: {got}")
    harness.check(shell_call(Q, T, "server")["ok"]["port"] == Q, "the popup's start and stop changed nothing")

    # The window `main` closed while the server runs (a popup keeps the shell alive).
    rpc(Q, T, {"jsonrpc": "2.0", "id": 1, "method": "shell/close"}, path="/control")
    harness.wait_until(lambda: s.window_title(wid) is None, 20, "the hub window closing")
    began = time.monotonic()
    a = rpc(Q, T, {"jsonrpc": "2.0", "id": 21, "method": "echo"}, path="/control")
    harness.check(a.status == 200 and a.body == refusal(-32603, "Internal error", 21), f"no main: {a}")
    b = rpc(Q, T, {"jsonrpc": "2.0", "method": "echo"}, path="/control")
    harness.check(b.status == 202, f"a notification without main: {b}")
    harness.check(time.monotonic() - began < 5, "without main the answer comes at once")
    hub.stop()

    # All 20 ports taken: the start fails and the server stays stopped; with only 47615 taken the
    # page's retry comes up on 47616.
    socks = take_ports(PORTS)
    try:
        shell = s.start_shell()
        wid = s.wait_for_window(r"^(NOPORT|READY|FAIL)", timeout=45)
        title = s.wait_title(wid, r"^NOPORT ", timeout=30)
        got = json.loads(title[len("NOPORT "):])
        harness.check(got == {"message": "no free port near 47615", "code": "error", "server": {"running": False}},
                      f"all ports taken: {got}")
        for sock in socks[1:]:
            sock.close()
        title = s.wait_title(wid, r"^READY ", timeout=30)
        got = json.loads(title[len("READY "):])
        harness.check(got["port"] == 47616 and got["url"] == "http://127.0.0.1:47616/mcp", f"only 47615 taken: {got}")
        shell.stop()
    finally:
        for sock in socks:
            sock.close()

    # Outside suite mode even `main` gets "off: not the suite"; ox_control_reply works there.
    s.write_file(s.app_root.parent / "shell.json", {"name": "Control Hub", "suite": False})
    s.start_shell()
    wid = s.wait_for_window(r"^OFF ", timeout=45)
    got = json.loads(s.window_title(wid)[len("OFF "):])
    harness.check(got == [{"error": "off: not the suite"}] * 5 + [{"ok": None}], f"outside suite mode: {got}")


harness.run(test)
