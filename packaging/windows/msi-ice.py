#!/usr/bin/python3
"""Reads an MSI's tables (msiinfo, msitools) and checks them by the rules of
those internal consistency evaluators (ICEs) of Windows Installer's
validation that need nothing but the tables; Microsoft's own validation
(darice.cub run by Orca or msival2) needs Windows. Each finding names its
ICE; the exit status is 1 when there is one.

  msi-ice.py MSI

The rules, as far as they go here:
  ICE03  names in File, Directory and Shortcut: a valid short (8.3) name,
         with the long one after a bar where it is longer; no forbidden
         characters in the long one
  ICE08  no two components share a GUID
  ICE24  ProductCode a GUID in capitals, ProductVersion at most
         255.255.65535(.n), ProductLanguage a number
  ICE30  no two files of one folder share a short or a long name
  ICE38  a component installed into a user's profile folder keeps a
         registry value under HKCU as its key path
  ICE43  a component with non-advertised shortcuts keeps a registry value
         under HKCU as its key path
  ICE57  a component with per-user data (HKCU values, files or shortcuts in
         a profile folder) has no per-machine key path, and one with
         per-machine data no per-user key path
  ICE60  a versioned file that is no font has a language
  ICE64  a folder of its own inside a user's profile folder is removed on
         uninstall (RemoveFile)
"""

import os
import re
import sys

import msitables

# The folders Windows Installer resolves inside the user's profile.
PROFILE = {'AppDataFolder', 'DesktopFolder', 'FavoritesFolder', 'LocalAppDataFolder', 'MyPicturesFolder',
           'NetHoodFolder', 'PersonalFolder', 'PrintHoodFolder', 'ProgramMenuFolder', 'RecentFolder',
           'SendToFolder', 'StartMenuFolder', 'StartupFolder', 'TemplateFolder'}
NOT_IN_SHORT = set('\\?|><:/*"+,;=[] ')
NOT_IN_LONG = set('\\?|><:/*"')
HKCU, HKLM, BY_ALLUSERS = '1', '2', '-1'
REGISTRY_KEY_PATH = 4
GUID = re.compile(r'^\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}$')


def table(msi, name, present):
    return msitables.table(msi, name) if name in present else []


def valid_short(name):
    base, dot, ext = name.partition('.')
    return (1 <= len(base) <= 8 and len(ext) <= 3 and not (dot and not ext) and '.' not in ext
            and not (set(base) | set(ext)) & NOT_IN_SHORT)


def filename_problem(value):
    short, bar, long = value.partition('|')
    if not valid_short(short):
        return ('"%s" is no valid short name' % short) + ('' if bar else ' and has no short name before a bar')
    if bar and (not long or set(long) & NOT_IN_LONG):
        return 'the long name "%s" is empty or holds a forbidden character' % long
    return None


def check(msi):
    present = msitables.tables(msi)
    t = lambda name: table(msi, name, present)
    findings = []
    found = lambda ice, text: findings.append('%s: %s' % (ice, text))

    directories = {r['Directory']: r for r in t('Directory')}

    def in_profile(directory):
        seen = set()
        while directory and directory not in seen:
            if directory in PROFILE:
                return True
            seen.add(directory)
            directory = directories.get(directory, {}).get('Directory_Parent')
        return False

    components = {r['Component']: r for r in t('Component')}
    files = t('File')
    shortcuts = t('Shortcut')
    registry = {r['Registry']: r for r in t('Registry')}
    properties = {r['Property']: r['Value'] for r in t('Property')}
    all_users = properties.get('ALLUSERS') == '1'

    # ICE03: every Filename column.
    names = [('File', r['File'], r['FileName']) for r in files]
    names += [('Shortcut', r['Shortcut'], r['Name']) for r in shortcuts]
    names += [('Directory', d, r['DefaultDir'].split(':')[0]) for d, r in directories.items()
              if r['DefaultDir'] not in ('.', 'SourceDir') and r['Directory_Parent']]
    for name, key, value in names:
        problem = filename_problem(value)
        if problem:
            found('ICE03', '%s %s: %s' % (name, key, problem))

    # ICE08.
    seen = {}
    for c, r in components.items():
        guid = r['ComponentId'].upper()
        if guid and guid in seen:
            found('ICE08', 'components %s and %s share the GUID %s' % (seen[guid], c, guid))
        seen.setdefault(guid, c)

    # ICE24.
    if not GUID.match(properties.get('ProductCode', '')):
        found('ICE24', 'ProductCode %r is no GUID in capitals' % properties.get('ProductCode'))
    version = properties.get('ProductVersion', '')
    parts = version.split('.')
    limits = [255, 255, 65535, 65535]
    if not (2 <= len(parts) <= 4 and all(p.isdigit() and int(p) <= limits[i] for i, p in enumerate(parts))):
        found('ICE24', 'ProductVersion %r is no version Windows Installer reads' % version)
    if not properties.get('ProductLanguage', '').isdigit():
        found('ICE24', 'ProductLanguage %r is no number' % properties.get('ProductLanguage'))

    # ICE30: one folder, one name, both short and long.
    in_folder = {}
    for r in files:
        folder = components.get(r['Component_'], {}).get('Directory_')
        short, _, long = r['FileName'].partition('|')
        for name in {short.upper(), (long or short).upper()}:
            other = in_folder.setdefault((folder, name), r['File'])
            if other != r['File']:
                found('ICE30', 'files %s and %s are both %s in %s' % (other, r['File'], name, folder))

    # Per-user and per-machine, for ICE38, ICE43 and ICE57.
    def key_path_kind(c):
        r = components[c]
        if int(r['Attributes'] or 0) & REGISTRY_KEY_PATH:
            root = registry.get(r['KeyPath'], {}).get('Root')
            if root == BY_ALLUSERS:
                return 'machine' if all_users else 'user'
            return 'user' if root == HKCU else 'machine'
        # A file, or the component's folder itself.
        return 'user' if in_profile(r['Directory_']) else 'machine'

    def hkcu_key_path(c):
        r = components[c]
        return (int(r['Attributes'] or 0) & REGISTRY_KEY_PATH
                and registry.get(r['KeyPath'], {}).get('Root') == HKCU)

    per_user, per_machine = {}, {}
    for r in files:
        target = per_user if in_profile(components[r['Component_']]['Directory_']) else per_machine
        target.setdefault(r['Component_'], []).append('file ' + r['File'])
    for r in registry.values():
        root = r['Root'] if r['Root'] != BY_ALLUSERS else (HKLM if all_users else HKCU)
        (per_user if root == HKCU else per_machine).setdefault(r['Component_'], []).append('value ' + r['Registry'])
    for r in shortcuts:
        if in_profile(r['Directory_']):
            per_user.setdefault(r['Component_'], []).append('shortcut ' + r['Shortcut'])

    # ICE38.
    for c, r in components.items():
        if in_profile(r['Directory_']) and not hkcu_key_path(c):
            found('ICE38', 'component %s is installed into the profile folder %s, but its key path is no '
                           'HKCU registry value' % (c, r['Directory_']))

    # ICE43: advertised shortcuts name a feature as their target.
    features = {r['Feature'] for r in t('Feature')}
    for c in sorted({r['Component_'] for r in shortcuts if r['Target'] not in features}):
        if not hkcu_key_path(c):
            found('ICE43', 'component %s has non-advertised shortcuts, but its key path is no HKCU registry '
                           'value' % c)

    # ICE57.
    for c in components:
        kind = key_path_kind(c)
        if kind == 'machine' and c in per_user:
            found('ICE57', 'component %s has per-user data (%s) and a per-machine key path'
                  % (c, ', '.join(per_user[c])))
        if kind == 'user' and c in per_machine:
            found('ICE57', 'component %s has per-machine data (%s) and a per-user key path'
                  % (c, ', '.join(per_machine[c])))

    # ICE60: fonts are named in the Font table.
    fonts = {r['File_'] for r in t('Font')}
    for r in files:
        if r['Version'] and r['Version'][0].isdigit() and not r['Language'] and r['File'] not in fonts:
            found('ICE60', 'file %s has the version %s but no language' % (r['File'], r['Version']))

    # ICE64.
    removed = {r['DirProperty'] for r in t('RemoveFile') if not r['FileName']}
    for d, r in directories.items():
        if d not in PROFILE and in_profile(d) and d not in removed:
            found('ICE64', 'folder %s inside a user profile is not in RemoveFile' % d)

    return findings


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    findings = check(sys.argv[1])
    for line in findings:
        print(line)
    print('msi-ice: %s, %s' % (sys.argv[1], '%d findings' % len(findings) if findings else
                               'ICE03 ICE08 ICE24 ICE30 ICE38 ICE43 ICE57 ICE60 ICE64 passed'))
    sys.exit(1 if findings else 0)


if __name__ == '__main__':
    main()
