"""Small reference reader and writer of version-2 encrypted containers, written
independently of the C++ library: python3-cryptography, the flatbuffers accessors
that flatc generates from the schema, zlib and tarfile.

  arca2ref.py decrypt CONTAINER OUTDIR (--password PW | --ec-key KEY.pem) [--tar-out TAR]
  arca2ref.py encrypt CONTAINER (--password PW [--iterations N] | --ec-cert CERT.der) --file NAME=PATH...
  arca2ref.py forge CONTAINER --password PW --iterations N --tar TAR [--stored-iterations M]
      (a password container around a given tar stream, for hostile-input tests; M is the
      count written into the header instead of N)

decrypt prints "name<TAB>size" per file; names are not used as paths (files are
written as OUTDIR/0, OUTDIR/1, ...).
"""
import argparse
import hashlib
import hmac
import io
import os
import struct
import sys
import tarfile
import zlib

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives.kdf.hkdf import HKDFExpand
from cryptography import x509

import flatbuffers
from arca20.header import Header, RecipientRecord, Capsule
from arca20.recipients import ECCPublicKeyCapsule, PBKDF2Capsule

MAGIC = b"ARCA\x02"
FMK_SALT = b"ARCA20salt"
HMAC_KEY = b"ARCA20hmac"
CEK = b"ARCA20cek"
KEK = b"ARCA20kek"
KEK_PREMASTER = b"ARCA20kekpremaster"
PAYLOAD_AAD = b"ARCA20payload"

CURVES = {1: ec.SECP384R1(), 2: ec.SECP256R1(), 3: ec.SECP521R1()}
CURVE_CODES = {"secp384r1": 1, "secp256r1": 2, "secp521r1": 3}


def extract(salt, ikm):
    return hmac.new(salt, ikm, hashlib.sha256).digest()


def expand(prk, info, length=32):
    return HKDFExpand(hashes.SHA256(), length, info).derive(prk)


def xor(a, b):
    if len(a) != len(b):
        raise ValueError("length mismatch")
    return bytes(x ^ y for x, y in zip(a, b))


def vector(obj, slot):
    """Bytes of the ubyte vector in field slot of a generated table object."""
    tab = obj._tab
    o = flatbuffers.number_types.UOffsetTFlags.py_type(tab.Offset(4 + 2 * slot))
    if o == 0:
        return b""
    start = tab.Vector(o)
    return bytes(tab.Bytes[start:start + tab.VectorLen(o)])


def point(public_key):
    return public_key.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)


def parse(data):
    if data[:5] != MAGIC:
        raise ValueError("not a version-2 container")
    (n,) = struct.unpack(">I", data[5:9])
    header = data[9:9 + n]
    mac = data[9 + n:41 + n]
    nonce = data[41 + n:53 + n]
    body = data[53 + n:]
    return header, mac, nonce, body


def decrypt(args):
    data = open(args.container, "rb").read()
    header, mac, nonce, body = parse(data)
    root = Header.Header.GetRootAs(header, 0)
    if root.PayloadEncryptionMethod() != 1:
        raise ValueError("payload method")
    fmk = None
    for i in range(root.RecipientsLength()):
        rec = root.Recipients(i)
        label = rec.KeyLabel()
        efmk = vector(rec, 3)
        table = rec.Capsule()
        if args.password is not None and rec.CapsuleType() == Capsule.Capsule.arca20_recipients_PBKDF2Capsule:
            cap = PBKDF2Capsule.PBKDF2Capsule()
            cap.Init(table.Bytes, table.Pos)
            pw = hashlib.pbkdf2_hmac("sha256", args.password.encode(), vector(cap, 1), cap.KdfIterations(), 32)
            kek = expand(extract(vector(cap, 0), pw), KEK + b"XOR" + label)
        elif args.ec_key and rec.CapsuleType() == Capsule.Capsule.arca20_recipients_ECCPublicKeyCapsule:
            cap = ECCPublicKeyCapsule.ECCPublicKeyCapsule()
            cap.Init(table.Bytes, table.Pos)
            key = serialization.load_pem_private_key(open(args.ec_key, "rb").read(), None)
            rcpt = vector(cap, 1)
            if rcpt != point(key.public_key()):
                continue
            sender = vector(cap, 2)
            peer = ec.EllipticCurvePublicKey.from_encoded_point(CURVES[cap.Curve()], sender)
            shared = key.exchange(ec.ECDH(), peer)
            kek = expand(extract(KEK_PREMASTER, shared), KEK + b"XOR" + rcpt + sender)
        else:
            continue
        candidate = xor(efmk, kek)
        if hmac.compare_digest(hmac.new(expand(candidate, HMAC_KEY), header, hashlib.sha256).digest(), mac):
            fmk = candidate
            break
    if fmk is None:
        print("no lock opens the container", file=sys.stderr)
        return 2
    cek = expand(fmk, CEK)
    plain = ChaCha20Poly1305(cek).decrypt(nonce, body, PAYLOAD_AAD + header + mac)
    tar = zlib.decompress(plain)
    if args.tar_out:
        with open(args.tar_out, "wb") as out:
            out.write(tar)
    with tarfile.open(fileobj=io.BytesIO(tar), mode="r:") as archive:
        index = 0
        for member in archive.getmembers():
            if not member.isfile():
                continue
            content = archive.extractfile(member).read()
            with open(os.path.join(args.outdir, str(index)), "wb") as out:
                out.write(content)
            name = member.name.encode("utf-8", "surrogateescape")
            sys.stdout.buffer.write(name + b"\t" + str(len(content)).encode() + b"\n")
            index += 1
    return 0


def label_for(props):
    def enc(s):
        out = ""
        for b in s.encode():
            c = chr(b)
            if c.isascii() and (c.isalnum() or c in "-._~"):
                out += c
            elif c == " ":
                out += "+"
            else:
                out += "%%%02X" % b
        return out
    return "data:,v=1" + "".join("&%s=%s" % (enc(k), enc(v)) for k, v in sorted(props.items()))


def build_container(records_fn, tar_bytes):
    fmk = extract(FMK_SALT, os.urandom(32))
    builder = flatbuffers.Builder(1024)
    records = records_fn(builder, fmk)
    Header.StartRecipientsVector(builder, len(records))
    for r in reversed(records):
        builder.PrependUOffsetTRelative(r)
    vec = builder.EndVector()
    Header.Start(builder)
    Header.AddRecipients(builder, vec)
    Header.AddPayloadEncryptionMethod(builder, 1)
    builder.Finish(Header.End(builder))
    header = bytes(builder.Output())
    mac = hmac.new(expand(fmk, HMAC_KEY), header, hashlib.sha256).digest()
    nonce = os.urandom(12)
    body = ChaCha20Poly1305(expand(fmk, CEK)).encrypt(nonce, zlib.compress(tar_bytes), PAYLOAD_AAD + header + mac)
    return MAGIC + struct.pack(">I", len(header)) + header + mac + nonce + body


def password_record(password, iterations, stored=None):
    def make(builder, fmk):
        label = label_for({"type": "pw", "label": "reference"})
        salt, pw_salt = os.urandom(32), os.urandom(32)
        pw = hashlib.pbkdf2_hmac("sha256", password.encode(), pw_salt, iterations, 32)
        kek = expand(extract(salt, pw), KEK + b"XOR" + label.encode())
        salt_v, pw_salt_v = builder.CreateByteVector(salt), builder.CreateByteVector(pw_salt)
        PBKDF2Capsule.Start(builder)
        PBKDF2Capsule.AddSalt(builder, salt_v)
        PBKDF2Capsule.AddPasswordSalt(builder, pw_salt_v)
        PBKDF2Capsule.AddKdfAlgorithmIdentifier(builder, 1)
        PBKDF2Capsule.AddKdfIterations(builder, iterations if stored is None else stored)
        capsule = PBKDF2Capsule.End(builder)
        return record(builder, Capsule.Capsule.arca20_recipients_PBKDF2Capsule, capsule, label, xor(fmk, kek))
    return make


def ec_record(cert_path):
    def make(builder, fmk):
        data = open(cert_path, "rb").read()
        cert = x509.load_der_x509_certificate(data) if data[:1] == b"\x30" else x509.load_pem_x509_certificate(data)
        pub = cert.public_key()
        curve_code = CURVE_CODES[pub.curve.name]
        eph = ec.generate_private_key(pub.curve)
        shared = eph.exchange(ec.ECDH(), pub)
        rcpt, sender = point(pub), point(eph.public_key())
        kek = expand(extract(KEK_PREMASTER, shared), KEK + b"XOR" + rcpt + sender)
        cn = cert.subject.get_attributes_for_oid(x509.NameOID.COMMON_NAME)
        label = label_for({"type": "cert", "cn": cn[0].value if cn else ""})
        rcpt_v, sender_v = builder.CreateByteVector(rcpt), builder.CreateByteVector(sender)
        ECCPublicKeyCapsule.Start(builder)
        ECCPublicKeyCapsule.AddCurve(builder, curve_code)
        ECCPublicKeyCapsule.AddRecipientPublicKey(builder, rcpt_v)
        ECCPublicKeyCapsule.AddSenderPublicKey(builder, sender_v)
        capsule = ECCPublicKeyCapsule.End(builder)
        return record(builder, Capsule.Capsule.arca20_recipients_ECCPublicKeyCapsule, capsule, label, xor(fmk, kek))
    return make


def record(builder, capsule_type, capsule, label, efmk):
    label_s = builder.CreateString(label)
    efmk_v = builder.CreateByteVector(efmk)
    RecipientRecord.Start(builder)
    RecipientRecord.AddCapsuleType(builder, capsule_type)
    RecipientRecord.AddCapsule(builder, capsule)
    RecipientRecord.AddKeyLabel(builder, label_s)
    RecipientRecord.AddEncryptedFmk(builder, efmk_v)
    RecipientRecord.AddFmkEncryptionMethod(builder, 1)
    return RecipientRecord.End(builder)


def encrypt(args):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:", format=tarfile.PAX_FORMAT) as archive:
        for spec in args.files:
            name, path = spec.split("=", 1)
            info = tarfile.TarInfo(name)
            content = open(path, "rb").read()
            info.size = len(content)
            archive.addfile(info, io.BytesIO(content))
    if args.password is not None:
        make = password_record(args.password, args.iterations)
    else:
        make = ec_record(args.ec_cert)
    with open(args.container, "wb") as out:
        out.write(build_container(lambda b, fmk: [make(b, fmk)], buf.getvalue()))
    return 0


def forge(args):
    tar = open(args.tar, "rb").read()
    with open(args.container, "wb") as out:
        make = password_record(args.password, args.iterations, args.stored_iterations)
        out.write(build_container(lambda b, fmk: [make(b, fmk)], tar))
    return 0


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="command", required=True)
    d = sub.add_parser("decrypt")
    d.add_argument("container")
    d.add_argument("outdir")
    d.add_argument("--password")
    d.add_argument("--ec-key")
    d.add_argument("--tar-out", help="also write the decompressed tar stream here")
    e = sub.add_parser("encrypt")
    e.add_argument("container")
    e.add_argument("--password")
    e.add_argument("--iterations", type=int, default=600000)
    e.add_argument("--ec-cert")
    e.add_argument("--file", dest="files", action="append", default=[], metavar="NAME=PATH")
    f = sub.add_parser("forge")
    f.add_argument("container")
    f.add_argument("--password", required=True)
    f.add_argument("--iterations", type=int, default=1000)
    f.add_argument("--tar", required=True)
    f.add_argument("--stored-iterations", type=int)
    args = p.parse_args()
    return {"decrypt": decrypt, "encrypt": encrypt, "forge": forge}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
