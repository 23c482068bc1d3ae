#!/usr/bin/python3
"""A traverse of a hood face taken in brevanti.exe under Wine with the
keyboard alone. The meter simulator plays a velocity profile (--profile)
behind a COM port of the prefix: each point's velocity for 10 s, then 2 s of
the probe's move; the program finds the port at start. Ctrl+T opens the
traverse window; the set-up is made with Tab and typed keys (a face of
600 x 400 mm, a face grid of 2 x 2 points), Space on "New traverse" starts
it and Space on "Take" takes each point a moment into its dwell. The traverse
file the program keeps beside its journal (in the prefix's
%LOCALAPPDATA%\\Brevanti) must then hold the set-up and the four points with
the figures worked out by hand below, and so must the CSV file saved with
"Save CSV..." and the save dialog.

    exe_traverse.py --prefix WINEPREFIX --exe brevanti.exe --metersim PATH --out DIR

Nothing reads Wine's windows to a script, so the keys are counted: the
set-up last used is forgotten first, which puts the window's fields at their
defaults (a rectangular duct) and their order is known.

The caller runs the prefix's Wine server, started on that same display.
Exits 0 on success.
"""

import argparse
import csv
import glob
import os
import shutil
import subprocess
import sys
import time

# The end-to-end run beside this one starts and ends the programs alike.
# Compiled in memory only: a test leaves nothing in the source tree.
sys.dont_write_bytecode = True
from exe_endtoend import data_folders, stop, wait_for  # noqa: E402

# The face's four points, in the order of taking (line 1 top, bottom; line 2
# top, bottom), in m/s.
PROFILE = [0.8, 1.2, 1.0, 0.6]
DWELL_FRAMES = 100  # 10 s at 10 frames a second
MOVE_FRAMES = 20
CYCLE = DWELL_FRAMES + MOVE_FRAMES
# Each point is taken this many frames into its dwell; the program's dwell
# of 5 s then ends 3.5 s before the probe moves, room for Wine's serial line.
TAKE_AT = 15
NOISE = 0.02

# Worked out by hand:
#   average velocity = (0.8 + 1.2 + 1.0 + 0.6) / 4 = 0.9 m/s
#   area = 0.6 m x 0.4 m = 0.24 m^2
#   flow = 0.9 x 0.24 = 0.216 m^3/s = 777.6 m^3/h = 216 L/s
#        = 0.216 / (0.3048^3 / 60) = 0.216 / 0.000471947 = 457.68 CFM
#   lowest point 0.6 / 0.9 = 66.67 %, highest 1.2 / 0.9 = 133.33 %;
#   within +-20 % of 0.9 (0.72 to 1.08): 0.8 and 1.0, 50 %.
# The simulator's noise comes in pairs v + d, v - d (d at most 0.02), so a
# dwell of about 50 readings that starts or ends inside a pair is off by at
# most 0.02 / 50 = 0.0004 m/s; each mean is rounded to what the meter shows
# (0.01 m/s) at worst, hence the slack.
AVERAGE = 0.9
FLOW = 0.216
SLACK = 0.0004 + 0.005
# The CSV file's figures and how far each may be off: the flows scale the
# average's slack; a point's mean off by SLACK moves a share by 0.6 %.
CSV_FIGURES = {
    'Points taken': (4, 0),
    'Average velocity (m/s)': (0.9, SLACK),
    'Flow (m\u00b3/s)': (0.216, SLACK * 0.24),
    'Flow (m\u00b3/h)': (777.6, SLACK * 0.24 * 3600),
    'Flow (L/s)': (216.0, SLACK * 240),
    'Flow (CFM)': (457.68, SLACK * 0.24 / 0.000471947),
    'Lowest point (% of the average)': (66.67, 0.7),
    'Highest point (% of the average)': (133.33, 0.7),
    'Points within \u00b120 % of the average (%)': (50.0, 0),
}

TRAVERSE_KEY = r'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\brevanti.exe\Traverse'
BRIDGE = r'\Device\silabser0'

# From "Take" back to "Cross-section" in a rectangular duct's set-up: New
# traverse, Unsteady above, Dwell readings, Dwell s, Dwell by, Elevation,
# Pressure, Tolerance, Design unit, Design flow, Label, Points per line,
# Lines, Method, Height, Width, Unit, Cross-section (Diameter, Points per
# diameter and Diameters are a round duct's, disabled).
TAKE_TO_SECTION = 18
# From "Points per line" on to "New traverse": Label, Design flow, Design
# unit, Tolerance, Pressure, Elevation, Dwell by, Dwell s, Dwell readings,
# Unsteady above, New traverse.
POINTS_PER_LINE_TO_START = 11
# With every point done Take is disabled and the focus is on "Sound at the
# dwell's end"; back from there past Cancel dwell and Skip (disabled), Redo
# last, New traverse and the set-up to Cross-section, the first of the
# window, and round to its last, "Save CSV...".
SOUND_TO_SAVE_CSV = 1 + 1 + (TAKE_TO_SECTION - 1) + 1


def next_frame_of(point, sent):
    """The first frame index at or after `sent` that is TAKE_AT frames into
    the point's dwell."""
    whole = len(PROFILE) * CYCLE
    f = (sent // whole) * whole + point * CYCLE + TAKE_AT
    return f if f >= sent else f + whole


def read_traverse(folders):
    """The lines of the traverse file in the data folders, as "key values"
    pairs; empty while there is none."""
    for path in [p for folder in folders for p in glob.glob(os.path.join(folder, '*.brt'))]:
        with open(path, encoding='utf-8', errors='replace') as f:
            return [line.rstrip('\n').split(' ', 1) for line in f if ' ' in line]
    return []


def taken(lines):
    """The points the file holds as taken: index -> the line's fields."""
    points = {}
    for key, values in lines:
        if key == 'point':
            fields = values.split()
            if fields[1] == '1':
                points[int(fields[0])] = fields
    return points


def check(lines):
    ok = True
    values = dict(lines)
    print('section %r, choice %r' % (values.get('section'), values.get('choice')), flush=True)
    # Face (2), millimetres (0), 600 x 400; a face grid (2) of 2 lines of 2.
    if values.get('section', '').split()[:4] != ['2', '0', '600', '400'] or \
            values.get('choice', '').split()[:3] != ['2', '2', '2'] or values.get('points') != '4':
        print('  the set-up is not the one keyed in')
        ok = False
    points = taken(lines)
    means = []
    for i, expected in enumerate(PROFILE):
        fields = points.get(i)
        if fields is None:
            print('  point %d is not taken' % (i + 1))
            ok = False
            continue
        mean = float(fields[4])
        means.append(mean)
        print('point %d: %s readings, mean %s m/s (the profile %s), unsteady %s'
              % (i + 1, fields[3], fields[4], expected, fields[2]), flush=True)
        if abs(mean - expected) > SLACK or fields[2] != '0' or int(fields[3]) < 10:
            ok = False
    if len(means) == len(PROFILE):
        average = sum(means) / len(means)
        flow = average * 0.6 * 0.4
        print('average %.4f m/s (worked out %s), flow %.5f m^3/s (worked out %s)' % (average, AVERAGE, flow, FLOW),
              flush=True)
        if abs(average - AVERAGE) > SLACK or abs(flow - FLOW) > SLACK * 0.24:
            ok = False
    return ok


def check_csv(path):
    # The user's code page (Wine's is 1252 here), lines ending in CR LF.
    with open(path, encoding='cp1252', newline='') as f:
        data = f.read()
    ok = data.endswith('\r\n')
    rows = list(csv.reader(data.splitlines()))
    figures = {row[0]: row[1] for row in rows if len(row) == 2}
    for name, (expected, slack) in CSV_FIGURES.items():
        shown = figures.get(name)
        print('CSV: %s %s (worked out %s)' % (name, shown, expected), flush=True)
        if shown is None or abs(float(shown) - expected) > slack + 1e-9:
            ok = False
    means = [float(row[4]) for row in rows if len(row) >= 11 and row[10] == 'taken']
    if len(means) != len(PROFILE) or any(abs(m - v) > SLACK for m, v in zip(means, PROFILE)):
        print('CSV: the points\' means are %r' % means)
        ok = False
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--prefix', required=True)
    parser.add_argument('--exe', required=True)
    parser.add_argument('--metersim', required=True)
    parser.add_argument('--out', required=True)
    parser.add_argument('--port', default='COM4')
    args = parser.parse_args()
    args.out = os.path.abspath(args.out)
    os.makedirs(args.out, exist_ok=True)
    env = dict(os.environ, WINEPREFIX=args.prefix, WINEDEBUG='-all')
    children = []

    def run(*command):
        return subprocess.run(command, env=env, capture_output=True, text=True)

    def key(*keys):
        run('xdotool', 'key', '--delay', '80', *keys)
        time.sleep(0.3)

    def shot(name):
        run('import', '-display', env['DISPLAY'], '-window', 'root', os.path.join(args.out, name))

    def forget():
        # No journal, traverse file or set-up of an earlier run, and none left
        # for the prefix's other tests.
        for folder in data_folders(args.prefix):
            shutil.rmtree(folder, ignore_errors=True)
        run('wine', 'reg', 'delete', TRAVERSE_KEY, '/f')

    def window(name):
        return lambda: run('xdotool', 'search', '--onlyvisible', '--name', '^%s$' % name).stdout.split()

    forget()
    try:
        if not env.get('DISPLAY'):
            raise SystemExit('no DISPLAY: run it on the display the Wine server was started on')
        run('wine', 'reg', 'add', r'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM', '/v', BRIDGE,
            '/t', 'REG_SZ', '/d', args.port, '/f')
        profile = os.path.join(args.out, 'face.txt')
        with open(profile, 'w') as f:
            f.write('# a hood face of 600 x 400 mm, 2 x 2 points\n' + ''.join('%s\n' % v for v in PROFILE))
        sim_log = os.path.join(args.out, 'metersim.log')
        link = os.path.join(args.prefix, 'dosdevices', args.port.lower())
        sim = subprocess.Popen([args.metersim, '--link', link, '--profile', profile, '--noise', str(NOISE),
                                '--seed', '5', '--dwell-frames', str(DWELL_FRAMES), '--move-frames',
                                str(MOVE_FRAMES), '--interval', '100', '--burst', '--delay', '3000',
                                '--hold', '600000', '--verbose'],
                               stdout=subprocess.PIPE, stderr=open(sim_log, 'w'), text=True)
        children.append(sim)
        print('simulator on', sim.stdout.readline().strip(), 'behind', args.port, flush=True)

        def frames():
            with open(sim_log) as log:
                return sum(1 for line in log if ' frame ' in line)

        children.append(subprocess.Popen(['wine', args.exe], env=env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL))
        main_window = wait_for('the main window', window('Brevanti'), 60)[0]
        wait_for('frames', lambda: frames() >= 20, 60)
        run('xdotool', 'windowfocus', '--sync', main_window)
        time.sleep(0.5)
        key('ctrl+t')
        traverse = wait_for('the traverse window', window('Traverse'), 30)[0]
        run('xdotool', 'windowfocus', '--sync', traverse)
        time.sleep(1)

        # The focus starts on Take.
        key(*['shift+Tab'] * TAKE_TO_SECTION)
        # The lists take typed text, so Home and End move in it: the
        # arrows pick.
        key('Down', 'Down')  # face
        key('Tab', 'Up')  # mm
        for number in ('600', '400'):  # width, height
            key('Tab', 'ctrl+a')
            run('xdotool', 'type', '--delay', '30', number)
        key('Tab', 'Down', 'Down')  # face grid
        for number in ('2', '2'):  # lines, points per line
            key('Tab', 'ctrl+a')
            run('xdotool', 'type', '--delay', '30', number)
        key(*['Tab'] * POINTS_PER_LINE_TO_START)
        shot('traverse-set-up.png')
        key('space')
        key('Tab')  # Take, beside New traverse
        time.sleep(0.5)

        for point in range(len(PROFILE)):
            at = next_frame_of(point, frames())
            wait_for('frame %d' % at, lambda: frames() >= at, 60)
            key('space')
            wait_for('point %d in the traverse file' % (point + 1),
                     lambda: point in taken(read_traverse(data_folders(args.prefix))), 20)
            print('point %d taken at frame %d' % (point + 1, at), flush=True)
        shot('traverse-done.png')
        ok = check(read_traverse(data_folders(args.prefix)))

        saved = os.path.join(args.out, 'traverse.csv')
        if os.path.exists(saved):
            os.remove(saved)
        key(*['shift+Tab'] * SOUND_TO_SAVE_CSV)
        shot('traverse-save-csv.png')
        key('space')
        dialog = wait_for('the save dialog', window('Save.*'), 30)[0]
        run('xdotool', 'windowfocus', '--sync', dialog)
        time.sleep(0.5)
        run('xdotool', 'type', '--delay', '20', 'Z:' + saved.replace('/', '\\'))
        key('Return')
        wait_for('the CSV file', lambda: os.path.exists(saved) and os.path.getsize(saved) > 0, 30)
        time.sleep(1)
        return 0 if check_csv(saved) and ok else 1
    except BaseException:
        shot('failure.png')
        raise
    finally:
        run('wine', 'taskkill', '/f', '/im', os.path.basename(args.exe))
        stop(children)
        run('wine', 'reg', 'delete', r'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM', '/v', BRIDGE, '/f')
        time.sleep(1)
        forget()


if __name__ == '__main__':
    sys.exit(main())
