#!/usr/bin/python3
"""What a screen reader reads of the real program, and the program used with
the keyboard alone.

Brevanti runs on a virtual display of its own (Xvfb) with a private D-Bus
session and accessibility bus (at-spi-bus-launcher), so it publishes its tree
over AT-SPI as it would to Orca; the tree is read with pyatspi. Then, with key
presses only (xdotool key and type, never a pointer event), the run connects
to the meter simulator, pages the chart, reads a point, saves the log through
the save dialog and prints it on the private CUPS server's PDF queue.

    accessible_endtoend.py --exe brevanti --metersim PATH --out DIR --cups DIR

Exits 0 on success.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from killed_endtoend import Display, wait_for  # noqa: E402

SAMPLES = 250

# Every control a user operates, as AT-SPI names its role, with its name. Qt
# names a list over AT-SPI by its text; its caption labels it.
EXPECTED = sorted([
    ('combo box', '/dev/ttyUSB0'), ('push button', 'CONNECT'),
    ('text', 'MIN'), ('text', 'MAX'), ('push button', 'RESET'),
    ('combo box', '40'), ('push button', 'first page'), ('push button', 'previous page'),
    ('push button', 'last page'), ('push button', 'next page'), ('push button', 'last page'),
    ('chart', 'chart'), ('push button', 'graph window'), ('push button', 'scale down'), ('push button', 'scale up'),
    ('push button', 'traverse'), ('push button', 'new (empty the log)'), ('push button', 'save'), ('push button', 'to_xls (CSV or Excel file)'), ('push button', 'print'),
    ('table', 'samples'),
])
HEADINGS = ['NO.', 'T&RH', 'DATA', 'UNIT', 'TIME']
OPERABLE_ROLES = {'push button', 'combo box', 'text', 'entry', 'table', 'chart', 'check box', 'radio button',
                  'slider', 'spin button', 'list', 'toggle button'}


class Buses:
    """A D-Bus session of the test's own with the accessibility bus on it."""

    def __init__(self):
        self.session = subprocess.Popen(['dbus-daemon', '--session', '--nofork', '--nopidfile', '--print-address=1'],
                                        stdout=subprocess.PIPE, text=True)
        self.address = self.session.stdout.readline().strip()
        if not self.address:
            raise SystemExit('dbus-daemon did not start')
        self.env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.launcher = subprocess.Popen(['/usr/libexec/at-spi-bus-launcher', '--launch-immediately'], env=self.env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def up():
            return subprocess.run(['dbus-send', '--session', '--print-reply', '--dest=org.a11y.Bus', '/org/a11y/bus',
                                   'org.a11y.Bus.GetAddress'], env=self.env, capture_output=True).returncode == 0
        wait_for('the accessibility bus', up, 20)
        # What a screen reader's start sets: applications publish their trees.
        subprocess.run(['dbus-send', '--session', '--print-reply', '--dest=org.a11y.Bus', '/org/a11y/bus',
                        'org.freedesktop.DBus.Properties.Set', 'string:org.a11y.Status', 'string:IsEnabled',
                        'variant:boolean:true'], env=self.env, capture_output=True, check=True)

    def close(self):
        for p in (self.launcher, self.session):
            if p.poll() is None:
                p.terminate()
                p.wait(10)


class Reader:
    """The program's tree as pyatspi reads it."""

    def __init__(self, pyatspi):
        self.pyatspi = pyatspi

    def app(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is None:
                continue
            for j in range(a.childCount):
                w = a.getChildAtIndex(j)
                if w is not None and w.name == 'Brevanti':
                    return a
        return None

    def nodes(self, root, depth=0):
        if root is None or depth > 10:
            return
        yield root
        if root.getRoleName() in ('table', 'combo box'):
            return
        for i in range(root.childCount):
            yield from self.nodes(root.getChildAtIndex(i), depth + 1)

    def main_window(self):
        a = self.app()
        for i in range(a.childCount):
            w = a.getChildAtIndex(i)
            if w.name == 'Brevanti':
                return w
        return None

    def find(self, role, name):
        for n in self.nodes(self.main_window()):
            if n.getRoleName() == role and n.name == name:
                return n
        return None

    def focused(self):
        for n in self.nodes(self.main_window()):
            if n.getState().contains(self.pyatspi.STATE_FOCUSED):
                return n.name
            # A list's entry field holds the focus for the list.
            if n.getRoleName() == 'combo box':
                for i in range(n.childCount):
                    c = n.getChildAtIndex(i)
                    if c is not None and c.getState().contains(self.pyatspi.STATE_FOCUSED):
                        return n.name
        return None

    def description(self, role, name):
        n = self.find(role, name)
        return n.description if n is not None else ''


def read_tree(reader):
    tree = list(reader.nodes(reader.main_window()))
    operable = [(n.getRoleName(), n.name) for n in tree if n.getRoleName() in OPERABLE_ROLES]
    named = [o for o in operable if o[1].strip()]
    print('[tree] main window over AT-SPI: %d objects, %d operable (%d named, %d unnamed)'
          % (len(tree), len(operable), len(named), len(operable) - len(named)), flush=True)
    ok = True
    if sorted(operable) != EXPECTED:
        print('  operable controls: %r\n  expected: %r' % (sorted(operable), EXPECTED))
        ok = False
    if reader.find('label', 'ONLINE') is not None or reader.find('label', 'OFFLINE') is None:
        print('  the connection state is not read as shown (OFFLINE)')
        ok = False
    table = reader.find('table', 'samples').queryTable()
    headings = [table.getColumnDescription(c) for c in range(table.nColumns)]
    if headings != HEADINGS:
        print('  the grid\'s headings read %r' % headings)
        ok = False
    scale = reader.find('combo box', '40')
    labels = [r.getTarget(0).name for r in scale.getRelationSet()
              if r.getRelationType() == reader.pyatspi.RELATION_LABELLED_BY]
    port = reader.find('combo box', '/dev/ttyUSB0')
    if labels != ['Y:'] or port.description != 'port':
        print('  the Y list is labelled by %r, the port list described as %r' % (labels, port.description))
        ok = False
    tips = {n.name: n.description for n in tree if n.getRoleName() == 'push button'}
    for name in ('CONNECT', 'graph window', 'scale up', 'scale down', 'first page', 'traverse', 'new (empty the log)',
                 'to_xls (CSV or Excel file)'):
        if tips.get(name) != name:
            print('  %s has the tool tip %r' % (name, tips.get(name)))
            ok = False
    return ok


class Keyboard:
    def __init__(self, env, reader):
        self.env = env
        self.reader = reader

    def key(self, *keys):
        subprocess.run(['xdotool', 'key', '--delay', '60'] + list(keys), env=self.env, check=True)
        time.sleep(0.3)

    def type(self, text):
        subprocess.run(['xdotool', 'type', '--delay', '5', text], env=self.env, check=True)

    def tab_to(self, name):
        """Tab until the focus is on the control of that name."""
        for _ in range(40):
            if self.reader.focused() == name:
                return
            self.key('Tab')
        raise SystemExit('Tab never reached ' + name)


def keyboard_run(args, env, reader, out):
    keys = Keyboard(env, reader)
    main = wait_for('the main window',
                    lambda: subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^Brevanti$'], env=env,
                                           capture_output=True, text=True).stdout.split(), 30)[0]
    subprocess.run(['xdotool', 'windowactivate', '--sync', main], env=env, capture_output=True)
    subprocess.run(['xdotool', 'windowfocus', '--sync', main], env=env, check=True)
    time.sleep(0.5)
    ok = True

    # Connect: the port typed into the list, CONNECT with Enter.
    keys.tab_to('/dev/ttyUSB0')
    keys.key('ctrl+a')
    keys.type(args.link)
    keys.tab_to('CONNECT')
    keys.key('Return')
    wait_for('ONLINE', lambda: reader.find('label', 'ONLINE') is not None, 30)
    # Said over AT-SPI as a notification that shows; CONNECT greyed out hands
    # the focus to the port list.
    connected = 'Connected to %s: logging.' % args.link
    said = wait_for('the connection notification', lambda: reader.find('notification', connected), 10)
    focus = reader.focused()
    print('connected: the notification %r, the focus on %r' % (said.name, focus), flush=True)
    if focus != args.link:
        ok = False
    # The last frame of the ramp reads SAMPLES; frames that run together on
    # a loaded machine are dropped by the reception, so count what arrived.
    # The reading panel is read as one text.
    wait_for('the last frame', lambda: reader.find('label', '%d m/s, VEL, 22.5\u00b0C 45%%' % SAMPLES), 90)
    table = reader.find('table', 'samples').queryTable()
    count = table.nRows
    headers = [table.getColumnHeader(c).name for c in range(table.nColumns)]
    newest = [table.getAccessibleAt(0, c).name for c in range(table.nColumns)]
    print('connected with the keyboard; %d samples in the grid, header cells %r, top row %r'
          % (count, headers, newest), flush=True)
    if headers != HEADINGS or newest[0] != str(count) or newest[2] != str(SAMPLES) or count <= 200:
        ok = False

    # Page the chart and read a point.
    keys.tab_to('first page')
    keys.key('space')
    page = reader.description('chart', 'chart')
    keys.tab_to('next page')
    keys.key('Return')
    next_page = reader.description('chart', 'chart')
    keys.tab_to('chart')
    keys.key('Home', 'Right')
    point = reader.description('chart', 'chart')
    print('chart: %r, then %r, then %r' % (page, next_page, point), flush=True)
    # Sample 102's reading, as the grid shows it (its row counts from the top).
    value = table.getAccessibleAt(count - 102, 2).name
    if not page.startswith('samples 1 to 100 of %d' % count) \
            or not next_page.startswith('samples 101 to 200 of %d' % count) \
            or '; sample 102: %sm/s, 22.5\u00b0C 45%%' % value not in point:
        ok = False
    shot(env, out, 'keyboard-chart.png')

    # Save the log: Ctrl+S in the data log, the file named in the dialog.
    report = os.path.join(out, 'keyboard-report.txt')
    if os.path.exists(report):
        os.remove(report)
    keys.tab_to('samples')
    keys.key('Down', 'Down')
    keys.key('ctrl+s')
    dialog = wait_for('the save dialog',
                      lambda: subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^Save$'], env=env,
                                             capture_output=True, text=True).stdout.split(), 30)[0]
    subprocess.run(['xdotool', 'windowfocus', '--sync', dialog], env=env, check=True)
    time.sleep(0.5)
    keys.type(report)
    keys.key('Return')
    wait_for('the saved report', lambda: os.path.exists(report) and os.path.getsize(report) > 0, 30)
    time.sleep(0.5)
    with open(report, 'rb') as f:
        rows = [line for line in f.read().split(b'\r\n')[2:] if line.strip()]
    print('saved with Ctrl+S: %d rows' % len(rows), flush=True)
    if len(rows) != count:
        ok = False

    # Print it: Ctrl+P while the data log has the focus.
    pdf = os.path.join(args.cups, 'out', 'job.pdf')
    before = os.path.getmtime(pdf) if os.path.exists(pdf) else None
    subprocess.run(['xdotool', 'windowfocus', '--sync', main], env=env, check=True)
    keys.tab_to('samples')
    keys.key('ctrl+p')
    wait_for('the printed PDF', lambda: os.path.exists(pdf) and os.path.getmtime(pdf) != before
             and os.path.getsize(pdf) > 0, 90)
    time.sleep(1.0)
    text = subprocess.run(['pdftotext', pdf, '-'], capture_output=True, text=True).stdout
    print('printed with Ctrl+P: %d bytes of PDF' % os.path.getsize(pdf), flush=True)
    if 'Brevanti' not in text:
        print('  the PDF does not hold the report')
        ok = False
    # The print system's word on the job, said as it comes.
    wait_for('the printed notification', lambda: reader.find('notification', 'The data log has printed.'), 60)
    return ok


def shot(env, out, name):
    subprocess.run(['import', '-display', env['DISPLAY'], '-window', 'root', os.path.join(out, name)],
                   capture_output=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--exe', required=True)
    parser.add_argument('--metersim', required=True)
    parser.add_argument('--out', required=True)
    parser.add_argument('--cups', required=True, help='the private CUPS server\'s folder')
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    # CUPS takes a server name for a socket only when it is a full path.
    args.cups = os.path.abspath(args.cups)
    os.makedirs(out, exist_ok=True)
    args.link = os.path.join(out, 'meter')
    # No journal of an earlier run: its question would stand in the way.
    shutil.rmtree(os.path.join(out, 'data'), ignore_errors=True)

    display = Display()
    buses = Buses()
    children = []
    ok = False
    try:
        env = dict(buses.env, DISPLAY=display.name, QT_QPA_PLATFORM='xcb', XDG_DATA_HOME=os.path.join(out, 'data'),
                   XDG_CONFIG_HOME=os.path.join(out, 'data', 'config'),
                   LC_ALL='C.UTF-8', QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1',
                   CUPS_SERVER=os.path.join(args.cups, 'cups.sock'),
                   CUPS_SERVERROOT=os.path.join(args.cups, 'client'))
        env.pop('WAYLAND_DISPLAY', None)
        os.environ['DBUS_SESSION_BUS_ADDRESS'] = buses.address
        import pyatspi  # reads the session bus from the environment
        reader = Reader(pyatspi)

        sim = subprocess.Popen([args.metersim, '--link', args.link, '--reading', 'ramp', '--value', '1', '--step',
                                '1', '--top', '65000', '--decimals', '0', '--count', str(SAMPLES), '--interval', '60',
                                '--burst', '--delay', '1500', '--hold', '600000'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        children.append(sim)
        sim.stdout.readline()
        wait_for('the simulator link', lambda: os.path.islink(args.link), 10)
        log = open(os.path.join(out, 'brevanti.log'), 'w')
        program = subprocess.Popen([args.exe], env=env, stdout=log, stderr=log)
        children.append(program)
        wait_for('the program on the accessibility bus', reader.app, 30)
        time.sleep(1.0)
        ok = read_tree(reader)
        ok = keyboard_run(args, env, reader, out) and ok
    except BaseException:
        shot(dict(DISPLAY=display.name), out, 'failure.png')
        raise
    finally:
        for child in reversed(children):
            if child.poll() is None:
                child.kill()
                child.wait(10)
        buses.close()
        display.close()
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
