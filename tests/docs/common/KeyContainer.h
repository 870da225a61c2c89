#pragma once

// Version-2 containers for one symmetric key, written straight by the library from any
// multi-file source (names with folders, many files, files made on the fly), and opened by
// the document with that key. Tests that use it link arca_testsupport.

#include "CryptoDoc.h"

#include <arca/ArcaWriter.h>
#include <arca/Recipient.h>

#include "SoftCryptoBackend.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace KeyContainer {

// The key of every container made here.
inline const QByteArray key(32, '\x11');

inline bool write(const QString &file, libarca::MultiDataSource &source)
{
	arcatest::SoftCryptoBackend crypto;
	crypto.setDefaultSecret(std::vector<uint8_t>(key.cbegin(), key.cend()));
	std::unique_ptr<libarca::ArcaWriter> writer(
		libarca::ArcaWriter::createWriter(2, file.toStdString(), nullptr, &crypto, nullptr));
	return writer && writer->encrypt(source, { libarca::Recipient::makeSymmetric("key", 0) }) == 0;
}

// Decrypts an opened container made here through its one lock.
inline bool decrypt(CryptoDoc &doc)
{
	const std::vector<libarca::Lock> locks = doc.locks();
	return locks.size() == 1 && doc.decrypt(&locks[0], key);
}

} // namespace KeyContainer
