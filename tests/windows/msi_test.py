#!/usr/bin/python3
"""The installer under Wine, as an administrator would use it, silently:

0. on Windows 8.1 the installer refuses to install;
1. the installer of a lower version installs;
2. the current one replaces it in place: one entry in the list of installed
   programs (name, version, publisher, icon, install folder, help link), the
   program under Program Files with its licence and notices, its narrow face
   and the face's licence in its fonts folder, a Start menu shortcut to it
   with its icon and no working folder, and one to the user's guide; the
   same version built once more installs over it and leaves one entry;
3. the installed brevanti.exe finds the bridge and stores frames
   (exe_endtoend.py, started from the installed place);
4. the lower version is refused over it, with its message, and changes nothing;
5. uninstalling leaves no file (the face included), shortcut or key of the
   program behind.

    msi_test.py --prefix WINEPREFIX --msi CURRENT.msi --version X.Y.Z
                --rebuilt CURRENT_BUILT_AGAIN.msi --publisher NAME --help-link URL
                --older OLDER.msi --older-version X.Y.Z --icon brevanti.ico
                --face LiberationSansNarrow-Bold.ttf
                --endtoend exe_endtoend.py --metersim PATH --out DIR

The caller runs the prefix's Wine server on the display. Exits 0 on success.
"""

import argparse
import glob
import os
import subprocess
import sys

NAME = 'Brevanti'
UNINSTALL = r'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
PRODUCTS = r'HKLM\Software\Classes\Installer\Products'
# The shortcuts' component's key path: the Start menu is a folder of the
# user's profile to Windows Installer.
SHORTCUTS_KEY = r'HKCU\Software\Brevanti'
DOWNGRADE_MESSAGE = 'A newer version of Brevanti is already installed.'

failures = []


def check(ok, what):
    print(('ok   ' if ok else 'FAIL ') + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def main():
    parser = argparse.ArgumentParser()
    for option in ('--prefix', '--msi', '--version', '--rebuilt', '--publisher', '--help-link', '--older',
                   '--older-version', '--icon', '--face', '--endtoend', '--metersim', '--out'):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for msi in (args.msi, args.rebuilt, args.older):
        if not os.path.exists(msi):
            raise SystemExit(msi + ' is missing: scripts/build-windows --tests builds it')

    # No menu entries of the Linux desktop for the shortcuts Wine creates.
    env = dict(os.environ, WINEPREFIX=args.prefix, WINEDEBUG='-all',
               WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d')
    drive_c = os.path.join(args.prefix, 'drive_c')
    install_dir = os.path.join(drive_c, 'Program Files', NAME)
    installed_exe = os.path.join(install_dir, 'brevanti.exe')
    installed_face = os.path.join(install_dir, 'fonts', 'LiberationSansNarrow-Bold.ttf')

    def run(*command):
        return subprocess.run(command, env=env, capture_output=True, text=True, errors='replace')

    def msiexec(action, msi, log):
        log_path = os.path.join(args.out, log)
        code = run('wine', 'msiexec', action, msi, '/qn', '/l*v', log_path).returncode
        return code, log_path

    def registry_keys(root):
        """The subkeys of root with their values, as {key: {name: data}}."""
        keys, current = {}, None
        for line in run('wine', 'reg', 'query', root, '/s').stdout.splitlines():
            if line.startswith('HKEY_'):
                current = keys.setdefault(line.strip(), {})
            elif current is not None and line.startswith('    '):
                parts = line.strip().split(None, 2)
                if len(parts) >= 2:
                    current[parts[0]] = parts[2] if len(parts) == 3 else ''
        return keys

    def entries():
        return {key: values for key, values in registry_keys(UNINSTALL).items() if values.get('DisplayName') == NAME}

    def products():
        return {key: values for key, values in registry_keys(PRODUCTS).items() if values.get('ProductName') == NAME}

    def shortcuts():
        # Windows puts a per-machine installation's shortcuts in the common
        # Start menu; Wine's installer in the installing user's.
        folders = [os.path.join(drive_c, 'ProgramData', 'Microsoft', 'Windows', 'Start Menu', 'Programs')]
        folders += glob.glob(os.path.join(drive_c, 'users', '*', 'AppData', 'Roaming', 'Microsoft', 'Windows',
                                          'Start Menu', 'Programs'))
        found = []
        for folder in folders:
            found += [p for p in glob.glob(os.path.join(folder, '*.lnk')) if 'Brevanti' in os.path.basename(p)]
        return sorted(found)

    def unix_path(windows_path):
        drive, rest = windows_path[0].lower(), windows_path[2:].replace('\\', '/').lstrip('/')
        return os.path.join(args.prefix, 'dosdevices', drive + ':', rest)

    def utf16(text):
        return text.encode('utf-16-le')

    # A run that failed half-way may have left a copy: start from none.
    for key in entries():
        run('wine', 'msiexec', '/x', key.rsplit('\\', 1)[1], '/qn')
    if not check(not entries() and not os.path.exists(install_dir), 'no copy installed before the test'):
        return 1

    # 0. Windows 8.1 (as Wine plays it) is refused; the tests' Windows is 10.
    run('wine', 'winecfg', '-v', 'win81')
    code, _ = msiexec('/i', args.msi, 'install-windows81.log')
    check(code != 0, 'on Windows 8.1 the installer refuses (exit code %d)' % code)
    check(not entries() and not os.path.exists(install_dir), 'and installs nothing')
    run('wine', 'winecfg', '-v', 'win10')

    # 1. The lower version.
    code, _ = msiexec('/i', args.older, 'install-older.log')
    check(code == 0, 'the lower version %s installs (exit code %d)' % (args.older_version, code))
    check([e.get('DisplayVersion') for e in entries().values()] == [args.older_version],
          'the list of installed programs holds it')

    # 2. The current version replaces it.
    code, _ = msiexec('/i', args.msi, 'install.log')
    check(code == 0, 'the current version %s installs over it (exit code %d)' % (args.version, code))
    installed = entries()
    check(len(installed) == 1, 'one entry in the list of installed programs (%d found)' % len(installed))
    for key, values in installed.items():
        check(values.get('DisplayVersion') == args.version, 'its version is %s: %s' % (args.version, values.get('DisplayVersion')))
        check(values.get('Publisher') == args.publisher,
              'its publisher is %s: %s' % (args.publisher, values.get('Publisher')))
        check(values.get('InstallLocation', '').rstrip('\\').lower() == r'c:\program files\brevanti',
              'its install folder is named: %s' % values.get('InstallLocation'))
        check(values.get('HelpLink') == args.help_link, 'its help link is %s: %s' % (args.help_link, values.get('HelpLink')))
        check(values.get('UninstallString', '').lower().startswith('msiexec.exe /x'), 'it can be uninstalled')
    product = list(products().values())
    check(len(product) == 1, 'one installed product named %s' % NAME)
    if product:
        icon = unix_path(product[0].get('ProductIcon', 'C:\\none'))
        with open(args.icon, 'rb') as f:
            wanted = f.read()
        check(os.path.exists(icon) and open(icon, 'rb').read() == wanted,
              'its entry shows the program\'s icon (%s)' % product[0].get('ProductIcon'))
    check(sorted(os.listdir(install_dir)) == ['LICENSE.txt', 'README.txt', 'THIRD-PARTY-NOTICES.txt', 'brevanti.exe',
                                              'fonts', 'guide'],
          'Program Files\\Brevanti holds the program, read-me, licence, notices, fonts and guide: %s'
          % sorted(os.listdir(install_dir)))
    fonts = os.path.join(install_dir, 'fonts')
    check(os.path.isdir(fonts) and sorted(os.listdir(fonts)) == ['LiberationSansNarrow-Bold.ttf',
                                                                 'LiberationSansNarrow-LICENSE.txt'],
          'its fonts folder holds the narrow face and its licence: %s'
          % (os.listdir(fonts) if os.path.isdir(fonts) else 'none'))
    with open(args.face, 'rb') as f:
        face = f.read()
    check(os.path.exists(installed_face) and open(installed_face, 'rb').read() == face,
          'the installed face is the one of the build')
    check(os.path.exists(os.path.join(install_dir, 'guide', 'index.html')), 'the user\'s guide is installed')
    keeper = registry_keys(SHORTCUTS_KEY).get('HKEY_CURRENT_USER\\' + SHORTCUTS_KEY.split('\\', 1)[1], {})
    check('Shortcuts' in keeper, 'the shortcuts\' component is kept by %s\\Shortcuts' % SHORTCUTS_KEY)
    links = shortcuts()
    names = sorted(os.path.basename(p) for p in links)
    check(names == ['Brevanti user\'s guide.lnk', 'Brevanti.lnk'], 'Start menu shortcuts: %s' % names)
    for link in links:
        with open(link, 'rb') as f:
            data = f.read()
        # The shell link header's flags: HasWorkingDir 0x10, HasIconLocation 0x40.
        flags = int.from_bytes(data[0x14:0x18], 'little') if len(data) >= 0x18 else 0
        check(flags & 0x40, '%s carries an icon' % os.path.basename(link))
        if os.path.basename(link) == 'Brevanti.lnk':
            check(utf16('brevanti.exe') in data.lower() or b'brevanti.exe' in data.lower(),
                  'the program\'s shortcut starts brevanti.exe')
            check(utf16('brevanti.ico') in data.lower() or b'brevanti.ico' in data.lower(),
                  'the program\'s shortcut carries the program\'s icon')
            check(not flags & 0x10, 'the program\'s shortcut names no working folder')
        else:
            check(utf16('index.html') in data.lower() or b'index.html' in data.lower(),
                  'the guide\'s shortcut opens the guide')

    # The same version built once more: the same product, never a second entry.
    code, _ = msiexec('/i', args.rebuilt, 'install-rebuilt.log')
    check(code in (0, 1638), 'the same version built again installs or is refused as installed (exit code %d)' % code)
    check([e.get('DisplayVersion') for e in entries().values()] == [args.version],
          'one entry in the list of installed programs after it: %s' % [e.get('DisplayVersion') for e in entries().values()])
    check(len(products()) == 1, 'one installed product named %s' % NAME)

    # 3. The installed program at work.
    result = subprocess.run([sys.executable, args.endtoend, '--prefix', args.prefix, '--exe', installed_exe,
                             '--metersim', args.metersim, '--out', os.path.join(args.out, 'endtoend')])
    check(result.returncode == 0, 'the installed brevanti.exe finds the bridge, stores frames and saves them')

    # 4. The lower version is refused over the current one.
    info = subprocess.run(['msiinfo', 'export', args.older, 'LaunchCondition'], capture_output=True, text=True)
    check('NOT WIX_DOWNGRADE_DETECTED' in info.stdout and DOWNGRADE_MESSAGE in info.stdout,
          'the installer refuses a downgrade with "%s"' % DOWNGRADE_MESSAGE)
    code, log = msiexec('/i', args.older, 'downgrade.log')
    check(code != 0, 'installing the lower version over the current one fails (exit code %d)' % code)
    with open(log, 'rb') as f:
        text = f.read().decode('utf-8', 'replace')
    check('WIX_DOWNGRADE_DETECTED = {' in text, 'because it found the newer version')
    check([e.get('DisplayVersion') for e in entries().values()] == [args.version], 'the current version stays')

    # 5. Uninstall.
    code, _ = msiexec('/x', args.msi, 'uninstall.log')
    check(code == 0, 'the current version uninstalls (exit code %d)' % code)
    check(not os.path.exists(installed_face), 'the narrow face is removed')
    check(not os.path.exists(install_dir), 'Program Files\\Brevanti is gone')
    check(not shortcuts(), 'no Start menu shortcut is left')
    check(not any('Shortcuts' in v for v in registry_keys(SHORTCUTS_KEY).values()),
          'the value that kept them is gone from HKCU')
    check(not entries(), 'no entry in the list of installed programs is left')
    check(not products(), 'no installed product of ours is left')
    left = [p for p in glob.glob(os.path.join(drive_c, 'windows', 'Installer', '*', 'brevanti.ico'))]
    check(not left, 'no cached icon is left: %s' % left)

    print('%d failed' % len(failures) if failures else 'all passed', flush=True)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
