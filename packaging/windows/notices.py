#!/usr/bin/python3
"""Writes THIRD-PARTY-NOTICES.txt for the Windows program from what its link
really took in: the linker's map of brevanti.exe names every library file
and every object file linked directly (start-up code) the program was built
from, and each of them must belong to a part whose copyright and licence the
notices carry, or the build stops.

  notices.py --map brevanti.map --qt QT_PREFIX --qt-notices DIR
             --parts packaging/windows/notices --version X.Y.Z
             --homepage URL --out FILE

Qt's own part is built from Qt's attribution files (qt_attribution.json in
Debian's qtbase source, kept with their licence files in DIR by
scripts/qt-notices), wherever in the source they are (the gradients' under
util/ are compiled into Qt GUI): the Qt modules the program links, and of the
code Qt bundles only what this static Qt compiled in (its Bundled* libraries
in the link, its configured features, Windows rather than another system),
never what serves only Qt's build system or Qt's own tests.

Every other part is a file in the parts folder (one per part, any name ending
in .txt): a few header lines, a blank line, and the part's own text:

  Name: MinGW-w64 runtime and winpthreads
  Libraries: libmingw32.a libmingwex.a crt2.o   (library or object file
                                                names, or globs)
  Text: /usr/share/doc/mingw-w64-x86-64-dev/copyright    (a file to append)

Libraries may be missing for a part that is shipped beside the program
rather than linked (the font). Text may appear more than once; a relative
path is taken from the parts folder.
"""

import argparse
import fnmatch
import glob
import json
import os
import re
import subprocess
import sys

WIDTH = 78

# The code Qt bundles that lives in Bundled* libraries of its own: kept when
# the link took that library in.
BUNDLED = {
    'zlib': 'libQt6BundledZLIB.a',
    'pcre2': 'libQt6BundledPcre2.a',
    'pcre2-sljit': 'libQt6BundledPcre2.a',
    'harfbuzz-ng': 'libQt6BundledHarfbuzz.a',
    'libpng': 'libQt6BundledLibpng.a',
    'libjpeg': 'libQt6BundledLibjpeg.a',
    'freetype': 'libQt6BundledFreetype.a',
    'freetype-zlib': 'libQt6BundledFreetype.a',
    'freetype-bdf': 'libQt6BundledFreetype.a',
    'freetype-pcf': 'libQt6BundledFreetype.a',
}

# Code compiled into a module only when a feature of Qt's configuration is
# on: (features that must be on, features that must be off).
FEATURES = {
    'md4c': (['textmarkdownreader'], ['system_textmarkdownreader']),
    'doubleconversion': (['doubleconversion'], ['system_doubleconversion']),
    'tinycbor': (['cborstreamreader'], []),
    'easing': (['easingcurve'], []),
    'VulkanMemoryAllocator': (['vulkan'], []),
    'vulkan-xml-spec': (['vulkan'], []),
    'opengl-headers': (['opengl'], []),
    'opengl-es2-headers': (['opengl'], []),
    'xcb-xinput': (['xcb'], []),
}

# Code for other systems than Windows on x86-64, never compiled here.
OTHER_SYSTEMS = {
    'forkfd': 'Unix process start',
    'qeventdispatcher_cf': 'macOS',
    'cocoa-platform-plugin': 'macOS',
    'android-native-style': 'Android',
    'android-gradle-wrapper': 'Android',
    'vera_font': 'WebAssembly',
    'dejayvu': 'WebAssembly',
    'pixman': 'ARM NEON',
}

# Qt's documentation module names of the libraries they describe.
QDOC_MODULES = {'qttestlib': 'Test', 'qtdbus': 'DBus', 'qtopengl': 'OpenGL'}

SPDX_WORDS = {'AND', 'OR', 'WITH', 'and', 'or'}


def fail(message):
    sys.exit('notices: ' + message)


def linked_archives(map_path):
    """{archive path: [member, ...]} of every archive the link took a member
    from, read from the 'Archive member included' part of a GNU ld map."""
    archives = {}
    with open(map_path, encoding='utf-8', errors='replace') as f:
        in_members = False
        for line in f:
            if line.startswith('Archive member included'):
                in_members = True
                continue
            if in_members and re.match(r'(Discarded input sections|Memory Configuration|Allocating common)', line):
                break
            match = re.match(r'^(\S+?\.a)\(([^)]*)\)', line) if in_members else None
            if match:
                path = os.path.normpath(match.group(1))
                archives.setdefault(path, [])
                if match.group(2) not in archives[path]:
                    archives[path].append(match.group(2))
    if not archives:
        fail('%s names no library: not a GNU ld map of a static link?' % map_path)
    return archives


def linked_objects(map_path):
    """Object files the link loaded directly rather than from an archive
    (the LOAD lines of a GNU ld map): start-up code such as crt2.o and
    crtbegin.o, and the program's own objects."""
    objects = []
    with open(map_path, encoding='utf-8', errors='replace') as f:
        for line in f:
            match = re.match(r'^LOAD (\S+)$', line.rstrip('\n'))
            if match and not match.group(1).endswith('.a'):
                path = os.path.normpath(match.group(1))
                if path not in objects:
                    objects.append(path)
    return objects


def is_import_library(path, members):
    """True when every member the link took from the archive is a stub that
    only imports functions from a DLL: sections .idata$... and at most a jump
    of a few bytes. Such a library brings no code, only the name of a DLL of
    Windows itself."""
    out = subprocess.run(['x86_64-w64-mingw32-objdump', '-h', path], capture_output=True, text=True).stdout
    sections, current = {}, None
    for line in out.splitlines():
        head = re.match(r'^(\S+):\s+file format', line)
        if head:
            current = sections.setdefault(os.path.basename(head.group(1)), {})
        elif current is not None:
            cols = line.split()
            if len(cols) >= 3 and cols[0].isdigit():
                current[cols[1]] = int(cols[2], 16)
    for member in members:
        found = sections.get(member)
        if not found or not any(name.startswith('.idata$') for name in found):
            return False
        if sum(size for name, size in found.items() if not name.startswith('.idata$')) > 16:
            return False
    return True


def imported_dll(path, members):
    """The DLL an import library's stubs name (its .idata$7 holds it)."""
    out = subprocess.run(['x86_64-w64-mingw32-objdump', '-s', '-j', '.idata$7', path, ], capture_output=True,
                         text=True).stdout
    names = re.findall(r'([A-Za-z0-9_\-]+\.(?:dll|DLL))', ''.join(
        ''.join(l[43:] for l in out.splitlines() if re.match(r'^ [0-9a-f]{4} ', l)).split()))
    return names[0].lower() if names else os.path.basename(path)


def qt_features(qt):
    features = {}
    for header in glob.glob(os.path.join(qt, 'include', '**', 'qt*-config*.h'), recursive=True):
        with open(header, encoding='utf-8', errors='replace') as f:
            for name, value in re.findall(r'^#define QT_FEATURE_(\w+) (-?1)\s*$', f.read(), re.M):
                features[name] = value == '1'
    if not features:
        fail('no configured features in %s/include' % qt)
    return features


def feature(features, name):
    if name not in features:
        fail('Qt\'s configuration does not say whether feature %s is on' % name)
    return features[name]


def attributions(qt_notices):
    """Every attribution of Qt's source, as (folder relative to the source,
    entry)."""
    found = []
    for path in sorted(glob.glob(os.path.join(qt_notices, '**', 'qt_attribution.json'), recursive=True)):
        with open(path, encoding='utf-8') as f:
            data = json.loads(f.read(), strict=False)
        for entry in data if isinstance(data, list) else [data]:
            found.append((os.path.relpath(os.path.dirname(path), qt_notices), entry))
    if not found:
        fail('no attribution files in %s (scripts/qt-notices fetches them)' % qt_notices)
    return found


def licence_texts(qt_notices, folder, entry):
    files = entry.get('LicenseFiles') or entry.get('LicenseFile') or []
    if isinstance(files, str):
        files = [files]
    texts = []
    for name in files:
        path = os.path.normpath(os.path.join(qt_notices, folder, name))
        if not os.path.isfile(path):
            fail('licence file %s of %s is missing from %s' % (name, entry.get('Id'), qt_notices))
        texts.append(read_text(path))
    if not texts:
        for spdx in re.findall(r'[A-Za-z0-9.\-+]+', entry.get('LicenseId', '')):
            path = os.path.join(qt_notices, 'LICENSES', spdx + '.txt')
            if spdx not in SPDX_WORDS and os.path.isfile(path):
                texts.append(read_text(path))
    return texts


def read_text(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read().rstrip() + '\n'


def read_part(path):
    with open(path, encoding='utf-8') as f:
        head, _, body = f.read().partition('\n\n')
    part = {'Name': None, 'Libraries': [], 'Text': [], 'body': body.strip(), 'file': path}
    for line in head.splitlines():
        key, _, value = line.partition(':')
        key, value = key.strip(), value.strip()
        if key == 'Name':
            part['Name'] = value
        elif key == 'Libraries':
            part['Libraries'] += value.split()
        elif key == 'Text':
            part['Text'].append(value if os.path.isabs(value) else os.path.join(os.path.dirname(path), value))
        else:
            fail('%s: unknown header "%s"' % (path, line))
    if not part['Name']:
        fail('%s has no Name:' % path)
    for text in part['Text']:
        if not os.path.isfile(text):
            fail('%s names %s, which is missing' % (path, text))
    return part


def heading(title, underline='='):
    return title + '\n' + underline * min(len(title), WIDTH) + '\n'


def main():
    parser = argparse.ArgumentParser()
    for option in ('--map', '--qt', '--qt-notices', '--version', '--homepage', '--out'):
        parser.add_argument(option, required=True)
    # Folders of part files; a build adds one for what it brings from outside
    # the source tree (libxlsxwriter's licences come with its cached build).
    parser.add_argument('--parts', required=True, action='append')
    args = parser.parse_args()

    qt = os.path.realpath(args.qt)
    archives = linked_archives(args.map)
    parts = [read_part(p) for folder in args.parts for p in sorted(glob.glob(os.path.join(folder, '*.txt')))]

    # Which part each linked library belongs to.
    owner = {}
    qt_archives, import_dlls = [], {}
    for path, members in sorted(archives.items()):
        name = os.path.basename(path)
        if re.match(r'^libbrevanti_\w+\.a$', name):
            continue  # the program's own code
        if os.path.realpath(path).startswith(qt + os.sep):
            qt_archives.append(name)
            owner[name] = 'Qt'
            continue
        for part in parts:
            if any(fnmatch.fnmatch(name, pattern) for pattern in part['Libraries']):
                owner[name] = part['Name']
                break
        else:
            stubs = [m for m in members if not m.startswith('lib64_')]
            crt = [m for m in members if m.startswith('lib64_')]
            mingw = next((p['Name'] for p in parts if p['Name'].startswith('MinGW-w64')), None)
            if path.startswith('/usr/x86_64-w64-mingw32/') and is_import_library(path, stubs) and not crt:
                import_dlls[name] = imported_dll(path, members)
                owner[name] = 'Windows'
            elif path.startswith('/usr/x86_64-w64-mingw32/') and mingw and is_import_library(path, stubs):
                # An import library with data of MinGW-w64's own beside its
                # stubs (interface identifiers), built by mingw-w64-crt.
                import_dlls[name] = imported_dll(path, stubs)
                owner[name] = mingw
            else:
                fail('%s is linked into brevanti.exe, but no part in %s names it: add a file there with its '
                     'licence (Libraries: %s)' % (path, ' or '.join(args.parts), name))
    # Objects linked directly; the program's own are named relative to where
    # the link ran, inside its build folder. Qt's (its resources, its
    # plugins' registration) are part of Qt.
    for path in linked_objects(args.map):
        if not os.path.isabs(path):
            continue
        name = os.path.basename(path)
        if os.path.realpath(path).startswith(qt + os.sep):
            owner[name] = 'Qt'
            continue
        part = next((p for p in parts if any(fnmatch.fnmatch(name, pattern) for pattern in p['Libraries'])), None)
        if not part:
            fail('%s is linked into brevanti.exe, but no part in %s names it: add a file there with its '
                 'licence (Libraries: %s)' % (path, ' or '.join(args.parts), name))
        owner[name] = part['Name']

    # Qt's modules and the bundled code this Qt compiled in.
    modules = sorted(m.group(1) for m in (re.match(r'^libQt6(\w+)\.a$', n) for n in qt_archives)
                     if m and not m.group(1).startswith('Bundled'))
    modules = [m for m in modules if m != 'EntryPoint']
    features = qt_features(qt)
    kept, left_out = [], []
    for folder, entry in attributions(args.qt_notices):
        ident = entry.get('Id', '?')
        qdoc = entry.get('QDocModule', '')
        module = QDOC_MODULES.get(qdoc, qdoc[2:] if qdoc.startswith('qt') else qdoc)
        plugin = re.match(r'src/plugins/\w+/(\w+)', folder)
        if folder.split(os.sep)[0] == 'tests':
            left_out.append((entry, 'only in Qt\'s own tests'))
        elif 'build system' in entry.get('QtUsage', '').lower():
            left_out.append((entry, 'only in Qt\'s build system'))
        elif ident in OTHER_SYSTEMS:
            left_out.append((entry, 'only for ' + OTHER_SYSTEMS[ident]))
        elif plugin and 'libq%s.a' % plugin.group(1) not in qt_archives:
            left_out.append((entry, 'its plugin is not linked'))
        elif ident in BUNDLED:
            if BUNDLED[ident] in qt_archives:
                kept.append((folder, entry))
            else:
                left_out.append((entry, BUNDLED[ident] + ' is not linked'))
        elif module.lower() not in [m.lower() for m in modules]:
            left_out.append((entry, 'Qt %s is not linked' % module))
        elif ident in FEATURES and not (all(feature(features, f) for f in FEATURES[ident][0])
                                        and not any(feature(features, f) for f in FEATURES[ident][1])):
            left_out.append((entry, 'not configured in this Qt'))
        else:
            kept.append((folder, entry))
    for name in qt_archives:
        bundled = re.match(r'^libQt6Bundled(\w+)\.a$', name)
        if bundled and name not in BUNDLED.values():
            fail('%s is linked, but which attribution describes it is unknown: add it to BUNDLED' % name)

    info_path = os.path.join(qt, 'brevanti-build-info.txt')
    source = 'qt6-base'
    if os.path.isfile(info_path):
        match = re.search(r'^source (\S+) ([^\s,]+)', read_text(info_path), re.M)
        if match:
            source = '%s %s' % match.groups()
    version_path = os.path.join(args.qt_notices, 'source-version')
    qt_version = read_text(version_path).strip() if os.path.isfile(version_path) else '?'

    out = []
    out.append(heading('Brevanti %s for Windows: third-party notices' % args.version))
    out.append('''
Brevanti is free software under the GNU General Public License, version 3 or
(at your option) any later version: LICENSE.txt holds its text. brevanti.exe
is Brevanti's own code linked statically with the libraries listed below;
the fonts folder beside it holds a typeface of its own. Each part follows
with its copyright and its licence text.

The corresponding source is published with this release at
%(homepage)s
Brevanti's own is brevanti-%(version)s-source.tar.gz (its
scripts/build-qt-windows and scripts/build-windows build Qt and the program
exactly as here). The folder debian-source beside it holds Debian's source
packages (each .dsc with the files it names; "dpkg-source -x" unpacks one)
of every part below: Qt was built from Debian's source package %(source)s,
with Debian's fixes for published vulnerabilities applied; libxlsxwriter,
zlib, the MinGW-w64 and GCC parts (mingw-w64, gcc-mingw-w64 and the gcc
source it is built from) and the typeface from theirs.
brevanti-%(version)s-build-info.txt names the versions of each.

''' % {'version': args.version, 'source': source, 'homepage': args.homepage})

    out.append('Library and object files linked into brevanti.exe, and the part each belongs to:\n')
    for name in sorted(owner):
        out.append('  %-32s %s\n' % (name, owner[name]))
    out.append('\n')
    if import_dlls:
        out.append('The import libraries above marked Windows only name DLLs of Windows itself,\n'
                   'which are not shipped: %s.\n\n' % ', '.join(sorted(set(import_dlls.values()))))

    # Qt.
    out.append('\n' + heading('Qt %s (%s)' % (qt_version, ', '.join('Qt ' + m for m in modules))))
    out.append('''
Copyright (C) The Qt Company Ltd. and other contributors.
Qt is available under the GNU Lesser General Public License version 3
(below), among other licences. brevanti.exe links it statically. As
Brevanti's own source is free under the GNU GPL and its build scripts come
with it, you may rebuild brevanti.exe with a modified Qt of your own: build
Qt with scripts/build-qt-windows and the program with scripts/build-windows.

''')
    lgpl = os.path.join(args.qt_notices, 'LICENSES', 'LGPL-3.0-only.txt')
    if not os.path.isfile(lgpl):
        fail('%s is missing' % lgpl)
    out.append(read_text(lgpl))
    out.append('\nCode of other authors inside Qt that this build of Qt compiled in:\n\n')
    for folder, entry in kept:
        out.append('  %s (%s)\n' % (entry.get('Name', entry.get('Id')), entry.get('Id')))
    for folder, entry in kept:
        title = '%s (Qt\'s %s)' % (entry.get('Name', entry.get('Id')), folder)
        out.append('\n' + heading(title, '-'))
        for key in ('QtUsage', 'Version', 'Homepage', 'License'):
            if entry.get(key):
                out.append('%s: %s\n' % ({'QtUsage': 'Use', 'License': 'Licence'}.get(key, key), entry[key]))
        if entry.get('Copyright'):
            out.append('Copyright:\n%s\n' % '\n'.join('  ' + l.strip() for l in entry['Copyright'].splitlines()))
        texts = licence_texts(args.qt_notices, folder, entry)
        out.append('\n' + ('\n'.join(texts) if texts else 'No licence text: %s.\n' % entry.get('License', '?')))

    # The other parts.
    for part in parts:
        out.append('\n\n' + heading(part['Name']))
        if part['Libraries']:
            out.append('Linked into brevanti.exe: %s\n' % ' '.join(part['Libraries']))
        if part['body']:
            out.append('\n' + part['body'] + '\n')
        for text in part['Text']:
            out.append('\n' + read_text(text))

    text = ''.join(out)
    with open(args.out, 'w', encoding='utf-8', newline='\r\n') as f:
        f.write(text)
    for entry, reason in left_out:
        print('notices: left out %s (%s)' % (entry.get('Id'), reason))
    print('notices: %s, %d libraries, Qt with %d bundled parts, %d other parts'
          % (args.out, len(owner), len(kept), len(parts)))


if __name__ == '__main__':
    main()
