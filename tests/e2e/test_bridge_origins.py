"""Only the shell's own top-level page may call it: the fixture bridge-origins runs a probe in
a same-origin frame, a data: frame, a popup on a data: address and a popup that went on to an
outside page (served here on 127.0.0.1); none of them gets an answer, whether it calls the
invoke function it may have or the one of the window that made it. Only the same-origin frame
may load an image or a script of the app site."""

import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import harness
import pagecheck

ACL = "Command ox_info not allowed by ACL"


class Outside(BaseHTTPRequestHandler):
    """An outside web site: one page running the probe, and a place to post its report."""
    probe = ""
    reports = []

    def do_GET(self):
        if self.path != "/outside.html":
            self.send_error(404)
            return
        body = ("<!DOCTYPE html><meta charset=utf-8><body><script>" + self.probe +
                "\nprobe('outside popup');</script></body>").encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        if self.path == "/report":
            Outside.reports.append(json.loads(body))
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


def test(s):
    app = pagecheck.copy_fixture(s, "bridge-origins")
    Outside.probe = (app / "probe.js").read_text()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Outside)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        outside = f"http://127.0.0.1:{server.server_port}/outside.html"
        (cfg,) = pagecheck.make_files(s.root / "files", {"origins.json": json.dumps({"outside": outside})})
        shell = s.start_shell(args=[cfg])
        report = pagecheck.wait_report(s, timeout=60)
        pagecheck.check_cases(report, 7)

        # The outside popup is a real window whose probe ran to the end.
        s.wait_for_window("^outside popup done$", timeout=10, pid=shell.pid)
        harness.check(len(Outside.reports) == 1, f"the outside page posted {len(Outside.reports)} reports")
        seen = Outside.reports[0]
        harness.check(seen["ownInvoke"] in ("(none)", ACL) and seen["api"] in ("(none)", "error " + ACL)
                      and seen["borrowed"] == "SecurityError",
                      f"the outside page got through: {seen}")
        harness.check(seen["appFiles"] == ["refused", "refused"], f"the outside page loaded app files: {seen}")
    finally:
        server.shutdown()
        server.server_close()


harness.run(test)
