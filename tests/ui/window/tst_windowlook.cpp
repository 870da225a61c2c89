// How the main window, its card list and the introduction look, offscreen: the checked page
// buttons show their dark icons, every style sheet names installed fonts and the texts come
// out in Roboto, the pictures with words fit their boxes, the window's and the pages' rules
// stay with their own widgets (the introduction, the lists of combo boxes and Qt's file
// dialogs keep their own look), the card list covers what lies under it, and the open
// dialog of a new user proposes no file name; a program without the start-up gets the look
// and catalogue of one.
#include "ApplicationTestMain.h"
#include "CardCerts.h"
#include "DialogDriver.h"

#include "ComboBox.h"
#include "DocumentModel.h"
#include "FirstRun.h"
#include "InfoStack.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "Scrivo.h"
#include "Settings.h"
#include "SettingsDialog.h"
#include "TokenData.h"
#include "WarningList.h"
#include "WarningText.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>

using namespace torvik::qscrivo4;

namespace {

QImage picture(const QString &svg, const QSize &size, const QColor &background)
{
	QImage image(size, QImage::Format_ARGB32);
	image.fill(background);
	QPainter painter(&image);
	QSvgRenderer(svg).render(&painter);
	return image;
}

QImage iconImage(const QIcon &icon, const QSize &size, QIcon::Mode mode, QIcon::State state)
{
	return icon.pixmap(size, mode, state).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The families of a style sheet's font-family declarations, a quoted name as one family.
QList<QStringList> declaredFamilies(const QString &sheet)
{
	QList<QStringList> result;
	static const QRegularExpression declaration(QStringLiteral("font-family\\s*:\\s*([^;}]+)"));
	for(auto match = declaration.globalMatch(sheet); match.hasNext();)
	{
		QStringList families;
		QString current;
		QChar quote;
		for(QChar c : match.next().captured(1))
		{
			if(!quote.isNull())
			{
				if(c == quote)
					quote = QChar();
				else
					current += c;
			}
			else if(c == QLatin1Char('"') || c == QLatin1Char('\''))
				quote = c;
			else if(c == QLatin1Char(','))
				families.append(std::exchange(current, QString()).trimmed());
			else
				current += c;
		}
		families.append(current.trimmed());
		result.append(families);
	}
	return result;
}

// The visible texts under root whose font is not Roboto, by object name.
QStringList notInRoboto(QWidget *root)
{
	QStringList result;
	const QList<QWidget*> widgets = root->findChildren<QWidget*>();
	for(QWidget *w : widgets)
	{
		QString text;
		if(auto *label = qobject_cast<QLabel*>(w))
			text = label->text();
		else if(auto *button = qobject_cast<QAbstractButton*>(w))
			text = button->text();
		if(text.isEmpty() || !w->isVisibleTo(root))
			continue;
		w->ensurePolished();
		const QString family = QFontInfo(w->font()).family();
		if(family != QLatin1String("Roboto"))
			result.append(QStringLiteral("%1 (%2): %3").arg(w->objectName(), text.left(30), family));
	}
	return result;
}

// What a style sheet would change on the fields, labels and buttons of a file dialog.
QStringList lookOf(QFileDialog *dialog)
{
	QStringList look;
	for(const char *name : {"lookInLabel", "fileNameLabel", "fileTypeLabel", "fileNameEdit", "fileTypeCombo",
			"lookInCombo", "sidebar", "listView", "treeView", "buttonBox"})
	{
		auto *w = dialog->findChild<QWidget*>(QLatin1String(name));
		if(!w)
			continue;
		w->ensurePolished();
		look.append(QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(name), w->font().key(),
			QString::number(w->sizeHint().height()), w->palette().color(QPalette::WindowText).name()));
	}
	for(QPushButton *button : dialog->findChildren<QPushButton*>())
		look.append(QStringLiteral("%1 %2 %3").arg(button->text(), button->font().key(), QString::number(button->sizeHint().height())));
	return look;
}

// The colour c counts as dark grey, the colour of a sunken frame.
bool darkGrey(QColor c)
{
	return c.alpha() == 255 && std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) < 10
		&& c.value() < 200;
}

// Where the entries of a combo box's open list, other than the current one, are blue: at
// their edges (an outlined button) or inside (a filled one).
QStringList blueEdges(QWidget *popup)
{
	QStringList result;
	auto *content = popup->findChild<QWidget*>(QStringLiteral("content"));
	if(!content)
		return {QStringLiteral("no content")};
	const QImage image = content->grab().toImage();
	auto blue = [](QColor c) { return c.blue() > c.red() + 60 && c.value() > 120; };
	for(QPushButton *item : content->findChildren<QPushButton*>())
	{
		if(item->objectName() == QLatin1String("selected"))
			continue;
		const QRect r = item->geometry();
		for(const QPoint &p : {QPoint(r.left(), r.center().y()), QPoint(r.center().x(), r.top()), QPoint(r.right(), r.center().y()),
				QPoint(r.center().x(), r.bottom()), QPoint(r.left() + 3, r.top() + 3), QPoint(r.right() - 3, r.center().y())})
		{
			if(blue(image.pixelColor(p)))
				result.append(QStringLiteral("%1@%2,%3").arg(item->text()).arg(p.x()).arg(p.y()));
		}
	}
	return result;
}

}

class WindowLookTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void init() { QSettings(QSettings::UserScope, Settings::organization(), Settings::application()).clear(); }
	void appearanceAsAtStart();
	void checkedIcons_data();
	void checkedIcons();
	void styleSheetFonts();
	void textsInRoboto();
	void picturesFit_data();
	void picturesFit();
	void lockIcon();
	void introductionKeepsItsLook();
	void languageList();
	void settingsList();
	void fileDialogsKeepQtLook_data();
	void fileDialogsKeepQtLook();
	void openDialogWithoutDocumentsFolder();
	void noCardTileWithoutToken();
	void cardListCovers();

private:
	QTemporaryDir dir;
};

void WindowLookTest::initTestCase()
{
	QVERIFY(dir.isValid());
	qobject_cast<Application*>(qApp)->applyAppearance();
}

void WindowLookTest::appearanceAsAtStart()
{
	// What applyAppearance gives a program that shows the windows without the start-up (the
	// screenshots): the stored language's catalogue with its plural forms, the link colour.
	WarningList list;
	list.showWarning(WarningText(UnknownSignatureWarning, 1));
	auto *text = list.findChild<QLabel*>(QStringLiteral("warningText"));
	QVERIFY(text);
	QCOMPARE(text->text(), QStringLiteral("1 signature is unknown!"));
	QCOMPARE(QGuiApplication::palette().color(QPalette::Link), QColor(0x2F, 0x70, 0xB6));
}

void WindowLookTest::checkedIcons_data()
{
	QTest::addColumn<QString>("button");
	QTest::addColumn<QString>("off");
	QTest::addColumn<QString>("on");
	QTest::newRow("signature") << "signature" << ":/images/icon_Allkiri.svg" << ":/images/icon_Allkiri_hover.svg";
	QTest::newRow("crypto") << "crypto" << ":/images/icon_Krypto.svg" << ":/images/icon_Krypto_hover.svg";
	QTest::newRow("myEid") << "myEid" << ":/images/icon_Minu_eID.svg" << ":/images/icon_Minu_eID_hover.svg";
	QTest::newRow("card list arrow") << "selector" << ":/images/arrow_down.svg" << ":/images/arrow_down_selected.svg";
}

void WindowLookTest::checkedIcons()
{
	QFETCH(QString, button);
	QFETCH(QString, off);
	QFETCH(QString, on);
	MainWindow w;
	auto *b = w.findChild<QToolButton*>(button);
	QVERIFY(b);
	QVERIFY(b->isCheckable());
	const QSize size = b->iconSize();
	const QImage dark = iconImage(QIcon(on), size, QIcon::Normal, QIcon::Off);
	const QImage light = iconImage(QIcon(off), size, QIcon::Normal, QIcon::Off);
	QVERIFY(dark != light);
	// A checked tool button asks for Normal (or Active while hovered) and On.
	for(QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Selected})
	{
		QCOMPARE(iconImage(b->icon(), size, mode, QIcon::On), dark);
		QCOMPARE(iconImage(b->icon(), size, mode, QIcon::Off), light);
	}
}

void WindowLookTest::styleSheetFonts()
{
	auto *w = new MainWindow;
	auto *intro = new FirstRun(w);
	auto *settings = new SettingsDialog(0, w);
	const QStringList installed = QFontDatabase::families();
	QVERIFY(installed.contains(QStringLiteral("Roboto")));
	int declarations = 0;
	for(QWidget *widget : QApplication::allWidgets())
	{
		for(const QStringList &families : declaredFamilies(widget->styleSheet()))
		{
			++declarations;
			QVERIFY2(installed.contains(families.constFirst()),
				qPrintable(QStringLiteral("%1: \"%2\"").arg(widget->objectName(), families.constFirst())));
		}
	}
	QVERIFY(declarations > 10);
	QCOMPARE(QFontInfo(QToolTip::font()).family(), QStringLiteral("Roboto"));
	delete settings;
	delete intro;
	delete w;
}

void WindowLookTest::textsInRoboto()
{
	MainWindow w;
	Ui::MainWindow *ui = w.form();
	// The start pages, the identity-card page without a card, a new container with its main
	// action and a warning bar.
	for(MainWindow::Pages page : {MainWindow::SignIntro, MainWindow::CryptoIntro, MainWindow::MyEid})
	{
		w.selectPage(page);
		QVERIFY2(notInRoboto(&w).isEmpty(), qPrintable(notInRoboto(&w).join(QLatin1Char('\n'))));
	}
	const QString file = dir.filePath(QStringLiteral("contract.pdf"));
	QFile f(file);
	QVERIFY(f.open(QFile::WriteOnly) && f.write("content") == 7);
	f.close();
	Scrivo *doc = Scrivo::create(dir.filePath(QStringLiteral("contract.asice")), &w);
	doc->documentModel()->addFile(file, QStringLiteral("application/octet-stream"));
	ui->signContainerPage->transition(doc);
	ui->signContainerPage->showMainAction({SignWithMobileId, SignWithSmartId});
	ui->warnings->showWarning(WarningText(UnknownSignatureWarning, 1));
	w.selectPage(MainWindow::SignDetails);
	QVERIFY2(notInRoboto(&w).isEmpty(), qPrintable(notInRoboto(&w).join(QLatin1Char('\n'))));

	FirstRun intro(&w);
	auto *stack = intro.findChild<QStackedWidget*>(QStringLiteral("stack"));
	for(int page = 0; page < stack->count(); ++page)
	{
		stack->setCurrentIndex(page);
		QVERIFY2(notInRoboto(&intro).isEmpty(), qPrintable(notInRoboto(&intro).join(QLatin1Char('\n'))));
	}
}

void WindowLookTest::picturesFit_data()
{
	QTest::addColumn<QString>("file");
	QTest::addColumn<QSize>("size");
	QTest::addColumn<QColor>("background");
	QTest::addColumn<QColor>("text");
	QTest::addColumn<QRect>("words");
	QTest::addColumn<int>("end");
	// "Scrivo" beside the mark, white on the navigation bar; the widget is 80 px wide.
	QTest::newRow("logo") << ":/images/Logo_small.svg" << QSize(80, 32) << QColor(0x00, 0x31, 0x68) << QColor(Qt::white)
		<< QRect(28, 4, 52, 26) << 77;
	// "Development Fund" inside the box's border.
	QTest::newRow("funding") << ":/images/funding_logo.svg" << QSize(166, 94) << QColor(Qt::white) << QColor(0x00, 0x31, 0x68)
		<< QRect(60, 28, 106, 14) << 163;
}

void WindowLookTest::picturesFit()
{
	QFETCH(QString, file);
	QFETCH(QSize, size);
	QFETCH(QColor, background);
	QFETCH(QColor, text);
	QFETCH(QRect, words);
	QFETCH(int, end);
	const QImage image = picture(file, size, background);
	int right = -1;
	for(int y = words.top(); y <= words.bottom(); ++y)
	{
		for(int x = words.left(); x <= words.right() && x < image.width(); ++x)
		{
			const QColor c = image.pixelColor(x, y);
			if(std::abs(c.red() - text.red()) + std::abs(c.green() - text.green()) + std::abs(c.blue() - text.blue()) < 60)
				right = std::max(right, x);
		}
	}
	QVERIFY2(right > words.left(), "no words drawn");
	QVERIFY2(right < end, qPrintable(QStringLiteral("the words reach x %1").arg(right)));
}

void WindowLookTest::lockIcon()
{
	// The overview's encryption picture: a dark lock body with a white keyhole.
	const QImage image = picture(QStringLiteral(":/images/icon_Krypto_hover.svg"), QSize(40, 40), Qt::white);
	QCOMPARE(image.pixelColor(13, 30), QColor(0x00, 0x31, 0x68));
	QCOMPARE(image.pixelColor(27, 21), QColor(0x00, 0x31, 0x68));
	QCOMPARE(image.pixelColor(20, 26), QColor(Qt::white));
}

void WindowLookTest::introductionKeepsItsLook()
{
	Settings::LANGUAGE.assign(QStringLiteral("en"));
	MainWindow w;
	FirstRun alone;
	auto *over = new FirstRun(&w);
	auto *aloneStack = alone.findChild<QStackedWidget*>(QStringLiteral("stack"));
	auto *overStack = over->findChild<QStackedWidget*>(QStringLiteral("stack"));
	for(int page = 0; page < aloneStack->count(); ++page)
	{
		aloneStack->setCurrentIndex(page);
		overStack->setCurrentIndex(page);
		QVERIFY2(alone.grab().toImage() == over->grab().toImage(), qPrintable(QStringLiteral("page %1").arg(page)));
	}
	delete over;
}

void WindowLookTest::languageList()
{
	FirstRun intro;
	auto *lang = intro.findChild<ComboBox*>(QStringLiteral("lang"));
	intro.show();
	QVERIFY(QTest::qWaitForWindowExposed(&intro));
	// Closed: no sunken frame around the arrow.
	const QImage closed = lang->grab().toImage();
	for(int y = 2; y < closed.height() - 2; ++y)
		for(int x = closed.width() - 36; x < closed.width() - 2; ++x)
			QVERIFY2(!darkGrey(closed.pixelColor(x, y)), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
	// Open: a white list, not the introduction's blue buttons.
	lang->showPopup();
	auto *popup = lang->findChild<QWidget*>(QStringLiteral("popup"));
	QVERIFY(popup);
	QCOMPARE(popup->findChildren<QPushButton*>().size(), 2);
	QVERIFY2(blueEdges(popup).isEmpty(), qPrintable(blueEdges(popup).join(QLatin1Char(' '))));
	lang->hidePopup();
}

void WindowLookTest::settingsList()
{
	MainWindow w;
	SettingsDialog settings(3, &w);
	auto *servers = settings.findChild<ComboBox*>(QStringLiteral("cmbArca2Name"));
	QVERIFY(servers);
	servers->addItem(QStringLiteral("Second key server"));
	servers->showPopup();
	auto *popup = servers->findChild<QWidget*>(QStringLiteral("popup"));
	QVERIFY(popup);
	// The entries are rows of a list, not buttons outlined in blue.
	QVERIFY2(blueEdges(popup).isEmpty(), qPrintable(blueEdges(popup).join(QLatin1Char(' '))));
	servers->hidePopup();
}

void WindowLookTest::fileDialogsKeepQtLook_data()
{
	QTest::addColumn<QString>("from");
	QTest::newRow("main window") << "signIntroButton";
	QTest::newRow("container files") << "add";
	QTest::newRow("settings dialog") << "btInstallArca2Cert";
}

void WindowLookTest::fileDialogsKeepQtLook()
{
	QFETCH(QString, from);
	QFileDialog reference;
	reference.setOption(QFileDialog::DontUseNativeDialog);
	reference.setFileMode(QFileDialog::ExistingFiles);
	reference.setNameFilter(QStringLiteral("Certificates (*.crt *.cer *.pem)"));
	const QStringList expected = lookOf(&reference);
	QVERIFY(expected.size() > 8);

	MainWindow w;
	std::unique_ptr<SettingsDialog> settings;
	QAbstractButton *button = nullptr;
	if(from == QLatin1String("btInstallArca2Cert"))
	{
		QSettings user(QSettings::UserScope, Settings::organization(), Settings::application());
		user.setValue(QStringLiteral("ARCA2-DEFAULT"), true);
		settings = std::make_unique<SettingsDialog>(3, &w);
		settings->show();
		button = settings->findChild<QAbstractButton*>(from);
	}
	else if(from == QLatin1String("add"))
	{
		Scrivo *doc = Scrivo::create(dir.filePath(QStringLiteral("look.asice")), &w);
		w.form()->signContainerPage->transition(doc);
		w.selectPage(MainWindow::SignDetails);
		w.show();
		button = w.form()->signContainerPage->findChild<QWidget*>(QStringLiteral("leftPane"))->findChild<QAbstractButton*>(from);
	}
	else
	{
		w.show();
		button = w.findChild<QAbstractButton*>(from);
	}
	QVERIFY(button);
	QStringList seen;
	DialogDriver driver;
	driver.then<QFileDialog>([&seen](QFileDialog *dialog) {
		seen = lookOf(dialog);
		dialog->reject();
	});
	driver.start();
	button->click();
	QVERIFY(driver.done());
	QCOMPARE(seen, expected);
}

void WindowLookTest::openDialogWithoutDocumentsFolder()
{
	const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
	if(QFileInfo::exists(documents))
		QVERIFY(QDir(documents).removeRecursively());
	MainWindow w;
	w.show();
	QString name;
	QString folder;
	DialogDriver driver;
	driver.then<QFileDialog>([&](QFileDialog *dialog) {
		name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
		folder = dialog->directory().absolutePath();
		dialog->reject();
	});
	driver.start();
	w.form()->signIntroButton->click();
	QVERIFY(driver.done());
	QCOMPARE(name, QString());
	QCOMPARE(folder, QDir::homePath());
}

void WindowLookTest::noCardTileWithoutToken()
{
	// Without a token manager there is nothing to load: the status line, no empty tile.
	MainWindow w;
	Ui::MainWindow *ui = w.form();
	QVERIFY(ui->noCardInfo->isVisibleTo(&w));
	QVERIFY(!ui->cardInfo->isVisibleTo(&w));
	QVERIFY(!ui->selector->isVisibleTo(&w));
	QVERIFY(!ui->noCardInfo->findChild<QLabel*>(QStringLiteral("cardStatus"))->text().contains(QStringLiteral("Loading")));
}

void WindowLookTest::cardListCovers()
{
	CardPki pki(dir.path());
	TokenData card;
	card.setCard(QStringLiteral("AB0012345"));
	card.setReader(QStringLiteral("Virtual PCD 00 00"));
	card.setCert(pki.issue(cardcerts::leaf(cardcerts::IdCard, false)));
	TokenData other;
	other.setCard(QStringLiteral("AB7654321"));
	other.setReader(QStringLiteral("Virtual PCD 00 01"));
	other.setCert(pki.issue(cardcerts::leaf(cardcerts::IdCard, false)));
	MainWindow w;
	w.resize(1100, 700);
	Ui::MainWindow *ui = w.form();
	w.selectPage(MainWindow::MyEid);
	w.updateMyEidToken(card);
	ui->infoStack->setTexts(QStringLiteral("GIVEN NAMES"), QStringLiteral("SURNAME SURNAME"), QStringLiteral("12345678901"),
		QStringLiteral("XQA"), QStringLiteral("AB0012345"));
	ui->infoStack->update();
	ui->infoStack->show();
	ui->cardInfo->show();
	ui->cardInfo->update(card, false);
	w.showCardPopup(true, {other, other});
	auto *popup = w.findChild<QWidget*>(QStringLiteral("CardPopup"));
	QVERIFY(popup);
	const QRect area(popup->mapTo(&w, QPoint()), popup->size());
	QVERIFY(area.intersects(QRect(ui->infoStack->mapTo(&w, QPoint()), ui->infoStack->size())));
	// Inside its translucent border nothing of the holder's data under the list reads through.
	const QRect inside = area.adjusted(1, 0, -2, -2);
	const QImage over = w.grab(inside).toImage();
	ui->infoStack->hide();
	QCOMPARE(w.grab(inside).toImage(), over);
}

QSCRIVO_TEST_MAIN(WindowLookTest)
#include "tst_windowlook.moc"
