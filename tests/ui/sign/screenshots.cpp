// Shows the signature container page in the main window on a virtual X display (Xvfb) and
// saves a PNG of each state into <build>/screenshots for a person to look at: a new
// container, an unsigned and a signed one, a time-stamped one, one row per signature
// status, each question the page and the window ask, the role dialog, the print preview,
// and an error and a success notice.

#include "Application.h"
#include "ConfigFixture.h"
#include "Corvania.h"
#include "CredentialStore.h"
#include "DialogDriver.h"
#include "DocSignature.h"
#include "DocumentModel.h"
#include "FadeInNotification.h"
#include "ItemList.h"
#include "MainAction.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "MemoryCredentialStore.h"
#include "RoleAddressDialog.h"
#include "ScriptedSignature.h"
#include "ScrivoLibrary.h"
#include "Screenshots.h"
#include "Scrivo.h"
#include "Settings.h"
#include "SignatureItem.h"
#include "SignedContainers.h"
#include "SslCertificate.h"
#include "TestCa.h"
#include "TestServer.h"
#include "WarningDialog.h"

#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QSslConfiguration>
#include <QtPrintSupport/QPrintPreviewDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>

using namespace torvik::qscrivo4;
using Screenshots::onScreen;
using Screenshots::save;
using Screenshots::saveSizes;
using Screenshots::saveWindow;
using Screenshots::settle;

namespace {

const testpki::Pki &pki() { return testpki::Pki::instance(); }
std::string path8(const QString &path) { return QFile::encodeName(path).toStdString(); }

SslCertificate qcert(const scrivo::X509Cert &cert)
{
	const std::vector<unsigned char> der = cert.der();
	return SslCertificate(QSslCertificate(QByteArray(reinterpret_cast<const char *>(der.data()), qsizetype(der.size())), QSsl::Der));
}

struct Fixture
{
	QTemporaryDir dir;
	testca::Ca ca;
	std::unique_ptr<TestServer> server;
	QString reachable;

	QString file(const QString &name) const { return dir.filePath(name); }

	bool start()
	{
		if(!dir.isValid())
			return false;
		CredentialStore::setInstance(std::make_unique<MemoryCredentialStore>());
		// The configuration's address answers, so that a signing gets to its role question.
		const testca::Issued tls = ca.server();
		if(!ConfigFixture::writeFile(file(QStringLiteral("server.pem")), tls.pem())
			|| !ConfigFixture::writeFile(file(QStringLiteral("server.key")), tls.privateKeyPem()))
			return false;
		QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
		ssl.addCaCertificate(ca.cert);
		QSslConfiguration::setDefaultConfiguration(ssl);
		server = std::make_unique<TestServer>();
		if(!server->setTls(file(QStringLiteral("server.pem")), file(QStringLiteral("server.key"))))
			return false;
		server->setResponse("/config.json", QByteArray("{}"));
		if(!server->start())
			return false;
		reachable = server->base().replace(QLatin1String("http:"), QLatin1String("https:")) + QStringLiteral("/config.json");
		if(!scrivolibrary::start(file(QStringLiteral("library"))) || !install(reachable))
			return false;
		for(const char *name : {"contract.pdf", "annex 1.xlsx", "annex 2.docx"})
			if(!ConfigFixture::writeFile(file(QLatin1String(name)), QByteArray(name).repeated(200)))
				return false;
		return true;
	}

	bool install(const QString &url) const
	{
		return ConfigFixture::installBuiltIn(file(QStringLiteral("conf")),
			ConfigFixture::document(1, scrivolibrary::trustMembers()), QUrl(url));
	}

	QString make(const QString &name, const std::vector<const testpki::Issued *> &signers) const
	{
		return QString::fromStdString(signedcontainers::make(path8(file(name)),
			{{"contract.pdf", "%PDF-1.4 contract\n"}, {"annex 1.xlsx", "annex"}}, signers));
	}

	// A container whose first signature value is damaged.
	QString damaged(const QString &name) const
	{
		const QString path = make(QStringLiteral("plain-") + name, {&pki().qualified, &pki().seal});
		const std::string entry = "META-INF/signatures0.xml";
		std::string xml = testpki::readEntry(path8(path), entry);
		const size_t value = xml.find('>', xml.find("SignatureValue")) + 1;
		xml[value + 5] = xml[value + 5] == 'A' ? 'B' : 'A';
		const QString next = file(name);
		testpki::writeFile(path8(next) + ".entry", xml);
		testpki::run("python3 " QSCRIVO_SOURCE_DIR "/tests/scrivo/ziptool.py " + path8(path) + " " + path8(next)
			+ " put " + entry + " " + path8(next) + ".entry");
		return next;
	}
};

MainWindow *newWindow()
{
	auto *w = new MainWindow;
	w->resize(1200, 800);
	w->move(20, 20);
	w->show();
	settle(w);
	return w;
}

// Clears the window's notices and warning bar for the next picture.
void quiet(MainWindow *w)
{
	qDeleteAll(w->findChildren<FadeInNotification*>());
	w->form()->warnings->closeWarnings(MainWindow::SignDetails);
	settle(w);
}

// Runs trigger; the first modal dialog of type T that comes is saved on the screen around
// the window, then answered.
template<class T>
void question(MainWindow *w, const QString &name, const std::function<void()> &trigger, const std::function<void(T *)> &answer)
{
	DialogDriver driver;
	driver.then<T>([&](T *dialog) {
		settle(dialog);
		saveSizes(w, name, [w] { return onScreen(w); }, dialog);
		answer(dialog);
	});
	driver.start();
	trigger();
	if(!driver.done())
	{
		std::fprintf(stderr, "no dialog for %s\n", qPrintable(name));
		++Screenshots::failures;
	}
}

void reject(WarningDialog *d) { d->reject(); }

QPushButton *button(MainWindow *w, const char *name)
{
	return w->form()->signContainerPage->findChild<QPushButton*>(QLatin1String(name));
}

// Waits until the notice has faded in, then saves the window.
void notice(MainWindow *w, const QString &name)
{
	QTest::qWait(900);
	save(w, name);
}

void pages(Fixture &f)
{
	MainWindow *w = newWindow();
	// Removing the only file of a new container asks first.
	w->openFiles({f.file(QStringLiteral("contract.pdf"))});
	question<WarningDialog>(w, QStringLiteral("sign-question-last-file"), [&] {
		Q_EMIT w->form()->signContainerPage->findChild<ItemList*>(QStringLiteral("leftPane"))->removed(0);
	}, reject);
	// Three files; closing the new container asks to keep or remove it.
	w->openFiles({f.file(QStringLiteral("annex 1.xlsx")), f.file(QStringLiteral("annex 2.docx"))});
	settle(w);
	saveWindow(w, QStringLiteral("sign-draft"));
	question<WarningDialog>(w, QStringLiteral("sign-question-keep-or-remove"), [&] { button(w, "cancel")->click(); }, reject);
	quiet(w);

	// Saved, still without signatures: the role question comes before a signing.
	button(w, "save")->click();
	settle(w);
	saveWindow(w, QStringLiteral("sign-unsigned"));
	Settings::ROLE_ADDRESS_INFO.assign(true);
	question<RoleAddressDialog>(w, QStringLiteral("sign-role-dialog"),
		[&] { w->onSignAction(SignWithCard, QString::fromUtf8(corvania::holder.code), {}); }, [](RoleAddressDialog *d) { d->reject(); });
	Settings::ROLE_ADDRESS_INFO.clear();

	// A changed container asks to be saved.
	ConfigFixture::writeFile(f.file(QStringLiteral("annex 3.txt")), "annex 3\n");
	w->findChild<Scrivo*>()->documentModel()->addFile(f.file(QStringLiteral("annex 3.txt")), QStringLiteral("application/octet-stream"));
	question<WarningDialog>(w, QStringLiteral("sign-question-save-changes"), [&] { button(w, "cancel")->click(); },
		[](WarningDialog *d) { d->done(QDialogButtonBox::Discard); });

	// A signed container: one signature damaged, two without verdict yet; the warning bar
	// counts them.
	w->openFiles({f.damaged(QStringLiteral("signed.asice"))});
	w->form()->signContainerPage->cardChanged(qcert(pki().seal.cert), false);
	settle(w);
	saveWindow(w, QStringLiteral("sign-signed"));
	quiet(w);
	question<WarningDialog>(w, QStringLiteral("sign-question-extend"), [&] { button(w, "extend")->click(); }, reject);
	question<WarningDialog>(w, QStringLiteral("sign-question-add-to-signed"),
		[&] { w->openFiles({f.file(QStringLiteral("annex 2.docx"))}, true); }, reject);
	Settings::SHOW_PRINT_SUMMARY.assign(true);
	w->form()->signContainerPage->togglePrinting(true);
	button(w, "summary")->click();
	if(auto *preview = w->findChild<QPrintPreviewDialog*>())
	{
		preview->resize(900, 760);
		settle(preview);
		QTest::qWait(500);
		save(preview, QStringLiteral("sign-print-preview"));
		preview->close();
	}
	else
	{
		std::fprintf(stderr, "no print preview\n");
		++Screenshots::failures;
	}
	Settings::SHOW_PRINT_SUMMARY.clear();

	// Signed by the holder of the card in the reader.
	w->onSignAction(CloseContainer, {}, {});
	w->openFiles({f.make(QStringLiteral("mine.asice"), {&pki().qualified})});
	w->form()->signContainerPage->cardChanged(qcert(pki().qualifiedEc.cert), false);
	quiet(w);
	question<WarningDialog>(w, QStringLiteral("sign-question-already-signed"), [&] {
		w->form()->signContainerPage->findChild<MainAction*>()->findChild<QPushButton*>(QStringLiteral("mainAction"))->click();
	}, reject);

	// A file wrapped with a time-stamp: its row is valid.
	w->onSignAction(CloseContainer, {}, {});
	w->openFiles({QString::fromStdString(signedcontainers::timeStamped(path8(f.file(QStringLiteral("stamped.asics"))),
		{"contract.pdf", "%PDF-1.4 contract\n"}))});
	quiet(w);
	saveWindow(w, QStringLiteral("sign-timestamped"));

	// The notices: no connection to the configuration's address, then a conversion.
	f.install(QStringLiteral("https://127.0.0.1:1/config.json"));
	w->onSignAction(CloseContainer, {}, {});
	w->openFiles({f.make(QStringLiteral("unsigned.asice"), {})});
	quiet(w);
	w->onSignAction(SignWithCard, QString::fromUtf8(corvania::holder.code), {});
	notice(w, QStringLiteral("sign-notice-no-connection"));
	f.install(f.reachable);
	quiet(w);
	button(w, "convert")->click();
	notice(w, QStringLiteral("sign-notice-converted"));
	delete w;
}

// One row per status a signature or time-stamp can have.
void rows()
{
	auto *host = new QWidget;
	host->setObjectName(QStringLiteral("host"));
	host->setStyleSheet(QStringLiteral("#host { background-color: #FFFFFF; }"));
	auto *layout = new QVBoxLayout(host);
	auto *list = new ItemList(host);
	layout->addWidget(list);
	list->init(ItemSignature, QT_TRANSLATE_NOOP("ItemList", "Container signatures"));
	list->stateChange(SigSigned);
	const QByteArray person = testcert::makeDer({{"CN", corvania::holder.cn().c_str()}, {"GN", corvania::holder.given},
		{"SN", corvania::holder.surname}, {"serialNumber", corvania::holder.serialNumber().c_str()}, {"C", "XQ"}});
	const QByteArray seal = testcert::makeDer({{"CN", "Torvik AS"}, {"serialNumber", "NTRXQ-12345678"},
		{"O", "Torvik"}, {"C", "XQ"}}, {{"certificatePolicies", testca::esealPolicy}});
	const Tree unknown{0, {{6, {}}}};
	struct Row { std::optional<Tree> newer, older; const QByteArray *cert; const char *profile; std::vector<std::string> roles; };
	const QList<Row> table{
		{{}, {}, &person, "XAdES_BASELINE_LT", {"Director"}},
		{Tree{0, {{14, {}}}}, {}, &person, "XAdES_BASELINE_LT", {}},
		{unknown, {}, &seal, "XAdES_BASELINE_LT", {}},
		{Tree{0, {{3, {}}}}, {}, &person, "XAdES_BASELINE_LT", {}},
		{unknown, unknown, &person, "XAdES_BASELINE_LT", {}},
		{{}, {}, &seal, "TimeStampToken", {}},
		{Tree{0, {{3, {}}}}, {}, &seal, "TimeStampToken", {}},
	};
	for(const Row &r : table)
	{
		auto s = std::make_shared<ScriptedSignature>();
		s->newer = r.newer;
		s->older = r.older;
		s->certificate = scrivo::X509Cert(reinterpret_cast<const unsigned char *>(r.cert->constData()), size_t(r.cert->size()));
		s->profileText = r.profile;
		s->time = "2026-03-05T12:30:00Z";
		s->roles = r.roles;
		list->addWidget(new SignatureItem(DocSignature(s, nullptr), list));
	}
	host->resize(620, 820);
	host->move(20, 20);
	host->show();
	settle(host);
	save(host, QStringLiteral("sign-rows-every-status"));
	delete host;
}

} // namespace

int main(int argc, char *argv[])
{
	Application app(argc, argv);
	app.setAttribute(Qt::AA_Use96Dpi, true);
	QStandardPaths::setTestModeEnabled(true);
	app.applyAppearance();
	Fixture f;
	if(!f.start())
	{
		std::fprintf(stderr, "fixture did not start\n");
		return 1;
	}
	pages(f);
	rows();
	scrivolibrary::stop();
	return Screenshots::failures == 0 ? 0 : 1;
}
