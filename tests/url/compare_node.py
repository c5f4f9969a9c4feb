"""Compares the shell's web-address parser with Node.js's URL class (the WHATWG URL Standard as a
browser engine implements it) over a table of hand-picked addresses and a generated corpus.

    compare_node.py URL_PARSE [--count N] [--seed S]

URL_PARSE is tests/tools/url_parse.cpp built. For every address, when Node reads it as an http or
https URL the shell must give the same href; otherwise (a failure, or another scheme) the shell
must refuse it. Exits 77 (skipped) without node, 1 on any difference."""

import argparse
import random
import shutil
import subprocess
import sys
import unicodedata

NODE_SCRIPT = r"""
const lines = require('fs').readFileSync(0, 'latin1').split('\n').filter(l => l.length > 0);
const out = [];
for (const hex of lines) {
  const text = Buffer.from(hex.slice(1), 'hex').toString('utf8');
  let r = 'fail';
  try {
    const u = new URL(text);
    if (u.protocol === 'http:' || u.protocol === 'https:') r = 'ok ' + u.href;
  } catch (e) {}
  out.push(r);
}
process.stdout.write(out.join('\n') + '\n');
"""

# Addresses that each show one rule of the Standard.
TABLE = [
    "https://example.com/feed", "https:///example.com/feed", "https:example.com/feed",
    "https:\\\\example.com\\feed", "https://example.com\\feed", "https://example.com/%zz",
    "https://example.com/%7a%2F", "https://xn--a.com/", "https://xn--bcher-kva.example/",
    "https://b\u00fccher.example/", "https://B\u00dcCHER.example/", "https://\u00df.de/",
    "https://faß.de/", "https://xn--zca.de/", "https://a\u200db.com/", "https://\u0627\u0031.com/",
    "https://a-.com/", "https://-a.com/", "https://ab--c.com/", "https://xn--ls8h.com/",
    "https://\U0001F4A9.la/", "https://example.com./", "https://example..com/", "https://.example/",
    "https://a" + "b" * 70 + ".com/", "https://" + "a." * 130 + "com/",
    "https://EXAMPLE.COM/", "https://ex%41mple.com/", "https://ex%2541mple.com/", "https://ex%zzample.com/",
    "https://ex%00ample.com/", "https://exa mple.com/", "https://exa<mple.com/", "https://exa^mple.com/",
    "https://exa|mple.com/", "https://exa%mple.com/", "https://exa*mple.com/", "https://exa_mple.com/",
    "https://exa\x7fmple.com/", "https://\uff21.com/", "https://a\u3002b.com/", "https://\ufeffexample.com/",
    "https://%ef%bb%bfexample.com/", "https://%ff.com/", "https://\ufffd.com/",
    "https://127.0.0.1/", "https://0x7f.1/", "https://0177.0.0.1/", "https://2130706433/",
    "https://127.1/", "https://1.2.3.4.5/", "https://1.2.3.256/", "https://1.2.65536/", "https://256.1.1.1/",
    "https://0x100000000/", "https://4294967295/", "https://4294967296/", "https://1.2.3.4./",
    "https://1.2.3.4../", "https://09.1.1.1/", "https://0x/", "https://0x.0x.0/", "https://a.1/",
    "https://1.a/", "https://a.0x1/", "https://a.09/", "https://example.123/", "https://%31%32%37.0.0.1/",
    "https://[::1]/", "https://[::1]:8443/", "https://[0:0:0:0:0:0:0:1]/", "https://[1:0:0:2:0:0:0:3]/",
    "https://[1:0:0:2:0:0:3:4]/", "https://[::ffff:1.2.3.4]/", "https://[::1.2.3.4]/", "https://[1::2::3]/",
    "https://[1:2:3:4:5:6:7:8:9]/", "https://[::1.2.3]/", "https://[::1.2.3.04]/", "https://[:1]/",
    "https://[1:]/", "https://[::]/", "https://[ABCD::EF]/", "https://[::1]x/", "https://[::1/", "https://::1]/",
    "https://[12345::]/", "https://[1:2:3:4:5:6:1.2.3.4]/", "https://[1:2:3:4:5:6:7:1.2.3.4]/",
    "https://host:443/", "https://host:0443/", "http://host:80/", "https://host:80/", "http://host:443/",
    "https://host:65535/", "https://host:65536/", "https://host:/a", "https://host:a/", "https://host:1a/",
    "https://host: 1/", "https://:443/", "https://", "https:", "https:/", "https:///", "https://?", "https://#",
    "https://user:pass@host/", "https://user@host/", "https://:pass@host/", "https://@host/",
    "https://a@b@host/", "https://a:b:c@host/", "https://us er:p^s|s@host/", "https://user@/x",
    "https://user:pass@/", "https://u\u00e9@host/", "https://host/a/../b/./c", "https://host/a/%2e%2E/b",
    "https://host/a/.%2e/b", "https://host/a/..", "https://host/a/.", "https://host/..", "https://host/../../a",
    "https://host/a/b/../../..", "https://host/a\\..\\b", "https://host/a b/\"x\"/<y>/`z`/{w}/^v/|u",
    "https://host/%/%2/%zz/%41", "https://host/\u00e9/\U0001F600", "https://host/a?b c\"d#e f\"g",
    "https://host/?q='x'<y>`z`", "https://host/#f'`<>\"", "https://host/??##", "https://host/?#",
    "https://host/#?#", "  https://host/a \n", "\t\nhttps://ho\tst/a\nb\r", "\x00https://host/\x1f",
    "https://host/a\x00b", "https://host/\x7f", "HTTPS://HOST/", "HtTp://host/", "ftp://host/",
    "file:///etc/passwd", "ws://host/", "javascript:alert(1)", "mailto:a@b", "data:text/plain,x",
    "not a url", "", "https", "https//host", "1https://host/", "ht-tp://host/", "https\x00://host/",
    "https://host/{{target}}/{{arch}}?v={{current_version}}#{f}",
    "https://host/%7B%7Bcurrent_version%7D%7D", "https://example.com/feed\\..\\x",
    "https:/\\/\\host/", "https:\\host", "https://h\\@x/",
]

HOSTS = ["example.com", "EXAMPLE.com", "b\u00fccher.de", "xn--bcher-kva.de", "xn--a", "xn--", "\u00df", "a-", "-a",
         "a--b", "xn--ls8h", "\u0627\u0031", "\u05d0\u05d1", "a\u200cb", "\u0915\u094d\u200d", "127.0.0.1", "0x7f.1",
         "1.2.3", "1.2.3.4.5", "999.1.1.1", "0300.0250.1.1", "4294967296", "[::1]", "[1::]", "[::ffff:1.2.3.4]",
         "[1:2:3:4:5:6:7:8]", "[::1", "[1:2]", "ex%41mple", "%zz", "a%20b", "a b", "a<b", "a^b", "a|b", "a%b",
         "a*b", "a_b", "\uff21", "a\u3002b", "\u2163", "\ufdfa", "\u0130", "\u03c2", "a.", "a..b", ".a", "",
         "localhost", "1", "0x", "09", "a.09", "1.0x", "%31.1", "\U0001F4A9", "\ufeffa", "\u00ad", "\u200b",
         "xn--ab-", "xn--mgba3a4f16a", "xn--zca", "xn--ss-", "a.xn--a.com", "\u0041\u030a", "\u212b"]
SCHEMES = ["https:", "http:", "HTTPS:", "hTtPs:", "ftp:", "https", "h:", "https-:"]
SLASHES = ["//", "", "/", "///", "\\\\", "/\\", "\\/", "////"]
USERINFO = ["", "", "", "u@", "u:p@", ":p@", "@", "a@b@", "u\u00e9:p\u00e9@", "u p:q^|@", "u:@", "u:p:q@"]
PORTS = ["", "", "", ":443", ":80", ":0", ":65535", ":65536", ":08080", ":", ":x", ":1 ", ":99999999999999"]
SEGMENTS = ["", "a", ".", "..", "%2e", "%2E%2e", ".%2e", "a b", "\u00e9", "%zz", "%41", "^", "`", "{", "}", "|",
            "\"", "<", ">", "'", "a\tb", "\x01", "\x7f", "~", "a;b", "a=b", "[x]", "@", ":", "\U0001F600"]
SEPARATORS = ["/", "/", "/", "\\"]
QUERIES = ["", "", "?", "?a=b", "?a b", "?'\"<>`", "?\u00e9", "?#", "?a?b", "?%zz", "?{}|^"]
FRAGMENTS = ["", "", "#", "#f", "#a b", "#'\"<>`", "#\u00e9", "##", "#?x", "#{}|^"]
AROUND = ["", "", "", " ", "\t", "\n", "\x00", "\x1f", " \t"]


def generated(count, seed):
    rnd = random.Random(seed)
    for _ in range(count):
        host = rnd.choice(HOSTS)
        if rnd.random() < 0.3:
            host = ".".join(rnd.choice(HOSTS) for _ in range(rnd.randint(1, 3)))
        path = "".join(rnd.choice(SEPARATORS) + rnd.choice(SEGMENTS) for _ in range(rnd.randint(0, 4)))
        text = (rnd.choice(SCHEMES) + rnd.choice(SLASHES) + rnd.choice(USERINFO) + host + rnd.choice(PORTS) +
                path + rnd.choice(QUERIES) + rnd.choice(FRAGMENTS))
        if rnd.random() < 0.1:
            at = rnd.randrange(len(text) + 1)
            text = text[:at] + rnd.choice(["\t", "\n", "\r"]) + text[at:]
        yield rnd.choice(AROUND) + text + rnd.choice(AROUND)


def host_labels(href):
    """The labels of an href's host as (whether it is an "xn--" label, the label decoded; None
    for one that does not decode)."""
    host = href.split("//", 1)[1].split("/", 1)[0].split("?", 1)[0].split("#", 1)[0].rsplit("@", 1)[-1]
    if host.startswith("["):
        return []
    host = host.rsplit(":", 1)[0]
    labels = []
    for label in host.split("."):
        ace = label.startswith("xn--")
        if ace:
            try:
                label = label[4:].encode("ascii").decode("punycode")
            except (UnicodeError, ValueError):
                label = None
        labels.append((ace, label))
    return labels


def bidi_rule_holds(label):
    """RFC 5893 section 2, the rule UTS #46's CheckBidi applies to every label of a domain name
    that has a right-to-left label."""
    kinds = [unicodedata.bidirectional(c) for c in label]
    if not kinds:
        return True
    if kinds[0] in ("R", "AL"):
        if any(k not in ("R", "AL", "AN", "EN", "ES", "CS", "ET", "ON", "BN", "NSM") for k in kinds):
            return False
        end = [k for k in kinds if k != "NSM"]
        if not end or end[-1] not in ("R", "AL", "EN", "AN"):
            return False
        return not ("EN" in kinds and "AN" in kinds)
    if kinds[0] != "L":
        return False
    if any(k not in ("L", "EN", "ES", "CS", "ET", "ON", "BN", "NSM") for k in kinds):
        return False
    end = [k for k in kinds if k != "NSM"]
    return bool(end) and end[-1] in ("L", "EN")


def newer_idna_rule(href):
    """Why UTS #46 as ICU and the browser engines apply it refuses a host that the tests'
    Node.js takes, or None: an "xn--" label whose Punycode decodes to ASCII alone (an error
    since Unicode 15.1), or a domain name with a right-to-left label in which a label breaks
    the Bidi rule (CheckBidi)."""
    labels = host_labels(href)
    if any(ace and label is not None and label.isascii() for ace, label in labels):
        return "xn-- label of ASCII alone"
    decoded = [label for _, label in labels if label is not None]
    rtl = any(unicodedata.bidirectional(c) in ("R", "AL", "AN") for l in decoded for c in l)
    if rtl and not all(bidi_rule_holds(l) for l in decoded):
        return "Bidi rule"
    return None


def run(argv, inputs):
    data = "".join("x" + t.encode("utf-8").hex() + "\n" for t in inputs)
    out = subprocess.run(argv, input=data.encode(), capture_output=True, check=True).stdout.decode()
    lines = out.split("\n")[:len(inputs)]
    if len(lines) != len(inputs):
        sys.exit(f"{argv[0]} answered {len(lines)} of {len(inputs)} addresses")
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("url_parse")
    ap.add_argument("--count", type=int, default=50000)
    ap.add_argument("--seed", type=int, default=2026)
    args = ap.parse_args()
    node = shutil.which("node")
    if not node:
        print("SKIP: node not found")
        sys.exit(77)
    inputs = TABLE + list(generated(args.count, args.seed))
    want = run([node, "-e", NODE_SCRIPT], inputs)
    got = run([args.url_parse], inputs)
    diffs, known = [], []
    for t, w, g in zip(inputs, want, got):
        if w != g:
            why = newer_idna_rule(w[3:]) if g == "fail" and w.startswith("ok ") else None
            (known if why else diffs).append((t, w, g, why))
    accepted = sum(1 for w in want if w.startswith("ok "))
    for t, w, g, _ in diffs[:40]:
        print(f"{t!r}\n  node:  {w}\n  shell: {g}")
    print(f"{len(inputs)} addresses ({len(TABLE)} from the table), {accepted} valid by node, "
          f"{len(known)} refused by a newer IDNA rule than node applies "
          f"({', '.join(sorted({k[3] for k in known}))}), {len(diffs)} differences")
    sys.exit(1 if diffs else 0)


if __name__ == "__main__":
    main()
