#!/usr/bin/env python3
"""A serial line where nobody answers: a raw pseudo-terminal whose far end
reads and drops whatever the driver sends.

Prints the slave device path on the first line of stdout, then serves until
it is terminated or the time limit passes."""
import os
import pty
import select
import time
import tty

LIMIT_SECONDS = 900


def main():
    master, slave = pty.openpty()
    tty.setraw(slave)
    print(os.ttyname(slave), flush=True)
    deadline = time.monotonic() + LIMIT_SECONDS
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 1.0)
        if ready:
            try:
                os.read(master, 4096)
            except OSError:
                # No one holds the slave side at the moment; keep waiting.
                time.sleep(0.05)


if __name__ == "__main__":
    main()
