"""The benchmarks run on an Xvfb display and D-Bus session of their own: nothing else competes,
and no earlier shell instance answers the single-instance call."""

import subprocess
import sys


def rerun_inside(script, args):
    """Runs `script --inner ARGS` under a fresh display and session bus; gives its exit code."""
    argv = ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", "dbus-run-session", "--",
            sys.executable, str(script), "--inner", *args]
    return subprocess.call(argv)
