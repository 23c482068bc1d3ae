#!/usr/bin/python3
"""brevanti.exe as a user meets it, under Wine on the caller's display: the
meter simulator on a pseudo-terminal behind a COM port of the Wine prefix and
the bridge's value in the registry, so the program finds and opens the port at
start; frames flow; a screenshot; the log is exported as CSV through the
toolbar and its save dialog; the program is closed, "Do you want to save
data?" is answered Yes and the report is saved through the save dialog; the
report and the CSV file must hold exactly the frames the simulator sent.

    exe_endtoend.py --prefix WINEPREFIX --exe brevanti.exe --metersim PATH --out DIR
                    [--port COM4] [--device '\\Device\\silabser0'] [--other-bridge VALUE=PORT ...]

--port and --device say where the meter's bridge is and under which value
of SERIALCOMM its driver names it; each --other-bridge is a further bridge
with no meter behind it, which the program must pass over.

The caller runs the prefix's Wine server, started on that same display.
Exits 0 on success.
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import time

FRAMES = 6


def wait_for(what, test, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        result = test()
        if result:
            return result
        time.sleep(0.2)
    raise SystemExit('timed out waiting for ' + what)


def stop(children):
    """Ends the programs a run started, the last started first."""
    for child in reversed(children):
        if child.poll() is None:
            child.terminate()
            try:
                child.wait(10)
            except subprocess.TimeoutExpired:
                child.kill()


def data_folders(prefix):
    """The program's folders in the prefix's local application data, where
    its journal and what goes with it live."""
    return glob.glob(os.path.join(prefix, 'drive_c', 'users', '*', 'AppData', 'Local', 'Brevanti'))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--prefix', required=True)
    parser.add_argument('--exe', required=True)
    parser.add_argument('--metersim', required=True)
    parser.add_argument('--out', required=True)
    parser.add_argument('--port', default='COM4')
    parser.add_argument('--device', default=r'\Device\silabser0')
    parser.add_argument('--other-bridge', action='append', default=[])
    args = parser.parse_args()
    bridges = [(args.device, args.port)] + [tuple(b.split('=', 1)) for b in args.other_bridge]
    os.makedirs(args.out, exist_ok=True)
    report = os.path.join(args.out, 'exit.txt')
    csv = os.path.join(args.out, 'log.csv')
    for old in (report, csv):
        if os.path.exists(old):
            os.remove(old)

    children = []
    env = dict(os.environ, WINEPREFIX=args.prefix, WINEDEBUG='-all')

    def start(command, **kw):
        child = subprocess.Popen(command, **kw)
        children.append(child)
        return child

    try:
        if not env.get('DISPLAY'):
            raise SystemExit('no DISPLAY: run it on the display the Wine server was started on')

        def run(*command):
            return subprocess.run(command, env=env, capture_output=True, text=True)

        # The bridges' driver names their ports here; the program looks them up.
        for value, port in bridges:
            run('wine', 'reg', 'add', r'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM', '/v', value,
                '/t', 'REG_SZ', '/d', port, '/f')

        link = os.path.join(args.prefix, 'dosdevices', args.port.lower())
        sim_log = open(os.path.join(args.out, 'metersim.log'), 'w')
        sim = start([args.metersim, '--link', link, '--reading', 'ramp', '--value', '1', '--step', '1',
                     '--top', '100', '--count', str(FRAMES), '--interval', '400', '--delay', '3000',
                     '--hold', '600000', '--verbose'],
                    stdout=subprocess.PIPE, stderr=sim_log, text=True)
        print('simulator on', sim.stdout.readline().strip(), 'behind', args.port, flush=True)

        start(['wine', args.exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def windows():
            found = run('xdotool', 'search', '--onlyvisible', '--name', '^Brevanti$')
            return found.stdout.split()

        main_window = wait_for('the main window', windows, 60)[0]
        print('main window', main_window, flush=True)

        def frames_sent():
            with open(sim_log.name) as log:
                return [line for line in log if ' frame ' in line]

        sent = wait_for('the simulator to send its frames', lambda: len(frames_sent()) >= FRAMES and frames_sent(), 60)
        time.sleep(1.5)
        run('import', '-display', env['DISPLAY'], '-window', 'root', os.path.join(args.out, 'wine-program.png'))

        def save_dialog():
            found = run('xdotool', 'search', '--onlyvisible', '--name', '^Save')
            return found.stdout.split()

        def save_as(path, screenshot=None):
            dialog = wait_for('the save dialog', save_dialog, 30)[0]
            run('xdotool', 'windowfocus', '--sync', dialog)
            time.sleep(0.5)
            if screenshot:
                run('import', '-display', env['DISPLAY'], '-window', 'root', os.path.join(args.out, screenshot))
            run('xdotool', 'type', '--delay', '20', 'Z:' + path.replace('/', '\\'))
            run('xdotool', 'key', 'Return')
            wait_for(os.path.basename(path), lambda: os.path.exists(path) and os.path.getsize(path) > 0, 30)
            time.sleep(1)

        # The toolbar's third button exports the log as CSV: the data panel
        # at (500, 40), the toolbar 16 and 32 pixels into it, 23-pixel buttons.
        run('xdotool', 'mousemove', '--window', main_window, str(500 + 16 + 2 * 23 + 11), str(40 + 32 + 11),
            'click', '1')
        save_as(csv)

        # Closing asks whether to save, then shows the save dialog.
        run('wine', 'taskkill', '/im', os.path.basename(args.exe))
        question = wait_for('the question', lambda: [w for w in windows() if w != main_window], 30)[0]
        run('xdotool', 'windowfocus', '--sync', question)
        time.sleep(0.5)
        run('xdotool', 'key', 'Return')
        save_as(report, 'wine-save-dialog.png')

        # The ramp sends 1, 2, 3, ... m/s at 22.5 degrees and 45 %: sample n
        # holds the value n. Files are in the ANSI code page (the degree sign
        # is byte B0) with CR LF.
        with open(report, 'rb') as f:
            lines = f.read().split(b'\r\n')
        samples = [line for line in lines[2:] if line.strip()]
        print('frames sent %d, samples in the report %d' % (len(sent), len(samples)), flush=True)
        ok = len(samples) == len(sent) and lines[0].startswith(b'Brevanti Data Report')
        for number, line in enumerate(samples, 1):
            words = line.split()
            expected = str(number).encode()
            if words[:4] != [expected, b'22.5\xb0C', b'45%', expected] or words[4:5] != [b'm/s']:
                print('report line %d is %r' % (number, line))
                ok = False

        with open(csv, 'rb') as f:
            rows = f.read().split(b'\r\n')
        print('samples in the CSV export %d' % (len(rows) - 2), flush=True)
        if rows[0] != b'"NO.","T&RH","DATA","UNIT","TIME"' or rows[-1] != b'' or len(rows) != len(sent) + 2:
            print('CSV export is %r' % rows)
            ok = False
        for number, row in enumerate(rows[1:-1], 1):
            fields = row.split(b',')
            if fields[:4] != [str(number).encode(), b'" 22.5\xb0C 45%"', str(number).encode(), b'"m/s"']:
                print('CSV row %d is %r' % (number, row))
                ok = False
        return 0 if ok else 1
    finally:
        stop(children)
        for value, _ in bridges:
            subprocess.run(['wine', 'reg', 'delete', r'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM', '/v',
                            value, '/f'], env=env, capture_output=True)


if __name__ == '__main__':
    sys.exit(main())
