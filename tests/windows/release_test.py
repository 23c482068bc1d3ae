#!/usr/bin/python3
"""What scripts/build-windows hands out, beside what it was built from:

- every library file the link of brevanti.exe took code from (its linker
  map) is named in THIRD-PARTY-NOTICES.txt, with the licences that must be
  there;
- the zip is named with the version and holds the licence and the notices;
- the source archive holds the tree the program was built from;
- the release folder holds the zip, the MSI (with the very program of the
  zip), the source archive, the build-info file and, for every Debian source
  package the link and the typeface came from, its .dsc with every file it
  names, unless the build-info file says it is missing;
- the read-me and the notices name the home page the build was given.

    release_test.py --build BUILD_DIR --map brevanti.map --version X.Y.Z
                    --homepage URL
"""

import argparse
import hashlib
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

args = None


def linked_libraries(map_path):
    """Library files the link took at least one member from, and object
    files it loaded directly from outside the build."""
    names = set()
    with open(map_path, encoding='utf-8', errors='replace') as f:
        text = f.read()
    members = text.split('Archive member included to satisfy reference by file (symbol)', 1)[1]
    members = re.split(r'\n(Discarded input sections|Memory Configuration|Allocating common symbols)', members)[0]
    for match in re.finditer(r'^(\S+?\.a)\(', members, re.M):
        names.add(os.path.basename(match.group(1)))
    # Objects loaded directly from outside the build (start-up code).
    for match in re.finditer(r'^LOAD (/\S+)$', text, re.M):
        if not match.group(1).endswith('.a'):
            names.add(os.path.basename(match.group(1)))
    return names


def read(path):
    with open(path, encoding='utf-8') as f:
        return f.read()


class Release(unittest.TestCase):
    def notices(self):
        return read(os.path.join(args.build, 'THIRD-PARTY-NOTICES.txt'))

    def test_notices_name_every_library_linked_in(self):
        text = self.notices()
        listed = text.split('the part each belongs to:\n', 1)[1].split('\n\n', 1)[0]
        named = {line.split()[0] for line in listed.splitlines() if line.strip()}
        linked = linked_libraries(args.map)
        own = {n for n in linked if re.match(r'^libbrevanti_\w+\.a$', n)}
        self.assertTrue(linked - own, 'the map names no library')
        self.assertEqual(sorted(linked - own - named), [], 'linked, but not in the notices')
        self.assertTrue({'libQt6Core.a', 'libQt6Gui.a', 'libQt6Widgets.a', 'libstdc++.a', 'crt2.o'} <= linked)

    def test_notices_carry_the_licences(self):
        text = self.notices()
        for wanted in ('GNU LESSER GENERAL PUBLIC LICENSE', 'GCC RUNTIME LIBRARY EXCEPTION',
                       'mingw-w64-libraries/winpthreads', 'Liberation', 'HarfBuzz', 'PCRE2', 'WebGradients',
                       'brevanti-%s-source.tar.gz' % args.version):
            with self.subTest(text=wanted):
                self.assertIn(wanted, text)
        self.assertRegex(text, r"Debian's source package qt6-base \d[^\s]*\d")

    def test_zip_is_named_with_the_version_and_holds_licence_and_notices(self):
        path = os.path.join(args.build, 'brevanti-%s-windows-x64.zip' % args.version)
        self.assertTrue(os.path.exists(path), path)
        with zipfile.ZipFile(path) as z:
            names = set(z.namelist())
            for name in ('brevanti.exe', 'README.txt', 'LICENSE.txt', 'THIRD-PARTY-NOTICES.txt',
                         'fonts/LiberationSansNarrow-Bold.ttf', 'guide/index.html'):
                self.assertIn(name, names)
            self.assertIn(b'GNU GENERAL PUBLIC LICENSE\r\n', z.read('LICENSE.txt'))
            with open(os.path.join(args.build, 'THIRD-PARTY-NOTICES.txt'), 'rb') as f:
                self.assertEqual(z.read('THIRD-PARTY-NOTICES.txt'), f.read())
            self.assertIn(b'\r\n', z.read('THIRD-PARTY-NOTICES.txt'), 'lines as Notepad wants them')
        self.assertTrue(os.path.exists(os.path.join(args.build, 'brevanti-%s-x64.msi' % args.version)))

    def test_source_archive_holds_the_tree_built(self):
        path = os.path.join(args.build, 'brevanti-%s-source.tar.gz' % args.version)
        self.assertTrue(os.path.exists(path), path)
        source = os.path.normpath(os.path.join(os.path.dirname(__file__), '..', '..'))
        with tarfile.open(path) as tar:
            names = tar.getnames()
            top = names[0].split('/')[0]
            self.assertRegex(top, r'^brevanti-%s(-modified)?$' % re.escape(args.version))
            for name in ('CMakeLists.txt', 'LICENSE', 'scripts/build-qt-windows', 'scripts/build-windows',
                         'src/app/main.cpp', 'packaging/windows/brevanti.wxs'):
                self.assertIn(top + '/' + name, names)
            # The archive's files are the files built from.
            for name in ('CMakeLists.txt', 'src/app/brevanti.rc.in', 'packaging/windows/notices.py'):
                with self.subTest(file=name):
                    self.assertEqual(tar.extractfile(top + '/' + name).read(),
                                     open(os.path.join(source, name), 'rb').read())

    def release(self, *name):
        return os.path.join(args.build, 'release', *name)

    def test_release_folder_holds_what_is_handed_out(self):
        for name in ('brevanti-%s-windows-x64.zip', 'brevanti-%s-x64.msi', 'brevanti-%s-source.tar.gz',
                     'brevanti-%s-build-info.txt'):
            with self.subTest(file=name % args.version):
                self.assertTrue(os.path.isfile(self.release(name % args.version)))
        info = read(self.release('brevanti-%s-build-info.txt' % args.version)).replace('\r', '')
        for wanted in ('Home page and source: ' + args.homepage, 'Debian: ', 'Compiler: ', 'Qt: qt6-base ',
                       'libxlsxwriter: ', 'zlib: ', 'Typeface: '):
            with self.subTest(line=wanted):
                self.assertIn('\n' + wanted, '\n' + info)

    def test_every_debian_source_package_is_there_or_named_missing(self):
        info = read(self.release('brevanti-%s-build-info.txt' % args.version)).replace('\r', '')
        listed = re.findall(r'^  (\S+) (\S+): ', info, re.M)
        missing = set(re.findall(r'^  MISSING: (\S+)=', info, re.M))
        names = {n for n, _ in listed}
        self.assertTrue({'qt6-base', 'libxlsxwriter', 'zlib', 'mingw-w64', 'gcc-mingw-w64', 'gcc-12',
                         'fonts-liberation'} <= names, names)
        folder = self.release('debian-source')
        for name, version in listed:
            with self.subTest(source=name):
                dsc = os.path.join(folder, '%s_%s.dsc' % (name, version.split(':')[-1]))
                if name in missing:
                    self.assertFalse(os.path.exists(dsc), 'named missing, but there')
                    continue
                self.assertTrue(os.path.isfile(dsc), dsc)
                files = re.search(r'^Checksums-Sha256:\n((?: .*\n)+)', read(dsc), re.M).group(1)
                for sha256, size, file in (line.split() for line in files.splitlines()):
                    with open(os.path.join(folder, file), 'rb') as f:
                        self.assertEqual(hashlib.sha256(f.read()).hexdigest(), sha256, file)

    def test_msi_and_zip_hold_the_same_program(self):
        with zipfile.ZipFile(self.release('brevanti-%s-windows-x64.zip' % args.version)) as z:
            in_zip = z.read('brevanti.exe')
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run(['msiextract', '-C', scratch, self.release('brevanti-%s-x64.msi' % args.version)],
                           check=True, capture_output=True)
            found = [os.path.join(d, f) for d, _, fs in os.walk(scratch) for f in fs if f == 'brevanti.exe']
            self.assertEqual(len(found), 1, found)
            with open(found[0], 'rb') as f:
                self.assertEqual(f.read(), in_zip, 'the program is signed before it is packed')

    def test_read_me_and_notices_name_the_home_page(self):
        with zipfile.ZipFile(self.release('brevanti-%s-windows-x64.zip' % args.version)) as z:
            readme = z.read('README.txt').decode('utf-8')
            notices = z.read('THIRD-PARTY-NOTICES.txt').decode('utf-8')
        self.assertIn('Home page, releases and their source: %s\r\n' % args.homepage, readme)
        self.assertNotIn('@BREVANTI_HOMEPAGE@', readme)
        self.assertIn('published with this release at\r\n%s\r\n' % args.homepage, notices)
        self.assertIn('debian-source', notices)


if __name__ == '__main__':
    parser = argparse.ArgumentParser()
    for option in ('--build', '--map', '--version', '--homepage'):
        parser.add_argument(option, required=True)
    args, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], '-v'] + rest)
