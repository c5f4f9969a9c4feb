"""The Debian package that the build the tests run from makes (its `package` target)."""

import os
import subprocess
from pathlib import Path

import harness
from harness import check

PACKAGE = "orlith"


def sh(*argv, **kw):
    return subprocess.run(list(map(str, argv)), capture_output=True, text=True, timeout=300, **kw)


def build_package():
    """Runs the package target of the build the tests run from; returns the .deb."""
    build = Path(harness.shell_binary()).parent
    out = sh("cmake", "--build", build, "--target", "package")
    check(out.returncode == 0, f"the package target failed:\n{out.stdout[-2000:]}{out.stderr[-2000:]}")
    debs = sorted(build.glob(f"{PACKAGE}_*.deb"), key=os.path.getmtime)
    check(debs, "the package target made no .deb")
    return debs[-1]
