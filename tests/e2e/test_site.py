"""The app site as a page sees it: the window `main` is titled by shell.json's name, and the
fixture page's fetch(), XMLHttpRequest and element loads get the statuses, content types,
headers (configured ones before the fixed ones) and bodies the site rules give."""

import json

from pathlib import Path

import harness
import shellcheck

# shell.json of the fixture gives these; fetch() lower-cases names and joins repeated ones.
EXTRA = {"a-first": "first", "cache-control": "max-age=5", "x-zeta": "last"}


def file_headers(content_type):
    # Configured Cache-Control first, then the fixed one.
    return {**EXTRA, "content-type": content_type, "x-content-type-options": "nosniff",
            "cache-control": "max-age=5, no-cache"}


NOT_FOUND = {"s": 404, "h": {**EXTRA, "content-type": "text/plain; charset=utf-8"},
             "b": b"Not found"}

# Content types by extension; each gets a file types/t.<ext> written by the test.
TYPES = {
    "html": "text/html; charset=utf-8", "htm": "text/html; charset=utf-8",
    "js": "text/javascript; charset=utf-8", "mjs": "text/javascript; charset=utf-8",
    "cjs": "text/javascript; charset=utf-8", "css": "text/css; charset=utf-8",
    "json": "application/json; charset=utf-8", "map": "application/json; charset=utf-8",
    "txt": "text/plain; charset=utf-8", "md": "text/plain; charset=utf-8",
    "xml": "application/xml", "xsd": "application/xml", "svg": "image/svg+xml",
    "png": "image/png", "jpg": "image/jpeg", "jpeg": "image/jpeg", "gif": "image/gif",
    "webp": "image/webp", "ico": "image/x-icon", "woff": "font/woff", "woff2": "font/woff2",
    "ttf": "font/ttf", "otf": "font/otf", "wasm": "application/wasm", "pdf": "application/pdf",
    "zip": "application/zip", "bcmap": "application/octet-stream",
    "pfb": "application/octet-stream", "icc": "application/octet-stream",
    "HTM": "text/html; charset=utf-8", "Css": "text/css; charset=utf-8",
    "exe": "application/octet-stream",
}

OCTET = "application/octet-stream"

# (method, path on the site, what answers: a file of the app folder with its type, or another
# kind of answer).
CASES = [
    ("GET", "", ("file", "index.html", "text/html; charset=utf-8")),
    ("GET", "/", ("file", "index.html", "text/html; charset=utf-8")),
    ("GET", "/index.html?x=1#y", ("file", "index.html", "text/html; charset=utf-8")),
    ("GET", "/sub/", ("file", "sub/index.html", "text/html; charset=utf-8")),
    ("GET", "/sub", ("file", "sub/index.html", "text/html; charset=utf-8")),
    ("GET", "/nosub/", ("404",)),
    ("GET", "/nosub", ("404",)),
    ("GET", "//a.js", ("file", "a.js", "text/javascript; charset=utf-8")),
    ("GET", "/a//b.js", ("file", "a/b.js", "text/javascript; charset=utf-8")),
    ("GET", "/a%2Fb.js", ("file", "a/b.js", "text/javascript; charset=utf-8")),
    ("GET", "/a%2F.%2Fb.js", ("file", "a/b.js", "text/javascript; charset=utf-8")),
    ("GET", "/a%2f..%2fb.js", ("404",)),   # b.js exists at the root: ".." must not reach it
    ("GET", "/a%2F..%2Fb.js", ("404",)),
    ("GET", "/.%2Fa.js", ("404",)),         # a first "." component
    ("GET", "/a%5Cb", ("404",)),            # the file "a\b" exists
    ("GET", "/a:b", ("404",)),              # the file "a:b" exists
    ("GET", "/a%3Ab", ("404",)),
    ("GET", "/a%00b", ("404",)),
    ("GET", "/%3A", ("404",)),
    ("GET", "/%", ("404",)),
    ("GET", "/%4", ("404",)),
    ("GET", "/%G1", ("404",)),
    ("GET", "/%-1", ("404",)),
    ("GET", "/%FF", ("404",)),
    ("GET", "/missing.js", ("404",)),
    ("GET", "/.shell/account.html", ("builtin",)),
    ("GET", "/.shell/account.html?from=app", ("builtin",)),
    ("POST", "/.shell/account.html", ("builtin",)),
    ("GET", "/%2Eshell/account.html", ("file", ".shell/account.html", "text/html; charset=utf-8")),
    ("GET", "/APP.JS", ("file", "APP.JS", "text/javascript; charset=utf-8")),
    ("GET", "/x.tar.gz", ("file", "x.tar.gz", OCTET)),
    ("GET", "/.htaccess", ("file", ".htaccess", OCTET)),
    ("GET", "/README", ("file", "README", OCTET)),
    ("GET", "/empty.txt", ("file", "empty.txt", "text/plain; charset=utf-8")),
    ("GET", "/pixel.png", ("file", "pixel.png", "image/png")),
    ("GET", "/types/name.", ("file", "types/name.", OCTET)),     # an empty extension
    ("GET", "/types/.hidden", ("file", "types/.hidden", OCTET)),  # no extension
    ("GET", "/link.json", ("file", "link.json", "application/json; charset=utf-8")),
    ("GET", "/broken.bin", ("500",)),
    # Other methods are answered like GET; HEAD keeps the headers and drops the body.
    ("POST", "/data.json", ("file", "data.json", "application/json; charset=utf-8")),
    ("PUT", "/data.json", ("file", "data.json", "application/json; charset=utf-8")),
    ("HEAD", "/data.json", ("head", "application/json; charset=utf-8")),
    ("HEAD", "/empty.txt", ("head", "text/plain; charset=utf-8")),
    ("HEAD", "/missing.js", ("404",)),            # only a file answer drops its body
    ("HEAD", "/.shell/account.html", ("builtin",)),
] + [("GET", f"/types/t.{ext}", ("file", f"types/t.{ext}", ct)) for ext, ct in TYPES.items()]


def fnv1a(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return f"{h:08x}"


def expected_answer(app, builtin_page, kind):
    if kind[0] == "file":
        return {"s": 200, "h": file_headers(kind[2]), "b": (app / kind[1]).read_bytes()}
    if kind[0] == "head":
        return {"s": 200, "h": file_headers(kind[1]), "b": b""}
    if kind[0] == "404":
        return NOT_FOUND
    if kind[0] == "builtin":
        return {"s": 200, "h": {**EXTRA, "content-type": "text/html; charset=utf-8"},
                "b": builtin_page}
    if kind[0] == "500":
        return {"s": 500, "h": dict(EXTRA), "b": b""}
    raise ValueError(kind)


def compare(name, got, want):
    """Differences between one fetch result of the page and the expected answer."""
    if "err" in got:
        return [f"{name}: fetch failed: {got['err']}"]
    problems = []
    if got["s"] != want["s"]:
        problems.append(f"{name}: status {got['s']}, want {want['s']}")
    headers = dict(got["h"])
    if headers != want["h"]:
        problems.append(f"{name}: headers {headers}, want {want['h']}")
    body = want["b"]
    if (got["n"], got["fnv"]) != (len(body), fnv1a(body)):
        problems.append(f"{name}: body {got.get('b', '%d bytes' % got['n'])!r}, want {body[:64]!r}"
                        f" ({len(body)} bytes)")
    return problems


def prepare_app(s):
    app = shellcheck.copy_fixture(s, "site")
    # Names git and other systems handle badly, and the file whose read fails, are made here.
    (app / "a:b").write_text("colon\n")
    (app / "a\\b").write_text("backslash\n")
    (app / "broken.bin").symlink_to("/proc/self/mem")  # a regular file whose read fails (EIO)
    (app / "link.json").symlink_to(app / "data.json")
    types = app / "types"
    types.mkdir()
    for ext in TYPES:
        (types / f"t.{ext}").write_text(f"type {ext}\n")
    (types / "name.").write_text("empty extension\n")
    (types / ".hidden").write_text("hidden\n")
    (app / "probes.json").write_text(json.dumps([[m, shellcheck.SITE + p] for m, p, _ in CASES]))
    return app


def test(s):
    app = prepare_app(s)
    # The built-in page as the build made it, with the web site's host filled in.
    builtin_page = (Path(harness.shell_binary()).parent / "generated" / "account.html").read_bytes()
    s.start_shell()
    wid = s.wait_for_window(r"^(Site Check|DONE |FAIL)", timeout=60)
    title = s.window_title(wid)
    harness.check(title == "Site Check", f"main is titled {title!r} before the page reports; "
                                         "want shell.json's name 'Site Check'")
    results = shellcheck.page_results(s, wid, timeout=60)

    problems = []
    for method, path, kind in CASES:
        name = f"{method} {shellcheck.SITE}{path}"
        got = results["fetch"].get(name)
        if got is None:
            problems.append(f"{name}: no result")
            continue
        problems += compare(name, got, expected_answer(app, builtin_page, kind))

    # XMLHttpRequest sees the same answers; the configured Cache-Control comes first.
    xhr = results["xhr"]
    data = (app / "data.json").read_bytes()
    for key, status, body in (("get", 200, data), ("head", 200, b""), ("missing", 404, b"Not found")):
        got = xhr[key]
        if (got.get("s"), got.get("n"), got.get("fnv")) != (status, len(body), fnv1a(body)):
            problems.append(f"xhr {key}: {got}, want status {status} and body {body!r}")
    for key in ("get", "head"):
        got = xhr[key]
        if got.get("ct") != "application/json; charset=utf-8" or got.get("cc") != "max-age=5, no-cache":
            problems.append(f"xhr {key}: Content-Type {got.get('ct')!r}, Cache-Control "
                            f"{got.get('cc')!r}")
        if "x-content-type-options: nosniff" not in got.get("all", "").lower():
            problems.append(f"xhr {key}: headers {got.get('all')!r} lack nosniff")
    if xhr["missing"].get("cc") != "max-age=5":
        problems.append(f"xhr missing: Cache-Control {xhr['missing'].get('cc')!r}, want 'max-age=5'")

    # Elements load what the site serves, and the engine honours nosniff.
    want_el = {"script": "load:a/b.js", "scriptNosniff": "error:false", "img": "load:1x1",
               "imgMissing": "error", "css": "37px", "iframeFile": "load:sub index",
               "iframeFolder": "load:sub index"}
    if results["el"] != want_el:
        problems.append(f"element loads {results['el']}, want {want_el}")

    harness.check(not problems, "the site answered otherwise than expected:\n  " + "\n  ".join(problems))


harness.run(test)
