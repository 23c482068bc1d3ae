#!/usr/bin/python3
"""Runs a test program the way a screen reader's desktop runs the program: on
a virtual display of its own (Xvfb) with a private D-Bus session and
accessibility bus, where Qt's AT-SPI bridge is active. Offscreen, Qt's
accessibility is never active and passes no event on, not even to a test's
update handler.

    onaccessibilitybus.py PROGRAM [ARGUMENTS...]

Exits with the program's status.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from accessible_endtoend import Buses  # noqa: E402
from killed_endtoend import Display  # noqa: E402


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    display = Display()
    buses = Buses()
    try:
        env = dict(buses.env, DISPLAY=display.name, QT_QPA_PLATFORM='xcb', LC_ALL='C.UTF-8',
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1')
        env.pop('WAYLAND_DISPLAY', None)
        return subprocess.run(sys.argv[1:], env=env).returncode
    finally:
        buses.close()
        display.close()


if __name__ == '__main__':
    sys.exit(main())
