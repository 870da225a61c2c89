#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

// The signed central configuration: a JSON document with a detached ECDSA signature,
// cached per user, with a built-in copy as fall-back and a scheduled update check.
class Configuration : public QObject
{
	Q_OBJECT
public:
	// Where the document comes from. The default is the configuration server of the build
	// and the copy and key built into the program's resources.
	struct Source
	{
		QUrl url; // the document; the signature is the same name with ".ecc"
		QString publicKey = QStringLiteral(":/config.ecpub");
		QString bundledDocument = QStringLiteral(":/config.json");
		QString bundledSignature = QStringLiteral(":/config.ecc");
		// False: only the cache or the built-in copy, never a request (the windowless mode).
		bool checkForUpdates = true;
		static Source standard();
	};

	explicit Configuration(QObject *parent = nullptr);
	explicit Configuration(const Source &source, QObject *parent = nullptr);
	~Configuration() override;

	// A copy of the current document; safe to call from any thread.
	QJsonObject object() const;
	// The member names of the object under the top-level key, in the document's order (a
	// QJsonObject sorts them); empty when the key is absent or holds no object.
	QStringList memberNames(QLatin1String key) const;
	QUrl url() const;
	// Checks the server for a newer document. With force the server's copy is compared
	// with the built-in copy instead of the cached one.
	void update(bool force = false);
	bool validate(const QByteArray &data, const QByteArray &signature) const;

Q_SIGNALS:
	void finished(bool changed, const QString &error);

private:
	class Private;
	Private *d;
};
