#!/usr/bin/python3
"""Finishes an MSI that wixl wrote, in place, where wixl leaves out what
Windows Installer and its validators expect (wixl knows neither File's
DefaultVersion nor ShortName):

- each versioned program gets its File.Version and File.Language from its
  own version resource, so Windows Installer compares versions when it
  replaces the file, and inventory tools and patches see the version;
- every long file, folder and shortcut name gets a short (8.3) one beside it
  ("SHORT~1.TXT|Long name.txt"), unique in its folder, as a system or a
  volume without long names uses it.

  msi-finish.py MSI [--versioned FILE_KEY=PATH]...

It exports each table it changes (msiinfo), changes the rows and imports
the table back (msibuild -i), before the MSI is signed: Windows Installer's
SQL, as msibuild runs it, has no way to write a quote inside a value
("Brevanti user's guide").
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile

from msitables import table, tables

# What a short name may not hold (besides the one dot before its extension).
NOT_IN_SHORT = set('\\?|><:/*"+,;=[] .')


def fail(message):
    sys.exit('msi-finish: ' + message)


def version_resource(path):
    """(file version 'a.b.c.d', language id) from a PE file's VS_FIXEDFILEINFO
    and its VarFileInfo Translation."""
    with open(path, 'rb') as f:
        data = f.read()
    at = data.find(struct.pack('<I', 0xFEEF04BD))
    if at < 0:
        fail('%s has no version resource' % path)
    ms, ls = struct.unpack_from('<II', data, at + 8)
    version = '%d.%d.%d.%d' % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    key = 'Translation\0'.encode('utf-16-le')
    at = data.find(key, at)
    if at < 0:
        fail('%s has no Translation in its version resource' % path)
    at += len(key)
    at += -at % 4
    language, _codepage = struct.unpack_from('<HH', data, at)
    return version, language


def is_short(name):
    base, dot, ext = name.partition('.')
    return (1 <= len(base) <= 8 and len(ext) <= 3 and not (dot and not ext)
            and not (set(base) | set(ext)) & NOT_IN_SHORT)


def short_name(long_name, taken):
    """A Windows-style short name for long_name not in taken (upper case)."""
    base, _, ext = long_name.rpartition('.') if '.' in long_name.lstrip('.') else (long_name, '', '')
    clean = lambda s: ''.join(c for c in s.upper() if c not in NOT_IN_SHORT and ord(c) < 128)
    base, ext = clean(base) or 'FILE', clean(ext)[:3]
    for n in range(1, 1000):
        tail = '~%d' % n
        candidate = base[:8 - len(tail)] + tail + ('.' + ext if ext else '')
        if candidate.upper() not in taken:
            return candidate
    fail('no short name left for ' + long_name)


def split(value):
    """(short, long) of a Filename value 'short|long' or 'name'."""
    return tuple(value.split('|', 1)) if '|' in value else (None, value)


def rewrite(msi, name, key_column, changes, dropped=()):
    """Table name of msi with changes ({key: {column: value}}) made and the
    rows of the keys in dropped left out."""
    with tempfile.TemporaryDirectory() as scratch:
        text = subprocess.run(['msiinfo', 'export', os.path.abspath(msi), name], check=True, capture_output=True,
                              cwd=scratch).stdout.decode('utf-8')
        path = os.path.join(scratch, name + '.idt')
        newline = '\r\n' if '\r\n' in text else '\n'
        lines = text.split(newline)
        columns = lines[0].split('\t')
        at = columns.index(key_column)
        out, seen = lines[:3], set()
        for line in lines[3:]:
            if not line:
                continue
            fields = line.split('\t')
            key = fields[at]
            if key in dropped:
                continue
            for column, value in changes.get(key, {}).items():
                fields[columns.index(column)] = value
            seen.add(key)
            out.append('\t'.join(fields))
        if set(changes) - seen:
            fail('%s has no rows %s' % (name, ', '.join(sorted(set(changes) - seen))))
        with open(path, 'wb') as f:
            f.write((newline.join(out) + newline).encode('utf-8'))
        subprocess.run(['msibuild', os.path.abspath(msi), '-i', path], check=True, cwd=scratch)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('msi')
    parser.add_argument('--versioned', action='append', default=[], metavar='FILE_KEY=PATH')
    args = parser.parse_args()
    present = tables(args.msi)
    # {table: (key column, {key: {column: value}})}
    changes = {}
    change = lambda name, key_column, key, values: changes.setdefault(name, (key_column, {}))[1].setdefault(
        key, {}).update(values)
    unhashed = set()

    files = {row['File']: row for row in table(args.msi, 'File')}
    for item in args.versioned:
        key, _, path = item.partition('=')
        if key not in files:
            fail('the MSI has no file %s' % key)
        version, language = version_resource(path)
        change('File', 'File', key, {'Version': version, 'Language': str(language)})
        # Windows Installer compares a versioned file by its version, never
        # by a hash, and validation wants no hash for it.
        unhashed.add(key)

    # Every name of a folder, by table: (table, key column, name column,
    # key, the folder it is in, the Filename value).
    components = {row['Component']: row['Directory_'] for row in table(args.msi, 'Component')}
    names = [('File', 'File', 'FileName', r['File'], components[r['Component_']], r['FileName'])
             for r in files.values()]
    if 'Shortcut' in present:
        names += [('Shortcut', 'Shortcut', 'Name', r['Shortcut'], r['Directory_'], r['Name'])
                  for r in table(args.msi, 'Shortcut')]
    for r in table(args.msi, 'Directory'):
        # Only a plain target name: "." (the parent itself), SourceDir and
        # target:source pairs are left as they are.
        if ':' not in r['DefaultDir'] and r['DefaultDir'] not in ('.', 'SourceDir') and r['Directory_Parent']:
            names.append(('Directory', 'Directory', 'DefaultDir', r['Directory'], r['Directory_Parent'],
                          r['DefaultDir']))

    taken = {}
    for _, _, _, _, folder, value in names:
        short, long = split(value)
        taken.setdefault(folder, set()).add((short or long).upper() if short or is_short(long) else None)
    for name, key_column, column, key, folder, value in sorted(names, key=lambda n: (n[4], n[5])):
        short, long = split(value)
        if short or is_short(long):
            continue
        short = short_name(long, taken[folder])
        taken[folder].add(short.upper())
        change(name, key_column, key, {column: short + '|' + long})

    for name, (key_column, rows) in changes.items():
        rewrite(args.msi, name, key_column, rows)
    hashed = {r['File_'] for r in table(args.msi, 'MsiFileHash')} & unhashed if 'MsiFileHash' in present else set()
    if hashed:
        rewrite(args.msi, 'MsiFileHash', 'File_', {}, hashed)
    print('msi-finish: %s, %d rows changed, %d hashes dropped'
          % (args.msi, sum(len(rows) for _, rows in changes.values()), len(hashed)))


if __name__ == '__main__':
    main()
