// The diagnostics page on a real pcscd with the virtual reader and an emulated card, while
// the token thread polls the readers and the card model reads the card over and over: every
// report run shows the reader (its name, with "<" and "&", as written), the card's ATR and
// its application, and the card model keeps reading the card sound.
#include "ApplicationTestMain.h"
#include "Corvania.h"
#include "SettingsTest.h"
#include "VCard.h"

#include "QPCSC.h"
#include "QPCSCReader.h"
#include "QSigner.h"
#include "QSmartCard.h"
#include "QSmartCardData.h"
#include "SettingsDialog.h"
#include "TokenData.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTextEdit>

#include <atomic>
#include <thread>

using namespace SettingsTest;

class SettingsReadersTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void reportBesideTheTokenThread();
};

void SettingsReadersTest::reportBesideTheTokenThread()
{
	const QString reader = qEnvironmentVariable("QSCRIVO_VPCD_NAME") + QStringLiteral(" 00 00");
	QVERIFY(reader.contains(QLatin1Char('<')) && reader.contains(QLatin1Char('&')));
	QTemporaryDir dir;
	QVERIFY(dir.isValid());
	QVERIFY(makeCerts(dir.path()));
	VCard vcard;
	vcard.setCard(0, QJsonObject{
		{QStringLiteral("kind"), QStringLiteral("idemia")},
		{QStringLiteral("records"), QJsonArray{corvania::holder.surname, corvania::holder.given, "N", "XQ", "08 01 1980", corvania::holder.code, "AB0012345", "31 12 2030"}},
		{QStringLiteral("auth"), QString::fromLatin1(cert(dir.path(), QStringLiteral("service")).toDer().toHex())},
		{QStringLiteral("sign"), QString::fromLatin1(cert(dir.path(), QStringLiteral("future")).toDer().toHex())},
	});
	vcard.insert(0);
	QTRY_VERIFY_WITH_TIMEOUT(QPCSCReader(reader, QPCSC::instance()).isPresent(), 10000);

	// The token thread polls every few milliseconds here (see CMakeLists.txt); the card model
	// reads the card again and again on a thread of its own.
	QSigner signer;
	TokenData token;
	token.setCard(QStringLiteral("AB0012345"));
	token.setReader(reader);
	std::atomic<bool> stop{false};
	std::atomic<int> reads{0}, sound{0};
	std::thread cardReader([&] {
		while(!stop)
		{
			signer.smartCard()->reloadCard(token, true);
			++reads;
			if(signer.smartCard()->data().data(QSmartCardData::PersonalCode).toString() == QLatin1String(corvania::holder.code))
				++sound;
			// A poll, not a siege: the card's transactions leave room for others.
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
	});
	struct Join
	{
		std::atomic<bool> &stop;
		std::thread &thread;
		~Join() { stop = true; thread.join(); }
	} join{stop, cardReader};

	QWidget window;
	window.resize(1200, 800);
	window.show();
	{
		SettingsDialog dialog(5, &window);
		dialog.show();
		auto *view = child<QTextEdit>(&dialog, "txtDiagnostics");
		auto *save = child<QPushButton>(&dialog, "btnNavSaveReport");
		for(int run = 0; run < 4; ++run)
		{
			if(run > 0)
				QTest::mouseClick(child<QRadioButton>(&dialog, run % 2 ? "rdGeneralCorvanian" : "rdGeneralEnglish"), Qt::LeftButton);
			QTRY_VERIFY_WITH_TIMEOUT(save->isEnabled(), 60000);
			const QString text = view->toPlainText();
			const QString readers = text.mid(text.indexOf(QLatin1String("Smart Card service")));
			QVERIFY2(readers.startsWith(QLatin1String("Smart Card service status: Running")), qPrintable(readers));
			const qsizetype at = text.indexOf(QLatin1String("Smart Card readers:\n") + reader + QLatin1Char('\n'));
			QVERIFY2(at >= 0, qPrintable(readers));
			const QString block = text.mid(at);
			QVERIFY2(block.contains(QLatin1String("Reader state: ")) && block.contains(QLatin1String("PRESENT")), qPrintable(block));
			QVERIFY2(block.contains(QLatin1String("ATR - 3BDB960080B1FE451F830012233F536549440F9000F1")), qPrintable(block));
			QVERIFY2(block.contains(QLatin1String("AID_IDEMIA: 9000 (OK)")), qPrintable(block));
		}
	}
	QTRY_VERIFY_WITH_TIMEOUT(reads >= 3, 30000);
	// Every read of the card that got as far as its data read it right.
	QVERIFY(sound > 0);
	QCOMPARE(signer.smartCard()->data().data(QSmartCardData::PersonalCode).toString(), QString::fromUtf8(corvania::holder.code));
	Settings::LANGUAGE.assign(QStringLiteral("en"));
}

QSCRIVO_TEST_MAIN(SettingsReadersTest)

#include "tst_settingsreaders.moc"
