// Base widgets: style-sheet painting, the label property, the error icon of the
// input field, the button popup of the combo box, field errors and the expander title.

#include "AccordionTitle.h"
#include "ComboBox.h"
#include "Label.h"
#include "LineEdit.h"
#include "StyledWidget.h"

#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QSvgRenderer>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>

using torvik::qscrivo4::ContainerState;

namespace {

// Checks the base widgets by what can be observed from outside: grabbed pixels, resolved palette
// colours, child widgets, focus and signals. Each test builds its own widgets, and those that
// depend on screen position, focus or real clicks first wait until the host window is exposed or
// active. The helpers turn appearance into comparable values: a proxy style counts how often
// widgets are polished, countColour counts pixels near a colour, and popupTexts flattens the combo
// box popup into a list. The last tests check the images and fonts in the resources.
class PolishCounter : public QProxyStyle
{
public:
	PolishCounter() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
	int polished = 0;
	// Counts only the widget overload; the using declaration below keeps the palette and
	// application overloads visible, which this override would otherwise hide.
	void polish(QWidget *w) override { ++polished; QProxyStyle::polish(w); }
	using QProxyStyle::polish;
};

// The control for StyledWidget: Q_OBJECT gives it a class name that a style sheet can select, but
// it has no paintEvent to draw the background.
class PlainWidget : public QWidget
{
	Q_OBJECT
public:
	using QWidget::QWidget;
};

class Row : public StyledWidget
{
	Q_OBJECT
public:
	using StyledWidget::StyledWidget;
	// Starts at a value the test does not send, so finding SigDraft here proves that the override
	// ran.
	ContainerState last = torvik::qscrivo4::CryptoPlain;
	void stateChange(ContainerState state) override { last = state; }
};

// Counts the pixels of area whose red, green and blue each lie within tolerance of colour; alpha
// is ignored. With tolerance 12, a red of 173 accepts 161 to 185. Both edges of area are included,
// and it must lie inside the image.
int countColour(const QImage &img, const QRect &area, const QColor &colour, int tolerance)
{
	int n = 0;
	for(int y = area.top(); y <= area.bottom(); ++y)
		for(int x = area.left(); x <= area.right(); ++x)
		{
			const QColor c = img.pixelColor(x, y);
			if(qAbs(c.red() - colour.red()) <= tolerance && qAbs(c.green() - colour.green()) <= tolerance
				&& qAbs(c.blue() - colour.blue()) <= tolerance)
				++n;
		}
	return n;
}

// Lists the popup's button texts in child order, with the selected one in brackets. A missing
// popup or content gives an empty list, just as an empty popup does.
QStringList popupTexts(ComboBox *box)
{
	QStringList texts;
	auto *popup = box->findChild<QWidget*>(QStringLiteral("popup"), Qt::FindDirectChildrenOnly);
	auto *content = popup ? popup->findChild<QWidget*>(QStringLiteral("content")) : nullptr;
	if(!content)
		return texts;
	for(QPushButton *b : content->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
		texts << (b->objectName() == QLatin1String("selected") ? QStringLiteral("[%1]").arg(b->text()) : b->text());
	return texts;
}

} // namespace

class WidgetsTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void styledWidgetPaintsStyleSheet();
	void styledWidgetStateChange();
	void labelPropertyRepolish_data();
	void labelPropertyRepolish();
	void labelPropertyStyleSheet();
	void lineEditErrorIcon();
	void comboBoxPopupOrder();
	void comboBoxPopupChoice();
	void fieldError_data();
	void fieldError();
	void accordionTitle();
	void resourceImages_data();
	void resourceImages();
	void resourceFonts();
};

void WidgetsTest::styledWidgetPaintsStyleSheet()
{
	QWidget host;
	host.resize(200, 100);
	auto *styled = new StyledWidget(&host);
	auto *plain = new PlainWidget(&host);
	styled->setGeometry(0, 0, 100, 100);
	plain->setGeometry(100, 0, 100, 100);
	host.setStyleSheet(QStringLiteral("QWidget { background-color: #FFFFFF; }"
		"StyledWidget, PlainWidget { background-color: #2F70B6; border-radius: 8px; }"));
	// grab() renders the widget with its children without showing it, so this test needs no window
	// on screen.
	const QImage img = host.grab().toImage();
	QCOMPARE(img.pixelColor(50, 50), QColor(0x2F, 0x70, 0xB6));
	// Rounded corner: the corner pixel stays the host's background.
	QCOMPARE(img.pixelColor(0, 0), QColor(0xFF, 0xFF, 0xFF));
	// Without the widget primitive a custom widget draws no style-sheet background.
	QCOMPARE(img.pixelColor(150, 50), QColor(0xFF, 0xFF, 0xFF));
}

void WidgetsTest::styledWidgetStateChange()
{
	StyledWidget base;
	base.stateChange(torvik::qscrivo4::SigSigned); // does nothing
	Row row;
	// The call goes through a base pointer to prove that stateChange is virtual.
	StyledWidget *w = &row;
	w->stateChange(torvik::qscrivo4::SigDraft);
	QCOMPARE(row.last, torvik::qscrivo4::SigDraft);
	QCOMPARE(int(torvik::qscrivo4::SigUnsigned), 4);
	QCOMPARE(int(torvik::qscrivo4::CryptoEncrypted), 32);
}

void WidgetsTest::labelPropertyRepolish_data()
{
	QTest::addColumn<bool>("lineEdit");
	QTest::newRow("Label") << false;
	QTest::newRow("LineEdit") << true;
}

void WidgetsTest::labelPropertyRepolish()
{
	QFETCH(bool, lineEdit);
	QWidget parent;
	PolishCounter style;
	parent.setStyle(&style);
	// The cast gives both branches of the conditional a common pointer type.
	QWidget *w = lineEdit ? static_cast<QWidget*>(new LineEdit(&parent)) : new Label(&parent);
	auto set = [&](const QString &v) {
		if(auto *e = qobject_cast<LineEdit*>(w))
			e->setLabel(v);
		else
			qobject_cast<Label*>(w)->setLabel(v);
	};
	QCOMPARE(w->property("label").toString(), QString());
	// Drops the polishing done while the widget was set up, so the counts below belong to label
	// changes alone.
	style.polished = 0;
	set(QString());
	// Only a real change may polish again: empty to empty leaves 0, "error" makes 1, a repeated
	// "error" stays at 1, "good" makes 2 and clearing makes 3.
	QCOMPARE(style.polished, 0);
	set(QStringLiteral("error"));
	QCOMPARE(style.polished, 1);
	QCOMPARE(w->property("label").toString(), QStringLiteral("error"));
	set(QStringLiteral("error"));
	QCOMPARE(style.polished, 1);
	// setProperty returns true only for a declared property, so this also shows that the generic
	// route reaches the same setter.
	QVERIFY(w->setProperty("label", QStringLiteral("good")));
	QCOMPARE(style.polished, 2);
	set(QString());
	QCOMPARE(style.polished, 3);
	// setStyle takes no ownership, and style, declared after parent, is destroyed first; the
	// parent must let go of it before that.
	parent.setStyle(nullptr);
}

void WidgetsTest::labelPropertyStyleSheet()
{
	QWidget parent;
	parent.setStyleSheet(QStringLiteral("Label { color: #07142A; } Label[label=\"error\"] { color: #AD2A45; }"
		"Label[label=\"good\"] { color: #218123; }"));
	auto *label = new Label(QStringLiteral("valid"), &parent);
	// The label is never shown, so the sheet has to be applied by hand before the palette can be
	// read.
	label->ensurePolished();
	QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0x07, 0x14, 0x2A));
	label->setLabel(QStringLiteral("error"));
	// Attribute selectors are evaluated when a widget is polished, so the new colour appears only
	// if setLabel polishes again.
	QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0xAD, 0x2A, 0x45));
	label->setLabel(QStringLiteral("good"));
	QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0x21, 0x81, 0x23));
}

void WidgetsTest::lineEditErrorIcon()
{
	QWidget host;
	auto *edit = new LineEdit(&host);
	edit->setStyleSheet(QStringLiteral("LineEdit { background: #FFFFFF; border: 1px solid #C4CBD8; padding: 10px 14px; }"));
	edit->setGeometry(0, 0, 300, 48);
	host.resize(300, 48);
	const QRect icon = edit->errorIconRect();
	QCOMPARE(icon.width(), 17);
	QVERIFY(icon.height() == 17 || icon.height() == 18);
	const QRect inner = edit->rect().adjusted(1, 1, -1, -1); // inside the border
	QVERIFY(inner.contains(icon));
	// Same inset on the right as above and below, inside the contents.
	QVERIFY(icon.right() < edit->width() - 1);
	// One pixel of slack covers uneven halves: a 17 pixel icon in a height of 48 leaves 31, split
	// into 15 and 16.
	QVERIFY(qAbs((icon.top()) - (edit->height() - 1 - icon.bottom())) <= 1);
	QVERIFY(icon.left() > edit->width() / 2);

	const QColor red(0xAD, 0x2A, 0x45);
	QImage img = edit->grab().toImage();
	QCOMPARE(countColour(img, icon, red, 12), 0);
	edit->setLabel(QStringLiteral("error"));
	img = edit->grab().toImage();
	// A 17 by 17 area has 289 pixels, so about a fifth must be close to red; smoothed edges fall
	// outside the tolerance.
	QVERIFY(countColour(img, icon, red, 12) > 60);
	// Nothing red outside the icon area.
	QCOMPARE(countColour(img, QRect(0, 0, icon.left() - 1, edit->height()), red, 12), 0);
	edit->setLabel(QString());
	img = edit->grab().toImage();
	QCOMPARE(countColour(img, icon, red, 12), 0);
}

void WidgetsTest::comboBoxPopupOrder()
{
	QWidget host;
	auto *box = new ComboBox(&host);
	box->addItems({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
	box->setCurrentIndex(1);
	host.show();
	QVERIFY(QTest::qWaitForWindowExposed(&host));
	box->showPopup();
	auto *popup = box->findChild<QWidget*>(QStringLiteral("popup"));
	QVERIFY(popup);
	QVERIFY(popup->isVisible());
	QVERIFY(popup->windowFlags() & Qt::Popup);
	QVERIFY(popup->testAttribute(Qt::WA_TranslucentBackground));
	QCOMPARE(popup->minimumWidth(), box->width());
	// The popup opens over the box itself, not below it, which fits the current item being listed
	// first.
	QCOMPARE(popup->pos(), box->mapToGlobal(QPoint(0, 0)));
	// With index 1 current, B moves to the front and the others keep their list order.
	QCOMPARE(popupTexts(box), QStringList({"[B]", "A", "C"}));
	for(QPushButton *b : popup->findChildren<QPushButton*>())
	{
		QCOMPARE(b->minimumHeight(), box->height());
		QCOMPARE(b->font(), box->font());
	}
	// Hiding takes the popup out of the box's children at once but deletes it later. The raw
	// pointer may therefore still be read below until QTRY_VERIFY runs the event loop.
	QPointer<QWidget> gone(popup);
	box->hidePopup();
	QVERIFY(!box->findChild<QWidget*>(QStringLiteral("popup")));
	QVERIFY(!popup->isVisible());
	QTRY_VERIFY(gone.isNull());

	box->setCurrentIndex(2);
	box->showPopup();
	QCOMPARE(popupTexts(box), QStringList({"[C]", "A", "B"}));
	box->hidePopup();
	// An empty list opens an empty popup.
	box->clear();
	box->showPopup();
	QCOMPARE(popupTexts(box), QStringList());
	box->hidePopup();
}

void WidgetsTest::comboBoxPopupChoice()
{
	QWidget host;
	auto *box = new ComboBox(&host);
	box->addItems({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
	box->setCurrentIndex(1);
	host.show();
	QVERIFY(QTest::qWaitForWindowExposed(&host));
	QSignalSpy changed(box, &QComboBox::currentIndexChanged);
	QSignalSpy activated(box, &QComboBox::activated);

	box->showPopup();
	QPointer<QWidget> popup = box->findChild<QWidget*>(QStringLiteral("popup"));
	// Choosing the current item again closes the popup without an index change, yet it counts as
	// an activation; that is the first of the two expected below.
	popup->findChild<QPushButton*>(QStringLiteral("selected"))->click();
	QCOMPARE(box->currentIndex(), 1);
	QCOMPARE(changed.size(), 0);
	QTRY_VERIFY(popup.isNull());

	box->showPopup();
	popup = box->findChild<QWidget*>(QStringLiteral("popup"));
	const auto buttons = popup->findChild<QWidget*>(QStringLiteral("content"))->findChildren<QPushButton*>();
	QCOMPARE(buttons.size(), 3);
	// Button positions are not item indexes: with B current the order is B, A, C. C is third in
	// both, so clicking it must select index 2.
	QCOMPARE(buttons.at(2)->text(), QStringLiteral("C"));
	QTest::mouseClick(buttons.at(2), Qt::LeftButton);
	QCOMPARE(box->currentIndex(), 2);
	QCOMPARE(changed.size(), 1);
	// One activation from each popup, but only the second choice changed the index.
	QCOMPARE(activated.size(), 2);
	QCOMPARE(activated.last().at(0).toInt(), 2);
	QTRY_VERIFY(popup.isNull());
}

void WidgetsTest::fieldError_data()
{
	QTest::addColumn<bool>("switchFocus");
	QTest::newRow("first form") << true;
	QTest::newRow("second form") << false;
}

void WidgetsTest::fieldError()
{
	QFETCH(bool, switchFocus);
	const FieldErrorFocus form = switchFocus ? FieldErrorFocus::Switch : FieldErrorFocus::Keep;
	QWidget host;
	auto *layout = new QVBoxLayout(&host);
	auto *field = new LineEdit(&host);
	auto *error = new QLabel(&host);
	// Tab order follows creation order, so error sits between field and next and is passed over
	// unless its policy accepts Tab.
	auto *next = new QLineEdit(&host);
	layout->addWidget(field);
	layout->addWidget(error);
	layout->addWidget(next);
	error->setFocusPolicy(Qt::NoFocus);
	error->hide();
	host.show();
	// Keyboard focus is given only inside an active window, so being exposed would not be enough
	// here.
	QVERIFY(QTest::qWaitForWindowActive(&host));

	showFieldError(field, error, QStringLiteral("Personal code is not valid"), form);
	QCOMPARE(field->label(), QStringLiteral("error"));
	QCOMPARE(error->text(), QStringLiteral("Personal code is not valid"));
	QVERIFY(error->isVisible());
	// Switch makes the message itself a Tab stop while it is shown; Keep leaves it out, and Tab
	// goes straight to next.
	QCOMPARE(error->focusPolicy(), switchFocus ? Qt::TabFocus : Qt::NoFocus);
	field->setFocus();
	QTest::keyClick(field, Qt::Key_Tab);
	QCOMPARE(QApplication::focusWidget(), switchFocus ? static_cast<QWidget*>(error) : next);

	// An empty message undoes everything: label, text, visibility and, in the Switch form, the
	// focus policy.
	showFieldError(field, error, {}, form);
	QCOMPARE(field->label(), QString());
	QCOMPARE(error->text(), QString());
	QVERIFY(error->isHidden());
	QCOMPARE(error->focusPolicy(), Qt::NoFocus);

	// Markup in a message is shown as it is.
	showFieldError(field, error, QStringLiteral("<b>x</b>"), form);
	QCOMPARE(error->textFormat(), Qt::PlainText);
}

void WidgetsTest::accordionTitle()
{
	QWidget host;
	auto *title = new AccordionTitle(&host);
	title->setText(QStringLiteral("Details"));
	QCOMPARE(title->parentWidget(), &host);
	QVERIFY(!title->isChecked());
	const QString sheet = title->styleSheet();
	QVERIFY(sheet.contains(QLatin1String(":/images/accordion_arrow_down.svg")));
	QVERIFY(sheet.contains(QLatin1String(":/images/accordion_arrow_right.svg")));
	// Applies the title's own sheet before the window is shown, so that colour and font can be
	// read already.
	title->ensurePolished();
	QCOMPARE(title->palette().color(QPalette::WindowText), QColor(0x2F, 0x70, 0xB6));
	QCOMPARE(title->font().pixelSize(), 16);
	QCOMPARE(title->font().weight(), QFont::Bold);
	host.show();
	QVERIFY(QTest::qWaitForWindowExposed(&host));
	QSignalSpy toggled(title, &QCheckBox::toggled);
	const QImage right = title->grab().toImage();
	// x = 12 is the middle of the 24 pixel strip searched for the arrow below, so the click lands
	// on the arrow and not on the text.
	QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(12, title->height() / 2));
	QCOMPARE(toggled.size(), 1);
	QCOMPARE(toggled.at(0).at(0).toBool(), true);
	const QImage down = title->grab().toImage();
	// The arrow changes; both are drawn in the blue of the title.
	QVERIFY(right != down);
	const QColor blue(0x2F, 0x70, 0xB6);
	// The wide tolerance and low count allow for a thin, smoothed arrow in which few pixels have
	// the pure colour.
	QVERIFY(countColour(down, QRect(0, 0, 24, title->height()), blue, 40) > 5);
	QVERIFY(countColour(right, QRect(0, 0, 24, title->height()), blue, 40) > 5);
	title->click();
	QCOMPARE(toggled.size(), 2);
	QCOMPARE(toggled.at(1).at(0).toBool(), false);
}

void WidgetsTest::resourceImages_data()
{
	QTest::addColumn<QString>("path");
	QTest::addColumn<QSize>("size");
	QTest::addColumn<bool>("animated");
	QTest::newRow("Icon") << ":/images/Icon.svg" << QSize(256, 256) << false;
	QTest::newRow("icon_error") << ":/images/icon_error.svg" << QSize(16, 16) << false;
	QTest::newRow("wait") << ":/images/wait.svg" << QSize(64, 64) << true;
	QTest::newRow("accordion_arrow_down") << ":/images/accordion_arrow_down.svg" << QSize(24, 24) << false;
	QTest::newRow("accordion_arrow_right") << ":/images/accordion_arrow_right.svg" << QSize(24, 24) << false;
}

void WidgetsTest::resourceImages()
{
	QFETCH(QString, path);
	QFETCH(QSize, size);
	QFETCH(bool, animated);
	QSvgRenderer svg(path);
	QVERIFY(svg.isValid());
	QCOMPARE(svg.defaultSize(), size);
	QCOMPARE(svg.animated(), animated);
	// Drawn in the program's blue or red.
	QImage img(size * 4, QImage::Format_ARGB32);
	// A new QImage has undefined content. Transparent pixels read as black, which matches neither
	// colour.
	img.fill(Qt::transparent);
	QPainter p(&img);
	svg.render(&p);
	// Painting must be finished before the pixels are read.
	p.end();
	const int blue = countColour(img, img.rect(), QColor(0x2F, 0x70, 0xB6), 6);
	const int red = countColour(img, img.rect(), QColor(0xAD, 0x2A, 0x45), 6);
	// At least two percent of the area must be coloured: a 16 by 16 icon drawn at 64 by 64 has
	// 4096 pixels and needs more than 81.
	QVERIFY(blue + red > img.width() * img.height() / 50);
}

void WidgetsTest::resourceFonts()
{
	for(const char *file : {":/fonts/Roboto-Regular.ttf", ":/fonts/Roboto-Bold.ttf"})
	{
		const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
		// addApplicationFont returns -1 on failure; the message then names the font file, since
		// both share this loop.
		QVERIFY2(id >= 0, file);
		// Both files must register under the one family name, so that regular and bold are told
		// apart by weight alone.
		QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList(QStringLiteral("Roboto")));
	}
	QFile licence(QStringLiteral(":/fonts/LICENSE-Apache-2.0.txt"));
	QVERIFY(licence.open(QFile::ReadOnly));
	QVERIFY(licence.readAll().contains("Apache License"));
}

QTEST_MAIN(WidgetsTest)
#include "tst_widgets.moc"
