#!/usr/bin/python3
"""Names the Debian source packages a Windows release was built from: those
of every library and object file the link of brevanti.exe took in (its
linker map) and of every other file given (the typeface), found through the
Debian package that installed the file, with the sources that package was
built using (its Built-Using field: gcc-mingw-w64's runtime libraries are
built from the gcc source). Qt, libxlsxwriter and zlib are built by this
project from Debian's sources into caches, whose build-info files name them.

  linked-sources.py --map brevanti.map [--file PATH]... [--built-from INFO]...
                    [--own DIR]...

prints one SOURCE=VERSION a line, then, after a blank line, which files led
to each. A file that is neither the program's own (under an --own folder,
or relative), nor in a cache, nor installed by a Debian package stops it.
"""

import argparse
import os
import re
import subprocess
import sys


def fail(message):
    sys.exit('linked-sources: ' + message)


def linked_files(map_path):
    files = []
    with open(map_path, encoding='utf-8', errors='replace') as f:
        text = f.read()
    if 'Archive member included' in text:
        block = text.split('Archive member included', 1)[1]
        block = re.split(r'\n(Discarded input sections|Memory Configuration|Allocating common)', block)[0]
        files += re.findall(r'^(\S+?\.a)\(', block, re.M)
    files += re.findall(r'^LOAD (\S+)$', text, re.M)
    return list(dict.fromkeys(os.path.normpath(f) for f in files))


def owning_package(path):
    for candidate in dict.fromkeys((path, os.path.realpath(path))):
        result = subprocess.run(['dpkg-query', '-S', candidate], capture_output=True, text=True)
        if result.returncode == 0:
            return result.stdout.split(':', 1)[0].split(',')[0].strip()
    return None


def sources_of(package):
    out = subprocess.run(['dpkg-query', '-W', '-f', '${source:Package}\t${source:Version}\t${Built-Using}', package],
                         capture_output=True, text=True, check=True).stdout
    name, version, built_using = out.split('\t')
    found = [(name, version)]
    for item in filter(None, (i.strip() for i in built_using.split(','))):
        match = re.match(r'^(\S+) \(= ([^)]+)\)$', item)
        if match:
            found.append(match.groups())
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--map', required=True)
    parser.add_argument('--file', action='append', default=[])
    parser.add_argument('--built-from', action='append', default=[],
                        help='a cache\'s brevanti-build-info.txt; its folder holds what it built')
    parser.add_argument('--own', action='append', default=[])
    args = parser.parse_args()

    why = {}
    caches = []
    for info in args.built_from:
        with open(info, encoding='utf-8') as f:
            line = f.readline()
        # "source qt6-base 6.4.2+dfsg-10, 4 vulnerability patches" or
        # "source libxlsxwriter 1.1.4-2, zlib 1:1.2.13.dfsg-1"
        pairs = re.findall(r'([a-z0-9][a-z0-9.+-]+) (\d[^\s,]*)', line[len('source '):])
        if not line.startswith('source ') or not pairs:
            fail('%s names no source package' % info)
        folder = os.path.realpath(os.path.dirname(info))
        caches.append(folder)
        for pair in pairs:
            why.setdefault(pair, set()).add(os.path.basename(folder))
    own = [os.path.realpath(o) for o in args.own]

    for path in linked_files(args.map) + args.file:
        if not os.path.isabs(path):
            continue
        real = os.path.realpath(path)
        if any(real.startswith(o + os.sep) for o in own) or any(real.startswith(c + os.sep) for c in caches):
            continue
        package = owning_package(path)
        if not package:
            fail('%s is in brevanti.exe or the release, but no Debian package installed it' % path)
        for pair in sources_of(package):
            why.setdefault(pair, set()).add('%s (%s)' % (os.path.basename(path), package))

    for name, version in sorted(why):
        print('%s=%s' % (name, version))
    print()
    for (name, version), files in sorted(why.items()):
        print('%s %s: %s' % (name, version, ', '.join(sorted(files))))


if __name__ == '__main__':
    main()
