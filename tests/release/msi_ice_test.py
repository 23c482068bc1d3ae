#!/usr/bin/python3
"""packaging/windows/msi-finish.py and msi-ice.py on small installers made
with wixl: what wixl writes alone breaks ICE03, ICE38, ICE43 and ICE57 (long
names without short ones, shortcuts kept by a per-machine key path), and the
checker names those rules; finished, with the shortcuts' key path under
HKCU, it passes, and the program's File row carries the version and language
of its version resource. Each other rule the checker covers is shown broken
by a small change to the finished tables.

    msi_ice_test.py MSI_FINISH_PY MSI_ICE_PY VERSIONED_EXE WORK_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

FINISH, ICE, EXE, WORK = (os.path.abspath(a) for a in sys.argv[1:5])

WXS = '''<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="6E1C2B7A-0F3D-4E59-8A41-2D7C9B5E3F10" Name="ICE test" Language="1033" Version="1.2.3"
           Manufacturer="Brevanti tests" UpgradeCode="8C2D4E6F-1A3B-4C5D-9E7F-0A1B2C3D4E5F">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="t.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR" Name="ICE test program">
          <Component Id="Program" Guid="0b7e4d2a-93c1-4f6e-8a5d-2c1b7e9f4a60" Win64="yes">
            <File Id="program.exe" Name="program.exe" Source="program.exe" KeyPath="yes"/>
          </Component>
          <Component Id="Texts" Guid="1c8f5e3b-a4d2-4071-9b6e-3d2c8f0a5b71" Win64="yes">
            <File Id="Notices" Name="THIRD-PARTY-NOTICES.txt" Source="notices.txt" KeyPath="yes"/>
            <File Id="Notes" Name="THIRD-PARTY-NOTES.txt" Source="notices.txt"/>
          </Component>
        </Directory>
      </Directory>
      <Directory Id="ProgramMenuFolder">
        <Component Id="Shortcuts" Guid="2d9a6f4c-b5e3-4182-8c7f-4e3d9a1b6c82" Win64="yes">
          <Shortcut Id="ProgramShortcut" Name="ICE test's program" Target="[#program.exe]"/>
          <RegistryValue Root="%(root)s" Key="Software\\ICE test" Name="Shortcuts" Type="integer" Value="1"
                         KeyPath="yes"/>
        </Component>
      </Directory>
    </Directory>
    <Feature Id="All" Level="1">
      <ComponentRef Id="Program"/><ComponentRef Id="Texts"/><ComponentRef Id="Shortcuts"/>
    </Feature>
  </Product>
</Wix>
'''


def table(msi, name):
    with tempfile.TemporaryDirectory() as scratch:
        out = subprocess.run(['msiinfo', 'export', msi, name], capture_output=True, text=True, check=True,
                             cwd=scratch).stdout
    lines = out.split('\r\n') if '\r\n' in out else out.split('\n')
    columns = lines[0].split('\t')
    return [dict(zip(columns, line.split('\t'))) for line in lines[3:] if line]


def ice(msi):
    result = subprocess.run([sys.executable, ICE, msi], capture_output=True, text=True)
    rules = {line.split(':', 1)[0] for line in result.stdout.splitlines() if line.startswith('ICE')}
    return result.returncode, rules, result.stdout


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        shutil.copy(EXE, os.path.join(WORK, 'program.exe'))
        with open(os.path.join(WORK, 'notices.txt'), 'w') as f:
            f.write('notices\n')
        cls.msi = {}
        for root in ('HKLM', 'HKCU'):
            with open(os.path.join(WORK, root + '.wxs'), 'w') as f:
                f.write(WXS % {'root': root})
            out = os.path.join(WORK, root + '.msi')
            subprocess.run(['wixl', '-a', 'x64', '-o', out, root + '.wxs'], cwd=WORK, check=True,
                           capture_output=True)
            cls.msi[root] = out
        cls.finished = os.path.join(WORK, 'finished.msi')
        shutil.copy(cls.msi['HKCU'], cls.finished)
        subprocess.run([sys.executable, FINISH, cls.finished, '--versioned', 'program.exe=' + EXE], check=True,
                       capture_output=True)

    def changed(self, name, *queries):
        """The finished installer with queries run on its tables."""
        path = os.path.join(WORK, name + '.msi')
        shutil.copy(self.finished, path)
        for query in queries:
            subprocess.run(['msibuild', path, '-q', query], check=True)
        return path

    def test_what_wixl_writes_alone_is_named_by_its_rules(self):
        status, rules, out = ice(self.msi['HKLM'])
        self.assertEqual(status, 1)
        self.assertEqual(rules, {'ICE03', 'ICE38', 'ICE43', 'ICE57'}, out)
        self.assertIn('THIRD-PARTY-NOTICES.txt', out)
        # An HKCU key path alone leaves only the missing short names.
        self.assertEqual(ice(self.msi['HKCU'])[1], {'ICE03'})

    def test_the_finished_installer_passes(self):
        status, rules, out = ice(self.finished)
        self.assertEqual((status, rules), (0, set()), out)
        self.assertIn('ICE38 ICE43 ICE57 ICE60 ICE64 passed', out)

    def test_the_program_carries_its_version_resources_version_and_language(self):
        files = {r['File']: r for r in table(self.finished, 'File')}
        self.assertEqual((files['program.exe']['Version'], files['program.exe']['Language']), ('1.2.3.4', '1031'))
        self.assertEqual((files['Notices']['Version'], files['Notices']['Language']), ('', ''))
        hashed = {r['File_'] for r in table(self.finished, 'MsiFileHash')} if 'MsiFileHash' in subprocess.run(
            ['msiinfo', 'tables', self.finished], capture_output=True, text=True).stdout.split() else set()
        self.assertNotIn('program.exe', hashed, 'a versioned file is compared by its version')

    def test_long_names_get_short_ones_unique_in_their_folder(self):
        cases = [  # (table, key column, key, name column, the value wanted)
            ('File', 'File', 'program.exe', 'FileName', 'program.exe'),
            ('File', 'File', 'Notices', 'FileName', 'THIRD-~2.TXT|THIRD-PARTY-NOTICES.txt'),
            ('File', 'File', 'Notes', 'FileName', 'THIRD-~1.TXT|THIRD-PARTY-NOTES.txt'),
            ('Directory', 'Directory', 'INSTALLDIR', 'DefaultDir', 'ICETES~1|ICE test program'),
            # A quote, which Windows Installer's SQL cannot write.
            ('Shortcut', 'Shortcut', 'ProgramShortcut', 'Name', 'ICETES~1|ICE test\'s program'),
        ]
        for name, key_column, key, column, wanted in cases:
            with self.subTest(row=key):
                rows = {r[key_column]: r for r in table(self.finished, name)}
                self.assertEqual(rows[key][column], wanted)

    def test_each_rule_is_seen_broken(self):
        cases = [  # (rule, queries that break it)
            ('ICE03', ["UPDATE `File` SET `FileName`='TOO-LONG-NAME.TXT|x.txt' WHERE `File`='Notes'"]),
            ('ICE08', ["UPDATE `Component` SET `ComponentId`='{0B7E4D2A-93C1-4F6E-8A5D-2C1B7E9F4A60}' "
                       "WHERE `Component`='Texts'"]),
            ('ICE24', ["UPDATE `Property` SET `Value`='{6e1c2b7a-0f3d-4e59-8a41-2d7c9b5e3f10}' "
                       "WHERE `Property`='ProductCode'"]),
            ('ICE24', ["UPDATE `Property` SET `Value`='1.300.0' WHERE `Property`='ProductVersion'"]),
            ('ICE30', ["UPDATE `File` SET `FileName`='THIRD-~2.TXT|THIRD-PARTY-NOTES.txt' WHERE `File`='Notes'"]),
            ('ICE60', ["UPDATE `File` SET `Language`='' WHERE `File`='program.exe'"]),
            ('ICE64', ["INSERT INTO `Directory` (`Directory`, `Directory_Parent`, `DefaultDir`) "
                       "VALUES ('MenuFolder', 'ProgramMenuFolder', 'Tests')",
                       "UPDATE `Shortcut` SET `Directory_`='MenuFolder' WHERE `Shortcut`='ProgramShortcut'"]),
        ]
        for index, (rule, queries) in enumerate(cases):
            with self.subTest(rule=rule, queries=queries):
                status, rules, out = ice(self.changed('broken-%d' % index, *queries))
                self.assertEqual((status, rules), (1, {rule}), out)


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0], '-v'])
