/*
 * Builds signed configuration documents and installs them as if they had come with the program.
 * installBuiltIn() ties the steps together: it gets a key pair, signs the document through the
 * external script, writes both files and hands a new Configuration to the application. The openssl
 * command and the source tree's scripts folder must be available at run time.
 */
#include "ConfigFixture.h"

#include "ApplicationServices.h"
#include "Configuration.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryFile>

namespace ConfigFixture {

// Succeeds only on a normal exit with code 0 within a minute; error output passes through to the
// test's own.
static bool run(const QString &program, const QStringList &args)
{
	QProcess p;
	p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
	p.start(program, args);
	return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString makeKey(const QString &dir, const QString &curve)
{
	const QString key = dir + QLatin1Char('/') + curve + QStringLiteral(".pem");
	// An existing key is reused, so repeated installs in one folder share a pair and skip the cost
	// of making it.
	if(!QFile::exists(key))
	{
		if(!run(QStringLiteral("openssl"), {QStringLiteral("ecparam"), QStringLiteral("-name"), curve,
				QStringLiteral("-genkey"), QStringLiteral("-noout"), QStringLiteral("-out"), key}) ||
			!run(QStringLiteral("openssl"), {QStringLiteral("ec"), QStringLiteral("-in"), key, QStringLiteral("-pubout"),
				QStringLiteral("-out"), dir + QLatin1Char('/') + curve + QStringLiteral(".pub")}))
			return {};
	}
	return key;
}

QByteArray sign(const QString &key, const QByteArray &data)
{
	QTemporaryFile doc;
	if(!doc.open())
		return {};
	doc.write(data);
	// Closing writes out the buffered data for the script to read; the file itself stays until doc
	// is destroyed.
	doc.close();
	const QString out = doc.fileName() + QStringLiteral(".ecc");
	if(!run(QStringLiteral(QSCRIVO_SOURCE_DIR "/scripts/sign-config"), {key, doc.fileName(), out}))
		return {};
	QByteArray sig = readFile(out);
	QFile::remove(out);
	return sig;
}

QByteArray document(int serial, const QByteArray &members, const QString &date)
{
	const QString issued = date.isNull() ? QStringLiteral("20260101120000Z") : date;
	QByteArray doc = "{\"META-INF\": {\"VER\": 1, \"SERIAL\": " + QByteArray::number(serial) +
		", \"URL\": \"https://127.0.0.1/config.json\"";
	if(issued != QLatin1String("none"))
		doc += ", \"DATE\": \"" + issued.toLatin1() + "\"";
	doc += "}";
	// members is inserted as raw JSON, without outer braces or a leading comma.
	if(!members.isEmpty())
		doc += ", " + members;
	return doc + "}\n";
}

Configuration *installBuiltIn(const QString &dir, const QByteArray &doc, const QUrl &url)
{
	if(!QDir().mkpath(dir))
		return nullptr;
	const QString key = makeKey(dir, QStringLiteral("prime256v1"));
	const QString document = dir + QStringLiteral("/builtin.json");
	const QString signature = dir + QStringLiteral("/builtin.ecc");
	if(key.isEmpty() || !writeFile(document, doc) || !writeFile(signature, sign(key, doc)))
		return nullptr;
	// The cache must not hold an older document.
	QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
	Configuration::Source source;
	// By default a port on this machine where no server is expected, so a download fails without
	// leaving the host.
	source.url = url.isEmpty() ? QUrl(QStringLiteral("https://127.0.0.1:1/config.json")) : url;
	source.publicKey = dir + QStringLiteral("/prime256v1.pub");
	source.bundledDocument = document;
	source.bundledSignature = signature;
	auto *conf = new Configuration(source);
	ApplicationServices::installConfiguration(conf);
	return conf;
}

}
