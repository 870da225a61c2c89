/*
 * Holds a container in one of two states: plain, with file records and keys to edit, or encrypted,
 * with a reader over the file on disk. The reader's presence is the state, and the methods that
 * change keys test it. Encrypting writes the records for the chosen keys and then reopens the
 * result, which makes the document encrypted. Decrypting collects the files in a temporary
 * consumer and drops the reader only on success. Both hand the slow work to a worker thread
 * through waitFor, with the secret held in the shared crypto back end for just that time.
 */
#include "CryptoDoc.h"

#include "CDocumentModel.h"
#include "LogFolder.h"
#include "QCryptoBackend.h"
#include "QSigner.h"
#include "SVConfiguration.h"
#include "SVCryptoBackend.h"
#include "SVNetworkBackend.h"
#include "Settings.h"
#include "StreamListSource.h"
#include "TempListConsumer.h"
#include "WaitFor.h"
#include "WarningDialog.h"

#include <arca/ArcaReader.h>
#include <arca/ArcaWriter.h>
#include <arca/Crypto.h>
#include <arca/Recipient.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QXmlStreamReader>

#include <openssl/x509.h>

#include <atomic>

using namespace torvik::qscrivo4;

namespace {

std::vector<uint8_t> bytes(const QByteArray &data)
{
	return { data.cbegin(), data.cend() };
}

QString fromUtf8(const std::string &text)
{
	return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The decimal number the text begins with, when there is one that fits in 64 bits.
bool leadingNumber(const std::string &text, uint64_t &value)
{
	uint64_t n = 0;
	size_t i = 0;
	for(; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
	{
		const uint64_t digit = uint64_t(text[i] - '0');
		// Tests for overflow before it happens. With n at 1844674407370955161 a further digit 5
		// gives exactly UINT64_MAX and passes, while a 6 is refused. On refusal value keeps what
		// it held.
		if(n > (UINT64_MAX - digit) / 10)
			return false;
		n = n * 10 + digit;
	}
	if(i == 0)
		return false;
	value = n;
	return true;
}

// The same lock in every field.
bool sameLock(const libarca::Lock &a, const libarca::Lock &b)
{
	return a.type == b.type && a.pk_type == b.pk_type && a.ec_type == b.ec_type && a.label == b.label &&
		a.encrypted_fmk == b.encrypted_fmk && a.params == b.params;
}

void warn(const QString &title, const QString &text, const QString &details = {})
{
	WarningDialog::create()->withTitle(title)->withText(text)->withDetails(details)->open();
}

// Clears the back end's secret and card login however an operation ends.
struct SecretGuard
{
	SVCryptoBackend &crypto;
	~SecretGuard()
	{
		crypto.clearSecret();
		crypto.backend.reset();
	}
};

}

// Builds a public-key lock from a certificate, so that keys chosen by the user and keys read from
// a container can be compared and encrypted alike. When the certificate cannot be parsed the type
// falls back to RSA and no RecipientKey is set; such a key equals no other, not even itself.
CryptoDoc::Key::Key(const QSslCertificate &certificate)
	: cert(certificate)
{
	lock.type = libarca::Lock::PUBLIC_KEY;
	lock.ec_type = libarca::SECP_384_R1;
	const QByteArray der = cert.toDer();
	// d2i_X509 advances the pointer it is given, so it gets this copy.
	const auto *p = reinterpret_cast<const unsigned char*>(der.constData());
	X509 *x = d2i_X509(nullptr, &p, long(der.size()));
	EVP_PKEY *key = x ? X509_get0_pubkey(x) : nullptr;
	lock.pk_type = key && EVP_PKEY_get_base_id(key) == EVP_PKEY_EC ? libarca::PKType::ECC : libarca::PKType::RSA;
	if(std::vector<uint8_t> raw = key ? libarca::Crypto::publicKeyDer(key) : std::vector<uint8_t>(); !raw.empty())
		lock.setParam(libarca::Lock::RecipientKey, std::move(raw));
	// The key from X509_get0_pubkey belongs to x, so x may be freed only after the key's last use
	// above.
	X509_free(x);
	lock.setParam(libarca::Lock::Cert, bytes(der));
}

bool CryptoDoc::Key::operator==(const Key &other) const
{
	// Only the public keys count: two certificates issued for the same key are the same recipient.
	// Locks that are not public-key locks never compare equal.
	return lock.isPKI() && other.lock.isPKI() && lock.hasParam(libarca::Lock::RecipientKey) &&
		other.lock.hasParam(libarca::Lock::RecipientKey) &&
		lock.bytesParam(libarca::Lock::RecipientKey) == other.lock.bytesParam(libarca::Lock::RecipientKey);
}

quint64 CryptoDoc::File::nextId()
{
	// Records are also made on the worker thread of a decryption.
	static std::atomic<quint64> last { 0 };
	// Ids start at 1 and are not reused while the program runs, so a record keeps its identity
	// when its row changes.
	return ++last;
}

QIODevice *CryptoDoc::File::openForReading(std::unique_ptr<QIODevice> &opened, QString *error) const
{
	auto fail = [&](const QString &text) -> QIODevice* {
		opened.reset();
		if(error)
			*error = text;
		return nullptr;
	};
	const QString shown = fromUtf8(name);
	// A decrypted file kept in a closed temporary file is read through its path.
	if(device && device->isOpen())
	{
		if(!device->isReadable() || !device->seek(0))
			return fail(QStringLiteral("Cannot read %1").arg(shown));
		// The record keeps ownership of this device and opened stays untouched; the caller must
		// not use the pointer after the record is gone.
		return device.get();
	}
	if(path.isEmpty())
		return fail(QStringLiteral("%1 has no content").arg(shown));
	auto file = std::make_unique<QFile>(path);
	// Unbuffered: what is read is what the file holds at that moment.
	if(!file->open(QFile::ReadOnly | QFile::Unbuffered))
		return fail(QStringLiteral("Cannot read %1: %2").arg(path, file->errorString()));
	// The size was recorded when the file was added. A file of 500 bytes that has since grown to
	// 501 is refused rather than read at a length nobody expects.
	if(file->size() != size)
		return fail(QStringLiteral("%1 was changed after it was added").arg(path));
	opened = std::move(file);
	return opened.get();
}

class CryptoDoc::Private
{
public:
	// The work of encrypt() on the worker thread.
	libarca::result_t encrypt(const QString &label, bool withSecret, QString &error);
	// The work of decrypt() on the worker thread.
	libarca::result_t decrypt(unsigned int lock, TempListConsumer &consumer, QString &error);

	// Set exactly while the document is encrypted. It was given pointers to the configuration,
	// crypto and network members below, which are destroyed before it, so the destructor calls
	// clear() to release it first.
	std::unique_ptr<libarca::ArcaReader> reader;
	QString fileName;
	// The file opened or written last; empty for a new container.
	QString storedFile;
	int version = -1;
	CDocumentModel *model = nullptr;
	SVConfiguration configuration;
	SVCryptoBackend crypto;
	// Takes the address of crypto, which therefore has to be declared before it.
	SVNetworkBackend network { &crypto };
	std::vector<File> files;
	QList<Key> keys;
};

libarca::result_t CryptoDoc::Private::encrypt(const QString &label, bool withSecret, QString &error)
{
	qCDebug(cryptoLog) << "Encrypt" << fileName;
	std::unique_ptr<libarca::ArcaWriter> writer(libarca::ArcaWriter::createWriter(version,
		QFile::encodeName(fileName).toStdString(), &configuration, &crypto, &network));
	if(!writer)
	{
		error = QStringLiteral("Cannot create %1").arg(fileName);
		return libarca::OUTPUT_ERROR;
	}
	// Stays empty unless a version 2 container is written with the key server switched on; empty
	// means that the capsules go into the container without a server.
	std::string keyServerId;
	if(version == 2 && Settings::ARCA2_USE_KEYSERVER)
		keyServerId = Settings::ARCA2_DEFAULT_KEYSERVER.value().toStdString();

	std::vector<libarca::Recipient> recipients;
	for(const Key &key: std::as_const(keys))
	{
		if(!key.cert.isNull())
		{
			const std::vector<uint8_t> der = bytes(key.cert.toDer());
			// A key-server recipient's capsule expires within six months.
			recipients.push_back(keyServerId.empty() ? libarca::Recipient::fromCertificate(der)
				: libarca::Recipient::makeServer({}, der, keyServerId));
			continue;
		}
		// Without a certificate the recipient is rebuilt from its lock, which only works for a
		// public-key lock; others are passed over.
		if(!key.lock.isPKI())
			continue;
		libarca::Recipient r;
		r.type = libarca::Recipient::PUBLIC_KEY;
		r.pk_type = key.lock.pk_type;
		r.ec_type = key.lock.ec_type;
		r.rcpt_key = key.lock.bytesParam(libarca::Lock::RecipientKey);
		if(key.lock.type == libarca::Lock::ARCA1 && key.lock.hasParam(libarca::Lock::Cert))
			r.cert = key.lock.bytesParam(libarca::Lock::Cert);
		// A label that parses into properties is carried over as those properties, and any other
		// label as plain text.
		r.props = libarca::Lock::parseLabel(key.lock.label);
		if(r.props.empty())
			r.label = key.lock.label;
		// The expiry time moves from the properties to its own field. A value such as "120" sets
		// expiry_ts to 120 and the property is erased; one without a leading number stays among
		// the properties and expiry_ts is unchanged.
		if(auto exp = r.props.find("server_exp"); exp != r.props.end() && leadingNumber(exp->second, r.expiry_ts))
			r.props.erase(exp);
		r.server_id = keyServerId;
		recipients.push_back(std::move(r));
	}
	// The recipient carries just the label; the secret itself was given to the crypto back end by
	// the caller.
	if(withSecret)
		recipients.push_back(libarca::Recipient::makeSymmetric(label.toStdString(), 600000));

	StreamListSource source(files);
	const libarca::result_t result = writer->encrypt(source, recipients);
	error = QString::fromStdString(writer->last_error);
	qCDebug(cryptoLog) << "Encryption result:" << result << error;
	// A failed writer leaves nothing behind, and a file it was to replace stays as it was.
	return result;
}

libarca::result_t CryptoDoc::Private::decrypt(unsigned int lock, TempListConsumer &consumer, QString &error)
{
	std::vector<uint8_t> fmk;
	// Declared after fmk and so destroyed before it, while the vector still exists.
	libarca::Crypto::Wiper wiper(fmk);
	libarca::result_t result = reader->getFMK(fmk, lock);
	qCDebug(cryptoLog) << "getFMK result:" << result << reader->last_error.c_str();
	if(result == libarca::OK)
	{
		result = reader->decrypt(fmk, &consumer);
		qCDebug(cryptoLog) << "Decryption result:" << result << reader->last_error.c_str();
	}
	// Taken before the consumer is closed, so that a failure to write the last file can replace
	// the reader's message.
	error = QString::fromStdString(reader->last_error);
	// The last file is complete only once it is written out.
	if(result == libarca::OK && !consumer.files().empty() && (result = consumer.close()) != libarca::OK)
		error = consumer.failure();
	return result;
}

CryptoDoc::CryptoDoc(QObject *parent)
	: QObject(parent)
	, d(std::make_unique<Private>())
{
	d->model = new CDocumentModel(this);
	// Debug lines only for a user who keeps the program's log.
	const_cast<QLoggingCategory&>(cryptoLog()).setEnabled(QtDebugMsg,
		LogFolder::exists(QCoreApplication::applicationName() + QStringLiteral(".log")));
}

CryptoDoc::~CryptoDoc()
{
	clear();
	// Comes after clear(), which still calls the model, and before Private goes, whose data the
	// model reads through this document.
	delete d->model;
	d->model = nullptr;
}

void CryptoDoc::clear(const QString &file, int version)
{
	// Resets the files, names, version and reader but leaves the keys, which open() replaces once
	// it has a reader and decrypt() replaces on success.
	d->model->removeTempDir();
	d->reader.reset();
	d->files.clear();
	d->fileName = file;
	d->storedFile.clear();
	d->version = version;
}

bool CryptoDoc::open(const QString &file)
{
	clear(file, -1);
	std::unique_ptr<libarca::ArcaReader> reader;
	if(!file.isEmpty())
		reader.reset(libarca::ArcaReader::createReader(QFile::encodeName(file).toStdString(),
			&d->configuration, &d->crypto, &d->network));
	if(!reader)
	{
		warn(tr("Failed to open document"), tr("Unsupported file format"));
		return false;
	}
	d->reader = std::move(reader);
	d->storedFile = file;
	d->keys.clear();
	for(const libarca::Lock &lock: d->reader->getLocks())
		d->keys.append(Key(lock));
	d->version = d->reader->version;
	if(d->version != 1)
		return true;

	// Names and sizes of a version-1 container are listed without decrypting it.
	QFile f(file);
	// Decryption does not depend on this listing, so a file that cannot be read or parsed here
	// still counts as opened, with fewer or no names shown.
	if(!f.open(QFile::ReadOnly))
		return true;
	QXmlStreamReader xml(&f);
	if(!xml.readNextStartElement() || xml.name() != QLatin1String("EncryptedData"))
		return true;
	while(xml.readNextStartElement())
	{
		if(xml.name() != QLatin1String("EncryptionProperties"))
		{
			// Passes over the whole element with its children, so the next readNextStartElement()
			// finds a sibling and not something nested inside.
			xml.skipCurrentElement();
			continue;
		}
		while(xml.readNextStartElement())
		{
			if(xml.name() != QLatin1String("EncryptionProperty") ||
				xml.attributes().value(QLatin1String("Name")) != QLatin1String("orig_file"))
			{
				xml.skipCurrentElement();
				continue;
			}
			// The text "a.txt|120|x" gives the name a.txt and the size 120; a missing or malformed
			// size becomes 0. These records have neither device nor path and serve for display
			// only.
			const QStringList parts = xml.readElementText().split(QLatin1Char('|'));
			File record;
			record.name = parts.value(0).toStdString();
			record.size = parts.value(1).toLongLong();
			d->files.push_back(std::move(record));
		}
	}
	return true;
}

bool CryptoDoc::encrypt(const QString &file, const QString &label, const QByteArray &secret)
{
	// An encrypted document has to be decrypted before it can be encrypted again; this refusal
	// shows no message.
	if(d->reader)
		return false;
	if(!file.isEmpty())
		d->fileName = file;
	if(d->fileName.isEmpty())
	{
		warn(tr("Failed to encrypt document"), tr("Container is not open"));
		return false;
	}
	if(secret.isEmpty() && d->keys.isEmpty())
	{
		warn(tr("Failed to encrypt document"), tr("No keys specified"));
		return false;
	}
	QString error;
	libarca::result_t result = libarca::OK;
	{
		// The block ends the guard before any warning is shown or the container is reopened, so
		// the secret does not stay in the back end meanwhile.
		SecretGuard guard { d->crypto };
		d->crypto.setSecret(secret);
		// The lambda refers to locals of this call, which is sound because waitFor hands back the
		// result only after the work is done.
		result = waitFor([this, &label, withSecret = !secret.isEmpty(), &error] {
			return d->encrypt(label, withSecret, error);
		});
	}
	if(result != libarca::OK)
	{
		QString text;
		switch(result)
		{
		case SVNetworkBackend::TransportError:
		case libarca::NetworkBackend::NETWORK_ERROR:
		case libarca::CONFIGURATION_ERROR:
			text = tr("Please check your internet connection and network settings.");
			break;
		case libarca::INPUT_ERROR:
		case libarca::INPUT_STREAM_ERROR:
			text = tr("Cannot read file.");
			break;
		case libarca::IO_ERROR:
		case libarca::OUTPUT_ERROR:
		case libarca::OUTPUT_STREAM_ERROR:
			text = tr("Cannot write the encrypted container.");
			break;
		default:
			text = tr("The files could not be encrypted.");
			break;
		}
		warn(tr("Failed to encrypt document"), text, error);
		return false;
	}
	// Reading the new container back replaces the plain file records and the keys with what was
	// really written. If that fails, open() has shown its own warning and the result is false.
	open(d->fileName);
	return isEncrypted();
}

bool CryptoDoc::decrypt(const libarca::Lock *lock, const QByteArray &secret)
{
	const QString title = QCoreApplication::translate("QSigner", "Failed to decrypt document");
	if(!d->reader)
	{
		warn(title, tr("Container is not open"));
		return false;
	}
	// A reference into the reader: it and chosen below are valid only until the reader is reset.
	const std::vector<libarca::Lock> &locks = d->reader->getLocks();
	libarca::result_t index = -1;
	if(lock)
	{
		// Stops at the first match. The lock is compared by content because callers hold copies
		// from locks(), whose addresses say nothing about the position in the reader.
		for(size_t i = 0; i < locks.size() && index < 0; ++i)
			if(sameLock(locks[i], *lock))
				index = libarca::result_t(i);
	}
	else if(QSigner *signer = QSigner::instance())
		index = d->reader->getLockForCert(bytes(signer->authToken().cert().toDer()));
	// A negative index means that no lock matched, or that no lock was named and there is no
	// signer. A symmetric lock also needs a secret, so an empty one is refused before any work
	// starts.
	if(index < 0 || (locks[size_t(index)].isSymmetric() && secret.isEmpty()))
	{
		warn(title, tr("You do not have the key to decrypt this document"));
		return false;
	}
	const libarca::Lock &chosen = locks[size_t(index)];

	// Receives the decrypted files outside the document. On each failing return below it goes out
	// of scope and the document stays encrypted with its old records.
	TempListConsumer consumer;
	QString error;
	libarca::result_t result = libarca::OK;
	{
		SecretGuard guard { d->crypto };
		d->crypto.setSecret(secret);
		result = waitFor([this, index, &consumer, &error] { return d->decrypt(unsigned(index), consumer, error); });
	}
	if(result != libarca::OK)
	{
		QString text;
		// The temporary folder failed, whatever the reader made of it.
		if(!consumer.failure().isEmpty())
			result = libarca::OUTPUT_ERROR;
		switch(result)
		{
		case SVCryptoBackend::PinCanceled:
			// The user cancelled the PIN entry, so no message follows.
			return false;
		case SVCryptoBackend::PinIncorrect:
			text = QCryptoBackend::errorString(QCryptoBackend::PinIncorrect);
			break;
		case SVCryptoBackend::PinLocked:
			text = QCryptoBackend::errorString(QCryptoBackend::PinLocked);
			break;
		case SVCryptoBackend::CardBusy:
			text = QCryptoBackend::errorString(QCryptoBackend::InProgress);
			break;
		case libarca::WRONG_KEY:
			text = chosen.isPassword() ? tr("Wrong password.") : tr("Wrong key.");
			break;
		case libarca::IO_ERROR:
		case libarca::INPUT_ERROR:
		case libarca::INPUT_STREAM_ERROR:
			text = tr("Cannot read file.");
			break;
		case libarca::DATA_FORMAT_ERROR:
		case libarca::HASH_MISMATCH:
			text = tr("Corrupted or tampered file.");
			break;
		case libarca::OUTPUT_ERROR:
		case libarca::OUTPUT_STREAM_ERROR:
			text = tr("The decrypted files could not be written to the temporary folder %1. Check that its disk "
				"has free space and that the folder can be written.")
				.arg(QDir::toNativeSeparators(TempListConsumer::folder()).toHtmlEscaped());
			if(!consumer.failure().isEmpty())
				error = consumer.failure();
			break;
		default:
			text = tr("Please check your internet connection and network settings.");
			break;
		}
		warn(title, text, error);
		return false;
	}

	// Only now, with the payload found authentic, do the files reach the document.
	const libarca::SkippedEntries skipped = d->reader->skipped;
	d->model->removeTempDir();
	d->files = consumer.takeFiles();
	// Only public-key locks carry over, so encrypting again keeps those recipients but needs the
	// password to be given anew.
	QList<Key> keys;
	for(const libarca::Lock &l: locks)
		if(l.isPKI())
			keys.append(Key(l));
	d->keys = keys;
	// This turns the document plain. It has to follow the loop over locks, which live in the
	// reader.
	d->reader.reset();
	if(skipped.total() > 0)
	{
		QStringList lines { tr("The container holds entries that are not files. They were left out; its files were decrypted.") };
		if(skipped.hardLinks)
			lines.append(tr("Hard links, further names of files that were decrypted: %1").arg(skipped.hardLinks));
		if(skipped.symbolicLinks)
			lines.append(tr("Symbolic links: %1").arg(skipped.symbolicLinks));
		if(skipped.other)
			lines.append(tr("Devices, pipes and other special entries: %1").arg(skipped.other));
		warn(tr("Some entries were left out"), lines.join(QLatin1String("<br />")));
	}
	return true;
}

void CryptoDoc::addKey(const Key &key)
{
	if(isEncryptedWarning(tr("Failed to add key")))
		return;
	for(const Key &k: std::as_const(d->keys))
	{
		// Equality goes by public key, so a renewed certificate for a key already listed is
		// refused as well.
		if(k == key)
		{
			warn(tr("Failed to add key"), tr("Key already exists"));
			return;
		}
	}
	d->keys.append(key);
}

void CryptoDoc::removeKey(int index)
{
	// The state is tested first, so an encrypted document warns even for a bad index; in a plain
	// one an index out of range is ignored silently.
	if(!isEncryptedWarning(tr("Failed to remove key")) && index >= 0 && index < d->keys.size())
		d->keys.removeAt(index);
}

void CryptoDoc::clearKeys()
{
	if(!isEncryptedWarning(tr("Failed to remove key")))
		d->keys.clear();
}

bool CryptoDoc::canDecrypt(const QSslCertificate &cert) const
{
	return d->reader && !cert.isNull() && d->reader->getLockForCert(bytes(cert.toDer())) >= 0;
}

bool CryptoDoc::isEncryptedWarning(const QString &title) const
{
	// Returns true when the change must be refused, having told the user why. A document without a
	// file name counts as not open, so it is refused just like an encrypted one.
	if(d->fileName.isEmpty())
		warn(title, tr("Container is not open"));
	else if(d->reader)
		warn(title, tr("Container is encrypted"));
	return d->fileName.isEmpty() || d->reader;
}

CDocumentModel *CryptoDoc::documentModel() const
{
	return d->model;
}

QString CryptoDoc::fileName() const
{
	return d->fileName;
}

void CryptoDoc::setFileName(const QString &file)
{
	// While encrypted, the name stays that of the container the reader was opened from.
	if(!d->reader)
		d->fileName = file;
}

QString CryptoDoc::storedFile() const
{
	return d->storedFile;
}

const QList<CryptoDoc::Key> &CryptoDoc::keys() const
{
	return d->keys;
}

std::vector<libarca::Lock> CryptoDoc::locks() const
{
	// Returns copies, so a caller may keep a lock after the reader is gone and pass it to
	// decrypt(), which finds it again by content.
	return d->reader ? d->reader->getLocks() : std::vector<libarca::Lock>();
}

bool CryptoDoc::isEncrypted() const
{
	return bool(d->reader);
}

int CryptoDoc::version() const
{
	return d->version;
}

ContainerState CryptoDoc::state() const
{
	return d->reader ? CryptoEncrypted : CryptoPlain;
}

std::vector<CryptoDoc::File> &CryptoDoc::files() const
{
	// Hands out the list itself, through which the model adds and erases records; there is no
	// state check here, so callers make it first.
	return d->files;
}
