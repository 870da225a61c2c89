#!/usr/bin/env python3
"""Writes throwaway certificates for the settings tests into the folder given.

ca.pem/.der          a root CA ("Settings Test Root")
config.pem/.key      config.qscrivo.invalid, issued by the root: the configuration server
                     that only the test proxy can reach
keyserver.pem/.key   127.0.0.1, self-signed: a key server pinned in the settings
service.pem/.der     a service certificate whose name needs escaping ("Time <Stamp> & Co")
future.pem/.der      valid only from tomorrow on
expired.der          expired yesterday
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


def write(name, cert, key=None):
    (out / f"{name}.pem").write_bytes(cert.public_bytes(serialization.Encoding.PEM))
    (out / f"{name}.der").write_bytes(cert.public_bytes(serialization.Encoding.DER))
    if key is not None:
        (out / f"{name}.key").write_bytes(key.private_bytes(
            serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))


def make(cn, key, issuer, issuer_key, ca=False, dns=(), ips=(), start=None, end=None):
    b = (x509.CertificateBuilder()
         .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)]))
         .issuer_name(issuer)
         .public_key(key.public_key())
         .serial_number(x509.random_serial_number())
         .not_valid_before(start or now - datetime.timedelta(days=1))
         .not_valid_after(end or now + datetime.timedelta(days=30))
         .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    names = [x509.DNSName(d) for d in dns] + [x509.IPAddress(ipaddress.ip_address(i)) for i in ips]
    if names:
        b = b.add_extension(x509.SubjectAlternativeName(names), critical=False)
    return b.sign(issuer_key, hashes.SHA256())


ca_key = ec.generate_private_key(ec.SECP256R1())
ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Settings Test Root")])
write("ca", make("Settings Test Root", ca_key, ca_name, ca_key, ca=True), ca_key)

key = ec.generate_private_key(ec.SECP256R1())
write("config", make("config.qscrivo.invalid", key, ca_name, ca_key, dns=["config.qscrivo.invalid"]), key)

key = ec.generate_private_key(ec.SECP256R1())
self_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
write("keyserver", make("127.0.0.1", key, self_name, key, ips=["127.0.0.1"]), key)

key = ec.generate_private_key(ec.SECP256R1())
write("service", make("Time <Stamp> & Co", key, ca_name, ca_key))
write("future", make("Not Yet Valid", key, ca_name, ca_key, start=now + datetime.timedelta(days=1),
                     end=now + datetime.timedelta(days=60)))
write("expired", make("Expired Service", key, ca_name, ca_key, start=now - datetime.timedelta(days=60),
                      end=now - datetime.timedelta(days=1)))
