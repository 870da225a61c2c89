/*
 * Keeps a signed JSON configuration in memory and in a cache folder, verifies it with an EC public
 * key and refreshes it from a server. The constructor fills the cache from bundled files where
 * needed, validates it and decides whether a check is due. update requests the small signature
 * file first; handleReply downloads the document only when that signature does not fit a copy
 * already held. New contents pass validate and a serial comparison, then go to setData and
 * writeCache, and finished reports the outcome. Readers on other threads get copies made under the
 * lock.
 */
#include "Configuration.h"

#include "LimitedNAM.h"
#include "Settings.h"
#include "SystemInfo.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QLocale>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QSaveFile>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QVersionNumber>
#include <QtNetwork/QNetworkReply>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

Q_LOGGING_CATEGORY(configLog, "qscrivo4.Configuration")

namespace {

// Names of dynamic properties that carry a request's context on its reply, since handleReply
// receives nothing but the reply.
const char *const SignatureProperty = "signature";
const char *const KindProperty = "configKind";
const char *const ForcedProperty = "configForced";
// Starts at 1 because a property that was never set reads as 0, which handleReply ignores.
enum Kind { SignatureReply = 1, DocumentReply = 2 };

// An unreadable file looks like an empty one; validate refuses empty data.
QByteArray readFile(const QString &path)
{
	QFile f(path);
	if(!f.open(QFile::ReadOnly))
	{
		qCWarning(configLog) << "Failed to read file" << path;
		return {};
	}
	return f.readAll();
}

// A scanner over a document that already parsed as JSON: it only finds where values end.
class JsonScanner
{
public:
	explicit JsonScanner(const QByteArray &data): data(data) {}

	bool consume(char c)
	{
		skipSpace();
		if(pos >= data.size() || data.at(pos) != c)
			return false;
		++pos;
		return true;
	}
	bool peek(char c)
	{
		skipSpace();
		return pos < data.size() && data.at(pos) == c;
	}
	// A string token, decoded; a null string when there is none.
	QString string()
	{
		skipSpace();
		const qsizetype start = pos;
		if(!skipString())
			return {};
		// The JSON parser does the decoding of escapes. The token is wrapped in brackets because a
		// document must be an array or object at the top.
		const QJsonArray a = QJsonDocument::fromJson('[' + data.mid(start, pos - start) + ']').array();
		return a.isEmpty() ? QString() : a.first().toString();
	}
	bool skipValue()
	{
		skipSpace();
		if(pos >= data.size())
			return false;
		switch(data.at(pos))
		{
		case '"':
			return skipString();
		case '{':
		case '[':
		{
			// Counts both kinds of bracket together, which is enough for text that already parsed.
			// Strings are skipped whole, so the brace inside {"a":"}"} does not end the object.
			int depth = 0;
			while(pos < data.size())
			{
				const char c = data.at(pos);
				if(c == '"')
				{
					if(!skipString())
						return false;
					continue;
				}
				++pos;
				if(c == '{' || c == '[')
					++depth;
				else if((c == '}' || c == ']') && --depth == 0)
					return true;
			}
			return false;
		}
		default:
			// A number, true, false or null ends at the next delimiter.
			while(pos < data.size() && !QByteArrayView(",]} \t\r\n").contains(data.at(pos)))
				++pos;
			return true;
		}
	}

private:
	void skipSpace()
	{
		while(pos < data.size() && QByteArrayView(" \t\r\n").contains(data.at(pos)))
			++pos;
	}
	bool skipString()
	{
		if(pos >= data.size() || data.at(pos) != '"')
			return false;
		for(++pos; pos < data.size(); ++pos)
		{
			// Steps over the escaped character, so that \" does not end the string.
			if(data.at(pos) == '\\')
				++pos;
			else if(data.at(pos) == '"')
			{
				++pos;
				return true;
			}
		}
		return false;
	}

	// A reference, not a copy: the bytes must outlive the scanner.
	const QByteArray &data;
	qsizetype pos = 0;
};

// Returns the member names of the object under key in document order, which QJsonObject loses by
// sorting its keys. The list is empty when the key is missing, its value is not an object or the
// text is not as expected.
QStringList memberNames(const QByteArray &data, QLatin1String key)
{
	JsonScanner s(data);
	if(!s.consume('{'))
		return {};
	QStringList names;
	bool found = false;
	while(!s.peek('}'))
	{
		const QString name = s.string();
		if(name.isNull() || !s.consume(':'))
			return {};
		if(name == key && s.consume('{'))
		{
			// A repeated key replaces the earlier member, as in the parsed document.
			found = true;
			names.clear();
			while(!s.peek('}'))
			{
				const QString member = s.string();
				if(member.isNull() || !s.consume(':') || !s.skipValue())
					return {};
				// A repeated member counts at its last position: a, b, a gives b, a.
				names.removeAll(member);
				names.append(member);
				if(!s.consume(','))
					break;
			}
			if(!s.consume('}'))
				return {};
		}
		else
		{
			// A later value under the same key that is not an object also replaces the earlier
			// one, so its names are forgotten.
			if(name == key)
			{
				found = false;
				names.clear();
			}
			if(!s.skipValue())
				return {};
		}
		if(!s.consume(','))
			break;
	}
	return found ? names : QStringList();
}

QJsonObject parse(const QByteArray &data)
{
	// Text that does not parse gives an empty object, so lookups in it fall back to their
	// defaults.
	return QJsonDocument::fromJson(data).object();
}

qint64 serial(const QJsonObject &obj)
{
	// A missing serial counts as 0 and so ranks below a positive one.
	return obj.value(QLatin1String("META-INF")).toObject().value(QLatin1String("SERIAL")).toInteger(0);
}

// The constructor reads "LastCheck" back in this same format.
QString today()
{
	return QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
}

} // namespace

class Configuration::Private
{
public:
	explicit Private(Configuration *q): q(q) {}
	~Private() { EVP_PKEY_free(publicKey); }

	// path ends in a slash and the URL supplies the file name, so the cached files are named as on
	// the server.
	QString cacheFile(const QUrl &u) const { return path + u.fileName(); }
	QByteArray bundled(const QUrl &u) const
	{
		return readFile(u == rsaUrl ? source.bundledSignature : source.bundledDocument);
	}
	void initCache(bool force);
	void setData(const QByteArray &data, const QByteArray &signature);
	void writeCache(const QByteArray &data, const QByteArray &signature);
	QNetworkReply *sendRequest(const QUrl &u, int kind, bool forced);
	void handleReply(QNetworkReply *reply);

	Configuration *q;
	Source source;
	QString path;
	// Holds the exact bytes as received, because the signature covers bytes, not parsed values.
	// Administrator overrides go into obj alone.
	QByteArray data, signature;
	QJsonObject obj;
	QUrl rsaUrl, url;
	EVP_PKEY *publicKey = nullptr;
	QNetworkRequest req;
	LimitedNAM *nam = nullptr;
	// Guards data, signature and obj: readers run on other threads.
	mutable QMutex lock;
};

// Loads both files from the cache, copying in the bundled one where a file is missing; force
// removes the cached files first. If copying fails too, the contents are empty and validate
// refuses them.
void Configuration::Private::initCache(bool force)
{
	QByteArray content[2];
	const QUrl urls[2] = {rsaUrl, url};
	for(int i = 0; i < 2; ++i)
	{
		const QString file = cacheFile(urls[i]);
		if(force && QFile::exists(file))
			QFile::remove(file);
		if(!QFile::exists(file))
		{
			const QString from = i == 0 ? source.bundledSignature : source.bundledDocument;
			// A copy takes on its source's permissions, so the owner's write permission is set
			// explicitly in case the source is read-only.
			if(QFile::copy(from, file))
				QFile::setPermissions(file, QFile::ReadOwner|QFile::WriteOwner|QFile::ReadUser|QFile::WriteUser|QFile::ReadGroup|QFile::ReadOther);
		}
		content[i] = readFile(file);
	}
	// Index 0 is the signature and index 1 the document, hence the swapped order here.
	setData(content[1], content[0]);
}

void Configuration::Private::setData(const QByteArray &newData, const QByteArray &newSignature)
{
	QJsonObject newObj = parse(newData);
	// Administrator overrides from the system scope, in memory only.
	QSettings system(QSettings::SystemScope, Settings::organization(), Settings::application());
	const QStringList keys = system.childKeys();
	for(const QString &key : keys)
	{
		// An override can change a key of the document but cannot add one, and below only texts
		// and text lists are applied.
		if(!newObj.contains(key))
			continue;
		const QVariant value = system.value(key);
		switch(value.typeId())
		{
		case QMetaType::QString:
			newObj[key] = value.toString();
			break;
		case QMetaType::QStringList:
			newObj[key] = QJsonArray::fromStringList(value.toStringList());
			break;
		default:
			break;
		}
	}
	// Parsing and reading the settings are done by now, so readers wait just for these
	// assignments, and the three members change together.
	QMutexLocker locker(&lock);
	data = newData;
	signature = newSignature;
	obj = std::move(newObj);
}

void Configuration::Private::writeCache(const QByteArray &newData, const QByteArray &newSignature)
{
	const std::pair<QUrl, QByteArray> files[] = {{url, newData}, {rsaUrl, newSignature}};
	for(const auto &[u, content] : files)
	{
		// QSaveFile replaces the old file only on commit, so an interrupted write leaves that file
		// whole. If just one of the two files gets replaced, the pair no longer matches, and the
		// next start resets the cache.
		QSaveFile f(cacheFile(u));
		if(!f.open(QFile::WriteOnly|QFile::Truncate))
			continue;
		f.write(content);
		f.commit();
	}
}

QNetworkReply *Configuration::Private::sendRequest(const QUrl &u, int kind, bool forced)
{
	// The copy brings along the User-Agent header and the transfer timeout set in the constructor.
	QNetworkRequest r = req;
	r.setUrl(u);
	QNetworkReply *reply = nam->get(r);
	reply->setProperty(KindProperty, kind);
	reply->setProperty(ForcedProperty, forced);
	return reply;
}

void Configuration::Private::handleReply(QNetworkReply *reply)
{
	// Releases the reply on each return path. It uses deleteLater because the reply is still in
	// use by the manager that emitted the signal.
	std::unique_ptr<QNetworkReply, void(*)(QNetworkReply*)> guard(reply, [](QNetworkReply *r) { r->deleteLater(); });
	const int kind = reply->property(KindProperty).toInt();
	if(kind != SignatureReply && kind != DocumentReply)
		return;
	if(reply->error() != QNetworkReply::NoError)
	{
		Q_EMIT q->finished(false, reply->errorString());
		return;
	}
	if(reply->url() != reply->request().url())
	{
		qCWarning(configLog) << "Configuration request was redirected to" << reply->url();
		Q_EMIT q->finished(false, tr("The configuration server sent the file from another address."));
		return;
	}
	const bool forced = reply->property(ForcedProperty).toBool();
	// Copies the pair under one lock, so that data and signature belong together, and verifies it
	// without holding the lock.
	auto [currentData, currentSignature] = [this] {
		QMutexLocker locker(&lock);
		return std::make_pair(data, signature);
	}();
	const QByteArray bundledData = forced ? bundled(url) : QByteArray();
	QSettings settings(QSettings::UserScope, Settings::organization(), Settings::application());

	if(kind == SignatureReply)
	{
		const QByteArray received = reply->readAll();
		// If the server's signature fits the document already held, the server publishes the same
		// contents and the download is saved. The result is false without an error text: nothing
		// changed.
		if(q->validate(currentData, received))
		{
			settings.setValue(QStringLiteral("LastCheck"), today());
			Q_EMIT q->finished(false, {});
			return;
		}
		if(forced && bundledData != currentData && q->validate(bundledData, received))
		{
			// The server publishes the built-in copy: it replaces the cache.
			setData(bundledData, received);
			writeCache(bundledData, received);
			settings.setValue(QStringLiteral("LastCheck"), today());
			Q_EMIT q->finished(true, {});
			return;
		}
		qCDebug(configLog) << "Remote signature does not match, downloading new configuration";
		QNetworkReply *next = sendRequest(url, DocumentReply, forced);
		// The signature travels with the document's reply, to be checked against it on arrival.
		next->setProperty(SignatureProperty, received);
		return;
	}

	const QByteArray received = reply->readAll();
	const QByteArray receivedSignature = reply->property(SignatureProperty).toByteArray();
	if(!q->validate(received, receivedSignature))
	{
		qCWarning(configLog) << "Remote configuration is invalid";
		Q_EMIT q->finished(false, tr("The configuration file located on the server cannot be validated."));
		return;
	}
	// A forced check measures against the bundled document, so it can go back from a newer current
	// one. With current 120, bundled 100 and server 110, a forced check accepts 110 and a normal
	// one refuses it; an equal serial is accepted.
	const qint64 baseline = serial(parse(forced ? bundledData : currentData));
	if(serial(parse(received)) < baseline)
	{
		qCWarning(configLog) << "Remote serial is smaller than current";
		Q_EMIT q->finished(false, tr("Your computer's configuration file is later than the server has."));
		return;
	}
	qCDebug(configLog) << "Writing new configuration";
	// Memory and cache are updated before finished is emitted, so that a receiver already reads
	// the new values.
	setData(received, receivedSignature);
	writeCache(received, receivedSignature);
	settings.setValue(QStringLiteral("LastCheck"), today());
	Q_EMIT q->finished(true, {});
}

Configuration::Source Configuration::Source::standard()
{
	Source s;
	// A deployment (or a test) may point the program at another server; the document must
	// still carry a signature of the built-in key.
	const QString base = qEnvironmentVariableIsSet("QSCRIVO_CONFIG_URL") ? qEnvironmentVariable("QSCRIVO_CONFIG_URL")
		: QStringLiteral(QSCRIVO_CONFIG_URL);
	// URL resolution replaces whatever follows the last slash: a base ending in /conf/ gives
	// /conf/config.json, one ending in /conf gives /config.json.
	s.url = QUrl(base).resolved(QUrl(QStringLiteral("config.json")));
	return s;
}

Configuration::Configuration(QObject *parent)
	: Configuration(Source::standard(), parent)
{}

Configuration::Configuration(const Source &source, QObject *parent)
	: QObject(parent)
	, d(new Private(this))
{
	d->source = source;
	d->url = source.url;
	const QString fileName = QFileInfo(d->url.path()).completeBaseName();
	// The signature lies beside the document under the same base name: config.json has config.ecc.
	d->rsaUrl = d->url.resolved(QUrl(fileName + QStringLiteral(".ecc")));
	d->path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/');
	QDir().mkpath(d->path);

	d->req.setRawHeader("User-Agent", QStringLiteral("%1/%2 (%3) Lang: %4 Devices: %5")
		.arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion(), applicationOs(),
			QLocale().uiLanguages().value(0), readerNames().join(QLatin1Char('/'))).toUtf8());
	d->req.setTransferTimeout(30000);
	d->nam = new LimitedNAM(this);
	// Signature and document replies both arrive here; handleReply tells them apart by their
	// properties.
	connect(d->nam, &QNetworkAccessManager::finished, this, [this](QNetworkReply *reply) {
		d->handleReply(reply);
	});

	const QByteArray key = readFile(source.publicKey);
	if(BIO *bio = BIO_new_mem_buf(key.constData(), int(key.size())))
	{
		d->publicKey = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
		BIO_free(bio);
	}
	// validate picks its digest for an EC key, so a key of another type is dropped as if it had
	// not parsed.
	if(d->publicKey && EVP_PKEY_get_base_id(d->publicKey) != EVP_PKEY_EC)
	{
		EVP_PKEY_free(d->publicKey);
		d->publicKey = nullptr;
	}
	// Without a key nothing is loaded: object() stays empty and validate refuses any data.
	if(!d->publicKey)
	{
		qCWarning(configLog) << "Failed to parse public key";
		return;
	}

	d->initCache(false);
	const QJsonObject cached = object();
	if(!validate(d->data, d->signature))
	{
		qCWarning(configLog) << "Config siganture is invalid, clearing cache";
		d->initCache(true);
		update(false);
		return;
	}

	const qint64 cachedSerial = serial(cached);
	const qint64 bundledSerial = serial(parse(readFile(source.bundledDocument)));
	qCDebug(configLog) << "Chache configuration serial:" << cachedSerial;
	qCDebug(configLog) << "Bundled configuration serial:" << bundledSerial;
	// A newly installed program may bring a newer document than the cache holds: cached 90 against
	// bundled 100 resets the cache, while equal serials keep it.
	if(cachedSerial < bundledSerial)
	{
		qCWarning(configLog) << "Bundled configuration is recent than cache, resetting cache";
		d->initCache(true);
		update(false);
		return;
	}

	QSettings settings(QSettings::UserScope, Settings::organization(), Settings::application());
	const QDate lastCheck = QDate::fromString(settings.value(QStringLiteral("LastCheck")).toString(), QStringLiteral("yyyyMMdd"));
	// With no usable date the check runs now, and today is stored without waiting for the answer.
	if(!lastCheck.isValid())
	{
		settings.setValue(QStringLiteral("LastCheck"), today());
		update(false);
		return;
	}
	// More than four days must have passed: after a check on the 10th, a start on the 14th does
	// not ask again, but one on the 15th does.
	if(lastCheck < QDate::currentDate().addDays(-4))
	{
		update(false);
		return;
	}
	const QVersionNumber lastVersion = QVersionNumber::fromString(settings.value(QStringLiteral("LastVersion")).toString());
	// Asks once after a program upgrade, since update stores the running version. A missing entry
	// gives a null version, which is lower than a real one.
	if(lastVersion < QVersionNumber::fromString(QCoreApplication::applicationVersion()))
		update(false);
}

Configuration::~Configuration()
{
	delete d;
}

QJsonObject Configuration::object() const
{
	QMutexLocker locker(&d->lock);
	return d->obj;
}

QStringList Configuration::memberNames(QLatin1String key) const
{
	QByteArray data;
	{
		// Copies the bytes under the lock and scans them outside it. The names come from the
		// signed document, which overrides do not alter.
		QMutexLocker locker(&d->lock);
		data = d->data;
	}
	return ::memberNames(data, key);
}

QUrl Configuration::url() const
{
	return d->url;
}

// Starts a check and returns at once; the outcome comes through finished. When the source has
// checks switched off, nothing is sent and finished is not emitted. force lets handleReply fall
// back to the bundled document as its measure.
void Configuration::update(bool force)
{
	if(!d->source.checkForUpdates)
		return;
	if(!d->publicKey)
	{
		// Nothing could be verified: still answer a caller that waits for the check.
		QMetaObject::invokeMethod(this, [this] {
			Q_EMIT finished(false, tr("The configuration file located on the server cannot be validated."));
		}, Qt::QueuedConnection);
		return;
	}
	{
		QSettings settings(QSettings::UserScope, Settings::organization(), Settings::application());
		settings.setValue(QStringLiteral("LastVersion"), QCoreApplication::applicationVersion());
	}
	d->sendRequest(d->rsaUrl, SignatureReply, force);
}

// The signature is Base64 text over the exact bytes of data. Both the signature and, where
// present, the issue time must pass.
bool Configuration::validate(const QByteArray &data, const QByteArray &signature) const
{
	if(!d->publicKey || data.isEmpty())
		return false;
	const QByteArray sig = QByteArray::fromBase64(signature);
	const EVP_MD *md = nullptr;
	// The digest follows the key size: 256 bits take SHA-256, 384 take SHA-384, and others, such
	// as 521, take SHA-512.
	switch(EVP_PKEY_get_bits(d->publicKey))
	{
	case 256: md = EVP_sha256(); break;
	case 384: md = EVP_sha384(); break;
	default: md = EVP_sha512(); break;
	}
	std::unique_ptr<EVP_MD_CTX, void(*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
	if(!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, d->publicKey) != 1 ||
		EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.constData()), size_t(sig.size()),
			reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size())) != 1)
	{
		// OpenSSL keeps errors in a queue per thread; left there, this failure could be reported
		// by a later, unrelated call.
		ERR_clear_error();
		return false;
	}
	// The issue time is UTC (the trailing Z); a document from the future is refused.
	const QString date = parse(data).value(QLatin1String("META-INF")).toObject().value(QLatin1String("DATE")).toString();
	const QDateTime parsed = QDateTime::fromString(date, QStringLiteral("yyyyMMddHHmmss'Z'"));
	// Without a readable issue time the signature alone decides.
	if(!parsed.isValid())
		return true;
	// The quoted Z is matched as a plain letter, so parsed counts as local time. Its date and time
	// are taken over as UTC; otherwise 12:00 Z would become 09:00 UTC on a computer three hours
	// ahead.
	return QDateTime::currentDateTimeUtc() > QDateTime(parsed.date(), parsed.time(), Qt::UTC);
}
