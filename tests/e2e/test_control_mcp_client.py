"""A real MCP client against the hub fixture: the official TypeScript SDK (tests/mcp, installed
by `npm ci`) connects over the Streamable HTTP transport with the bearer token, lists the hub
page's tools, calls one and ends its session; the session is then gone."""

import json
import os
import re
import shutil
import subprocess

import harness
from controlcheck import rpc, start_hub

MCP_DIR = harness.SOURCE_DIR / "tests" / "mcp"


def test(s):
    node = shutil.which("node")
    harness.check(node is not None, "node not found (run scripts/deps.sh)")
    harness.check((MCP_DIR / "node_modules" / "@modelcontextprotocol" / "sdk").is_dir(),
                  f"the MCP SDK is not installed: run `npm ci` in {MCP_DIR} (scripts/test.sh does)")
    _, _, status = start_hub(s)
    out = subprocess.run([node, str(MCP_DIR / "client.mjs"), status["url"], status["token"], "echo", "hi there"],
                         capture_output=True, text=True, timeout=60, cwd=str(MCP_DIR),
                         env={**os.environ, "NO_PROXY": "*"})
    harness.check(out.returncode == 0, f"the SDK client failed ({out.returncode}):\n{out.stdout}\n{out.stderr}")
    got = json.loads(out.stdout.strip().splitlines()[-1])
    harness.check(re.fullmatch(r"[0-9a-f]{32}", got["session"] or ""), f"session {got}")
    harness.check(got["server"] == {"name": "control-test-hub", "version": "1.0.0"}, f"server {got}")
    harness.check(got["tools"] == ["echo"], f"tools {got}")
    harness.check(got["called"] == {"content": [{"type": "text", "text": "echo: hi there"}]}, f"call {got}")
    # The SDK ended its session with DELETE.
    a = rpc(status["port"], status["token"], {"jsonrpc": "2.0", "id": 1, "method": "tools/list"},
            session=got["session"])
    harness.check(a.status == 404, f"the session after the client terminated it: {a}")


harness.run(test)
