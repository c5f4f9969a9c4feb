"""A real MCP client: the official TypeScript SDK (tests/mcp, installed by `npm ci`) connects
over the Streamable HTTP transport with the bearer token, lists the hub page's tools, calls one
and ends its session (which is then gone); first against the hub fixture, then against the
sample hub's own assistant panel (sample/suite/app/control.js), switched on as a person would. The
hub fixture is tried once more under a Turkish locale, where the C library's case-insensitive
comparison does not fold I and i: header names are still found whatever their case."""

import json
import os
import re
import shutil
import subprocess

import harness
from controlcheck import call, initialize, refusal, rpc, start_hub

MCP_DIR = harness.SOURCE_DIR / "tests" / "mcp"


def turkish_locale(s):
    """The environment of a shell that runs in tr_TR.UTF-8, made with localedef from the system's
    locale sources into the test's own folder."""
    folder = s.root / "locale"
    folder.mkdir(exist_ok=True)
    made = subprocess.run(["localedef", "-i", "tr_TR", "-f", "UTF-8", str(folder / "tr_TR.UTF-8")],
                          capture_output=True, text=True)
    harness.check((folder / "tr_TR.UTF-8").is_dir(),
                  f"localedef could not make tr_TR.UTF-8 (run scripts/deps.sh): {made.stderr}")
    return {"LOCPATH": str(folder), "LANG": "tr_TR.UTF-8", "LC_ALL": "tr_TR.UTF-8"}


def run_client(node, status, tool, args):
    out = subprocess.run([node, str(MCP_DIR / "client.mjs"), status["url"], status["token"], tool, json.dumps(args)],
                         capture_output=True, text=True, timeout=60, cwd=str(MCP_DIR),
                         env={**os.environ, "NO_PROXY": "*"})
    harness.check(out.returncode == 0, f"the SDK client failed ({out.returncode}):\n{out.stdout}\n{out.stderr}")
    return json.loads(out.stdout.strip().splitlines()[-1])


# The sample hub's panel in a page that flips its switch and shows the address and token that
# the panel displays.
SAMPLE_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Sample</title></head><body>
<script src="control.js"></script>
<script>
document.getElementById("ctl-on").click();
(function wait() {
  const url = document.getElementById("ctl-url").textContent;
  const token = document.getElementById("ctl-token").textContent;
  if (url && token) document.title = "READY " + JSON.stringify({url: url, token: token});
  else setTimeout(wait, 50);
})();
</script></body></html>"""


def test(s):
    node = shutil.which("node")
    harness.check(node is not None, "node not found (run scripts/deps.sh)")
    harness.check((MCP_DIR / "node_modules" / "@modelcontextprotocol" / "sdk").is_dir(),
                  f"the MCP SDK is not installed: run `npm ci` in {MCP_DIR} (scripts/test.sh does)")
    hub, _, status = start_hub(s)
    got = run_client(node, status, "echo", {"text": "hi there"})
    harness.check(re.fullmatch(r"[0-9a-f]{32}", got["session"] or ""), f"session {got}")
    harness.check(got["server"] == {"name": "control-test-hub", "version": "1.0.0"}, f"server {got}")
    harness.check(got["tools"] == ["echo"], f"tools {got}")
    harness.check(got["called"] == {"content": [{"type": "text", "text": "echo: hi there"}]}, f"call {got}")
    # The SDK ended its session with DELETE.
    a = rpc(status["port"], status["token"], {"jsonrpc": "2.0", "id": 1, "method": "tools/list"},
            session=got["session"])
    harness.check(a.status == 404, f"the session after the client terminated it: {a}")
    hub.stop()

    # In a Turkish locale: the SDK sends its header names in lower case (mcp-session-id), and a
    # client may write them in capitals (ORIGIN).
    env = turkish_locale(s)
    hub, _, status = start_hub(s, copy=False, start=lambda: s.start_shell(env_extra=env))
    got = run_client(node, status, "echo", {"text": "merhaba"})
    harness.check(got["called"] == {"content": [{"type": "text", "text": "echo: merhaba"}]}, f"call in tr_TR {got}")
    a = rpc(status["port"], status["token"], {"jsonrpc": "2.0", "id": 1, "method": "null"}, path="/control",
            headers=[("ORIGIN", "http://example.com")])
    harness.check(a.status == 403 and a.body == refusal(-32000, "Requests from web pages are refused"),
                  f"ORIGIN in capitals, in tr_TR: {a}")
    hub.stop()

    sample = harness.SOURCE_DIR / "sample" / "suite"
    s.write_app({"index.html": SAMPLE_PAGE, "control.js": (sample / "app" / "control.js").read_text()},
                shell_json=json.loads((sample / "shell.json").read_text()), dest="sample")
    s.start_shell()
    wid = s.wait_for_window(r"^READY ", timeout=45)
    status = json.loads(s.window_title(wid)[len("READY "):])
    got = run_client(node, status, "echo", {"text": "from the sample"})
    harness.check(got["server"] == {"name": "orlith-loftra-sample-hub", "version": "1.0.0"}, f"server {got}")
    harness.check(got["tools"] == ["echo", "shell_info", "hub_time"], f"sample tools {got}")
    harness.check(got["called"] == {"content": [{"type": "text", "text": "from the sample"}]}, f"call {got}")
    got = run_client(node, status, "shell_info", {})
    info = json.loads(got["called"]["content"][0]["text"])
    harness.check(info["suite"] is True and info["windowId"] == "main", f"shell_info {got}")
    # Names that every script object has are no tools of the sample's.
    port, token = int(status["url"].split(":")[2].split("/")[0]), status["token"]
    session = initialize(port, token)
    for name in ("constructor", "__proto__", "toString", "hasOwnProperty"):
        got = call(port, token, session, "tools/call", {"name": name, "arguments": {}})
        harness.check(got == {"error": {"code": -32602, "message": "Unknown tool: " + name}, "id": 7, "jsonrpc": "2.0"},
                      f"tools/call {name}: {got}")


harness.run(test)
