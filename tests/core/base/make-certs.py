#!/usr/bin/env python3
"""Writes throwaway TLS certificates for the network tests into the folder given.

ca.pem        a root CA ("Test Root")
server.pem    127.0.0.1, issued by the root (server.key)
expired.pem   127.0.0.1, issued by the root, expired a day ago (expired.key)
wronghost.pem 127.0.0.2 only, issued by the root (wronghost.key)
self.pem      127.0.0.1, self-signed (self.key)
pinned.pem    127.0.0.1, issued by a root that no test trusts (pinned.key)
"""
import datetime
import ipaddress
import sys
from pathlib import Path

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
now = datetime.datetime.now(datetime.timezone.utc)


def key():
    return ec.generate_private_key(ec.SECP256R1())


def write(name, cert, k):
    (out / f"{name}.pem").write_bytes(cert.public_bytes(serialization.Encoding.PEM))
    (out / f"{name}.der").write_bytes(cert.public_bytes(serialization.Encoding.DER))
    if k is not None:
        (out / f"{name}.key").write_bytes(k.private_bytes(
            serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))


def cert(cn, k, issuer_name, issuer_key, ca=False, ips=(), start=None, end=None):
    b = (x509.CertificateBuilder()
         .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)]))
         .issuer_name(issuer_name)
         .public_key(k.public_key())
         .serial_number(x509.random_serial_number())
         .not_valid_before(start or now - datetime.timedelta(days=1))
         .not_valid_after(end or now + datetime.timedelta(days=30))
         .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    if ips:
        b = b.add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address(i)) for i in ips]),
                            critical=False)
    return b.sign(issuer_key, hashes.SHA256())


ca_key = key()
ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Test Root")])
ca = cert("Test Root", ca_key, ca_name, ca_key, ca=True)
write("ca", ca, ca_key)

for name, ips, start, end in (
        ("server", ["127.0.0.1"], None, None),
        ("expired", ["127.0.0.1"], now - datetime.timedelta(days=30), now - datetime.timedelta(days=1)),
        ("wronghost", ["127.0.0.2"], None, None)):
    k = key()
    write(name, cert("127.0.0.1" if name != "wronghost" else "127.0.0.2", k, ca_name, ca_key,
                     ips=ips, start=start, end=end), k)

k = key()
self_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
write("self", cert("127.0.0.1", k, self_name, k, ips=["127.0.0.1"]), k)

other_key = key()
other_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Other Root")])
k = key()
write("pinned", cert("127.0.0.1", k, other_name, other_key, ips=["127.0.0.1"]), k)
