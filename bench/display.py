"""The benchmarks run on an Xvfb display and D-Bus session of their own: nothing else competes,
and no earlier shell instance answers the single-instance call."""

import argparse
import subprocess
import sys


class BenchError(Exception):
    """A benchmark that cannot run or measure; its text is the reason."""


def rerun_inside(script, args):
    """Runs `script --inner ARGS` under a fresh display and session bus; gives its exit code."""
    # -noreset: a launch that connects while the server resets after the last one left is refused.
    argv = ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24 -noreset", "dbus-run-session", "--",
            sys.executable, str(script), "--inner", *args]
    return subprocess.call(argv)


def main(script, parser, inner, check=None):
    """The common entry of a benchmark: with --inner, runs the measurements on the display this
    started; otherwise checks what must be built, then runs the script again inside a fresh
    display. Gives the exit code."""
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    try:
        if args.inner:
            inner(args)
            return 0
        if check:
            check(args)
        return rerun_inside(script, sys.argv[1:])
    except BenchError as e:
        print(f"bench: {e}", file=sys.stderr)
        return 1
