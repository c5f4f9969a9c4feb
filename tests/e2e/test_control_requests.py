"""The control server's checks, against the hub fixture, with raw HTTP: every refusal of the
request pipeline with its exact status, body and headers (in the order the checks run: size,
host, origin, path, token, query, method, content type, body), then what passes: the bodies at
the size limit and the depth limit, the answers of a hub page that answers null, nothing,
throws or answers twice, notifications, and answers that are not requests."""

import concurrent.futures
import socket

import harness
from controlcheck import base_headers, raw, refusal, request_bytes, rpc, start_hub

LIMIT = 4 * 1024 * 1024
UNAUTHORIZED = "A valid token is needed (Authorization: Bearer \u2026)"
REALM = 'Bearer realm="Orlith Loftra"'
FIXED = ["Cache-Control", "X-Content-Type-Options"]


def padded(size):
    """A notification of exactly `size` bytes."""
    head, tail = b'{"jsonrpc":"2.0","method":"null","pad":"', b'"}'
    return head + b"x" * (size - len(head) - len(tail)) + tail


def nested(depth):
    """A notification whose nesting is `depth` levels deep (the message object is the first)."""
    return (b'{"jsonrpc":"2.0","method":"null","p":' + b"[" * (depth - 1) + b"]" * (depth - 1) + b"}")


def test(s):
    _, _, status = start_hub(s)
    P, T = status["port"], status["token"]
    harness.check(status == {"port": P, "running": True, "token": T,
                             "url": f"http://127.0.0.1:{P}/mcp"}, f"status {status}")
    harness.check(P == 47615, f"the first free port is 47615, got {P}")

    def h(host=f"127.0.0.1:{P}", auth=f"Bearer {T}", ctype="application/json", extra=()):
        out = []
        if host is not None:
            out.append(("Host", host))
        if auth is not None:
            out.append(("Authorization", auth))
        if ctype is not None:
            out.append(("Content-Type", ctype))
        return out + list(extra)

    note = b'{"jsonrpc":"2.0","method":"null"}'
    req = b'{"jsonrpc":"2.0","id":5,"method":"echo"}'
    # (case, method, target, headers, body, status, code, message, extra headers, id)
    rows = [
        ("too large, before host and token", "POST", "/mcp", h(host="example.com", auth=None,
         extra=[("Connection", "close")]), padded(LIMIT + 1), 413, -32000, "Too large",
         [("Connection", "close")], None),
        ("host without port", "POST", "/mcp", h(host="127.0.0.1"), note, 403, -32000,
         "Forbidden host", [], None),
        ("IPv6 loopback", "POST", "/mcp", h(host=f"[::1]:{P}"), note, 403, -32000,
         "Forbidden host", [], None),
        ("no host", "POST", "/mcp", h(host=None), note, 403, -32000, "Forbidden host", [], None),
        ("other port", "POST", "/mcp", h(host=f"127.0.0.1:{P + 1}"), note, 403, -32000,
         "Forbidden host", [], None),
        ("trailing dot", "POST", "/mcp", h(host=f"localhost.:{P}"), note, 403, -32000,
         "Forbidden host", [], None),
        ("leading zero", "POST", "/mcp", h(host=f"127.0.0.1:0{P}"), note, 403, -32000,
         "Forbidden host", [], None),
        ("empty Origin", "POST", "/mcp", h(extra=[("Origin", "")]), note, 403, -32000,
         "Requests from web pages are refused", [], None),
        ("Origin of the app site", "POST", "/mcp", h(extra=[("Origin", "orlith://localhost")]),
         note, 403, -32000, "Requests from web pages are refused", [], None),
        ("trailing slash, no token", "POST", "/mcp/", h(auth=None), note, 404, -32000,
         "Not found", [], None),
        ("capital path", "POST", "/MCP", h(), note, 404, -32000, "Not found", [], None),
        ("absolute form", "POST", f"http://127.0.0.1:{P}/mcp", h(), note, 404, -32000,
         "Not found", [], None),
        ("empty query, no token", "POST", "/mcp?", h(auth=None), note, 401, -32000, UNAUTHORIZED,
         [("WWW-Authenticate", REALM)], None),
        ("no token", "POST", "/control", h(auth=None), note, 401, -32000, UNAUTHORIZED,
         [("WWW-Authenticate", REALM)], None),
        ("lower-case bearer", "POST", "/mcp", h(auth=f"bearer {T}"), note, 401, -32000,
         UNAUTHORIZED, [("WWW-Authenticate", REALM)], None),
        ("two blanks", "POST", "/mcp", h(auth=f"Bearer  {T}"), note, 401, -32000, UNAUTHORIZED,
         [("WWW-Authenticate", REALM)], None),
        ("bare Bearer", "POST", "/mcp", h(auth="Bearer "), note, 401, -32000, UNAUTHORIZED,
         [("WWW-Authenticate", REALM)], None),
        ("token and more", "POST", "/mcp", h(auth=f"Bearer {T}x"), note, 401, -32000,
         UNAUTHORIZED, [("WWW-Authenticate", REALM)], None),
        ("other token", "POST", "/mcp", h(auth="Bearer " + ("A" * 43)), note, 401, -32000,
         UNAUTHORIZED, [("WWW-Authenticate", REALM)], None),
        ("empty query", "POST", "/mcp?", h(), note, 400, -32000, "No query strings", [], None),
        ("query", "POST", "/control?a=1", h(), note, 400, -32000, "No query strings", [], None),
        ("GET /mcp", "GET", "/mcp", h(ctype=None), b"", 405, -32000,
         "No event stream here: POST JSON-RPC messages", [("Allow", "POST, DELETE")], None),
        ("GET /control", "GET", "/control", h(ctype=None), b"", 405, -32000,
         "No event stream here: POST JSON-RPC messages", [("Allow", "POST, DELETE")], None),
        ("DELETE without session", "DELETE", "/mcp", h(ctype=None), b"", 404, -32000,
         "No such session", [], None),
        ("delete in lower case", "delete", "/mcp", h(ctype=None, extra=[("Mcp-Session-Id", "0" * 32)]),
         b"", 404, -32000, "No such session", [], None),
        ("DELETE /control", "DELETE", "/control", h(ctype=None), b"", 405, -32000, "POST only",
         [("Allow", "POST")], None),
        ("PUT /mcp", "PUT", "/mcp", h(), note, 405, -32000, "POST only",
         [("Allow", "POST, DELETE")], None),
        ("a json-rpc type", "POST", "/mcp", h(ctype="application/json-rpc"), note, 415, -32000,
         "Content-Type must be application/json", [], None),
        ("no content type", "POST", "/mcp", h(ctype=None), note, 415, -32000,
         "Content-Type must be application/json", [], None),
        ("text/plain", "POST", "/control", h(ctype="text/plain"), note, 415, -32000,
         "Content-Type must be application/json", [], None),
        ("empty body", "POST", "/mcp", h(), b"", 400, -32700, "Parse error", [], None),
        ("broken JSON", "POST", "/mcp", h(), b'{"id":1', 400, -32700, "Parse error", [], None),
        ("two values", "POST", "/mcp", h(), b"{} {}", 400, -32700, "Parse error", [], None),
        ("129 levels", "POST", "/control", h(), nested(129), 400, -32700, "Parse error", [], None),
        ("batch", "POST", "/mcp", h(), b"[]", 400, -32600, "Batches are not supported", [], None),
        ("string", "POST", "/mcp", h(), b'"hi"', 400, -32600, "Invalid request", [], None),
        ("null", "POST", "/control", h(), b"null", 400, -32600, "Invalid request", [], None),
        ("a number beyond a double", "POST", "/mcp", h(), b"1e999", 400, -32600, "Invalid request", [], None),
        ("a batch with one", "POST", "/control", h(), b"[-1e999]", 400, -32600, "Batches are not supported",
         [], None),
        ("such a number in broken JSON", "POST", "/control", h(), b'{"a":1e999,}', 400, -32700, "Parse error",
         [], None),
        ("capitals and charset pass; no session", "POST", "/mcp",
         h(ctype="APPLICATION/JSON; charset=utf-8"), req, 400, -32000,
         "Mcp-Session-Id is required (initialize first)", [], 5),
        ("a blank after the type; ended session", "POST", "/mcp",
         h(ctype="application/json ", extra=[("Mcp-Session-Id", "f" * 32)]), req, 404, -32000,
         "This session has ended; initialize again", [], 5),
        ("capital host passes", "POST", "/mcp", h(host=f"LOCALHOST:{P}", auth=None), note, 401,
         -32000, UNAUTHORIZED, [("WWW-Authenticate", REALM)], None),
    ]
    bad = []
    for case, method, target, headers, body, want, code, message, extra, rid in rows:
        try:
            data = request_bytes(method, target, headers, body)
            a = raw(P, data)
            want_body = refusal(code, message, rid)
            names = FIXED + ["Content-Type"] + [n for n, _ in extra]
            problems = []
            if a.status != want:
                problems.append(f"status {a.status}, want {want}")
            if a.body != want_body:
                problems.append(f"body {a.body!r}, want {want_body!r}")
            if a.names()[:len(names)] != names:
                problems.append(f"headers {a.names()}, want first {names}")
            for n, v in extra:
                if a.header(n) != v:
                    problems.append(f"{n} {a.header(n)!r}, want {v!r}")
            if a.header("Cache-Control") != "no-store" or a.header("X-Content-Type-Options") != "nosniff":
                problems.append(f"fixed headers {a.headers}")
            if problems:
                bad.append(f"{case}: " + "; ".join(problems))
        except harness.TestFailure as e:
            bad.append(f"{case}: {e}")
    harness.check(not bad, "refusals:\n  " + "\n  ".join(bad))

    # The 413 closes the connection: nothing more comes, not even for a second request.
    with socket.create_connection(("127.0.0.1", P), timeout=30) as sock:
        sock.sendall(request_bytes("POST", "/mcp", h(), padded(LIMIT + 1)) +
                     request_bytes("POST", "/control", h(), note))
        data = b""
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
        harness.check(data.count(b"HTTP/1.1 ") == 1 and b" 413 " in data.split(b"\r\n")[0],
                      f"after a 413 the connection must close: {data[:400]!r}")

    # What passes: the size and depth limits exactly, answered by the hub page.
    for case, body in (("4 MiB", padded(LIMIT)), ("128 levels", nested(128))):
        a = raw(P, request_bytes("POST", "/control", h(extra=[("Connection", "close")]), body))
        harness.check(a.status == 202 and a.body == b"", f"{case} must reach the hub: {a}")

    # The hub page's answers, on /control (no session needed).
    def control(message):
        return rpc(P, T, message, path="/control")

    rows = [
        ("null answer", {"jsonrpc": "2.0", "id": 9, "method": "null"}, 200,
         refusal(-32603, "No answer", 9)),
        ("nothing", {"jsonrpc": "2.0", "id": "n", "method": "nothing"}, 200,
         refusal(-32603, "No answer", "n")),
        ("throws", {"jsonrpc": "2.0", "id": 3, "method": "throw"}, 200,
         refusal(-32603, "Internal error", 3)),
        ("twice", {"jsonrpc": "2.0", "id": 4, "method": "twice"}, 200,
         b'{"id":4,"jsonrpc":"2.0","result":"first"}'),
        ("id null", {"jsonrpc": "2.0", "id": None, "method": "null"}, 200,
         refusal(-32603, "No answer", None)),
        ("notification", {"jsonrpc": "2.0", "method": "later", "params": {"ms": 300}}, 202, b""),
        ("a client's response", {"jsonrpc": "2.0", "id": 8, "result": {}}, 202, b""),
        ("keys ascending", {"method": "echo", "jsonrpc": "2.0", "id": 1, "params": {"b": {"z": 1, "a": [{"y": 0, "x": 0}]}, "a": 0}},
         200, b'{"id":1,"jsonrpc":"2.0","result":{"message":{"id":1,"jsonrpc":"2.0","method":"echo",'
              b'"params":{"a":0,"b":{"a":[{"x":0,"y":0}],"z":1}}},"session":{"id":"control:control"}}}'),
        # A number that a double cannot hold is relayed as null, as it would be written again.
        ("a number beyond a double", b'{"jsonrpc":"2.0","id":6,"method":"echo","params":{"big":-1e999,'
         b'"small":1e-999,"text":"1e999"}}', 200,
         b'{"id":6,"jsonrpc":"2.0","result":{"message":{"id":6,"jsonrpc":"2.0","method":"echo",'
         b'"params":{"big":null,"small":0,"text":"1e999"}},"session":{"id":"control:control"}}}'),
        # Every member reaches the page as its own, also one whose name is special to scripts.
        ("__proto__ members", {"jsonrpc": "2.0", "id": 2, "method": "echo",
                               "params": {"__proto__": {"polluted": 1}, "x": [{"__proto__": 0}]}}, 200,
         b'{"id":2,"jsonrpc":"2.0","result":{"message":{"id":2,"jsonrpc":"2.0","method":"echo",'
         b'"params":{"__proto__":{"polluted":1},"x":[{"__proto__":0}]}},"session":{"id":"control:control"}}}'),
    ]
    bad = []
    for case, message, want, body in rows:
        a = control(message)
        if a.status != want or a.body != body:
            bad.append(f"{case}: {a}, want {want} {body!r}")
        if want == 200 and a.names()[:3] != FIXED + ["Content-Type"]:
            bad.append(f"{case}: headers {a.names()}")
        if want == 202 and "Content-Type" in a.names():
            bad.append(f"{case}: a 202 has no Content-Type: {a.names()}")
    harness.check(not bad, "answers:\n  " + "\n  ".join(bad))

    # Many relays at once (several go to the page in one evaluation, large ones in evaluations
    # of their own): each gets its own answer.
    def echo(i):
        message = {"jsonrpc": "2.0", "id": i, "method": "echo", "params": {"n": i}}
        if i % 25 == 0:
            message["params"]["pad"] = "\u00e9x" * 300_000
        a = control(message)
        return a.status == 200 and a.json()["result"]["message"] == message
    with concurrent.futures.ThreadPoolExecutor(40) as pool:
        got = list(pool.map(echo, range(200)))
    harness.check(all(got), f"concurrent relays: {got.count(False)} of {len(got)} wrong")

    # A body sent after 100 Continue, on a kept-alive connection that then serves another one.
    with socket.create_connection(("127.0.0.1", P), timeout=30) as sock, sock.makefile("rb") as f:
        from controlcheck import read_answer
        body = b'{"jsonrpc":"2.0","id":1,"method":"null"}'
        head = request_bytes("POST", "/control", h(extra=[("Expect", "100-continue")]), body)
        sock.sendall(head[:-len(body)])
        line = f.readline()
        harness.check(line.startswith(b"HTTP/1.1 100 "), f"no 100 Continue: {line!r}")
        f.readline()
        sock.sendall(body)
        a = read_answer(f)
        harness.check(a.status == 200 and a.body == refusal(-32603, "No answer", 1), f"after 100 Continue: {a}")
        sock.sendall(request_bytes("POST", "/control", h(), body))
        a = read_answer(f)
        harness.check(a.status == 200, f"second request on the connection: {a}")

    # Garbage and a client that vanishes mid-body stop nothing.
    for junk in (b"\x00\x01garbage\r\n\r\n", request_bytes("POST", "/mcp", h(), b"{" * 100)[:-50]):
        with socket.create_connection(("127.0.0.1", P), timeout=30) as sock:
            sock.sendall(junk)
    a = control({"jsonrpc": "2.0", "id": 1, "method": "null"})
    harness.check(a.status == 200, f"the server must go on after garbage: {a}")


harness.run(test)
