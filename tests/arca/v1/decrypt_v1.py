#!/usr/bin/env python3
"""Independent reader of version-1 containers: decrypts DOC with the PEM private key KEY
whose certificate (DER) is CERT and writes the contained files into OUTDIR."""
import base64
import os
import sys
import xml.etree.ElementTree as ET

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.keywrap import aes_key_unwrap
from cryptography.hazmat.primitives.kdf.concatkdf import ConcatKDFHash

DENC = "http://www.w3.org/2001/04/xmlenc#"
DS = "http://www.w3.org/2000/09/xmldsig#"
XENC11 = "http://www.w3.org/2009/xmlenc11#"
DSIG11 = "http://www.w3.org/2009/xmldsig11#"
NS = {"denc": DENC, "ds": DS, "xenc11": XENC11, "dsig11": DSIG11}
DIGESTS = {DENC + "sha256": hashes.SHA256(), DENC + "sha384": hashes.SHA384(), DENC + "sha512": hashes.SHA512()}


def b64(el):
    return base64.b64decode("".join((el.text or "").split()))


def hexattr(el, name):
    value = el.get(name)
    assert value.startswith("00"), name
    return bytes.fromhex(value[2:])


def main(doc_path, key_path, cert_path, outdir):
    root = ET.parse(doc_path).getroot()
    assert root.tag == "{%s}EncryptedData" % DENC, root.tag
    method = root.find("denc:EncryptionMethod", NS).get("Algorithm")
    assert method == XENC11 + "aes256-gcm", method
    with open(key_path, "rb") as f:
        key = serialization.load_pem_private_key(f.read(), None)
    with open(cert_path, "rb") as f:
        cert_der = f.read()

    fmk = None
    for ek in root.findall("ds:KeyInfo/denc:EncryptedKey", NS):
        cert_el = ek.find(".//ds:X509Certificate", NS)
        if b64(cert_el) != cert_der:
            continue
        wrapped = b64(ek.find("denc:CipherData/denc:CipherValue", NS))
        alg = ek.find("denc:EncryptionMethod", NS).get("Algorithm")
        if isinstance(key, rsa.RSAPrivateKey):
            assert alg == DENC + "rsa-1_5", alg
            fmk = key.decrypt(wrapped, padding.PKCS1v15())
        else:
            assert alg == DENC + "kw-aes256", alg
            am = ek.find("ds:KeyInfo/denc:AgreementMethod", NS)
            assert am.get("Algorithm") == XENC11 + "ECDH-ES"
            kdm = am.find("xenc11:KeyDerivationMethod", NS)
            assert kdm.get("Algorithm") == XENC11 + "ConcatKDF"
            params = kdm.find("xenc11:ConcatKDFParams", NS)
            digest = params.find("ds:DigestMethod", NS).get("Algorithm")
            point = b64(am.find("denc:OriginatorKeyInfo/ds:KeyValue/dsig11:ECKeyValue/dsig11:PublicKey", NS))
            peer = ec.EllipticCurvePublicKey.from_encoded_point(key.curve, point)
            z = key.exchange(ec.ECDH(), peer)
            other = hexattr(params, "AlgorithmID") + hexattr(params, "PartyUInfo") + hexattr(params, "PartyVInfo")
            assert hexattr(params, "PartyUInfo") == point
            assert hexattr(params, "PartyVInfo") == cert_der
            kek = ConcatKDFHash(DIGESTS[digest], 32, other).derive(z)
            fmk = aes_key_unwrap(kek, wrapped)
        break
    assert fmk is not None, "no EncryptedKey for the certificate"

    payload = b64(root.find("denc:CipherData/denc:CipherValue", NS))
    plain = AESGCM(fmk).decrypt(payload[:12], payload[12:], None)
    props = {}
    for p in root.findall("denc:EncryptionProperties/denc:EncryptionProperty", NS):
        props[p.get("Name")] = p.text or ""
    os.makedirs(outdir, exist_ok=True)
    if root.get("MimeType") == "application/octet-stream":
        files = [(props["Filename"], plain)]
    else:
        inner = ET.fromstring(plain)
        files = [(df.get("Filename"), base64.b64decode("".join((df.text or "").split())))
                 for df in inner.iter() if df.tag.endswith("}DataFile")]
    for i, (name, data) in enumerate(files):
        with open(os.path.join(outdir, "%d" % i), "wb") as f:
            f.write(data)
        print("%d %s %d" % (i, name, len(data)))


if __name__ == "__main__":
    main(*sys.argv[1:5])
