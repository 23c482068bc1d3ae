#!/usr/bin/python3
"""A traverse of a hood face taken with the keyboard alone, killed half-way
and continued at the next start, its figures read as a screen reader reads
them.

Brevanti runs on a virtual display of its own (Xvfb) with a private D-Bus
session and accessibility bus, so its windows are read over AT-SPI. The meter
simulator plays a velocity profile (--profile): each point's velocity for 8 s,
then 2 s of the probe's move. With key presses only, the run connects to the
simulator, opens the traverse window with Ctrl+T, sets up a face of 600 x 400
mm (a face grid of 2 x 2 cells), and takes the first two points with Space,
each a second into its point's dwell. The program is killed (SIGKILL) and
started again: "Restore them?" Yes, "Continue it?" Yes, the window comes back
at point 3, and the last two points are taken. The results must match the
figures worked out by hand below.

    traverse_endtoend.py --exe brevanti --metersim PATH --out DIR

Exits 0 on success.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from killed_endtoend import Display, Run, frames_in, wait_for  # noqa: E402
from accessible_endtoend import Buses  # noqa: E402

# The face's four points, in the order of taking (line 1 top, bottom; line 2
# top, bottom), in m/s.
PROFILE = [0.8, 1.2, 1.0, 0.6]
DWELL_FRAMES = 80  # 8 s at 10 frames a second
MOVE_FRAMES = 20
CYCLE = DWELL_FRAMES + MOVE_FRAMES
NOISE = 0.02

# Worked out by hand:
#   average velocity = (0.8 + 1.2 + 1.0 + 0.6) / 4 = 0.9 m/s
#   area = 0.6 m x 0.4 m = 0.24 m^2
#   flow = 0.9 x 0.24 = 0.216 m^3/s = 777.6 m^3/h = 216 L/s
#        = 0.216 / (0.3048^3 / 60) = 0.216 / 0.000471947 = 457.68 CFM
#   lowest point 0.6 / 0.9 = 66.7 %, highest 1.2 / 0.9 = 133.3 %;
#   within +-20 % of 0.9 (0.72 to 1.08): 0.8 and 1.0, 50 %.
# The simulator's noise comes in pairs v + d, v - d (d at most 0.02), so a
# dwell of about 50 readings that starts or ends inside a pair is off by at
# most 0.02 / 50 = 0.0004 m/s: the flow by at most 0.0001 m^3/s, 0.35 m^3/h,
# 0.2 CFM. The m^3/h and CFM figures may therefore round one either way.
AVERAGE = 'Average velocity: 0.9 m/s'
FLOW = [(0.216, 0.0), (777.6, 1.0), (216.0, 0.0), (457.68, 1.0)]
# The point means off by 0.0004 move the lowest and highest shares by 0.05 %.
UNIFORMITY = [(66.67, 0.1), (133.33, 0.1), (50.0, 0.0)]


def next_frame_of(point, sent):
    """The first frame index at or after `sent` that is a second into the
    point's dwell."""
    whole = len(PROFILE) * CYCLE
    f = (sent // whole) * whole + point * CYCLE + 10
    return f if f >= sent else f + whole


class Screen:
    """The program's windows over AT-SPI, and keys pressed with xdotool."""

    def __init__(self, pyatspi, env):
        self.pyatspi = pyatspi
        self.env = env

    def window(self, name):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is None:
                continue
            for j in range(a.childCount):
                w = a.getChildAtIndex(j)
                if w is not None and w.name == name:
                    return w
        return None

    def nodes(self, root, depth=0):
        if root is None or depth > 12:
            return
        yield root
        if root.getRoleName() in ('table', 'combo box', 'list'):
            return
        for i in range(root.childCount):
            yield from self.nodes(root.getChildAtIndex(i), depth + 1)

    def find(self, window, test):
        for n in self.nodes(self.window(window)):
            if test(n):
                return n
        return None

    def focused(self, window):
        for n in self.nodes(self.window(window)):
            if n.getState().contains(self.pyatspi.STATE_FOCUSED):
                return n.name
            if n.getRoleName() == 'combo box':
                for i in range(n.childCount):
                    c = n.getChildAtIndex(i)
                    if c is not None and c.getState().contains(self.pyatspi.STATE_FOCUSED):
                        return n.name
        return None

    def label_starting(self, window, start):
        n = self.find(window, lambda n: n.getRoleName() == 'label' and n.name.startswith(start))
        return n.name if n is not None else None

    def description_of(self, window, name):
        n = self.find(window, lambda n: n.name == name)
        return n.description if n is not None else ''

    def key(self, *keys):
        subprocess.run(['xdotool', 'key', '--delay', '60'] + list(keys), env=self.env, check=True)
        time.sleep(0.3)

    def type(self, text):
        subprocess.run(['xdotool', 'type', '--delay', '5', text], env=self.env, check=True)

    def tab_to(self, window, names, back=False):
        for _ in range(60):
            if self.focused(window) in names:
                return
            self.key('shift+Tab' if back else 'Tab')
        raise SystemExit('Tab never reached %r in %s (the focus is on %r)' % (names, window, self.focused(window)))


def connect(screen, run, link):
    main = wait_for('the main window', run.main_window, 30)[0]
    subprocess.run(['xdotool', 'windowactivate', '--sync', main], env=run.env, capture_output=True)
    subprocess.run(['xdotool', 'windowfocus', '--sync', main], env=run.env, check=True)
    time.sleep(0.5)
    screen.tab_to('Brevanti', {'/dev/ttyUSB0', link})
    screen.key('ctrl+a')
    screen.type(link)
    screen.tab_to('Brevanti', {'CONNECT'})
    screen.key('Return')
    wait_for('ONLINE', lambda: screen.find('Brevanti', lambda n: n.name == 'ONLINE'), 30)


def take_points(screen, points, sim_log, folder):
    for point in points:
        screen.tab_to('Traverse', {'take'})
        at = next_frame_of(point, frames_in(sim_log))
        wait_for('frame %d' % at, lambda: frames_in(sim_log) >= at, 60)
        screen.key('space')
        after = 'Point %d of 4' % (point + 2) if point + 1 < len(PROFILE) else 'Every point is done'
        wait_for(after, lambda: screen.label_starting('Traverse', after), 20)
        print('point %d taken at frame %d' % (point + 1, at), flush=True)
    # The file beside the journal has them before anything else happens.
    wait_for('the traverse file', lambda: traverse_points(folder) >= points[-1] + 1, 10)


def traverse_points(folder):
    """Points done in the traverse files of the data folder."""
    done = 0
    for name in os.listdir(folder) if os.path.isdir(folder) else []:
        if name.endswith('.brt'):
            with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as f:
                done = max(done, sum(1 for line in f if line.startswith('point ')))
    return done


def check_results(text):
    ok = True
    print('results: %r' % text, flush=True)
    if 'Points: 4 of 4 taken' not in text or AVERAGE not in text:
        ok = False
    flow = re.search(r'Flow: ([\d.]+) m³/s · ([\d.]+) m³/h · ([\d.]+) L/s · ([\d.]+) CFM', text)
    if not flow:
        print('  no flow in all four units')
        return False
    for shown, (expected, slack) in zip(flow.groups(), FLOW):
        if abs(float(shown) - expected) > slack + 0.5 * 10 ** -(len(shown.partition('.')[2]) or 0) + 1e-9:
            print('  the flow shows %s, worked out %s' % (shown, expected))
            ok = False
    shares = re.search(r'Uniformity: lowest ([\d.]+) %, highest ([\d.]+) % of the average; ([\d.]+) % of the points',
                       text)
    if not shares:
        print('  no uniformity')
        return False
    for shown, (expected, slack) in zip(shares.groups(), UNIFORMITY):
        if abs(float(shown) - expected) > slack + 0.05 + 1e-9:
            print('  the uniformity shows %s %%, worked out %s %%' % (shown, expected))
            ok = False
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--exe', required=True)
    parser.add_argument('--metersim', required=True)
    parser.add_argument('--out', required=True)
    args = parser.parse_args()
    args.out = os.path.abspath(args.out)
    os.makedirs(args.out, exist_ok=True)
    args.data = os.path.join(args.out, 'data')
    args.link = os.path.join(args.out, 'meter')
    shutil.rmtree(args.data, ignore_errors=True)
    folder = os.path.join(args.data, 'Brevanti')
    profile = os.path.join(args.out, 'face.txt')
    with open(profile, 'w') as f:
        f.write('# a hood face of 600 x 400 mm, 2 x 2 cells\n' + ''.join('%s\n' % v for v in PROFILE))

    display = Display()
    buses = Buses()
    run = Run(args, display)
    run.env = dict(buses.env, DISPLAY=display.name, QT_QPA_PLATFORM='xcb', XDG_DATA_HOME=args.data,
                   XDG_CONFIG_HOME=os.path.join(args.data, 'config'),
                   LC_ALL='C.UTF-8', QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1')
    run.env.pop('WAYLAND_DISPLAY', None)
    ok = False
    try:
        os.environ['DBUS_SESSION_BUS_ADDRESS'] = buses.address
        import pyatspi  # reads the session bus from the environment
        screen = Screen(pyatspi, run.env)
        sim_log = os.path.join(args.out, 'metersim.log')
        sim = subprocess.Popen([args.metersim, '--link', args.link, '--profile', profile, '--noise', str(NOISE),
                                '--seed', '5', '--dwell-frames', str(DWELL_FRAMES), '--move-frames',
                                str(MOVE_FRAMES), '--interval', '100', '--burst', '--hold', '600000', '--verbose'],
                               stdout=subprocess.PIPE, stderr=open(sim_log, 'w'), text=True)
        run.children.append(sim)
        sim.stdout.readline()
        wait_for('the simulator link', lambda: os.path.islink(args.link), 10)

        # First run: the set-up and two points, then the kill.
        ok = True
        program = run.start_program()
        wait_for('the program on the accessibility bus', lambda: screen.window('Brevanti'), 30)
        connect(screen, run, args.link)
        screen.key('ctrl+t')
        wait_for('the traverse window', lambda: screen.window('Traverse'), 20)
        time.sleep(0.5)
        # Each list's third entry: a face, and the face grid.
        screen.tab_to('Traverse', {'cross-section', 'rectangular duct'}, back=True)
        screen.key('Down', 'Down')
        screen.tab_to('Traverse', {'method', 'log-Tchebycheff'})
        screen.key('Down', 'Down')
        screen.tab_to('Traverse', {'new traverse'})
        screen.key('space')
        first = wait_for('point 1 of 4', lambda: screen.label_starting('Traverse', 'Point 1 of 4'), 10)
        print('set up with the keyboard: %r' % first, flush=True)
        if first != 'Point 1 of 4, line 1, 100 mm from the wall':
            ok = False
        take_points(screen, [0, 1], sim_log, folder)
        run.shot('traverse-before-kill.png')
        program.send_signal(signal.SIGKILL)
        program.wait()

        # Second run: both questions answered Yes with Return.
        program = run.start_program()
        run.answer('"Restore them?"', 'Return')
        run.answer('"Continue it?"', 'Return')
        wait_for('the traverse window again', lambda: screen.window('Traverse'), 20)
        again = wait_for('point 3 of 4', lambda: screen.label_starting('Traverse', 'Point 3 of 4'), 10)
        print('continued at the next start: %r' % again, flush=True)
        connect(screen, run, args.link)
        screen.key('ctrl+t')  # back to the traverse window from the main window
        time.sleep(0.5)
        take_points(screen, [2, 3], sim_log, folder)
        run.shot('traverse-done.png')
        ok = again == 'Point 3 of 4, line 2, 100 mm from the wall' and ok
        ok = check_results(screen.description_of('Traverse', 'results')) and ok
        listed = screen.find('Traverse', lambda n: n.getRoleName() == 'list' and n.name == 'traverses')
        entries = [listed.getChildAtIndex(i).name for i in range(listed.childCount)] if listed else []
        print('the run\'s traverses: %r' % entries, flush=True)
        if len(entries) != 1 or '4 of 4 points, 0.9 m/s' not in entries[0]:
            ok = False
    except BaseException:
        run.shot('failure.png')
        raise
    finally:
        for child in reversed(run.children):
            if child.poll() is None:
                child.kill()
                child.wait(10)
        buses.close()
        display.close()
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
