// The official MCP TypeScript SDK as a client of the control server: connects with the bearer
// token, lists the hub page's tools, calls one, ends its session, and prints what it saw as
// one JSON line. Usage: node client.mjs URL TOKEN TOOL ARGUMENTS_JSON
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token, tool, args] = process.argv.slice(2);
const transport = new StreamableHTTPClientTransport(new URL(url), {
  requestInit: { headers: { Authorization: `Bearer ${token}` } },
});
const client = new Client({ name: "orlith-test-client", version: "1.0.0" });
await client.connect(transport);
const session = transport.sessionId;
const server = client.getServerVersion();
const tools = await client.listTools();
const called = await client.callTool({ name: tool, arguments: JSON.parse(args) });
await transport.terminateSession();
await client.close();
console.log(JSON.stringify({ session, server, tools: tools.tools.map((t) => t.name), called }));
