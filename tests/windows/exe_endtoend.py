#!/usr/bin/python3
"""brevanti.exe as a user meets it, under Wine on a display of its own: the
meter simulator on a pseudo-terminal behind a COM port of the Wine prefix and
the bridge's value in the registry, so the program finds and opens the port at
start; frames flow; a screenshot; the program is closed, "Do you want to save
data?" is answered Yes and the report is saved through the save dialog; the
report must hold exactly the frames the simulator sent.

    exe_endtoend.py --prefix WINEPREFIX --exe brevanti.exe --metersim PATH --out DIR

The caller runs the prefix's Wine server. Exits 0 on success.
"""

import argparse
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--prefix', required=True)
    parser.add_argument('--exe', required=True)
    parser.add_argument('--metersim', required=True)
    parser.add_argument('--out', required=True)
    parser.add_argument('--port', default='COM4')
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    report = os.path.join(args.out, 'exit.txt')
    if os.path.exists(report):
        os.remove(report)

    children = []
    env = dict(os.environ, WINEPREFIX=args.prefix, WINEDEBUG='-all')

    def start(command, **kw):
        child = subprocess.Popen(command, **kw)
        children.append(child)
        return child

    try:
        xvfb = start(['Xvfb', '-displayfd', '1', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        env['DISPLAY'] = ':' + xvfb.stdout.readline().strip()
        for name in ('QT_QPA_PLATFORM',):
            env.pop(name, None)

        def run(*command):
            return subprocess.run(command, env=env, capture_output=True, text=True)

        # The bridge's driver names its port here; the program looks it up.
        run('wine', 'reg', 'add', r'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM', '/v', r'\Device\silabser0',
            '/t', 'REG_SZ', '/d', args.port, '/f')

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

        # Closing asks whether to save, then shows the save dialog.
        run('wine', 'taskkill', '/im', os.path.basename(args.exe))
        question = wait_for('the question', lambda: [w for w in windows() if w != main_window], 30)[0]
        run('xdotool', 'windowfocus', '--sync', question)
        time.sleep(0.5)
        run('xdotool', 'key', 'Return')

        def save_dialog():
            found = run('xdotool', 'search', '--onlyvisible', '--name', '^Save')
            return found.stdout.split()

        dialog = wait_for('the save dialog', save_dialog, 30)[0]
        run('xdotool', 'windowfocus', '--sync', dialog)
        time.sleep(0.5)
        run('import', '-display', env['DISPLAY'], '-window', 'root', os.path.join(args.out, 'wine-save-dialog.png'))
        run('xdotool', 'type', '--delay', '20', 'Z:' + report.replace('/', '\\'))
        run('xdotool', 'key', 'Return')
        wait_for('the report', lambda: os.path.exists(report) and os.path.getsize(report) > 0, 30)
        time.sleep(1)

        # The ramp sends 1, 2, 3, ... m/s: sample n holds the value n.
        with open(report, 'rb') as f:
            lines = f.read().split(b'\r\n')
        samples = [line for line in lines[2:] if line.strip()]
        print('frames sent %d, samples in the report %d' % (len(sent), len(samples)), flush=True)
        ok = len(samples) == len(sent)
        for number, line in enumerate(samples, 1):
            words = line.split()
            expected = str(number).encode()
            if words[:1] != [expected] or expected not in words[1:] or b'm/s' not in words:
                print('report line %d is %r' % (number, line))
                ok = False
        return 0 if ok else 1
    finally:
        for child in reversed(children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(10)
                except subprocess.TimeoutExpired:
                    child.kill()
        subprocess.run(['wine', 'reg', 'delete', r'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM', '/v',
                        r'\Device\silabser0', '/f'], env=env, capture_output=True)


if __name__ == '__main__':
    sys.exit(main())
