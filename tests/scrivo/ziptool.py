#!/usr/bin/env python3
"""Rewrites a ZIP archive with changes, for tests of damaged and hostile containers.

ziptool.py IN OUT [flip NAME OFFSET] [sub NAME OLD NEW] [add NAME TEXT] [put NAME FILE] [del NAME]
                  [dup NAME] [store NAME] [deflate NAME] [move NAME POS] [rawname OLD NEW] [zip64]
                  [zip64dir OFFSET SIZE] [twoends] [seconddir] [prepend TEXT] [comment] [fakeends N]
                  [extra NAME local|central|both]
Entries keep their order and compression unless an operation changes them.
"""
import struct
import sys
import zipfile

src, dst, *ops = sys.argv[1:]
entries = []
with zipfile.ZipFile(src) as z:
    for info in z.infolist():
        entries.append([info.filename, z.read(info), info.compress_type])
patches = []
zip64 = False
zip64dir = None
twoends = False
seconddir = False
prepend = b''
fakeends = 0
comment = b''
extras = {}
i = 0
while i < len(ops):
    op = ops[i]
    if op == 'flip':
        name, off = ops[i + 1], int(ops[i + 2]); i += 3
        for e in entries:
            if e[0] == name:
                b = bytearray(e[1]); b[off] ^= 0x01; e[1] = bytes(b)
    elif op == 'sub':
        name, old, new = ops[i + 1], ops[i + 2].encode(), ops[i + 3].encode(); i += 4
        for e in entries:
            if e[0] == name:
                if old not in e[1]:
                    sys.exit('text not found: ' + ops[i - 2])
                e[1] = e[1].replace(old, new, 1)
    elif op == 'add':
        entries.append([ops[i + 1], ops[i + 2].encode(), zipfile.ZIP_DEFLATED]); i += 3
    elif op == 'put':
        name, path = ops[i + 1], ops[i + 2]; i += 3
        with open(path, 'rb') as f:
            data = f.read()
        for e in entries:
            if e[0] == name:
                e[1] = data
    elif op == 'rawname':
        # Same-length byte patch of a name in the written archive; %00 stands for a NUL byte.
        patches.append((ops[i + 1].encode(), ops[i + 2].encode().replace(b'%00', b'\0'))); i += 3
    elif op == 'store':
        for e in entries:
            if e[0] == ops[i + 1]:
                e[2] = zipfile.ZIP_STORED
        i += 2
    elif op == 'deflate':
        for e in entries:
            if e[0] == ops[i + 1]:
                e[2] = zipfile.ZIP_DEFLATED
        i += 2
    elif op == 'move':
        name, pos = ops[i + 1], int(ops[i + 2]); i += 3
        moved = [e for e in entries if e[0] == name]
        entries = [e for e in entries if e[0] != name]
        entries[pos:pos] = moved
    elif op == 'zip64dir':
        # ZIP64 end records whose directory offset and size are the given numbers.
        zip64 = True; zip64dir = (int(ops[i + 1]), int(ops[i + 2])); i += 3
    elif op == 'twoends':
        # ZIP64 end records for a second directory, while the plain end record names the first.
        zip64 = True; twoends = True; i += 1
    elif op == 'seconddir':
        # A second central directory (naming the first entry differently) before the real one.
        seconddir = True; i += 1
    elif op == 'prepend':
        # Bytes (%XX for any byte) before the first entry, offsets adjusted as self-extracting
        # archives do.
        import urllib.parse
        prepend = urllib.parse.unquote_to_bytes(ops[i + 1]); i += 2
    elif op == 'fakeends':
        # A comment full of end records that each claim the whole file as their directory.
        fakeends = int(ops[i + 1]); i += 2
    elif op == 'zip64':
        # End the archive with ZIP64 end records, as writers of large archives do.
        zip64 = True; i += 1
    elif op == 'comment':
        # An archive comment that looks like an end record.
        comment = b'PK\x05\x06' + b'\xff' * 18; i += 1
    elif op == 'extra':
        # An extended-timestamp extra field (as Info-ZIP writes) in the entry's local header,
        # its central directory record, or both.
        extras[ops[i + 1]] = ops[i + 2]; i += 3
    elif op == 'del':
        entries = [e for e in entries if e[0] != ops[i + 1]]; i += 2
    elif op == 'dup':
        entries += [list(e) for e in entries if e[0] == ops[i + 1]]; i += 2
    else:
        sys.exit('unknown op ' + op)
with zipfile.ZipFile(dst, 'w') as z:
    import warnings
    warnings.simplefilter('ignore')
    for name, data, comp in entries:
        info = zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0))
        if name in extras:
            info.extra = struct.pack('<HHBI', 0x5455, 5, 1, 1704067200)
        z.writestr(info, data, compress_type=comp)
    z.comment = comment
if patches:
    with open(dst, 'rb') as f:
        raw = f.read()
    for old, new in patches:
        assert len(old) == len(new)
        raw = raw.replace(old, new)
    with open(dst, 'wb') as f:
        f.write(raw)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def split(raw):
    """Entries, central directory and end record of an archive without comment."""
    assert raw[-22:-18] == b'PK\x05\x06'
    count, size, offset = struct.unpack('<HII', raw[-12:-2])
    return raw[:offset], raw[offset:offset + size], count


def shifted(directory, delta):
    """The directory with every local header offset moved by delta."""
    out, pos = bytearray(directory), 0
    while pos < len(out):
        n, m, k = struct.unpack('<HHH', out[pos + 28:pos + 34])
        struct.pack_into('<I', out, pos + 42, struct.unpack('<I', out[pos + 42:pos + 46])[0] + delta)
        pos += 46 + n + m + k
    return bytes(out)


def end(count, size, offset, comment=b''):
    return struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count, size, offset, len(comment)) + comment


for name, place in extras.items():
    # Written in both places; the field is taken out again where it does not belong.
    body, directory, count = split(read(dst))
    body, directory = bytearray(body), bytearray(directory)
    pos = 0
    while pos < len(directory):
        n, m, k = struct.unpack('<HHH', directory[pos + 28:pos + 34])
        if directory[pos + 46:pos + 46 + n].decode() == name:
            break
        pos += 46 + n + m + k
    n, m = struct.unpack('<HH', directory[pos + 28:pos + 32])
    local = struct.unpack('<I', directory[pos + 42:pos + 46])[0]
    if place == 'local':
        struct.pack_into('<H', directory, pos + 30, 0)
        del directory[pos + 46 + n:pos + 46 + n + m]
    elif place == 'central':
        lm = struct.unpack('<H', body[local + 28:local + 30])[0]
        struct.pack_into('<H', body, local + 28, 0)
        del body[local + 30 + n:local + 30 + n + lm]
        # Every later entry moves up.
        p = 0
        while p < len(directory):
            pn, pm, pk = struct.unpack('<HHH', directory[p + 28:p + 34])
            at = struct.unpack('<I', directory[p + 42:p + 46])[0]
            if at > local:
                struct.pack_into('<I', directory, p + 42, at - lm)
            p += 46 + pn + pm + pk
    write(dst, bytes(body) + bytes(directory) + end(count, len(directory), len(body)))
if prepend or seconddir:
    body, directory, count = split(read(dst))
    if prepend:
        body = prepend + body
        directory = shifted(directory, len(prepend))
    fake = b''
    if seconddir:
        first = struct.unpack('<H', directory[28:30])[0]
        fake = bytearray(directory)
        fake[46] ^= 0x20  # another first name
        fake = bytes(fake)
    write(dst, body + fake + directory + end(count, len(directory), len(body) + len(fake)))
if zip64:
    body, directory, count = split(read(dst))
    offset, size = len(body), len(directory)
    if zip64dir:
        offset, size = zip64dir
    second = b''
    if twoends:
        second = bytearray(directory)
        second[46] ^= 0x20
        second = bytes(second)
        offset = len(body) + len(directory)
    record = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, count, count, size, offset)
    locator = struct.pack('<IIQI', 0x07064b50, 0, len(body) + len(directory) + len(second), 1)
    plain = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    if twoends:
        plain = end(count, len(directory), len(body))
    write(dst, body + directory + second + record + locator + plain)
if fakeends:
    raw = read(dst)
    body, directory, count = split(raw)
    records = b''.join(end(count, len(body) + len(directory), 0) for _ in range(fakeends))
    write(dst, body + directory + end(count, len(directory), len(body), records))
