#!/usr/bin/python3
"""Packs the icon's PNG sizes (data/icons) into one Windows .ico, each size as
a PNG image, as Windows Vista and later read them.

    make-ico.py OUT.ico SIZE.png...
"""

import struct
import sys


def png_size(data, name):
    if data[:8] != b'\x89PNG\r\n\x1a\n' or data[12:16] != b'IHDR':
        raise SystemExit(name + ': not a PNG file')
    return struct.unpack('>II', data[16:24])


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    images = []
    for name in sys.argv[2:]:
        with open(name, 'rb') as f:
            data = f.read()
        width, height = png_size(data, name)
        if width != height or width > 256:
            raise SystemExit('%s: %dx%d is no icon size' % (name, width, height))
        images.append((width, data))
    images.sort(key=lambda image: image[0])
    # The directory, then the images; 256 is written as 0.
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = len(out) + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
