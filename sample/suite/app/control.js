// The sample hub's assistant panel: a switch that starts and stops the local MCP server, the
// address and token to give an assistant, and a few tools that the page answers itself.
// Any hub page can include this file; it adds its own section at the end of the body.
"use strict";
(function () {
  const desktop = window.orlithDesktop;
  const ctl = desktop && desktop.control;
  const section = document.createElement("section");
  section.innerHTML =
    "<h2>Assistants</h2>" +
    '<label><input type="checkbox" id="ctl-on"> Let AI assistants on this computer use the hub</label>' +
    '<dl id="ctl-details" hidden>' +
    "<dt>Address</dt><dd><code id=\"ctl-url\"></code></dd>" +
    '<dt>Token</dt><dd><code id="ctl-token"></code> <button id="ctl-renew" type="button">New token</button></dd>' +
    "</dl>" +
    '<p id="ctl-note" style="opacity:.75"></p>' +
    '<ol id="ctl-log" style="font-size:.85rem"></ol>';
  (document.querySelector("main") || document.body).appendChild(section);
  const $ = (id) => document.getElementById(id);
  if (!ctl) {
    $("ctl-on").disabled = true;
    $("ctl-note").textContent = "Assistants can use the hub only in the desktop shell's suite mode.";
    return;
  }

  function show(status) {
    $("ctl-on").checked = !!status.running;
    $("ctl-details").hidden = !status.running;
    if (status.running) {
      $("ctl-url").textContent = status.url;
      $("ctl-token").textContent = status.token;
      $("ctl-note").textContent = "Give the assistant the address and the header Authorization: Bearer followed by the token.";
    } else {
      $("ctl-note").textContent = "";
    }
  }

  function fail(e) {
    $("ctl-note").textContent = e.message;
  }

  $("ctl-on").addEventListener("change", function () {
    const on = $("ctl-on").checked;
    (on ? ctl.start() : ctl.stop().then(ctl.server)).then(show, function (e) {
      fail(e);
      ctl.server().then(show);
    });
  });
  $("ctl-renew").addEventListener("click", function () {
    ctl.newToken().then(ctl.server).then(show, fail);
  });
  ctl.server().then(show, fail);

  function log(text) {
    const item = document.createElement("li");
    item.textContent = new Date().toLocaleTimeString() + " " + text;
    $("ctl-log").prepend(item);
    while ($("ctl-log").children.length > 20) $("ctl-log").lastChild.remove();
  }

  const tools = {
    echo: {
      description: "Gives back the text it is given.",
      inputSchema: { type: "object", properties: { text: { type: "string" } }, required: ["text"] },
      run: async (args) => String(args.text),
    },
    shell_info: {
      description: "Tells which desktop shell, app and version run the hub.",
      inputSchema: { type: "object", properties: {} },
      run: async () => JSON.stringify(await desktop.info()),
    },
    hub_time: {
      description: "The hub computer's local date and time.",
      inputSchema: { type: "object", properties: {} },
      run: async () => new Date().toString(),
    },
  };

  function answer(msg, result) {
    return { jsonrpc: "2.0", id: msg.id, result: result };
  }
  function error(msg, code, message) {
    return { jsonrpc: "2.0", id: msg.id, error: { code: code, message: message } };
  }

  async function handle(msg, session) {
    const params = msg.params || {};
    switch (msg.method) {
      case "initialize":
        return answer(msg, {
          protocolVersion: params.protocolVersion || "2025-03-26",
          capabilities: { tools: {} },
          serverInfo: { name: "orlith-loftra-sample-hub", version: "1.0.0" },
        });
      case "ping":
        return answer(msg, {});
      case "tools/list":
        return answer(msg, {
          tools: Object.keys(tools).map((name) => ({
            name: name, description: tools[name].description, inputSchema: tools[name].inputSchema,
          })),
        });
      case "tools/call": {
        // Own members only: every object has a constructor, a __proto__ and more.
        const tool = Object.hasOwn(tools, params.name) ? tools[params.name] : null;
        if (!tool) return error(msg, -32602, "Unknown tool: " + params.name);
        log(session.id.slice(0, 12) + " called " + params.name);
        try {
          return answer(msg, { content: [{ type: "text", text: await tool.run(params.arguments || {}) }] });
        } catch (e) {
          return answer(msg, { content: [{ type: "text", text: String(e.message || e) }], isError: true });
        }
      }
    }
    if (msg.id === undefined || msg.method === undefined) return null;  // notifications, responses
    return error(msg, -32601, "Method not found");
  }

  ctl.onRequest(function (msg, session, reply) {
    handle(msg, session).then(reply, function () {
      reply(error(msg, -32603, "Internal error"));
    });
  });
})();
