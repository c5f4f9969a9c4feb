"""Slow storage for end-to-end tests: a FUSE file system with one file, slow.bin, whose reads
are held until the test lets them go.

    /usr/bin/python3 slowfs.py MOUNTPOINT SIZE GATE

Byte i of slow.bin is (3 i + 1) mod 256. When the first read arrives, the file MOUNTPOINT's
sibling GATE + ".reading" is created; every read then waits until the file GATE exists.
Runs in the foreground until the mount is taken away (fusermount3 -u).

It runs on Debian's own Python, where the python3-fusepy package puts its module.
"""

import errno
import os
import stat
import sys
import time

from fusepy import FUSE, FuseOSError, Operations

NAME = "/slow.bin"


class Slow(Operations):
    def __init__(self, size, gate):
        self.size = size
        self.gate = gate
        self.content = bytes((3 * i + 1) & 255 for i in range(size))

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2}
        if path == NAME:
            return {"st_mode": stat.S_IFREG | 0o644, "st_nlink": 1, "st_size": self.size}
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", NAME[1:]]

    def read(self, path, size, offset, fh):
        if path != NAME:
            raise FuseOSError(errno.ENOENT)
        marker = self.gate + ".reading"
        if not os.path.exists(marker):
            open(marker, "w").close()
        while not os.path.exists(self.gate):
            time.sleep(0.05)
        return self.content[offset:offset + size]


def main():
    mountpoint, size, gate = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    FUSE(Slow(size, gate), mountpoint, foreground=True, nothreads=False, ro=True, direct_io=True)


if __name__ == "__main__":
    main()
