#!/usr/bin/python3
"""brevanti.exe does not carry the narrow face: the face ships beside it, in
its fonts folder, under its own licence.

    exe_without_face.py EXE FACE.ttf

Looks for stretches of the face's own bytes, spread over its glyph data
(as Qt's resource compiler stores a face: it does not compress it). The
program itself names the file, so the name proves nothing. Exits 0 when none
is found.
"""

import os
import sys


def main():
    exe_path, face_path = sys.argv[1], sys.argv[2]
    with open(exe_path, 'rb') as f:
        exe = f.read()
    with open(face_path, 'rb') as f:
        face = f.read()
    name = os.path.basename(face_path)
    needles = []
    size = 256
    for i in range(1, 9):
        at = len(face) * i // 10
        needles.append(('bytes at %d' % at, face[at:at + size]))
    found = [what for what, needle in needles if needle in exe]
    if found:
        print('%s carries %s: %s' % (exe_path, name, ', '.join(found)))
        return 1
    print('%s does not carry %s' % (exe_path, name))
    return 0


if __name__ == '__main__':
    sys.exit(main())
