#!/usr/bin/python3
"""Runs a Windows program under Wine with none of the Linux system's fonts.

    without_system_fonts.py WINE-RUN PROGRAM [ARGUMENTS...]

FONTCONFIG_FILE (set by the caller) hides them from Wine's font search, but
Wine also keeps the paths of every font it once found in the registry and
loads them from there: those entries (paths outside the prefix, on drive Z:)
go first.
"""

import os
import subprocess
import sys
import tempfile

KEYS = (r'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts',
        r'HKLM\Software\Microsoft\Windows\CurrentVersion\Fonts',
        r'HKCU\Software\Wine\Fonts\External Fonts')


def main():
    if not os.environ.get('FONTCONFIG_FILE'):
        raise SystemExit('FONTCONFIG_FILE must name a configuration without font folders')
    wine_run, program = sys.argv[1], sys.argv[2:]

    def system_fonts(key):
        listing = subprocess.run([wine_run, 'reg', 'query', key], capture_output=True, text=True,
                                 errors='replace', stdin=subprocess.DEVNULL).stdout
        names = []
        for line in listing.splitlines():
            if '    REG_SZ    ' in line:
                name, data = line.strip().split('    REG_SZ    ', 1)
                if data.upper().startswith('Z:\\'):
                    names.append(name)
        return names

    # One regedit for all deletions: a Wine process per value takes minutes.
    lines = ['Windows Registry Editor Version 5.00', '']
    for key in KEYS:
        names = system_fonts(key)
        if names:
            root, path = key.split('\\', 1)
            lines.append('[%s\\%s]' % ({'HKLM': 'HKEY_LOCAL_MACHINE', 'HKCU': 'HKEY_CURRENT_USER'}[root], path))
            lines += ['"%s"=-' % n.replace('\\', '\\\\').replace('"', '\\"') for n in names]
            lines.append('')
    with tempfile.TemporaryDirectory() as folder:
        deletions = os.path.join(folder, 'hide-fonts.reg')
        with open(deletions, 'w', encoding='utf-16', newline='\r\n') as f:
            f.write('\n'.join(lines) + '\n')
        # regedit takes the file by a path of the prefix; Z: is the root.
        subprocess.run([wine_run, 'regedit', '/s', 'Z:' + deletions.replace('/', '\\')], capture_output=True,
                       stdin=subprocess.DEVNULL, check=True)
    left = [name for key in KEYS for name in system_fonts(key)]
    if left:
        raise SystemExit('fonts of the system still registered: %s' % ', '.join(left))
    return subprocess.run([wine_run] + program).returncode


if __name__ == '__main__':
    sys.exit(main())
