// The page half of the shell: defines window.orlithDesktop and the hooks the shell calls back.
// Runs in the main frame before the page's scripts, right after the flags script. The invoke
// function it calls, window.__oxInvoke, is there before both: the shell's web-process extension
// defines it as the document's window object is made.
(function () {
  "use strict";

  var isTop = false;
  try {
    isTop = window.top === window;
  } catch (e) {
    isTop = false;
  }
  if (!isTop || "orlithDesktop" in window) return;
  var invoke = window.__oxInvoke;
  if (typeof invoke !== "function") return;

  // Everything the script needs later is taken now, so page code that swaps globals or
  // prototype methods afterwards cannot bend the bridge.
  var uncurry = Function.prototype.bind.bind(Function.prototype.call);
  var defineProperty = Object.defineProperty;
  var freeze = Object.freeze;
  var isArray = Array.isArray;
  var isView = ArrayBuffer.isView;
  var parseJson = JSON.parse;
  var stringifyJson = JSON.stringify;
  var toText = String;
  var encodeComponent = encodeURIComponent;
  var Bytes = Uint8Array;
  var ErrorType = Error;
  var TypeErrorType = TypeError;
  var then = uncurry(Promise.prototype.then);
  var rejected = Promise.reject.bind(Promise);
  var push = uncurry(Array.prototype.push);
  var shift = uncurry(Array.prototype.shift);
  var upper = uncurry(String.prototype.toUpperCase);
  var exec = uncurry(RegExp.prototype.exec);
  var bufferLength = uncurry(Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, "byteLength").get);
  var utf8 = uncurry(TextEncoder.prototype.encode, new TextEncoder());
  var fromUtf8 = uncurry(TextDecoder.prototype.decode, new TextDecoder());
  var listen = uncurry(EventTarget.prototype.addEventListener);
  var doc = document;
  var flags = window.__oxShellFlags;
  var CODE = /^([a-z_]+): /;

  var listener = null;
  var waiting = [];
  var windowsListener = null;
  var accountListener = null;
  var controlListener = null;

  function callback(fn) {
    return typeof fn === "function" ? fn : null;
  }

  function options(o) {
    return o === undefined || o === null ? {} : o;
  }

  function isArrayBuffer(v) {
    try {
      bufferLength(v);  // throws for anything but an ArrayBuffer, of any realm
      return true;
    } catch (e) {
      return false;
    }
  }

  // A page error from a failed call: the shell's texts start with a lower-case code and ": ".
  function fail(e) {
    var message;
    try {
      if (typeof e === "string") {
        message = e;
      } else if (e !== null && (typeof e === "object" || typeof e === "function") &&
                 e.message !== undefined && e.message !== null && toText(e.message) !== "") {
        message = toText(e.message);
      } else {
        message = toText(e);
      }
    } catch (ignored) {
      message = "unknown error";
    }
    var match = exec(CODE, message);
    var err = new ErrorType(message);
    defineProperty(err, "code", { value: match ? match[1] : "error", writable: true, enumerable: true, configurable: true });
    return err;
  }

  function rethrow(e) {
    throw fail(e);
  }

  // The common call path. `pack` builds the call's arguments; anything it throws (bad bytes,
  // unencodable text) rejects the promise as it is instead of throwing at the caller.
  function call(cmd, pack) {
    var args;
    try {
      args = pack ? pack() : [];
    } catch (e) {
      return rejected(e);
    }
    var promise;
    try {
      promise = invoke(cmd, args[0], args[1]);
    } catch (e) {
      return rejected(fail(e));
    }
    return then(promise, undefined, rethrow);
  }

  // For the shell's own bookkeeping calls, whose failures the page never sees.
  function quietly(cmd, payload) {
    try {
      then(invoke(cmd, payload), undefined, function () {});
    } catch (e) {
      // nothing to report to
    }
  }

  function bytesOf(data) {
    if (data instanceof Bytes) return data;
    if (isView(data)) return new Bytes(data.buffer, data.byteOffset, data.byteLength);
    if (isArrayBuffer(data)) return new Bytes(data);
    throw new TypeErrorType("writeFile needs bytes (Uint8Array)");
  }

  function asBytes(answer) {
    return answer instanceof Bytes ? answer : new Bytes(answer);
  }

  function filtersOf(o) {
    return o.filters || [];
  }

  function titleOf(o) {
    return o.title || null;
  }

  function textOr(v, fallback) {
    return v ? toText(v) : fallback;
  }

  function textList(list) {
    if (!isArray(list)) return list;  // the shell's argument reader refuses it with its own text
    var out = [];
    for (var i = 0; i < list.length; i++) push(out, toText(list[i]));
    return out;
  }

  function noArgs(cmd) {
    return function () {
      return call(cmd);
    };
  }

  function withText(cmd, name) {
    return function (value) {
      return call(cmd, function () {
        var payload = {};
        payload[name] = toText(value);
        return [payload];
      });
    };
  }

  var readPath = withText("ox_read_file", "path");

  function handOver() {
    while (listener && waiting.length > 0) {
      var fn = listener;
      fn(shift(waiting));
    }
  }

  // Splits the cloud reply frame: u16 status, u32 header length n, n bytes of JSON headers,
  // then the body; all big-endian.
  function readCloudFrame(answer) {
    try {
      var frame = asBytes(answer);
      if (frame.length < 6) throw "bad cloud reply";
      var n = frame[2] * 16777216 + frame[3] * 65536 + frame[4] * 256 + frame[5];
      if (6 + n > frame.length) throw "bad cloud reply";
      var headers = parseJson(fromUtf8(new Bytes(frame.buffer, frame.byteOffset + 6, n)));
      var body = new Bytes(new Bytes(frame.buffer, frame.byteOffset + 6 + n, frame.length - 6 - n));
      return {
        status: frame[0] * 256 + frame[1],
        headers: headers,
        body: body,
        json: function () {
          return parseJson(fromUtf8(body));
        },
      };
    } catch (e) {
      throw fail(e);
    }
  }

  function cloudRequest(opts) {
    var promise = call("ox_cloud_request", function () {
      var o = options(opts);
      var body = o.body;
      var bytes;
      var type;
      if (body === undefined || body === null) {
        bytes = new Bytes(0);
        type = o.contentType || "application/octet-stream";
      } else if (typeof body === "string") {
        bytes = utf8(body);
        type = o.contentType || "text/plain; charset=utf-8";
      } else if (isView(body) || isArrayBuffer(body)) {
        bytes = body;
        type = o.contentType || "application/octet-stream";
      } else {
        var text = stringifyJson(body);
        if (typeof text !== "string") throw new TypeErrorType("cloud.request body cannot be sent as JSON");
        bytes = utf8(text);
        type = "application/json";
      }
      return [bytesOf(bytes), { headers: {
        "x-ox-method": upper(textOr(o.method, "GET")),
        "x-ox-path": textOr(o.path, ""),
        "x-ox-content-type": toText(type),
      } }];
    });
    return then(promise, readCloudFrame);
  }

  // The message comes as JSON text: parsed here, every member is the page's own, __proto__ too.
  function controlHook(id, text, session) {
    var message = parseJson(text);
    var replied = false;
    function reply(answer) {
      if (replied) return;
      replied = true;
      quietly("ox_control_reply", { id: id, answer: answer === undefined ? null : answer });
    }
    var fn = controlListener;
    if (!fn) {
      replied = true;
      quietly("ox_control_reply", { id: id, answer: null, missing: true });
      return;
    }
    try {
      fn(message, session, reply);
    } catch (e) {
      var rpcId = message !== null && typeof message === "object" && message.id !== undefined ? message.id : null;
      reply({ jsonrpc: "2.0", id: rpcId, error: { code: -32603, message: "Internal error" } });
    }
  }

  function hook(name, fn) {
    defineProperty(window, name, { value: fn, enumerable: false, writable: false, configurable: false });
  }

  hook("__oxDesktopWindows", function (notice) {
    var fn = windowsListener;
    if (fn) fn(notice);
  });
  hook("__oxDesktopControl", controlHook);
  hook("__oxDesktopAccount", function (status) {
    var fn = accountListener;
    if (fn) fn(status);
  });
  hook("__oxDesktopOpen", function (paths) {
    if (!isArray(paths) || paths.length === 0) return;
    var copy = [];
    for (var i = 0; i < paths.length; i++) push(copy, paths[i]);
    var fn = listener;
    if (fn) fn(copy);
    else push(waiting, copy);
  });

  var api = {
    version: 1,
    openDialog: function (opts) {
      return call("ox_open_dialog", function () {
        var o = options(opts);
        return [{ opts: { multiple: !!o.multiple, filters: filtersOf(o), title: titleOf(o) } }];
      });
    },
    saveDialog: function (opts) {
      return call("ox_save_dialog", function () {
        var o = options(opts);
        return [{ opts: { defaultPath: o.defaultPath || null, filters: filtersOf(o), title: titleOf(o) } }];
      });
    },
    openFolderDialog: function (opts) {
      return call("ox_open_folder_dialog", function () {
        return [{ opts: { title: titleOf(options(opts)) } }];
      });
    },
    readFile: function (path) {
      return then(readPath(path), asBytes);
    },
    writeFile: function (path, data) {
      var promise = call("ox_write_file", function () {
        var bytes = bytesOf(data);
        return [bytes, { headers: { "x-ox-path": encodeComponent(toText(path)) } }];
      });
      return then(promise, function () {
        return undefined;
      });
    },
    stat: withText("ox_stat", "path"),
    listDir: withText("ox_list_dir", "path"),
    launchFiles: noArgs("ox_launch_files"),
    onOpenFiles: function (fn) {
      listener = callback(fn);
      handOver();
    },
    info: noArgs("ox_info"),
    account: freeze({
      status: noArgs("ox_account_status"),
      signIn: noArgs("ox_account_sign_in"),
      cancel: noArgs("ox_account_cancel"),
      signOut: noArgs("ox_account_sign_out"),
      openDevicePage: noArgs("ox_account_open_device"),
      open: noArgs("ox_account_window"),
      closeWindow: noArgs("ox_close_window"),
      onChange: function (fn) {
        accountListener = callback(fn);
      },
    }),
    cloud: freeze({ request: cloudRequest }),
    windows: freeze({
      open: function (opts) {
        return call("ox_windows_open", function () {
          var o = options(opts);
          return [{ args: { app: textOr(o.app, ""), paths: textList(o.paths || []), search: textOr(o.search, "") } }];
        });
      },
      list: noArgs("ox_windows_list"),
      focus: withText("ox_windows_focus", "id"),
      focusHub: noArgs("ox_windows_focus_hub"),
      closeSelf: noArgs("ox_close_window"),
      onChange: function (fn) {
        windowsListener = callback(fn);
      },
    }),
    control: freeze({
      start: noArgs("ox_control_start"),
      stop: noArgs("ox_control_stop"),
      server: noArgs("ox_control_server"),
      newToken: noArgs("ox_control_new_token"),
      dropSession: withText("ox_control_drop_session", "id"),
      onRequest: function (fn) {
        controlListener = callback(fn);
      },
    }),
    updates: freeze({
      status: noArgs("ox_updates_status"),
      check: noArgs("ox_updates_check"),
      setAuto: function (on) {
        return call("ox_updates_set_auto", function () {
          return [{ on: !!on }];
        });
      },
    }),
  };

  // Builds without sign-in have no account or cloud; only suite builds have windows and control.
  if (flags === undefined || flags === null) flags = {};
  if (flags.account === false) {
    delete api.account;
    delete api.cloud;
  }
  if (flags.suite !== true) {
    delete api.windows;
    delete api.control;
  }
  defineProperty(window, "orlithDesktop", { value: freeze(api), enumerable: true, writable: false, configurable: false });

  // The window follows an element of the page going fullscreen and back.
  listen(doc, "fullscreenchange", function () {
    quietly("ox_set_fullscreen", { on: !!doc.fullscreenElement });
  }, true);
})();
