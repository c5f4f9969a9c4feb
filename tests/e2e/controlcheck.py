"""Helpers for the control server's end-to-end tests: the hub fixture started and its server
status read from the title, and a raw HTTP/1.1 client that sends exactly the bytes a test gives
(any Host, method or header, no header added) and reads one answer."""

import json
import socket
import struct
import time

import harness

PORTS = range(47615, 47635)


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # [(name, value)] in the order received
        self.body = body

    def header(self, name):
        for n, v in self.headers:
            if n.lower() == name.lower():
                return v
        return None

    def names(self):
        return [n for n, _ in self.headers]

    def json(self):
        return json.loads(self.body)

    def __repr__(self):
        return f"<{self.status} {self.headers} {self.body[:300]!r}>"


def read_answer(f):
    """Reads one final answer (skipping interim 1xx ones) from a binary file object."""
    while True:
        line = f.readline()
        harness.check(line.startswith(b"HTTP/1.1 "), f"not an HTTP answer: {line!r}")
        status = int(line.split()[1])
        headers = []
        while True:
            h = f.readline()
            harness.check(h.endswith(b"\r\n"), f"cut header line {h!r}")
            if h == b"\r\n":
                break
            name, _, value = h.decode("utf-8").partition(":")
            headers.append((name, value.strip()))
        if 100 <= status < 200:
            continue
        answer = Answer(status, headers, b"")
        length = answer.header("Content-Length")
        if length is not None:
            answer.body = f.read(int(length))
        return answer


def no_time_wait(sock):
    """Closing resets the connection instead of leaving it in TIME_WAIT: a client's port is
    taken from the range the control ports lie in, and one left waiting keeps a later test from
    binding that control port for a minute."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


def raw(port, data, timeout=30):
    """Sends data on a new connection and reads one answer."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        no_time_wait(sock)
        sock.sendall(data)
        with sock.makefile("rb") as f:
            return read_answer(f)


def request_bytes(method, target, headers, body=b""):
    head = f"{method} {target} HTTP/1.1\r\n" + "".join(f"{n}: {v}\r\n" for n, v in headers)
    if body or method == "POST":
        head += f"Content-Length: {len(body)}\r\n"
    return head.encode("utf-8") + b"\r\n" + body


def base_headers(port, token, content_type="application/json"):
    out = [("Host", f"127.0.0.1:{port}")]
    if token is not None:
        out.append(("Authorization", f"Bearer {token}"))
    if content_type is not None:
        out.append(("Content-Type", content_type))
    return out


def rpc(port, token, message, path="/mcp", session=None, headers=(), timeout=30):
    """POSTs one JSON-RPC message (a dict, or bytes sent as they are)."""
    body = message if isinstance(message, bytes) else json.dumps(message).encode("utf-8")
    h = base_headers(port, token) + list(headers)
    if session is not None:
        h.append(("Mcp-Session-Id", session))
    return raw(port, request_bytes("POST", path, h, body), timeout=timeout)


def relay(port, token, message, deadline):
    """A relay by a client with the token; returns the answer body. Connections the server
    closes while descriptors are scarce or while it sheds heads are tried again until the
    deadline (time.monotonic())."""
    last = None
    while time.monotonic() < deadline:
        try:
            a = rpc(port, token, message, path="/control", timeout=10)
            if a.status == 200:
                return a.json()
            last = a
        except (OSError, harness.TestFailure) as e:
            last = e
        time.sleep(0.2)
    harness.fail(f"no answer to {message['method']} before the deadline; last: {last}")


def initialize(port, token, rid=1):
    answer = rpc(port, token, {"jsonrpc": "2.0", "id": rid, "method": "initialize", "params": {}})
    harness.check(answer.status == 200, f"initialize: {answer}")
    session = answer.header("Mcp-Session-Id")
    harness.check(session is not None, f"initialize without a session id: {answer}")
    return session


def call(port, token, session, method, params=None, rid=7, path="/mcp"):
    """A request on a session; returns the decoded answer body after checking for 200."""
    message = {"jsonrpc": "2.0", "id": rid, "method": method}
    if params is not None:
        message["params"] = params
    answer = rpc(port, token, message, path=path, session=session)
    harness.check(answer.status == 200, f"{method}: {answer}")
    return answer.json()


def refusal(code, message, rid=None):
    return json.dumps({"error": {"code": code, "message": message}, "id": rid, "jsonrpc": "2.0"},
                      separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def start_hub(s, copy=True, timeout=45, start=None):
    """Starts the shell on the hub fixture (by `start`, a function giving the shell process,
    when given) and waits for the page's server status; returns (shell, window id, status)."""
    if copy:
        s.copy_fixture("control")
    shell = start() if start else s.start_shell()
    wid = s.wait_for_window(r"^(READY|NOPORT|FAIL)", timeout=timeout)
    title = s.wait_title(wid, r"^READY ", timeout=timeout)
    return shell, wid, json.loads(title[len("READY "):])
