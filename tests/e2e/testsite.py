"""A web site of the tests' own: an HTTPS server on 127.0.0.1 with a certificate for the given
host names from a test CA it makes with the `openssl` program. Point SSL_CERT_FILE at
`site.ca_file` to trust it.

The same port also serves as an HTTP proxy that accepts CONNECT and then speaks TLS as the site
itself, so a program run with HTTPS_PROXY=site.proxy_url reaches "https://HOST/..." for any of
the host names without a change to its addresses.

    site = TestSite(workdir, ["example.test"])
    site.route("POST", "/api/v1/thing", Reply(200, json={"data": 1}))
    site.route("GET", "/slow", [Reply(500), Reply(200, body=b"ok", delay=2)])  # in turn, the last repeats
    site.route("GET", "/echo", lambda req: Reply(200, body=req.body))
    ...
    site.requests            # every request received, in order (Received)
    site.wait_for(lambda reqs: len(reqs) >= 2, 10, "two requests")
    site.stop()

Python standard library only.
"""

import json as jsonlib
import os
import socket
import ssl
import subprocess
import threading
import time
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path


@dataclass
class Reply:
    """One scripted answer. `json` (any value) sets the body and Content-Type; `delay` waits
    before the head is sent; `body_delay` waits after the head and before the body; `trickle`
    sends the body a byte at a time with that many seconds between bytes."""
    status: int = 200
    body: bytes = b""
    json: object = None
    headers: list = field(default_factory=list)
    delay: float = 0.0
    body_delay: float = 0.0
    trickle: float = 0.0

    def encoded(self):
        headers = list(self.headers)
        body = self.body
        if self.json is not None:
            body = jsonlib.dumps(self.json).encode("utf-8")
            if not any(k.lower() == "content-type" for k, _ in headers):
                headers.append(("Content-Type", "application/json"))
        if isinstance(body, str):
            body = body.encode("utf-8")
        return headers, body


@dataclass
class Received:
    """A request as the site saw it. `tunnel` is the CONNECT target ("host:443") when it came
    through the proxy, else None."""
    method: str
    path: str
    headers: list
    body: bytes
    tunnel: str
    at: float

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None

    @property
    def host(self):
        return (self.header("Host") or "").split(":")[0]

    def json(self):
        return jsonlib.loads(self.body.decode("utf-8"))


def make_certificates(folder, hosts):
    """A test CA and a server certificate for `hosts` (plus localhost and 127.0.0.1) signed by
    it; returns (ca_file, cert_file, key_file)."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    ca_key, ca_pem = folder / "ca.key", folder / "ca.pem"
    key, csr, pem, ext = folder / "site.key", folder / "site.csr", folder / "site.pem", folder / "site.ext"
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    openssl("req", "-x509", *curve, "-keyout", str(ca_key), "-out", str(ca_pem), "-days", "2",
            "-subj", "/CN=Orlith Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", *curve, "-keyout", str(key), "-out", str(csr), "-subj", f"/CN={hosts[0]}")
    names = ",".join([f"DNS:{h}" for h in hosts] + ["DNS:localhost", "IP:127.0.0.1"])
    ext.write_text(f"subjectAltName={names}\nbasicConstraints=CA:FALSE\n"
                   "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", str(csr), "-CA", str(ca_pem), "-CAkey", str(ca_key),
            "-CAcreateserial", "-out", str(pem), "-days", "2", "-extfile", str(ext))
    return ca_pem, pem, key


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _serve(self):
        site = self.server.site
        if site.offline:  # as if the site could not be reached: no answer at all
            self.close_connection = True
            return
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        received = Received(self.command, self.path, list(self.headers.items()), body,
                            getattr(self.connection, "tunnel", None), time.time())
        reply = site._answer(received)
        site._record(received)
        if reply.delay:
            time.sleep(reply.delay)
        headers, payload = reply.encoded()
        self.send_response_only(reply.status)
        for k, v in headers:
            self.send_header(k, v)
        if not any(k.lower() == "content-length" for k, _ in headers):
            self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if reply.body_delay:
            self.wfile.flush()
            time.sleep(reply.body_delay)
        if self.command == "HEAD":
            return
        if reply.trickle:
            for i in range(len(payload)):
                self.wfile.write(payload[i:i + 1])
                self.wfile.flush()
                time.sleep(reply.trickle)
        else:
            self.wfile.write(payload)

    def __getattr__(self, name):
        if name.startswith("do_"):  # every method token is served the same way
            return self._serve
        raise AttributeError(name)


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 512  # many clients connecting at once are queued, not made to retry

    def finish_request(self, request, client_address):
        tunnel = None
        if self.site.offline:
            return
        try:
            first = request.recv(1, socket.MSG_PEEK)
            if first == b"C":  # CONNECT host:port HTTP/1.1: become the host, over TLS
                head = b""
                while b"\r\n\r\n" not in head and len(head) < 65536:
                    chunk = request.recv(1)
                    if not chunk:
                        return
                    head += chunk
                line = head.split(b"\r\n", 1)[0].decode("latin-1").split()
                tunnel = line[1] if len(line) > 1 else ""
                self.site._record_tunnel(tunnel)
                request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            tls = self.site.context.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError):
            return
        tls.tunnel = tunnel
        self.RequestHandlerClass(tls, client_address, self)


class TestSite:
    def __init__(self, workdir, hosts):
        self.hosts = list(hosts)
        self.ca_file, cert, key = make_certificates(Path(workdir) / "testsite", self.hosts)
        self.context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        self.context.load_cert_chain(str(cert), str(key))
        self._routes = {}
        self.offline = False  # set to make the site unreachable (connections dropped unanswered)
        self._lock = threading.Condition()
        self.requests = []
        self.tunnels = []
        self._server = _Server(("127.0.0.1", 0), _Handler)
        self._server.site = self
        self.port = self._server.server_address[1]
        self.proxy_url = f"http://127.0.0.1:{self.port}"
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def route(self, method, path, replies):
        """Scripts the answers to METHOD PATH (the path with its query, or without it): a Reply,
        a list of Replies handed out in turn (the last one repeats), or a function of the
        Received request giving a Reply."""
        with self._lock:
            self._routes[(method.upper(), path)] = replies if callable(replies) or isinstance(replies, list) else [replies]

    def _answer(self, req):
        with self._lock:
            replies = self._routes.get((req.method, req.path)) or self._routes.get((req.method, req.path.split("?")[0]))
            if replies is None:
                return Reply(404, json={"code": "not_found"})
            if callable(replies):
                handler = replies
            else:
                return replies.pop(0) if len(replies) > 1 else replies[0]
        return handler(req)

    def _record(self, req):
        with self._lock:
            self.requests.append(req)
            self._lock.notify_all()

    def _record_tunnel(self, target):
        with self._lock:
            self.tunnels.append(target)

    def received(self, method=None, path=None):
        """The requests received so far, optionally only those of a method and path (the path
        without its query)."""
        with self._lock:
            return [r for r in self.requests
                    if (method is None or r.method == method) and (path is None or r.path.split("?")[0] == path)]

    def wait_for(self, condition, timeout, what):
        """Waits until condition(list of requests) is true and returns its value."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                value = condition(list(self.requests))
                if value:
                    return value
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"the test site did not see {what} within {timeout} s; "
                                         f"it saw {[(r.method, r.path) for r in self.requests]}")
                self._lock.wait(min(left, 0.2))

    def proxy_env(self, extra_no_proxy=None):
        """The environment a client needs to reach the site through the proxy and trust it."""
        env = {"HTTPS_PROXY": self.proxy_url, "SSL_CERT_FILE": str(self.ca_file)}
        for name in ("ALL_PROXY", "all_proxy", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"):
            env[name] = None
        if extra_no_proxy is not None:
            env["NO_PROXY"] = extra_no_proxy
        return env

    def stop(self):
        self._server.shutdown()
        self._server.server_close()


def apply_env(base, changes):
    """base (a dict) with the changes applied: a value of None removes the variable."""
    env = dict(base)
    for k, v in changes.items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v
    return env


if __name__ == "__main__":  # a quick look by hand: python3 testsite.py HOST
    import sys
    import tempfile
    site = TestSite(tempfile.mkdtemp(), sys.argv[1:] or ["example.test"])
    site.route("GET", "/", Reply(200, body=b"hello\n"))
    print(f"HTTPS_PROXY={site.proxy_url} SSL_CERT_FILE={site.ca_file}", flush=True)
    try:
        while True:
            time.sleep(1)
    except KeyboardInterrupt:
        site.stop()
