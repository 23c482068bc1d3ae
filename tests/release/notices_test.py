#!/usr/bin/python3
"""packaging/windows/notices.py on small made-up links: a linker map, a Qt
with a few features, Qt attribution files, and the parts folder of the
sources. A library in the link that no part names stops it; a part file added
to the folder is all it takes to name one.

    notices_test.py NOTICES_PY PARTS_DIR WORK_DIR
"""

import os
import shutil
import subprocess
import sys
import textwrap
import unittest

NOTICES, PARTS, WORK = (os.path.abspath(a) for a in sys.argv[1:4])
MINGW = '/usr/x86_64-w64-mingw32/lib'
GCC = '/usr/lib/gcc/x86_64-w64-mingw32/12-posix'


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(textwrap.dedent(text))


def kernel32_member():
    """A real import stub of libkernel32.a, as a link would take it."""
    names = subprocess.run(['x86_64-w64-mingw32-ar', 't', MINGW + '/libkernel32.a'], capture_output=True,
                           text=True).stdout.split()
    return next(n for n in names if n.endswith('s00001.o') or 's0' in n)


class Notices(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.join(WORK, self.id().rsplit('.', 1)[1])
        shutil.rmtree(self.dir, ignore_errors=True)
        self.qt = os.path.join(self.dir, 'qt')
        self.attrib = os.path.join(self.dir, 'qt-notices')
        write(os.path.join(self.qt, 'include/QtGui/qtgui-config.h'), '''\
            #define QT_FEATURE_textmarkdownreader 1
            #define QT_FEATURE_system_textmarkdownreader -1
            #define QT_FEATURE_vulkan -1
            ''')
        write(os.path.join(self.qt, 'brevanti-build-info.txt'), 'source qt6-base 6.4.2+dfsg-10, 3 vulnerability patches\n')
        write(os.path.join(self.attrib, 'source-version'), '6.4.2\n')
        write(os.path.join(self.attrib, 'LICENSES/LGPL-3.0-only.txt'), 'GNU LESSER GENERAL PUBLIC LICENSE (test)\n')
        entries = {
            'src/3rdparty/harfbuzz-ng': ('harfbuzz-ng', 'qtgui', 'HarfBuzz licence text'),
            'src/3rdparty/freetype': ('freetype', 'qtgui', 'FreeType licence text'),
            'src/3rdparty/md4c': ('md4c', 'qtgui', 'MD4C licence text'),
            'src/3rdparty/forkfd': ('forkfd', 'qtcore', 'forkfd licence text'),
            'src/3rdparty/VulkanMemoryAllocator': ('VulkanMemoryAllocator', 'qtgui', 'VMA licence text'),
            'src/3rdparty/libpsl': ('libpsl', 'qtnetwork', 'libpsl licence text'),
            'src/corelib/tools': ('siphash', 'qtcore', 'SipHash licence text'),
            # Outside src/: compiled into Qt GUI, only for Qt's build, only
            # for Qt's own tests.
            'util/gradientgen': ('webgradients', 'qtgui', 'WebGradients licence text'),
            'cmake/3rdparty/kwin': ('kwin', 'qtcore', 'KWin CMake licence text'),
            'tests/auto/testlib/selftests': ('catch2', 'qtcore', 'Catch2 licence text'),
        }
        usage = {'kwin': 'Used as part of the build system.'}
        for folder, (ident, module, licence) in entries.items():
            write(os.path.join(self.attrib, folder, 'qt_attribution.json'),
                  '{"Id": "%s", "Name": "%s code", "QDocModule": "%s", "License": "Some licence",\n'
                  ' "QtUsage": "%s", "LicenseFile": "LICENSE", "Copyright": "Copyright 2020\nits authors"}\n'
                  % (ident, ident, module, usage.get(ident, 'Used in Qt.')))
            write(os.path.join(self.attrib, folder, 'LICENSE'), licence + '\n')
        self.parts = os.path.join(self.dir, 'parts')
        shutil.copytree(PARTS, self.parts)
        self.archives = [
            self.dir + '/build/src/app/libbrevanti_views.a(mainform.cpp.obj)',
            self.qt + '/lib/libQt6Core.a(qstring.cpp.obj)',
            self.qt + '/lib/libQt6Gui.a(qimage.cpp.obj)',
            self.qt + '/lib/libQt6BundledHarfbuzz.a(harfbuzz.cc.obj)',
            GCC + '/libstdc++.a(string-inst.o)',
            GCC + '/../../../../x86_64-w64-mingw32/lib/libmingwex.a(lib64_libmingwex_a-misc.o)',
            MINGW + '/libkernel32.a(%s)' % kernel32_member(),
        ]
        # Loaded directly, not from an archive: start-up code and the
        # program's own objects (named relative to the build folder).
        self.objects = [MINGW + '/crt2.o', GCC + '/crtbegin.o', 'src/app/CMakeFiles/brevanti.dir/main.cpp.obj',
                        self.qt + '/lib/objects-Release/Gui_resources_1/.rcc/qrc_qpdf.cpp.obj', GCC + '/crtend.o']

    def run_notices(self, extra=(), objects=()):
        map_path = os.path.join(self.dir, 'brevanti.map')
        lines = ['Archive member included to satisfy reference by file (symbol)', '']
        for archive in list(self.archives) + list(extra):
            lines += [archive, '                              somefile.o (symbol)']
        lines += ['', 'Discarded input sections', '', ' .text  0x0 0x0 /not/an/archive.a(x.o)', '',
                  'Linker script and memory map', '']
        lines += ['LOAD ' + o for o in list(self.objects) + list(objects)]
        lines += ['LOAD ' + self.qt + '/lib/libQt6Core.a', '']
        write(map_path, '\n'.join(lines) + '\n')
        out = os.path.join(self.dir, 'THIRD-PARTY-NOTICES.txt')
        result = subprocess.run([sys.executable, NOTICES, '--map', map_path, '--qt', self.qt, '--qt-notices',
                                 self.attrib, '--parts', self.parts, '--version', '9.8.7',
                                 '--homepage', 'https://brevanti.test/release', '--out', out],
                                capture_output=True, text=True)
        text = ''
        if result.returncode == 0:
            with open(out, encoding='utf-8') as f:
                text = f.read()
        return result, text

    def listed(self, text):
        """{library: part} from the notices' list of linked library files."""
        block = text.split('the part each belongs to:\n', 1)[1].split('\n\n', 1)[0]
        return dict(line.split(None, 1) for line in block.splitlines() if line.strip())

    def test_every_linked_library_is_listed_with_its_part(self):
        result, text = self.run_notices()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.listed(text), {
            'libQt6Core.a': 'Qt', 'libQt6Gui.a': 'Qt', 'libQt6BundledHarfbuzz.a': 'Qt',
            'libstdc++.a': 'GCC runtime libraries (libstdc++, libgcc)',
            'libmingwex.a': 'MinGW-w64 runtime and winpthreads',
            'libkernel32.a': 'Windows',
            'crt2.o': 'MinGW-w64 runtime and winpthreads',
            'qrc_qpdf.cpp.obj': 'Qt',
            'crtbegin.o': 'GCC runtime libraries (libstdc++, libgcc)',
            'crtend.o': 'GCC runtime libraries (libstdc++, libgcc)'})
        self.assertIn('kernel32.dll', text)
        self.assertIn('GCC RUNTIME LIBRARY EXCEPTION', text)
        self.assertIn('mingw-w64-libraries/winpthreads', text)
        self.assertIn('Liberation', text)
        self.assertIn('Debian\'s source package qt6-base 6.4.2+dfsg-10', text)
        self.assertIn('GNU LESSER GENERAL PUBLIC LICENSE (test)', text)
        self.assertIn('brevanti-9.8.7-source.tar.gz', text)
        self.assertIn('published with this release at\nhttps://brevanti.test/release\n', text.replace('\r', ''))

    def test_only_the_bundled_code_this_qt_compiled_in(self):
        result, text = self.run_notices()
        self.assertEqual(result.returncode, 0, result.stderr)
        cases = [  # (licence text, in the notices, why)
            ('HarfBuzz licence text', True, 'its Bundled library is linked'),
            ('SipHash licence text', True, 'inside Qt Core, which is linked'),
            ('MD4C licence text', True, 'the Markdown reader is configured, not the system\'s'),
            ('FreeType licence text', False, 'no Bundled FreeType in the link'),
            ('forkfd licence text', False, 'Unix only'),
            ('VMA licence text', False, 'Vulkan is not configured'),
            ('libpsl licence text', False, 'Qt Network is not linked'),
            ('WebGradients licence text', True, 'kept outside src/, compiled into Qt GUI'),
            ('KWin CMake licence text', False, 'only Qt\'s build system'),
            ('Catch2 licence text', False, 'only Qt\'s own tests'),
        ]
        for licence, wanted, why in cases:
            with self.subTest(licence=licence):
                self.assertEqual(licence in text, wanted, why)

    def test_a_library_no_part_names_stops_it(self):
        result, _ = self.run_notices(['/opt/xlsx/lib/libxlsxwriter.a(workbook.c.obj)'])
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('libxlsxwriter.a', result.stderr)

    def test_a_part_file_added_to_the_folder_names_it(self):
        write(os.path.join(self.parts, 'libxlsxwriter.txt'), '''\
            Name: libxlsxwriter
            Libraries: libxlsxwriter.a

            Copyright 2014-2024, John McNamara. BSD-2-Clause (test text).
            ''')
        result, text = self.run_notices(['/opt/xlsx/lib/libxlsxwriter.a(workbook.c.obj)'])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.listed(text)['libxlsxwriter.a'], 'libxlsxwriter')
        self.assertIn('BSD-2-Clause (test text)', text)

    def test_an_object_linked_directly_that_no_part_names_stops_it(self):
        result, _ = self.run_notices(objects=['/usr/x86_64-w64-mingw32/lib/unknown-start.o'])
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('unknown-start.o', result.stderr)

    def test_an_unknown_bundled_qt_library_stops_it(self):
        result, _ = self.run_notices([self.qt + '/lib/libQt6BundledSomething.a(x.c.obj)'])
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('libQt6BundledSomething.a', result.stderr)

    def test_mingw_w64s_own_data_libraries_belong_to_its_part(self):
        # libdmoguids.a holds interface identifiers built by mingw-w64-crt,
        # no import stubs: MinGW-w64's, not Windows'.
        member = subprocess.run(['x86_64-w64-mingw32-ar', 't', MINGW + '/libdmoguids.a'], capture_output=True,
                                text=True).stdout.split()[0]
        result, text = self.run_notices([MINGW + '/libdmoguids.a(%s)' % member])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.listed(text)['libdmoguids.a'], 'MinGW-w64 runtime and winpthreads')

if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0], '-v'])
