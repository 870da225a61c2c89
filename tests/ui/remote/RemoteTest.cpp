/*
 * Prepares the surroundings of a remote-signing test and answers the dialogs it brings up.
 * Env::setUp() has to run first: it makes the certificate files that installConfig() and
 * startConfigServer() read, and the signer. Watcher then polls the host window, finds its dialogs
 * with progress() and label(), and records each warning before ending it.
 */
#include "RemoteTest.h"

#include "ConfigFixture.h"
#include "Corvania.h"
#include "Settings.h"
#include "WaitDialog.h"
#include "WarningDialog.h"

#include <QtCore/QProcess>
#include <QtNetwork/QSslConfiguration>
#include <QtWidgets/QLabel>

namespace RemoteTest {

bool Env::setUp()
{
	if(!dir.isValid())
		return false;
	certs = dir.filePath(QStringLiteral("certs"));
	if(QProcess::execute(QStringLiteral("python3"), {QStringLiteral(QSCRIVO_SOURCE_DIR "/tests/core/base/make-certs.py"), certs}) != 0)
		return false;
	testpki::CertTemplate q;
	q.subject = {{"C", "XQ"}, {"GN", corvania::mobileUser.given}, {"SN", corvania::mobileUser.surname},
		{"CN", corvania::mobileUser.serialCn()}, {"serialNumber", corvania::mobileUser.serialNumber()}};
	q.keyUsage = "critical,nonRepudiation";
	q.qcStatements = {scrivo::X509Cert::QC_COMPLIANT, scrivo::X509Cert::QC_SSCD};
	q.qcTypes = {scrivo::X509Cert::QCT_ESIGN};
	p384.key = testpki::KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"), EVP_PKEY_free);
	p384.cert = testpki::makeCert(q, p384.key, &testpki::Pki::instance().ca);
	return !p384.cert.isNull();
}

bool Env::installConfig(const QString &base, bool bundle, const QByteArray &more, const QUrl &url)
{
	const QByteArray ca = ConfigFixture::readFile(certs + QStringLiteral("/ca.der")).toBase64();
	const QByteArray b = base.toLatin1();
	// The members are joined as JSON text, so more has to be complete members without a leading
	// comma.
	const QByteArray members = "\"CERT-BUNDLE\": [" + (bundle ? "\"" + ca + "\"" : QByteArray()) + "], "
		"\"MID-SK-URL\": \"" + b + "/sk/mid\", \"MID-PROXY-URL\": \"" + b + "/proxy/mid\", "
		"\"SIDV2-SK-URL\": \"" + b + "/sk/sid\", \"SIDV2-PROXY-URL\": \"" + b + "/proxy/sid\""
		+ (more.isEmpty() ? QByteArray() : ", " + more);
	return ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("conf")), ConfigFixture::document(1, members), url);
}

std::unique_ptr<TestServer> Env::startConfigServer() const
{
	// The default configuration is process-wide: the added CA stays trusted for later connections
	// after the server is gone.
	QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
	ssl.addCaCertificates(certs + QStringLiteral("/ca.pem"));
	QSslConfiguration::setDefaultConfiguration(ssl);
	auto server = std::make_unique<TestServer>();
	if(!server->setTls(certs + QStringLiteral("/server.pem"), certs + QStringLiteral("/server.key")))
		return {};
	server->setResponse("/config.json", QByteArray("{}"));
	return server->start() ? std::move(server) : nullptr;
}

QUrl Env::configUrl(const TestServer &server)
{
	return QUrl(server.base() + QStringLiteral("/config.json"));
}

void clearSettings()
{
	for(const auto *o : {&Settings::MIDUUID, &Settings::SIDUUID, &Settings::MIDNAME, &Settings::SIDNAME})
		o->clear();
	Settings::MIDUUID_CUSTOM.clear();
	Settings::SIDUUID_CUSTOM.clear();
}

QDialog *progress(QWidget *host)
{
	for(QDialog *d : host->findChildren<QDialog*>(QStringLiteral("MobileProgress"), Qt::FindDirectChildrenOnly))
	{
		if(d->isVisible())
			return d;
	}
	return nullptr;
}

QLabel *label(QWidget *dialog, const char *name)
{
	return dialog ? dialog->findChild<QLabel*>(QLatin1String(name)) : nullptr;
}

Watcher::Watcher(QWidget *host)
	: host(host)
{
	connect(&timer, &QTimer::timeout, this, &Watcher::poll);
	timer.start(5);
}

void Watcher::poll()
{
	QDialog *p = progress(host);
	// Only the change from hidden to visible counts, so a dialog that stays up over many polls
	// calls onProgress once.
	if(p && !progressVisible)
	{
		++progressShown;
		if(onProgress)
			onProgress(p);
	}
	// Visibility is read again because onProgress may have closed the dialog.
	progressVisible = p && p->isVisible();
	if(progressVisible && WaitDialog::shared() && WaitDialog::shared()->isVisible())
		waitDialogSeenWithProgress = true;
	for(WarningDialog *w : host->findChildren<WarningDialog*>())
	{
		// The property marks the dialog itself, so a warning kept open is not reported again at
		// the next poll.
		if(!w->isVisible() || w->property("seen").toBool())
			continue;
		w->setProperty("seen", true);
		reports.append({label(w, "title")->text(), label(w, "text")->text(), label(w, "details")->text()});
		// Ending the dialog from a zero timer lets poll() return first. With w as context, the
		// call is dropped if the dialog is destroyed before it runs.
		if(!keepReports)
			QTimer::singleShot(0, w, [w, code = closeCode] { code ? w->done(code) : w->reject(); });
	}
}

} // namespace RemoteTest
