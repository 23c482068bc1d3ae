#!/usr/bin/python3
"""The installer's tables read back with msiinfo, for what Wine forgives and
Windows Installer does not: plain shortcuts (a target of their own, no
working folder), the upgrade rows, one product code per version, the launch
condition that refuses Windows older than Windows 10 1809, a per-machine
64-bit package whose shortcuts are kept by a value under HKCU, the program's
version and language, the validation rules packaging/windows/msi-ice.py
checks, and the entry in the list of installed programs.

    msi_tables_test.py --msi CURRENT.msi --rebuilt SAME_VERSION_AGAIN.msi
                       --older OLDER.msi --version X.Y.Z --publisher NAME
                       --help-link URL
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'packaging', 'windows'))
from msitables import table  # noqa: E402

UPGRADE_CODE = '{05E4B0D3-6EA2-4E01-AE49-D1D7EC15CE44}'
args = None


def properties(msi):
    return {row['Property']: row['Value'] for row in table(msi, 'Property')}


def summary(msi):
    out = subprocess.run(['msiinfo', 'suminfo', msi], capture_output=True, text=True, check=True).stdout
    return dict(line.split(': ', 1) for line in out.splitlines() if ': ' in line)


def evaluate(condition, values):
    """Windows Installer's conditional syntax, as much of it as a launch
    condition uses: properties, integers, strings, comparisons, NOT, AND, OR
    and parentheses. A property that holds an integer compares as one; an
    unset one is empty."""
    tokens = re.findall(r'\s*(>=|<=|<>|[()<>=]|"[^"]*"|[A-Za-z_][A-Za-z0-9_.]*|-?\d+)', condition)
    assert ''.join(tokens).replace(' ', '') == condition.replace(' ', ''), 'cannot read ' + condition
    position = 0

    def peek():
        return tokens[position] if position < len(tokens) else None

    def take():
        nonlocal position
        position += 1
        return tokens[position - 1]

    def value(token):
        if token.startswith('"'):
            return token[1:-1]
        if re.fullmatch(r'-?\d+', token):
            return int(token)
        found = values.get(token, '')
        return int(found) if re.fullmatch(r'-?\d+', str(found)) else found

    def term():
        token = take()
        if token == 'NOT':
            return not term()
        if token == '(':
            result = disjunction()
            assert take() == ')'
            return result
        left = value(token)
        if peek() in ('>=', '<=', '<>', '=', '<', '>'):
            op, right = take(), value(take())
            if type(left) is not type(right):
                return op == '<>'
            return {'>=': left >= right, '<=': left <= right, '<>': left != right, '=': left == right,
                    '<': left < right, '>': left > right}[op]
        return left not in ('', 0)

    def conjunction():
        result = term()
        while peek() == 'AND':
            take()
            right = term()
            result = result and right
        return result

    def disjunction():
        result = conjunction()
        while peek() == 'OR':
            take()
            right = conjunction()
            result = result or right
        return result

    result = disjunction()
    assert position == len(tokens), 'left over in ' + condition
    return result


class Tables(unittest.TestCase):
    def test_shortcuts_are_plain_and_start_in_the_users_folder(self):
        files = {row['File']: row['FileName'].split('|')[-1] for row in table(args.msi, 'File')}
        features = {row['Feature'] for row in table(args.msi, 'Feature')}
        icons = {row['Name'] for row in table(args.msi, 'Icon')}
        shortcuts = {row['Name'].split('|')[-1]: row for row in table(args.msi, 'Shortcut')}
        self.assertEqual(sorted(shortcuts), ['Brevanti', 'Brevanti user\'s guide'])
        for name, wanted in (('Brevanti', 'brevanti.exe'), ('Brevanti user\'s guide', 'index.html')):
            with self.subTest(shortcut=name):
                row = shortcuts[name]
                # An advertised shortcut names a feature as its target.
                self.assertNotIn(row['Target'], features)
                match = re.fullmatch(r'\[#(.+)\]', row['Target'])
                self.assertIsNotNone(match, 'target ' + row['Target'])
                self.assertEqual(files.get(match.group(1)), wanted)
                self.assertEqual(row['WkDir'], '', 'a working folder')
                self.assertIn(row['Icon_'], icons)
                self.assertEqual(row['Directory_'], 'ProgramMenuFolder')

    def test_one_product_code_per_version(self):
        current, rebuilt, older = (properties(m) for m in (args.msi, args.rebuilt, args.older))
        self.assertEqual(current['ProductVersion'], args.version)
        self.assertEqual(rebuilt['ProductVersion'], args.version)
        self.assertEqual(current['ProductCode'], rebuilt['ProductCode'], 'a rebuild is another product')
        self.assertNotEqual(current['ProductCode'], older['ProductCode'])
        # Windows Installer wants its GUIDs in capitals.
        self.assertRegex(current['ProductCode'], r'^\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}$')
        self.assertEqual(current['UpgradeCode'], UPGRADE_CODE)
        self.assertEqual(older['UpgradeCode'], UPGRADE_CODE)
        # Two builds are two packages of the one product.
        self.assertNotEqual(summary(args.msi)['Revision number (UUID)'], summary(args.rebuilt)['Revision number (UUID)'])

    def test_upgrade_rows_replace_older_versions_and_find_newer_ones(self):
        rows = table(args.msi, 'Upgrade')
        self.assertTrue(all(r['UpgradeCode'].upper() == UPGRADE_CODE for r in rows))
        only_detect, max_inclusive, min_inclusive = 2, 512, 256
        older = [r for r in rows if r['VersionMax'] == args.version and not r['VersionMin']]
        newer = [r for r in rows if r['VersionMin'] == args.version and not r['VersionMax']]
        self.assertEqual(len(older), 1)
        self.assertEqual(len(newer), 1)
        self.assertFalse(int(older[0]['Attributes']) & (only_detect | max_inclusive), 'older: removed, this one not')
        self.assertTrue(int(newer[0]['Attributes']) & only_detect)
        self.assertFalse(int(newer[0]['Attributes']) & min_inclusive, 'the same version is no newer one')
        sequence = {r['Action']: int(r['Sequence']) for r in table(args.msi, 'InstallExecuteSequence')}
        self.assertIn('RemoveExistingProducts', sequence)
        conditions = [r['Condition'] for r in table(args.msi, 'LaunchCondition')]
        self.assertIn('NOT ' + newer[0]['ActionProperty'], conditions)

    def test_launch_condition_refuses_windows_before_10_1809(self):
        rows = table(args.msi, 'LaunchCondition')
        windows = [r for r in rows if 'WIX_DOWNGRADE' not in r['Condition']]
        self.assertEqual(len(windows), 1, rows)
        condition, message = windows[0]['Condition'], windows[0]['Description']
        self.assertIn('Windows 10 version 1809', message)
        # The build number comes from the 64-bit registry view.
        search = {r['Property']: r['Signature_'] for r in table(args.msi, 'AppSearch')}
        locators = {r['Signature_']: r for r in table(args.msi, 'RegLocator')}
        build_property = next(p for p in search if p in condition)
        locator = locators[search[build_property]]
        self.assertEqual((locator['Root'], locator['Key'], locator['Name']),
                         ('2', r'SOFTWARE\Microsoft\Windows NT\CurrentVersion', 'CurrentBuildNumber'))
        self.assertTrue(int(locator['Type']) & 16, '64-bit view')
        cases = [  # (system, VersionNT64, build, installed, may install)
            ('Windows 7 SP1', 601, '7601', False, False),
            ('Windows 8.1', 603, '9600', False, False),
            ('Windows 10 1803', 603, '17134', False, False),
            ('Windows 10 1809', 603, '17763', False, True),
            ('Windows 10 22H2', 603, '19045', False, True),
            ('Windows 11 23H2', 603, '22631', False, True),
            ('Windows 10 22H2 as Windows 10 reports itself', 1000, '19045', False, True),
            ('32-bit Windows 10', None, '19045', False, False),
            ('Windows 8.1, removing an installed copy', 603, '9600', True, True),
        ]
        for system, version_nt64, build, installed, allowed in cases:
            with self.subTest(system=system):
                values = {build_property: build, 'VersionNT': version_nt64 or 603}
                if version_nt64:
                    values['VersionNT64'] = version_nt64
                if installed:
                    values['Installed'] = '00:00:00'
                self.assertEqual(evaluate(condition, values), allowed, condition)

    def test_per_machine_64_bit_package(self):
        self.assertEqual(properties(args.msi).get('ALLUSERS'), '1')
        self.assertTrue(summary(args.msi)['Template'].startswith('x64;'))
        components = table(args.msi, 'Component')
        registry = {r['Registry']: r for r in table(args.msi, 'Registry')}
        shortcut_components = {r['Component_'] for r in table(args.msi, 'Shortcut')}
        for row in components:
            with self.subTest(component=row['Component']):
                attributes = int(row['Attributes'])
                self.assertTrue(attributes & 256, '64-bit')
                if row['Component'] in shortcut_components:
                    # The Start menu is a profile folder to Windows Installer.
                    self.assertTrue(attributes & 4, 'a shortcut\'s component is kept by a registry value')
                    self.assertEqual(registry[row['KeyPath']]['Root'], '1', 'under HKCU')
                elif attributes & 4:
                    self.assertEqual(registry[row['KeyPath']]['Root'], '2', 'under HKLM')
                else:
                    self.assertTrue(row['KeyPath'], 'a file as its key path')

    def test_the_program_is_versioned(self):
        files = {row['FileName'].split('|')[-1]: row for row in table(args.msi, 'File')}
        program = files['brevanti.exe']
        self.assertEqual((program['Version'], program['Language']), (args.version + '.0', '1033'))
        unversioned = [n for n, r in files.items() if r['Version'] and n != 'brevanti.exe']
        self.assertEqual(unversioned, [], 'only the program has a version')

    def test_validation_finds_nothing(self):
        checker = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'packaging', 'windows',
                               'msi-ice.py')
        for msi in (args.msi, args.older):
            with self.subTest(msi=os.path.basename(msi)):
                result = subprocess.run([sys.executable, checker, msi], capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn('ICE03 ICE08 ICE24 ICE30 ICE38 ICE43 ICE57 ICE60 ICE64 passed', result.stdout)

    def test_installed_programs_entry(self):
        values = properties(args.msi)
        self.assertEqual(values.get('Manufacturer'), args.publisher)
        self.assertEqual(values.get('ARPHELPLINK'), args.help_link)
        self.assertEqual(values.get('ARPNOMODIFY'), '1')
        self.assertIn(values.get('ARPPRODUCTICON'), {r['Name'] for r in table(args.msi, 'Icon')})
        actions = {r['Action']: r for r in table(args.msi, 'CustomAction')}
        setters = [a for a, r in actions.items() if r['Source'] == 'ARPINSTALLLOCATION']
        self.assertEqual(len(setters), 1, 'ARPINSTALLLOCATION is set')
        row = actions[setters[0]]
        self.assertEqual(int(row['Type']) & 0x3F, 51, 'sets a property')
        self.assertFalse(int(row['Type']) & 0x400, 'at once, not in the script')
        self.assertEqual(row['Target'], '[INSTALLDIR]')
        sequence = {r['Action']: int(r['Sequence']) for r in table(args.msi, 'InstallExecuteSequence')}
        self.assertLess(sequence['CostFinalize'], sequence[setters[0]])
        self.assertLess(sequence[setters[0]], sequence['RegisterProduct'])

    def test_licence_and_notices_are_installed(self):
        names = {row['FileName'].split('|')[-1] for row in table(args.msi, 'File')}
        for name in ('LICENSE.txt', 'THIRD-PARTY-NOTICES.txt', 'README.txt', 'brevanti.exe'):
            self.assertIn(name, names)


if __name__ == '__main__':
    parser = argparse.ArgumentParser()
    for option in ('--msi', '--rebuilt', '--older', '--version', '--publisher', '--help-link'):
        parser.add_argument(option, required=True)
    args, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], '-v'] + rest)
