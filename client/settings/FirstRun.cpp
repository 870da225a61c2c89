/*
 * Shows a five-page introduction: language choice, a summary, and one page each for signing,
 * encryption and eID. Ui::FirstRun builds the widgets by hand and holds the texts; the dialog
 * class reacts to them. Every push button and page dot sits in one button group, so navigate alone
 * decides which page a click leads to or whether the dialog closes, while the arrow keys move by
 * stack index. A new language is announced by langChanged, after which the texts and the pictures,
 * which differ by language, are loaded again.
 */
#include "FirstRun.h"

#include "ComboBox.h"
#include "Settings.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtSvgWidgets/QSvgWidget>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

namespace Ui {

// The introduction's form.
class FirstRun
{
public:
	QHBoxLayout *FirstRunLayout;
	// Page indexes follow the order of creation in setupUi: langPage 0, introPage 1, signPage 2,
	// cryptoPage 3, eidPage 4. FirstRun::keyPressEvent steps through the pages by that index.
	QStackedWidget *stack;
	QButtonGroup *buttonGroup;
	QWidget *langPage, *introPage, *signPage, *cryptoPage, *eidPage;
	QLabel *title, *welcome, *intro, *langLabel;
	::ComboBox *lang;
	QPushButton *continueBtn;
	QSvgWidget *leaves, *coatOfArms, *structureFunds;
	QLabel *introTitle, *introLabelSign, *introLabelCrypto, *introLabelEid;
	QLabel *introIntroSign, *introIntroCrypto, *introIntroEid;
	QSvgWidget *signWidget, *cryptoWidget, *eidWidget;
	QPushButton *introViewSigning, *introViewEncryption, *introViewEid, *introSkip;
	QLabel *signTitle, *signImage1, *signImage2, *signImage3, *signLabel1, *signLabel2, *signLabel3, *signText1, *signText2, *signText3;
	QLabel *cryptoTitle, *cryptoImage1, *cryptoImage2, *cryptoImage3, *cryptoLabel1, *cryptoLabel2, *cryptoLabel3, *cryptoText1, *cryptoText2, *cryptoText3;
	QLabel *eidTitle, *eidImage1, *eidImage3, *eidLabel1, *eidLabel3, *eidText1, *eidText3;
	QPushButton *signNext, *signSkip, *cryptoNext, *cryptoSkip, *eidEnter;
	QToolButton *signGotoSigning, *signGotoEncryption, *signGotoEid;
	QToolButton *cryptoGotoSigning, *cryptoGotoEncryption, *cryptoGotoEid;
	QToolButton *eidGotoSigning, *eidGotoEncryption, *eidGotoEid;
	// Labels with the base name of their picture, without language or extension. Filled by the
	// picture helper in setupUi and read by FirstRun::loadImages.
	QList<QPair<QLabel*, QString>> pictures;

	// Builds all pages at once, each part resting on those before it: style sheet, helpers, pages,
	// tab order, texts. Outside introPage, which has a layout, the widgets on the pages get
	// absolute positions that count on the 1024 by 600 size set here.
	void setupUi(QDialog *dialog)
	{
		if(dialog->objectName().isEmpty())
			dialog->setObjectName(QStringLiteral("FirstRun"));
		dialog->resize(1024, 600);
		FirstRunLayout = new QHBoxLayout(dialog);
		FirstRunLayout->setObjectName(QStringLiteral("FirstRunLayout"));
		// Without margins the stack fills the dialog, so page coordinates are also dialog
		// coordinates.
		FirstRunLayout->setContentsMargins(0, 0, 0, 0);
		stack = new QStackedWidget(dialog);
		stack->setObjectName(QStringLiteral("stack"));
		const QString gradient = QStringLiteral("qradialgradient(cx:0.5, cy:0.5, radius:1, fx:0.5, fy:1, stop:0 #FFFFFF, stop:0.59 #FFFFFF, stop:1 #B9D9EB)");
		// The rules name the pages' own widgets (children of a page), so that the language
		// list, a popup of the combo box, keeps a look of its own.
		const QStringList pages{QStringLiteral("langPage"), QStringLiteral("introPage"), QStringLiteral("signPage"),
			QStringLiteral("cryptoPage"), QStringLiteral("eidPage")};
		// Makes one selector for each page and joins them, so that a rule covers the direct
		// children of a type on every page: children("QLabel") starts with "#langPage > QLabel,
		// #introPage > QLabel". A new page must be added to pages, or these rules pass its widgets
		// by.
		auto children = [&pages](const char *type, const char *state = "") {
			QStringList selectors;
			for(const QString &page : pages)
				selectors.append(QStringLiteral("#%1 > %2%3").arg(page, QLatin1String(type), QLatin1String(state)));
			return selectors.join(QStringLiteral(", "));
		};
		QString sheet;
		for(const QString &page : pages)
			sheet += QStringLiteral("#%1 { background-color: %2; }\n").arg(page, gradient);
		// The dots get their common look first, then the dot that stands for its own page is
		// coloured. Both selectors weigh the same, one id and one type, so the coloured rule wins
		// only because it comes later.
		sheet += children("QToolButton") + QStringLiteral(
			" { border: none; border-radius: 5px; background-color: #F4F5F6; min-width: 10px; max-width: 10px; min-height: 10px; max-height: 10px; }\n"
			"QToolButton#signGotoSigning, QToolButton#cryptoGotoEncryption, QToolButton#eidGotoEid { background-color: #B9D9EB; }\n");
		sheet += children("QPushButton") + QStringLiteral(
			" { padding: 9px 12px; border-radius: 4px; border: none; color: #FFFFFF; font-family: Roboto, Helvetica; font-size: 12px; font-weight: bold; background-color: #2F70B6; }\n");
		// Two selector lists joined by a comma share this rule, so keyboard focus looks the same
		// as hovering.
		sheet += children("QPushButton", ":hover") + QStringLiteral(", ") + children("QPushButton", ":focus")
			+ QStringLiteral(" { background-color: #2B66A6; }\n");
		// A button pressed with the mouse is hovered as well and both selectors weigh the same, so
		// the pressed colour must come after the hover colour to win.
		sheet += children("QPushButton", ":pressed") + QStringLiteral(" { background-color: #215081; }\n");
		// These selectors carry two ids and so outrank the general button rules, those for hover
		// and pressed included. That is why the skip buttons need hover, focus and pressed rules
		// of their own; without them they would not react visibly.
		sheet += QStringLiteral(
			"#introPage > QPushButton#introSkip, #signPage > QPushButton#signSkip, #cryptoPage > QPushButton#cryptoSkip { background-color: none; color: #2F70B6; }\n"
			"#introPage > QPushButton#introSkip:hover, #introPage > QPushButton#introSkip:focus, #signPage > QPushButton#signSkip:hover,"
			" #signPage > QPushButton#signSkip:focus, #cryptoPage > QPushButton#cryptoSkip:hover, #cryptoPage > QPushButton#cryptoSkip:focus { background-color: #EAF1F8; }\n"
			"#introPage > QPushButton#introSkip:pressed, #signPage > QPushButton#signSkip:pressed, #cryptoPage > QPushButton#cryptoSkip:pressed { background-color: #BFD3E8; }\n");
		sheet += children("QLabel") + QStringLiteral(" { font-family: Roboto, Helvetica; font-size: 14px; color: #353739; }\n");
		// As with the dots, the title and heading selectors weigh the same as the general QLabel
		// rule before them and win in size and colour by coming later. The #lang rules depend on
		// the object names popup, content and selected inside the combo box.
		sheet += QStringLiteral(
			"QLabel#title, QLabel#welcome, QLabel#introTitle, QLabel#signTitle, QLabel#cryptoTitle, QLabel#eidTitle { font-size: 20px; font-weight: bold; color: #041E42; }\n"
			"QLabel#introLabelSign, QLabel#introLabelCrypto, QLabel#introLabelEid, QLabel#signLabel1, QLabel#signLabel2, QLabel#signLabel3,"
			" QLabel#cryptoLabel1, QLabel#cryptoLabel2, QLabel#cryptoLabel3, QLabel#eidLabel1, QLabel#eidLabel3 { font-size: 18px; color: #041E42; }\n"
			"#lang { padding: 0px 14px; border: 1px solid #C4CBD8; border-radius: 4px; background-color: #FFFFFF; color: #07142A;"
			" font-family: Roboto, Helvetica; font-size: 16px; }\n"
			"#lang::drop-down { border: none; width: 36px; subcontrol-origin: padding; subcontrol-position: center right; }\n"
			"#lang::down-arrow { image: url(:/images/arrow_down.svg); width: 12px; height: 12px; }\n"
			"#lang #popup { background-color: transparent; }\n"
			"#lang #content { border: 1px solid #C4CBD8; border-radius: 4px; background-color: #FFFFFF; }\n"
			"#lang #content QPushButton { font-family: Roboto, Helvetica; font-size: 16px; font-weight: 400; color: #07142A;"
			" border: none; border-radius: 0px; padding: 0px 14px; text-align: left; background-color: transparent;"
			" qproperty-layoutDirection: RightToLeft; qproperty-iconSize: 12px 12px; }\n"
			"#lang #content QPushButton:hover, #lang #content QPushButton:focus { color: #FFFFFF; background-color: #2F70B6; }\n"
			"#lang #content QPushButton:pressed { color: #FFFFFF; background-color: #215081; }\n"
			"#lang #content #selected { qproperty-icon: url(:/images/arrow_up.svg); }\n"
			"#lang #content #selected:hover, #lang #content #selected:focus { qproperty-icon: url(:/images/arrow_up_white.svg); }");
		stack->setStyleSheet(sheet);
		FirstRunLayout->addWidget(stack);
		// Must exist before push and dot are called, since both add their button to it.
		buttonGroup = new QButtonGroup(dialog);
		buttonGroup->setObjectName(QStringLiteral("buttonGroup"));

		auto page = [this](const char *name) {
			auto *w = new QWidget(stack);
			w->setObjectName(QLatin1String(name));
			// Lets the style sheet's gradient be painted as the background of the plain page
			// widget.
			w->setAttribute(Qt::WA_StyledBackground);
			stack->addWidget(w);
			return w;
		};
		auto label = [](QWidget *parent, const char *name, const QRect &geometry, Qt::Alignment align, bool wrap = false) {
			auto *l = new QLabel(parent);
			l->setObjectName(QLatin1String(name));
			// A default QRect is not valid, so {} leaves the placing to a layout; the widgets of
			// introPage use this.
			if(geometry.isValid())
				l->setGeometry(geometry);
			l->setAlignment(align);
			l->setWordWrap(wrap);
			// Labels can be reached with Tab, so the texts can be walked through by keyboard.
			// picture and langLabel turn this off again.
			l->setFocusPolicy(Qt::TabFocus);
			return l;
		};
		auto svg = [](QWidget *parent, const char *name, const QRect &geometry, const QString &file) {
			auto *w = new QSvgWidget(parent);
			w->setObjectName(QLatin1String(name));
			if(geometry.isValid())
				w->setGeometry(geometry);
			w->load(file);
			return w;
		};
		auto push = [this](QWidget *parent, const char *name, const QRect &geometry) {
			auto *b = new QPushButton(parent);
			b->setObjectName(QLatin1String(name));
			if(geometry.isValid())
				b->setGeometry(geometry);
			b->setCursor(Qt::PointingHandCursor);
			buttonGroup->addButton(b);
			return b;
		};
		auto dot = [this](QWidget *parent, const char *name, int x) {
			auto *b = new QToolButton(parent);
			b->setObjectName(QLatin1String(name));
			// Only x differs between the dots of a page. At 492, 507 and 522 with a width of 10
			// they span 492 to 532, which is centred on the page width of 1024.
			b->setGeometry(x, 575, 10, 10);
			b->setCursor(Qt::PointingHandCursor);
			buttonGroup->addButton(b);
			return b;
		};
		auto picture = [this, &label](QWidget *parent, const char *name, const QRect &geometry, const char *file) {
			QLabel *l = label(parent, name, geometry, Qt::AlignCenter);
			l->setFocusPolicy(Qt::NoFocus);
			l->setStyleSheet(QStringLiteral("border: 1px solid #8E969D;\nborder-radius: 3px;"));
			// The pixmap is stretched to the label, so the geometry passed in settles its size on
			// the page whatever the size of the file.
			l->setScaledContents(true);
			// No pixmap is set yet: the name still lacks the language, which loadImages adds.
			pictures.append({l, QLatin1String(file)});
			return l;
		};
		const Qt::Alignment text = Qt::AlignLeft | Qt::AlignTop;

		langPage = page("langPage");
		// Made first among its siblings, so it lies beneath the widgets that overlap it, such as
		// coatOfArms and title.
		leaves = svg(langPage, "leaves", {0, 0, 1024, 343}, QStringLiteral(":/images/vapilehed.svg"));
		coatOfArms = svg(langPage, "coatOfArms", {440, 40, 144, 144}, QStringLiteral(":/images/Logo_Suur.svg"));
		title = label(langPage, "title", {470, 198, 86, 24}, Qt::AlignCenter);
		// Set here and not in retranslateUi, because this text, like the two-language one of
		// langLabel, does not change with the language.
		title->setText(QStringLiteral("Scrivo"));
		welcome = label(langPage, "welcome", {210, 276, 620, 24}, Qt::AlignCenter);
		intro = label(langPage, "intro", {262, 320, 500, 40}, Qt::AlignHCenter | Qt::AlignTop, true);
		intro->setStyleSheet(QStringLiteral("line-height: 16px;"));
		langLabel = label(langPage, "langLabel", {262, 392, 500, 16}, Qt::AlignCenter);
		langLabel->setFocusPolicy(Qt::NoFocus);
		langLabel->setText(QStringLiteral("Kiëlu velga / Select language:"));
		lang = new ::ComboBox(langPage);
		lang->setObjectName(QStringLiteral("lang"));
		lang->setGeometry(412, 417, 201, 35);
		lang->setFixedSize(201, 35);
		// The box takes no more than two items, so a further language needs a higher limit here as
		// well as an item in the FirstRun constructor and a code in languageSelected.
		lang->setMaxCount(2);
		lang->setMaxVisibleItems(2);
		langLabel->setBuddy(lang);
		continueBtn = push(langPage, "continueBtn", {412, 458, 200, 30});
		structureFunds = svg(langPage, "structureFunds", {883, 509, 111, 61}, QStringLiteral(":/images/funding_logo.svg"));

		introPage = page("introPage");
		// One column for each subject, with icon, heading, text and button in rows 1 to 4. The
		// title in row 0 spans all three columns.
		auto *grid = new QGridLayout(introPage);
		grid->setObjectName(QStringLiteral("introPageLayout"));
		grid->setHorizontalSpacing(20);
		grid->setContentsMargins(20, 20, 20, 20);
		introTitle = label(introPage, "introTitle", {}, Qt::AlignCenter);
		grid->addWidget(introTitle, 0, 0, 1, 3);
		signWidget = svg(introPage, "signWidget", {}, QStringLiteral(":/images/icon_Allkiri_hover.svg"));
		signWidget->setFixedSize(150, 110);
		cryptoWidget = svg(introPage, "cryptoWidget", {}, QStringLiteral(":/images/icon_Krypto_hover.svg"));
		cryptoWidget->setFixedSize(106, 117);
		eidWidget = svg(introPage, "eidWidget", {}, QStringLiteral(":/images/icon_Minu_eID_hover.svg"));
		eidWidget->setFixedSize(138, 97);
		grid->addWidget(signWidget, 1, 0, Qt::AlignCenter);
		grid->addWidget(cryptoWidget, 1, 1, Qt::AlignCenter);
		grid->addWidget(eidWidget, 1, 2, Qt::AlignCenter);
		introLabelSign = label(introPage, "introLabelSign", {}, Qt::AlignCenter);
		introLabelCrypto = label(introPage, "introLabelCrypto", {}, Qt::AlignCenter);
		introLabelEid = label(introPage, "introLabelEid", {}, Qt::AlignCenter);
		grid->addWidget(introLabelSign, 2, 0);
		grid->addWidget(introLabelCrypto, 2, 1);
		grid->addWidget(introLabelEid, 2, 2);
		introIntroSign = label(introPage, "introIntroSign", {}, text, true);
		introIntroCrypto = label(introPage, "introIntroCrypto", {}, text, true);
		introIntroEid = label(introPage, "introIntroEid", {}, text, true);
		grid->addWidget(introIntroSign, 3, 0);
		grid->addWidget(introIntroCrypto, 3, 1);
		grid->addWidget(introIntroEid, 3, 2);
		introViewSigning = push(introPage, "introViewSigning", {});
		introViewEncryption = push(introPage, "introViewEncryption", {});
		introViewEid = push(introPage, "introViewEid", {});
		grid->addWidget(introViewSigning, 4, 0);
		grid->addWidget(introViewEncryption, 4, 1);
		grid->addWidget(introViewEid, 4, 2);
		introSkip = push(introPage, "introSkip", {});
		grid->addWidget(introSkip, 5, 1);
		// Takes the spare height below the last button, so the rows above stay together at the
		// top.
		grid->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding), 6, 1);

		// Draws the three step marks, 333 pixels apart like the pictures above them. eidPage has
		// two columns and does not use it.
		auto steps = [&](QWidget *p) {
			svg(p, "", {29, 339, 32, 32}, QStringLiteral(":/images/intro_one.svg"));
			svg(p, "", {362, 339, 32, 32}, QStringLiteral(":/images/intro_two.svg"));
			svg(p, "", {695, 339, 32, 32}, QStringLiteral(":/images/intro_three.svg"));
		};
		signPage = page("signPage");
		signTitle = label(signPage, "signTitle", {260, 50, 500, 24}, Qt::AlignCenter);
		// Three columns of width 298 start at 30, 363 and 696. That leaves gaps of 35 between
		// them, and the last one ends at 994, so the right margin is 30 like the left.
		signImage1 = picture(signPage, "signImage1", {30, 104, 298, 216}, "intro_sign-select");
		signImage2 = picture(signPage, "signImage2", {363, 104, 298, 216}, "intro_sign-sign");
		signImage3 = picture(signPage, "signImage3", {696, 104, 298, 216}, "intro_sign-pin");
		steps(signPage);
		// Starts 40 to the right of its column to make room for the step mark and is 40 narrower,
		// so it still ends at the column's right edge: 70 + 258 = 328.
		signLabel1 = label(signPage, "signLabel1", {70, 345, 258, 21}, Qt::AlignLeft | Qt::AlignVCenter);
		signLabel2 = label(signPage, "signLabel2", {403, 345, 258, 21}, Qt::AlignLeft | Qt::AlignVCenter);
		signLabel3 = label(signPage, "signLabel3", {736, 345, 258, 21}, Qt::AlignLeft | Qt::AlignVCenter);
		signText1 = label(signPage, "signText1", {30, 386, 298, 150}, text, true);
		// Lower in height than its neighbours: it ends at 496, just above signNext at 500. The
		// outer columns have no buttons below them and can use 150.
		signText2 = label(signPage, "signText2", {363, 386, 298, 110}, text, true);
		signText3 = label(signPage, "signText3", {696, 386, 298, 150}, text, true);
		signNext = push(signPage, "signNext", {363, 500, 298, 32});
		signSkip = push(signPage, "signSkip", {363, 537, 298, 32});
		signGotoSigning = dot(signPage, "signGotoSigning", 492);
		signGotoEncryption = dot(signPage, "signGotoEncryption", 507);
		signGotoEid = dot(signPage, "signGotoEid", 522);

		cryptoPage = page("cryptoPage");
		cryptoTitle = label(cryptoPage, "cryptoTitle", {270, 50, 500, 24}, Qt::AlignCenter);
		cryptoImage1 = picture(cryptoPage, "cryptoImage1", {30, 104, 298, 216}, "intro_crypto-select");
		cryptoImage2 = picture(cryptoPage, "cryptoImage2", {363, 104, 298, 216}, "intro_crypto-recipient");
		cryptoImage3 = picture(cryptoPage, "cryptoImage3", {696, 104, 298, 216}, "intro_crypto-encrypt");
		steps(cryptoPage);
		cryptoLabel1 = label(cryptoPage, "cryptoLabel1", {70, 345, 258, 21}, Qt::AlignLeft | Qt::AlignVCenter);
		cryptoLabel2 = label(cryptoPage, "cryptoLabel2", {403, 345, 258, 21}, Qt::AlignLeft | Qt::AlignVCenter);
		cryptoLabel3 = label(cryptoPage, "cryptoLabel3", {736, 345, 258, 21}, Qt::AlignLeft | Qt::AlignVCenter);
		cryptoText1 = label(cryptoPage, "cryptoText1", {30, 386, 298, 160}, text, true);
		cryptoText2 = label(cryptoPage, "cryptoText2", {363, 386, 298, 110}, text, true);
		cryptoText3 = label(cryptoPage, "cryptoText3", {696, 386, 298, 140}, text, true);
		cryptoNext = push(cryptoPage, "cryptoNext", {363, 500, 298, 32});
		cryptoSkip = push(cryptoPage, "cryptoSkip", {363, 537, 298, 32});
		cryptoGotoSigning = dot(cryptoPage, "cryptoGotoSigning", 492);
		cryptoGotoEncryption = dot(cryptoPage, "cryptoGotoEncryption", 507);
		cryptoGotoEid = dot(cryptoPage, "cryptoGotoEid", 522);

		eidPage = page("eidPage");
		eidTitle = label(eidPage, "eidTitle", {220, 50, 600, 24}, Qt::AlignCenter);
		// With two columns the margins are wider: the second starts at 588 and ends at 886, which
		// leaves 138 on the right as on the left.
		eidImage1 = picture(eidPage, "eidImage1", {138, 104, 298, 216}, "intro_eid-manage");
		eidImage3 = picture(eidPage, "eidImage3", {588, 104, 298, 216}, "intro_eid-info");
		eidLabel1 = label(eidPage, "eidLabel1", {138, 345, 300, 21}, Qt::AlignLeft | Qt::AlignVCenter);
		eidLabel3 = label(eidPage, "eidLabel3", {588, 345, 280, 21}, Qt::AlignLeft | Qt::AlignVCenter);
		eidText1 = label(eidPage, "eidText1", {138, 386, 298, 150}, text, true);
		eidText3 = label(eidPage, "eidText3", {588, 386, 298, 140}, text, true);
		eidEnter = push(eidPage, "eidEnter", {363, 500, 298, 32});
		eidGotoSigning = dot(eidPage, "eidGotoSigning", 492);
		eidGotoEncryption = dot(eidPage, "eidGotoEncryption", 507);
		eidGotoEid = dot(eidPage, "eidGotoEid", 522);

		// The order in which Tab moves. Each heading is followed by its own text and, on
		// introPage, its button, whereas the widgets were created row by row or kind by kind. A
		// new widget that takes focus has to be entered here, or Tab may reach it out of order.
		QWidget *order[] = { title, welcome, intro, lang, continueBtn, introTitle,
			introLabelSign, introIntroSign, introViewSigning, introLabelCrypto, introIntroCrypto, introViewEncryption,
			introLabelEid, introIntroEid, introViewEid, introSkip,
			signTitle, signLabel1, signText1, signLabel2, signText2, signLabel3, signText3, signNext, signSkip,
			signGotoSigning, signGotoEncryption, signGotoEid,
			cryptoTitle, cryptoLabel1, cryptoText1, cryptoLabel2, cryptoText2, cryptoLabel3, cryptoText3, cryptoNext, cryptoSkip,
			cryptoGotoSigning, cryptoGotoEncryption, cryptoGotoEid,
			eidTitle, eidLabel1, eidText1, eidLabel3, eidText3, eidEnter, eidGotoSigning, eidGotoEncryption, eidGotoEid };
		// Each call places one widget behind its predecessor, so the chain grows from front to
		// back. The loop starts at 1 because the first widget has no predecessor.
		for(size_t i = 1; i < std::size(order); ++i)
			QWidget::setTabOrder(order[i - 1], order[i]);
		// Runs after the pages are built, because it writes to widgets on all five of them.
		retranslateUi(dialog);
		stack->setCurrentIndex(0);
	}

	// Called by setupUi and again after each language change. The English strings are also the
	// keys under which translations are looked up, so a changed string shows in English until the
	// translations are changed to match.
	void retranslateUi(QDialog *)
	{
		auto set = [](QLabel *l, const char *t) { l->setText(QCoreApplication::translate("FirstRun", t)); };
		continueBtn->setText(QCoreApplication::translate("FirstRun", "Continue"));
		set(welcome, "Welcome to the Corvanian eID application Scrivo!");
		set(intro, "Scrivo is created for managing Corvanian eIDs and is the official digital signing and encryption application.");
		set(introTitle, "The Scrivo application allows you to:");
		set(introLabelSign, "Sign documents");
		set(introLabelCrypto, "Encrypt documents");
		set(introLabelEid, "Manage your eID-s");
		set(introIntroSign, "Scrivo Client can be used to sign digitally with ID-card, mobile-ID and Smart-ID, check the validity of digital signatures and open and save documents inside the signature container.");
		set(introIntroCrypto, "Scrivo Client can also be used to encrypt data and decrypt the previously encrypted data. For encryption the program uses the authentication certificate of the ID-card.");
		set(introIntroEid, "Manage your ID-card\u2019s PIN/PUK codes and check personal data.");
		for(QPushButton *b : {introViewSigning, introViewEncryption, introViewEid})
			b->setText(QCoreApplication::translate("FirstRun", "View introduction"));
		for(QPushButton *b : {introSkip, signSkip, cryptoSkip})
			b->setText(QCoreApplication::translate("FirstRun", "Skip introductions"));
		set(signTitle, "How to sign document digitally?");
		signNext->setText(QCoreApplication::translate("FirstRun", "View next intro"));
		cryptoNext->setText(QCoreApplication::translate("FirstRun", "View next intro"));
		set(signLabel1, "Select file");
		set(cryptoLabel1, "Select file");
		set(signLabel2, "Choose the signing method");
		set(signLabel3, "Enter PIN2");
		set(signText1, "To sign the file, drag it from your computer to the Scrivo application or click the \"... or load a file from disk\" button. You can drag or select multiple files at a time.");
		set(signText2, "Once the files have been selected, check them and choose whether you want to sign with ID-card, mobile-ID or Smart-ID. You can also save the container without signing.");
		set(signText3, "By entering the PIN2 code, you will have signed the document with digital signature that by law is equal to the signature signed by hand.");
		set(cryptoTitle, "How to encrypt documents?");
		set(cryptoLabel2, "Add recipients");
		set(cryptoLabel3, "Encrypt");
		set(cryptoText1, "A recipient must be selected in order to encrypt data. Drag the file to be encrypted from your computer to the Scrivo application or select a file from the disk. You can drag or select multiple files at a time.");
		set(cryptoText2, "Select people who can open the container.");
		set(cryptoText3, "Click the \"Encrypt\" button and the file is now encrypted. You now have the option to open the location of the container or forward the file by e-mail.");
		set(eidTitle, "How to manage your electronic identities?");
		set(eidLabel1, "Manage PIN and PUK codes");
		set(eidLabel3, "Check personal data");
		set(eidText1, "Under \"My eID\", you will find the option to modify your PIN1, PIN2 and PUK, and the details of the certificates. Here you can also unlock the PUK code of your blocked PIN.");
		set(eidText3, "\"My eID\" also provides a good overview of the status and contact information of the ID card inserted in the card reader.");
		eidEnter->setText(QCoreApplication::translate("FirstRun", "Enter the application"));
		// The dots carry no text, so the accessible name is what tells a screen reader where they
		// lead. Dots with the same target share one name across the pages.
		for(QToolButton *b : {signGotoSigning, cryptoGotoSigning, eidGotoSigning})
			b->setAccessibleName(QCoreApplication::translate("FirstRun", "Go to signing intro"));
		for(QToolButton *b : {signGotoEncryption, cryptoGotoEncryption, eidGotoEncryption})
			b->setAccessibleName(QCoreApplication::translate("FirstRun", "Go to encryption intro"));
		for(QToolButton *b : {signGotoEid, cryptoGotoEid, eidGotoEid})
			b->setAccessibleName(QCoreApplication::translate("FirstRun", "Go to EID intro"));
	}
};

} // namespace Ui

FirstRun::FirstRun(QWidget *parent)
	: QDialog(parent)
	, ui(new Ui::FirstRun)
{
	ui->setupUi(this);
	setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
	// The dialog deletes itself when closed, so it has to be created with new, and a pointer to it
	// must not be used after close().
	setAttribute(Qt::WA_DeleteOnClose);
	// Comes after setupUi, which has set the 1024 by 600 that the absolute positions rely on.
	setFixedSize(size());
	setCursor(Qt::OpenHandCursor);
	if(parent)
	{
		// Centres the dialog on its parent: for a parent centre of (960, 540) the top left corner
		// becomes (449, 241).
		QRect frame = geometry();
		frame.moveCenter(parent->geometry().center());
		move(frame.topLeft());
	}
	// languageSelected turns index 0 and 1 into language codes, so the order of these items must
	// not be changed alone.
	ui->lang->addItem(QStringLiteral("Korvensk"));
	ui->lang->addItem(QStringLiteral("English"));
	// Done before the connection below, so that opening the dialog does not send langChanged. A
	// setting other than "en" selects the first entry.
	ui->lang->setCurrentIndex(Settings::LANGUAGE.value() == QLatin1String("en") ? 1 : 0);
	connect(ui->lang, qOverload<int>(&QComboBox::currentIndexChanged), this, &FirstRun::languageSelected);
	connect(ui->buttonGroup, &QButtonGroup::buttonClicked, this, &FirstRun::navigate);
	loadImages();
}

FirstRun::~FirstRun()
{
	delete ui;
}

// Sorts the buttons by the page they lead to, not by the page they are on. The dot for the page
// already shown, such as signGotoSigning on signPage, is in no list, so a click on it changes
// nothing. A new button in the group needs an entry here to have an effect.
void FirstRun::navigate(QAbstractButton *button)
{
	const QAbstractButton *b = button;
	auto is = [b](std::initializer_list<const QAbstractButton*> list) {
		return std::find(list.begin(), list.end(), b) != list.end();
	};
	if(b == ui->continueBtn)
		ui->stack->setCurrentWidget(ui->introPage);
	else if(is({ui->introViewSigning, ui->cryptoGotoSigning, ui->eidGotoSigning}))
		ui->stack->setCurrentWidget(ui->signPage);
	else if(is({ui->introViewEncryption, ui->signNext, ui->signGotoEncryption, ui->eidGotoEncryption}))
		ui->stack->setCurrentWidget(ui->cryptoPage);
	else if(is({ui->introViewEid, ui->cryptoNext, ui->signGotoEid, ui->cryptoGotoEid}))
		ui->stack->setCurrentWidget(ui->eidPage);
	else if(is({ui->introSkip, ui->signSkip, ui->cryptoSkip, ui->eidEnter}))
		close();
}

// Left and Right move one page and stop at index 0 and at count() - 1, here 4, without wrapping
// round. Both keys are consumed even at the ends; other keys go to QDialog, which keeps its own
// handling of Escape and Enter.
void FirstRun::keyPressEvent(QKeyEvent *event)
{
	const int page = ui->stack->currentIndex();
	if(event->key() == Qt::Key_Left)
	{
		if(page > 0)
			ui->stack->setCurrentIndex(page - 1);
		return;
	}
	if(event->key() == Qt::Key_Right)
	{
		if(page < ui->stack->count() - 1)
			ui->stack->setCurrentIndex(page + 1);
		return;
	}
	QDialog::keyPressEvent(event);
}

void FirstRun::languageSelected(int index)
{
	// The signal must go first. Slots connected directly have finished when it returns, so a
	// translator or Settings::LANGUAGE changed by them is already in force for the two calls
	// below; in the opposite order the dialog would show the previous language.
	Q_EMIT langChanged(index == 1 ? QStringLiteral("en") : QStringLiteral("xq"));
	ui->retranslateUi(this);
	loadImages();
}

void FirstRun::loadImages()
{
	// Read from the settings and not from the combo box. With "en" the name "intro_sign-pin"
	// becomes ":/images/intro_sign-pin_en.png". A language without such a file gives a null pixmap
	// and leaves the frame empty, so each language offered needs its own set of pictures.
	const QString lang = Settings::LANGUAGE.value();
	for(const auto &[label, name] : qAsConst(ui->pictures))
		label->setPixmap(QPixmap(QStringLiteral(":/images/%1_%2.png").arg(name, lang)));
}
