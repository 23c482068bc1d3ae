#!/usr/bin/python3
"""brevanti.exe killed under Wine must give its samples back at the next start.
The meter simulator sends a ramp (sample n reads n m/s) behind a COM port of
the prefix; the program finds it at start and stores frames; it is killed
(taskkill /f), started again, "Restore them?" is answered Yes, a second
simulator sends more frames (from 50001 on), the program is closed and its
report saved. The report must hold the frames sent before the kill, in order
and exactly as sent, up to at most the frames in flight, then the frames sent
after the restart, numbered on from there.

    exe_killed.py --prefix WINEPREFIX --exe brevanti.exe --metersim PATH --out DIR

The caller runs the prefix's Wine server, started on that same display.
Exits 0 on success.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import time

# The end-to-end run beside this one has the same patient wait and ends its
# programs alike.
# Compiled in memory only: a test leaves nothing in the source tree.
sys.dont_write_bytecode = True
from exe_endtoend import data_folders, stop, wait_for  # noqa: E402

IN_FLIGHT = 5
SECOND_START = 50001
MORE = 8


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
    report = os.path.join(args.out, 'killed-exit.txt')
    if os.path.exists(report):
        os.remove(report)
    children = []
    env = dict(os.environ, WINEPREFIX=args.prefix, WINEDEBUG='-all')

    def forget_journals():
        # The prefix's local application data folder: no journal of an
        # earlier run there, and none left for the prefix's other tests.
        for folder in data_folders(args.prefix):
            shutil.rmtree(folder, ignore_errors=True)

    forget_journals()

    def run(*command):
        return subprocess.run(command, env=env, capture_output=True, text=True)

    def windows():
        found = run('xdotool', 'search', '--onlyvisible', '--name', '^Brevanti$').stdout.split()
        def area(w):
            out = run('xdotool', 'getwindowgeometry', w).stdout
            size = [line for line in out.splitlines() if 'Geometry:' in line]
            width, height = size[0].split()[-1].split('x') if size else ('0', '0')
            return int(width) * int(height)
        return sorted(found, key=area)

    def simulator(name, first, count, interval):
        link = os.path.join(args.prefix, 'dosdevices', args.port.lower())
        log = open(os.path.join(args.out, name + '.log'), 'w')
        sim = subprocess.Popen([args.metersim, '--link', link, '--reading', 'ramp', '--value', str(first), '--step',
                                '1', '--top', '65000', '--decimals', '0', '--count', str(count), '--interval',
                                str(interval), '--delay', '3000', '--hold', '600000', '--verbose'],
                               stdout=subprocess.PIPE, stderr=log, text=True)
        children.append(sim)
        sim.stdout.readline()
        return sim, log.name

    def frames(log):
        with open(log) as f:
            return sum(1 for line in f if ' frame ' in line)

    def answer_return(what):
        # The smallest window named Brevanti is the message box.
        end = time.monotonic() + 60
        while time.monotonic() < end:
            found = windows()
            if len(found) >= 2:
                run('xdotool', 'windowfocus', '--sync', found[0])
                time.sleep(0.5)
                run('xdotool', 'key', 'Return')
                time.sleep(1.5)
                if len(windows()) < len(found):
                    return
            time.sleep(0.3)
        raise SystemExit('could not answer ' + what)

    try:
        if not env.get('DISPLAY'):
            raise SystemExit('no DISPLAY: run it on the display the Wine server was started on')
        run('wine', 'reg', 'add', r'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM', '/v', r'\Device\silabser0',
            '/t', 'REG_SZ', '/d', args.port, '/f')

        sim, log = simulator('killed-first', 1, 1000000, 150)
        start = subprocess.Popen(['wine', args.exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        children.append(start)
        wait_for('the main window', windows, 60)
        wait_for('frames', lambda: frames(log) >= 15, 60)
        time.sleep(random.uniform(0.5, 2.5))
        run('wine', 'taskkill', '/f', '/im', os.path.basename(args.exe))
        wait_for('the program to go', lambda: not windows(), 30)
        sim.terminate()
        sim.wait(10)
        sent = frames(log)

        sim, log = simulator('killed-second', SECOND_START, MORE, 400)
        start = subprocess.Popen(['wine', args.exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        children.append(start)
        answer_return('the question at start')
        wait_for('the frames after the restart', lambda: frames(log) >= MORE, 60)
        time.sleep(2)
        run('wine', 'taskkill', '/im', os.path.basename(args.exe))
        answer_return('"Do you want to save data?"')

        def save_dialog():
            return run('xdotool', 'search', '--onlyvisible', '--name', '^Save').stdout.split()
        dialog = wait_for('the save dialog', save_dialog, 30)[0]
        run('xdotool', 'windowfocus', '--sync', dialog)
        time.sleep(0.5)
        run('xdotool', 'type', '--delay', '20', 'Z:' + report.replace('/', '\\'))
        run('xdotool', 'key', 'Return')
        try:
            wait_for('the report', lambda: os.path.exists(report) and os.path.getsize(report) > 0, 30)
        except SystemExit:
            run('import', '-display', env['DISPLAY'], '-window', 'root', os.path.join(args.out, 'no-report.png'))
            raise
        time.sleep(1)

        with open(report, 'rb') as f:
            lines = f.read().split(b'\r\n')
        rows = [line.split() for line in lines[2:] if line.strip()]
        restored = [int(r[3]) for r in rows if int(r[3]) < SECOND_START]
        later = [int(r[3]) for r in rows if int(r[3]) >= SECOND_START]
        print('frames sent before the kill %d, restored %d (the last reads %s); after the restart %d sent, %d stored'
              % (sent, len(restored), restored[-1] if restored else '-', MORE, len(later)), flush=True)
        ok = lines[0].startswith(b'Brevanti Data Report')
        for n, r in enumerate(rows, 1):
            if int(r[0]) != n or r[1:3] != [b'22.5\xb0C', b'45%'] or r[4:5] != [b'm/s']:
                print('report line %d is %r' % (n, r))
                ok = False
        if not restored or restored != sorted(set(restored)) or not 0 <= sent - restored[-1] <= IN_FLIGHT:
            print('restored: %r' % restored)
            ok = False
        if not later or later != sorted(set(later)) or later[-1] != SECOND_START + MORE - 1:
            print('after the restart: %r' % later)
            ok = False
        return 0 if ok else 1
    finally:
        stop(children)
        run('wine', 'reg', 'delete', r'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM', '/v', r'\Device\silabser0', '/f')
        forget_journals()


if __name__ == '__main__':
    sys.exit(main())
