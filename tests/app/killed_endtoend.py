#!/usr/bin/python3
"""The real program killed in the middle of a run must give every sample back
at the next start. Brevanti runs on a virtual display of its own (Xvfb) and is
driven as a user would drive it (xdotool): the port typed into the port list,
CONNECT clicked, the meter simulator sending a ramp (sample n reads n m/s) at
a fast rate. The program is killed with SIGKILL, started again, "Restore
them?" is answered Yes, a second simulator sends more frames (from 50001 on),
the program is closed and the exit report saved. The report must hold:

  - first the frames sent before the kill, in order, each exactly as sent;
    killed at a random moment in the stream, at most the frames still in
    flight are missing; killed after the meter paused, none is;
  - then the frames sent after the restart, numbered on from there.

    killed_endtoend.py --exe brevanti --metersim PATH --out DIR [--cycles N]

Exits 0 on success.
"""

import argparse
import ctypes
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import time

# Frames still on their way at a kill: on the line, in the driver, or read
# and waiting for the line to pause before they are taken. On a loaded
# machine the program may be a few frames behind the meter; a quarter of a
# second at the default pace.
IN_FLIGHT = 5
SECOND_START = 50001


def wait_for(what, test, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        result = test()
        if result:
            return result
        time.sleep(0.05)
    raise SystemExit('timed out waiting for ' + what)


class Display:
    """Xvfb on a free display number, and the few X requests xdotool lacks."""

    def __init__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', '1280x1024x24', '-noreset',
                                        '-nolisten', 'tcp'], pass_fds=(write,),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b''
        while not number.endswith(b'\n'):
            chunk = os.read(read, 16)
            if not chunk:
                raise SystemExit('Xvfb did not start')
            number += chunk
        os.close(read)
        self.name = ':' + number.decode().strip()

    def close(self):
        self.server.terminate()
        self.server.wait(10)

    def ask_to_close(self, window):
        """What a window manager's close box does: WM_DELETE_WINDOW."""
        x = ctypes.CDLL('libX11.so.6')
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x.XOpenDisplay(self.name.encode())
        if not display:
            raise SystemExit('cannot open ' + self.name)
        event = (ctypes.c_long * 24)()
        event[0] = 33  # ClientMessage
        event[2] = 1  # send_event
        event[3] = display
        event[4] = int(window)
        event[5] = x.XInternAtom(display, b'WM_PROTOCOLS', 0)
        event[6] = 32
        event[7] = x.XInternAtom(display, b'WM_DELETE_WINDOW', 0)
        x.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
        x.XFlush(display)
        x.XCloseDisplay(display)


class Run:
    def __init__(self, args, display):
        self.args = args
        self.display = display
        self.env = dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM='xcb', XDG_DATA_HOME=args.data,
                        XDG_CONFIG_HOME=os.path.join(args.data, 'config'),
                        LC_ALL='C.UTF-8')
        self.env.pop('WAYLAND_DISPLAY', None)
        self.children = []

    def tool(self, *command):
        return subprocess.run(['xdotool'] + list(command), env=self.env, capture_output=True, text=True)

    def windows(self):
        found = self.tool('search', '--onlyvisible', '--name', '^Brevanti$').stdout.split()
        sizes = {}
        for w in found:
            geometry = self.tool('getwindowgeometry', w).stdout
            sizes[w] = 'Geometry: 938x640' in geometry
        return sizes

    def main_window(self):
        return [w for w, is_main in self.windows().items() if is_main]

    def boxes(self):
        return [w for w, is_main in self.windows().items() if not is_main]

    def start_program(self):
        log = open(os.path.join(self.args.out, 'brevanti.log'), 'a')
        program = subprocess.Popen([self.args.exe], env=self.env, stdout=log, stderr=log)
        self.children.append(program)
        return program

    def start_simulator(self, name, first, count, interval):
        log = open(os.path.join(self.args.out, name + '.log'), 'w')
        sim = subprocess.Popen([self.args.metersim, '--link', self.args.link, '--reading', 'ramp', '--value',
                                str(first), '--step', '1', '--top', '65000', '--decimals', '0', '--count',
                                str(count), '--interval', str(interval), '--burst', '--delay', '1500',
                                '--hold', '600000', '--verbose'],
                               stdout=subprocess.PIPE, stderr=log, text=True)
        self.children.append(sim)
        sim.stdout.readline()
        wait_for('the simulator link', lambda: os.path.islink(self.args.link), 10)
        return sim, log.name

    def answer(self, what, key):
        """Presses a key in the message box until it goes away."""
        end = time.monotonic() + 30
        while time.monotonic() < end:
            boxes = self.boxes()
            if not boxes:
                time.sleep(0.1)
                continue
            self.tool('windowfocus', '--sync', boxes[0])
            time.sleep(0.3)
            self.tool('key', key)
            try:
                wait_for(what + ' answered', lambda: boxes[0] not in self.boxes(), 3)
                return
            except SystemExit:
                pass
        raise SystemExit('could not answer ' + what)

    def connect(self, main):
        # The port list at 16, 13 pixels, CONNECT at 136, 8 (100 x 30).
        self.tool('windowfocus', '--sync', main)
        self.tool('mousemove', '--window', main, '60', '23', 'click', '1')
        time.sleep(0.2)
        self.tool('key', 'ctrl+a')
        self.tool('type', '--delay', '5', self.args.link)
        self.tool('mousemove', '--window', main, '186', '23', 'click', '1')

    def save_as(self, path):
        def dialog():
            return self.tool('search', '--onlyvisible', '--name', '^Save$').stdout.split()
        window = wait_for('the save dialog', dialog, 30)[0]
        self.tool('windowfocus', '--sync', window)
        time.sleep(0.5)
        self.tool('type', '--delay', '5', path)
        self.shot('save-dialog.png')
        self.tool('key', 'Return')

    def shot(self, name):
        subprocess.run(['import', '-display', self.display.name, '-window', 'root', os.path.join(self.args.out, name)],
                       capture_output=True)


def frames_in(log):
    with open(log) as f:
        return sum(1 for line in f if ' frame ' in line)


def journal_count(folder):
    """Samples in the journal files of a folder (complete records only)."""
    total = 0
    for name in os.listdir(folder) if os.path.isdir(folder) else []:
        if not name.endswith('.brj'):
            continue
        with open(os.path.join(folder, name), 'rb') as f:
            data = f.read()
        at = 16
        while at + 8 <= len(data):
            length = struct.unpack_from('<I', data, at)[0]
            if at + 8 + length > len(data):
                break
            total += 1
            at += 8 + length
    return total


def cycle(run, number, paused, rng):
    args = run.args
    shutil.rmtree(args.data, ignore_errors=True)
    folder = os.path.join(args.data, 'Brevanti')
    report = os.path.join(args.out, 'report-%d.txt' % number)
    if os.path.exists(report):
        os.remove(report)

    # First run: frames until the kill.
    first_count = args.paused_frames if paused else 1000000
    sim, sim_log = run.start_simulator('first-%d' % number, 1, first_count, args.interval)
    program = run.start_program()
    main = wait_for('the main window', run.main_window, 30)[0]
    run.connect(main)
    wait_for('the first frames in the journal', lambda: journal_count(folder) > 0, 30)
    if paused:
        wait_for('all frames', lambda: frames_in(sim_log) >= first_count, 120)
        time.sleep(1.0)
    else:
        time.sleep(rng.uniform(0.5, args.longest))
    program.send_signal(signal.SIGKILL)
    program.wait()
    sim.terminate()
    sim.wait(10)
    sent = frames_in(sim_log)

    # Second run: "Restore them?" Yes, more frames, closed, report saved.
    sim, sim_log = run.start_simulator('second-%d' % number, SECOND_START, args.more, args.interval)
    program = run.start_program()
    run.answer('the question at start', 'Return')
    main = wait_for('the main window alone', lambda: not run.boxes() and run.main_window(), 30)[0]
    run.connect(main)
    wait_for('the frames after the restart', lambda: frames_in(sim_log) >= args.more, 60)
    time.sleep(1.0)
    more = frames_in(sim_log)
    run.display.ask_to_close(main)
    run.answer('"Do you want to save data?"', 'Return')
    run.save_as(report)
    try:
        program.wait(30)
    except subprocess.TimeoutExpired:
        run.shot('not-ended.png')
        raise SystemExit('the program did not end after the save')
    sim.terminate()
    sim.wait(10)

    with open(report, 'rb') as f:
        lines = f.read().split(b'\r\n')
    rows = [line.split() for line in lines[2:] if line.strip()]
    restored = [r for r in rows if int(r[3]) < SECOND_START]
    after = rows[len(restored):]
    ok = lines[0].startswith(b'Brevanti Data Report')
    for n, r in enumerate(rows, 1):
        if int(r[0]) != n or r[4:5] != [b'm/s'] or r[2] != b'45%' or r[1] not in (b'22.5\xb0C', '22.5°C'.encode()):
            print('  report line %d is %r' % (n, r))
            ok = False
    # Sample n of the ramp reads n; frames that ran together on the line are
    # dropped by the reception (its rule for floods), never by the journal,
    # whose records are numbered without gaps: what the kill can lose is the
    # end.
    values = [int(r[3]) for r in restored]
    dropped = sent - len(values)
    if not values or values != sorted(set(values)) or values[0] < 1:
        print('  restored samples out of order: %r' % values)
        ok = False
    elif sent - values[-1] > (0 if paused else IN_FLIGHT) or values[-1] > sent:
        print('  the last restored sample reads %d, the last frame sent before the kill %d' % (values[-1], sent))
        ok = False
    later = [int(r[3]) for r in after]
    if not later or later != sorted(set(later)) or later[-1] != SECOND_START + more - 1:
        print('  frames after the restart: %r' % later)
        ok = False
    print('cycle %d (%s): frames sent %d, restored %d (the last reads %s), dropped on the line %d; '
          'after the restart sent %d, stored %d as %d to %d'
          % (number, 'after a pause' if paused else 'at a random moment', sent, len(values),
             values[-1] if values else '-', dropped - (sent - values[-1] if values else 0), more, len(after),
             len(restored) + 1, len(rows)), flush=True)
    leftover = [n for n in os.listdir(folder) if n.endswith('.brj')] if os.path.isdir(folder) else []
    if leftover:
        print('  journals left after the saved exit: %r' % leftover)
        ok = False
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--exe', required=True)
    parser.add_argument('--metersim', required=True)
    parser.add_argument('--out', required=True)
    parser.add_argument('--cycles', type=int, default=2, help='kills at random moments')
    parser.add_argument('--longest', type=float, default=6.0, help='seconds of streaming before a kill, at most')
    parser.add_argument('--paused-frames', type=int, default=200)
    parser.add_argument('--interval', type=int, default=50, help='milliseconds from frame to frame')
    parser.add_argument('--more', type=int, default=40)
    parser.add_argument('--seed', type=int, default=None)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    args.out = os.path.abspath(args.out)
    args.data = os.path.join(args.out, 'data')
    args.link = os.path.join(args.out, 'meter')
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    print('seed', seed, flush=True)
    rng = random.Random(seed)

    display = Display()
    run = Run(args, display)
    ok = True
    try:
        for number in range(1, args.cycles + 1):
            ok = cycle(run, number, False, rng) and ok
        ok = cycle(run, args.cycles + 1, True, rng) and ok
    except BaseException:
        run.shot('failure.png')
        raise
    finally:
        for child in reversed(run.children):
            if child.poll() is None:
                child.kill()
                child.wait(10)
        display.close()
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
