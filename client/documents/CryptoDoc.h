#pragma once

#include "ContainerState.h"

#include <arca/Lock.h>

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtNetwork/QSslCertificate>

#include <memory>
#include <string>
#include <vector>

class CDocumentModel;
class QIODevice;

// An encrypted-container document: either a new container being put together (files from
// disk and the recipients' keys, to be encrypted into a file) or an opened encrypted file
// (the library's reader with its locks), which decrypts into files held by the program.
// Long library calls run on a worker thread while the GUI thread keeps serving events;
// every failure is reported by the document itself.
class CryptoDoc final : public QObject
{
	Q_OBJECT
public:
	// One recipient key, or one lock of an opened container.
	struct Key
	{
		Key() = default;
		// A public-key recipient for the certificate's key.
		explicit Key(const QSslCertificate &cert);
		// A copy of a container's lock, without certificate.
		explicit Key(libarca::Lock lock): lock(std::move(lock)) {}

		// Public-key locks with the same recipient key; other keys equal none.
		bool operator==(const Key &other) const;
		bool operator!=(const Key &other) const { return !(*this == other); }

		libarca::Lock lock;
		// Null for keys taken from an opened container.
		QSslCertificate cert;
	};

	// One file of the container. A file added from disk keeps its path and size and is
	// opened only when read; a decrypted file keeps its bytes in its device, in memory, or
	// in a closed temporary file (the device keeps it, its path reads it); a file listed from
	// a version-1 container has neither.
	struct File
	{
		std::string name; // UTF-8, without folders
		std::string mime;
		qint64 size = 0;
		QString path;
		std::unique_ptr<QIODevice> device;
		// Tells the record from every other one, also from records of the same name.
		quint64 id = nextId();

		// A device positioned at the file's start, or null (error set) when it cannot be
		// read or no longer has the size it was added with. A device opened from the path is
		// kept in opened.
		QIODevice *openForReading(std::unique_ptr<QIODevice> &opened, QString *error = nullptr) const;

		// A number not given to any record before.
		static quint64 nextId();
	};

	explicit CryptoDoc(QObject *parent = nullptr);
	~CryptoDoc() final;

	// Starts over with a new file name and version (1 or 2, -1 unknown); keys stay.
	void clear(const QString &file = {}, int version = -1);
	bool open(const QString &file);
	// Encrypts the files for the keys, or for a password or key given as secret (then label
	// names it). On success the document shows the written file, encrypted.
	bool encrypt(const QString &file = {}, const QString &label = {}, const QByteArray &secret = {});
	// Decrypts through the lock (one of locks(), or null for the card's authentication
	// certificate), with the secret for a password or symmetric-key lock.
	bool decrypt(const libarca::Lock *lock, const QByteArray &secret = {});

	void addKey(const Key &key);
	void removeKey(int index);
	void clearKeys();
	bool canDecrypt(const QSslCertificate &cert) const;
	// Refuses a change (with a warning titled title) while no file is named or the document
	// is encrypted; true when refused.
	bool isEncryptedWarning(const QString &title) const;

	CDocumentModel *documentModel() const;
	QString fileName() const;
	// Names the file that encryption writes; nothing moves on disk. Ignored while encrypted.
	void setFileName(const QString &file);
	// The file this document was opened from or last encrypted into (also after decrypting
	// it); empty for a new container never written, whatever its name points at.
	QString storedFile() const;
	const QList<Key> &keys() const;
	// The locks of the opened file; empty unless encrypted.
	std::vector<libarca::Lock> locks() const;
	bool isEncrypted() const;
	int version() const;
	torvik::qscrivo4::ContainerState state() const;

private:
	friend class CDocumentModel;
	std::vector<File> &files() const;

	class Private;
	std::unique_ptr<Private> d;
};
