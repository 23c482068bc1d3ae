#!/usr/bin/python3
"""Puts a pseudo-terminal behind a COM port of a Wine prefix and runs a
Windows test program that reads that port, playing the device side on its
requests.

    comfeeder.py --prefix WINEPREFIX --port COM7 -- wine-run test.exe ...

The program finds the port name in BREVANTI_TEST_PORT. It asks for things by
printing a line "FEED <request>" and reads one answer line from its input:

    FEED bytes <hex>   the device sends these bytes (in one write)   -> ok
    FEED settings      the line settings the program has set         -> e.g.
                       "speed=9600 bits=8 parity=none stop=1 rtscts=0 xonxoff=0"
    FEED unplug        the device goes away                          -> ok
    FEED replug        a new device behind the same port             -> ok

Every other line of the program is passed on. The exit status is the
program's.
"""

import argparse
import os
import pty
import subprocess
import sys
import termios
import tty


class Device:
    def __init__(self, link):
        self.link = link
        self.master = None
        self.plug()

    def plug(self):
        self.master, slave = pty.openpty()
        # Raw: the bytes go through as they are, no echo back to the master.
        tty.setraw(slave)
        self.path = os.ttyname(slave)
        os.close(slave)
        if os.path.lexists(self.link):
            os.remove(self.link)
        os.symlink(self.path, self.link)

    def unplug(self):
        if self.master is not None:
            os.close(self.master)
            self.master = None

    def send(self, data):
        os.write(self.master, data)

    def settings(self):
        fd = os.open(self.path, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            iflag, _, cflag, _, ispeed, _, _ = termios.tcgetattr(fd)
        finally:
            os.close(fd)
        speeds = {getattr(termios, n): n[1:] for n in dir(termios)
                  if n.startswith('B') and n[1:].isdigit()}
        bits = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}[cflag & termios.CSIZE]
        parity = 'none'
        if cflag & termios.PARENB:
            parity = 'odd' if cflag & termios.PARODD else 'even'
        return 'speed=%s bits=%d parity=%s stop=%d rtscts=%d xonxoff=%d' % (
            speeds.get(ispeed, '?'), bits, parity, 2 if cflag & termios.CSTOPB else 1,
            1 if cflag & termios.CRTSCTS else 0,
            1 if iflag & (termios.IXON | termios.IXOFF) else 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--prefix', required=True)
    parser.add_argument('--port', required=True)
    parser.add_argument('command', nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ['--'] else args.command

    # Wine opens COMn through the link of that name in the prefix's
    # dosdevices folder.
    dosdevices = os.path.join(args.prefix, 'dosdevices')
    os.makedirs(dosdevices, exist_ok=True)
    device = Device(os.path.join(dosdevices, args.port.lower()))

    env = dict(os.environ, BREVANTI_TEST_PORT=args.port)
    program = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                               text=True, errors='replace')
    try:
        for line in program.stdout:
            # Windows programs end their lines with CR LF.
            line = line.rstrip('\r\n')
            if not line.startswith('FEED '):
                print(line, flush=True)
                continue
            request = line[5:].split()
            answer = 'ok'
            if request[0] == 'bytes':
                device.send(bytes.fromhex(request[1] if len(request) > 1 else ''))
            elif request[0] == 'settings':
                answer = device.settings()
            elif request[0] == 'unplug':
                device.unplug()
            elif request[0] == 'replug':
                device.unplug()
                device.plug()
            else:
                answer = 'unknown request'
            program.stdin.write(answer + '\n')
            program.stdin.flush()
        return program.wait()
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        device.unplug()
        if os.path.islink(device.link):
            os.remove(device.link)


if __name__ == '__main__':
    sys.exit(main())
