#!/usr/bin/env python3
"""Rewrites a ZIP archive with changes, for tests of damaged and hostile containers.

ziptool.py IN OUT [flip NAME OFFSET] [sub NAME OLD NEW] [add NAME TEXT] [put NAME FILE] [del NAME]
                  [dup NAME] [store NAME] [rawname OLD NEW] [zip64] [comment]
Entries keep their order and compression; "mimetype" stays stored.
"""
import sys
import zipfile

src, dst, *ops = sys.argv[1:]
entries = []
with zipfile.ZipFile(src) as z:
    for info in z.infolist():
        entries.append([info.filename, z.read(info), info.compress_type])
patches = []
zip64 = False
comment = b''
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
    elif op == 'zip64':
        # End the archive with ZIP64 end records, as writers of large archives do.
        zip64 = True; i += 1
    elif op == 'comment':
        # An archive comment that looks like an end record.
        comment = b'PK\x05\x06' + b'\xff' * 18; i += 1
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
        z.writestr(zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0)), data, compress_type=comp)
    z.comment = comment
if patches:
    with open(dst, 'rb') as f:
        raw = f.read()
    for old, new in patches:
        assert len(old) == len(new)
        raw = raw.replace(old, new)
    with open(dst, 'wb') as f:
        f.write(raw)
if zip64:
    import struct
    with open(dst, 'rb') as f:
        raw = f.read()
    assert raw[-22:-18] == b'PK\x05\x06'
    count, size, offset = struct.unpack('<HII', raw[-12:-2])
    body = raw[:-22]
    record = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, count, count, size, offset)
    locator = struct.pack('<IIQI', 0x07064b50, 0, len(body), 1)
    eocd = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    with open(dst, 'wb') as f:
        f.write(body + record + locator + eocd)
