#pragma once

#include "../common/TestFiles.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

class Configuration;

// Throwaway signing keys and signed documents for central-configuration tests.
namespace ConfigFixture {
// Makes an EC key pair ("prime256v1", "secp384r1", "secp521r1") in dir; returns the
// private key file; the public key is written next to it with the extension ".pub".
QString makeKey(const QString &dir, const QString &curve);
// Signs data with the key through scripts/sign-config and returns the Base64 signature.
QByteArray sign(const QString &key, const QByteArray &data);
// A document with the given serial and extra members, issued at a fixed past time unless
// date is given ("none": no DATE at all).
QByteArray document(int serial, const QByteArray &members = {}, const QString &date = QString());
// Makes doc, signed with a P-256 key kept in dir, the built-in copy of a new
// configuration whose server is unreachable (or at url), empties the cache and installs it
// as the application's one. Returns the configuration, or null when signing failed.
Configuration *installBuiltIn(const QString &dir, const QByteArray &doc, const QUrl &url = {});
using TestFiles::writeFile;
using TestFiles::readFile;
}
