/*
 * Builds the widget tree of the top-level window in code and keeps a pointer to each part that the
 * window works with. setupUi() creates the bars, the warning list and the five stacked pages,
 * names them so that the style sheets find them, and ends by calling retranslateUi(), which fills
 * in the translated texts. Signals are not connected here, and no page, card or reader state is
 * tracked. The order in which pages join startScreen matters, because MainWindow::Pages uses the
 * same numbers as stack indexes.
 */
#pragma once

#include "Accordion.h"
#include "CardWidget.h"
#include "ContainerPage.h"
#include "InfoStack.h"
#include "NoCardInfo.h"
#include "PageIcon.h"
#include "WarningList.h"

#include <QtCore/QCoreApplication>
#include <QtSvgWidgets/QSvgWidget>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace Ui {

// The main window's form: the navigation bar, the top bar, the warning bar and the pages.
class MainWindow
{
public:
	// None of these pointers is usable before setupUi() has run. After that Qt's parent tree under
	// the window owns the objects, so this class deletes nothing and the pointers must not be used
	// once the window is gone.
	QGridLayout *MainWindowLayout;
	QWidget *logo;
	QSvgWidget *coatOfArms;
	QWidget *navBar;
	QVBoxLayout *navBarLayout;
	PageIcon *signature;
	PageIcon *crypto;
	PageIcon *myEid;
	QPushButton *version;
	QButtonGroup *pageButtonGroup;
	QWidget *topBar;
	QHBoxLayout *topBarLayout;
	CardWidget *cardInfo;
	QToolButton *selector;
	NoCardInfo *noCardInfo;
	QHBoxLayout *tbButtonWidgetLayout;
	QToolButton *help;
	QToolButton *settings;
	WarningList *warnings;
	QStackedWidget *startScreen;
	QWidget *signPage;
	QVBoxLayout *signPageLayout;
	QLabel *signIntroLabel;
	QPushButton *signIntroButton;
	ContainerPage *signContainerPage;
	QWidget *cryptoPage;
	QVBoxLayout *cryptoPageLayout;
	QLabel *cryptoIntroLabel;
	QPushButton *cryptoIntroButton;
	ContainerPage *cryptoContainerPage;
	QWidget *eidPage;
	QVBoxLayout *eidPageLayout;
	InfoStack *infoStack;
	Accordion *accordion;
	QWidget *noReaderInfo;
	QVBoxLayout *noReaderInfoLayout;
	QLabel *noReaderInfoText;
	QWidget *noReaderInfoTextSpacer;

	// An icon that shows on when its button is checked, in every mode a checked button asks
	// for (normal, hovered, selected), and off otherwise.
	static QIcon checkedIcon(const QString &off, const QString &on)
	{
		QIcon icon;
		// Qt looks an icon up by mode and state together, so both files are registered for each
		// mode.
		for(QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Selected})
		{
			icon.addFile(off, QSize(), mode, QIcon::Off);
			icon.addFile(on, QSize(), mode, QIcon::On);
		}
		return icon;
	}

	// Call it once, on a window that has no layout yet, before any of the fields is used. Parents
	// are created before their children, since each constructor below takes its parent as an
	// argument.
	void setupUi(QWidget *window)
	{
		// A name the window already carries is kept.
		if(window->objectName().isEmpty())
			window->setObjectName(QStringLiteral("MainWindow"));
		window->resize(1025, 600);
		window->setMinimumSize(1024, 600);
		// Every rule names the window's own widgets (the pages by their place in the stack), so
		// that none reaches a dialog the window or its pages open.
		window->setStyleSheet(QStringLiteral(
			"#logo, #navBar { background-color: #003168; border-right: 1px solid #E7EAEF; }\n"
			"#topBar, #startScreen, #warnings { background-color: #FFFFFF; }\n"
			"#warnings { border-top: 1px solid #E7EAEF; }\n"
			"#startScreen > #signPage, #startScreen > #cryptoPage, #eidPage > #noReaderInfo { background-color: #FFFFFF;"
			" background-image: url(:/images/bg_lovid.svg); background-repeat: repeat-x; background-position: bottom; }\n"
			"QPushButton#signIntroButton, QPushButton#cryptoIntroButton { background-color: #2F70B6; color: #FFFFFF; border: none;"
			" font-family: Roboto, Helvetica; font-size: 16px; font-weight: bold; padding: 14px 26px; border-radius: 4px; }\n"
			"QPushButton#signIntroButton:hover, QPushButton#signIntroButton:focus, QPushButton#cryptoIntroButton:hover,"
			" QPushButton#cryptoIntroButton:focus { background-color: #2B66A6; }\n"
			"QPushButton#signIntroButton:pressed, QPushButton#cryptoIntroButton:pressed { background-color: #215081; }\n"
			"QLabel#signIntroLabel, QLabel#cryptoIntroLabel, QLabel#noReaderInfoText { color: #07142A;"
			" font-family: Roboto, Helvetica; font-size: 18px; }"));
		// Column 0 holds the logo and, under it, the navigation bar. Column 1 holds the top bar in
		// row 0, the warnings in row 1 and the pages in row 2.
		MainWindowLayout = new QGridLayout(window);
		MainWindowLayout->setObjectName(QStringLiteral("MainWindowLayout"));
		MainWindowLayout->setSpacing(0);
		MainWindowLayout->setContentsMargins(0, 0, 0, 0);

		logo = new QWidget(window);
		logo->setObjectName(QStringLiteral("logo"));
		// Asks Qt to paint the style sheet background on a plain QWidget. The bars and the pages
		// with a background of their own set it too.
		logo->setAttribute(Qt::WA_StyledBackground);
		logo->setFixedWidth(92);
		coatOfArms = new QSvgWidget(logo);
		coatOfArms->setObjectName(QStringLiteral("coatOfArms"));
		// The image is placed by hand, as logo has no layout. It ends at x 85 (5 + 80) and y 43
		// (11 + 32), inside the 92 wide column and the 54 high top bar row.
		coatOfArms->setGeometry(5, 11, 80, 32);
		// The image can take the keyboard focus, so that a screen reader can reach it and read its
		// accessible name.
		coatOfArms->setFocusPolicy(Qt::TabFocus);
		coatOfArms->setAccessibleName(QStringLiteral("Scrivo"));
		MainWindowLayout->addWidget(logo, 0, 0);

		navBar = new QWidget(window);
		navBar->setObjectName(QStringLiteral("navBar"));
		navBar->setAttribute(Qt::WA_StyledBackground);
		// The same width as logo, so that the two line up as one strip.
		navBar->setFixedWidth(92);
		// A sheet set on navBar reaches only navBar and its descendants. The plain QToolButton
		// rules therefore style the page buttons and leave the tool buttons of the top bar alone.
		navBar->setStyleSheet(QStringLiteral(
			"QToolButton { border: none; color: #E7EAEF; font-family: Roboto, Helvetica; font-size: 16px; padding: 13px 0px 10px 0px; }\n"
			"QToolButton:checked { background-color: #FFFFFF; color: #003168; }\n"
			"#version { color: #BFD3E8; font-family: Roboto, Helvetica; font-size: 10px; text-decoration: underline; border: none; }"));
		navBarLayout = new QVBoxLayout(navBar);
		navBarLayout->setObjectName(QStringLiteral("navBarLayout"));
		navBarLayout->setSpacing(0);
		navBarLayout->setContentsMargins(0, 0, 0, 0);
		// Creates a page button and appends it to the bar, so the order of the calls is the order
		// from top to bottom. The caller still has to add the button to pageButtonGroup.
		auto pageButton = [this](const char *name, const char *image) {
			auto *button = new PageIcon(navBar);
			button->setObjectName(QLatin1String(name));
			// 91 is the bar's width of 92 less its 1 pixel right border.
			button->setMinimumSize(91, 93);
			button->setCursor(Qt::PointingHandCursor);
			// The image "icon_Krypto" gives icon_Krypto.svg while unchecked and
			// icon_Krypto_hover.svg while checked. Despite its name, the second file marks the
			// selected page and not the mouse being over the button.
			button->setIcon(checkedIcon(QStringLiteral(":/images/%1.svg").arg(QLatin1String(image)),
				QStringLiteral(":/images/%1_hover.svg").arg(QLatin1String(image))));
			button->setIconSize(QSize(40, 40));
			button->setCheckable(true);
			button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
			navBarLayout->addWidget(button);
			return button;
		};
		signature = pageButton("signature", "icon_Allkiri");
		// Matches the stack, which starts on page 0, the signature intro.
		signature->setChecked(true);
		crypto = pageButton("crypto", "icon_Krypto");
		myEid = pageButton("myEid", "icon_Minu_eID");
		// The stretch takes the spare height and keeps version at the bottom of the bar.
		navBarLayout->addStretch();
		version = new QPushButton(navBar);
		version->setObjectName(QStringLiteral("version"));
		version->setFixedHeight(32);
		version->setCursor(Qt::PointingHandCursor);
		version->setFlat(true);
		navBarLayout->addWidget(version);
		pageButtonGroup = new QButtonGroup(window);
		pageButtonGroup->setObjectName(QStringLiteral("pageButtonGroup"));
		// Checking one page button unchecks the others, and a click on the checked one leaves it
		// checked.
		pageButtonGroup->setExclusive(true);
		// No ids are passed, so Qt assigns negative ones. They cannot serve as page numbers.
		pageButtonGroup->addButton(signature);
		pageButtonGroup->addButton(crypto);
		pageButtonGroup->addButton(myEid);
		// Spans rows 1 and 2, so the bar keeps its height when the warnings above the pages grow
		// or shrink.
		MainWindowLayout->addWidget(navBar, 1, 0, 2, 1);

		topBar = new QWidget(window);
		topBar->setObjectName(QStringLiteral("topBar"));
		topBar->setAttribute(Qt::WA_StyledBackground);
		topBar->setFixedHeight(54);
		topBar->setStyleSheet(QStringLiteral(
			"#help, #settings { color: #2F70B6; font-family: Roboto, Helvetica; font-weight: bold; font-size: 12px; padding: 9px 8px; border-radius: 4px; border: none; }\n"
			"#help:hover, #help:focus, #settings:hover, #settings:focus { background-color: #EAF1F8; }\n"
			"#help:pressed, #settings:pressed { background-color: #BFD3E8; }"));
		topBarLayout = new QHBoxLayout(topBar);
		topBarLayout->setObjectName(QStringLiteral("topBarLayout"));
		topBarLayout->setSpacing(0);
		topBarLayout->setContentsMargins(0, 6, 16, 6);
		cardInfo = new CardWidget(topBar);
		cardInfo->setObjectName(QStringLiteral("cardInfo"));
		// The card, the selector and the no-card line sit side by side in the layout. None is
		// hidden here, so choosing which to show is left to the user of the form.
		topBarLayout->addWidget(cardInfo);
		selector = new QToolButton(topBar);
		selector->setObjectName(QStringLiteral("selector"));
		selector->setFixedWidth(32);
		selector->setStyleSheet(QStringLiteral("border: none;"));
		// The second arrow shows while the button is checked, which is when the list of the other
		// cards is open.
		selector->setIcon(checkedIcon(QStringLiteral(":/images/arrow_down.svg"), QStringLiteral(":/images/arrow_down_selected.svg")));
		selector->setIconSize(QSize(24, 24));
		selector->setCheckable(true);
		topBarLayout->addWidget(selector);
		noCardInfo = new NoCardInfo(topBar);
		// Replaces the name that the NoCardInfo constructor gave itself. Its own style rule
		// selects by QLabel and still applies.
		noCardInfo->setObjectName(QStringLiteral("noCardInfo"));
		topBarLayout->addWidget(noCardInfo);
		// Pushes help and settings to the right edge.
		topBarLayout->addStretch();
		// Created without a parent. addLayout() below hands it over to topBarLayout, while the
		// buttons get topBar as parent directly.
		tbButtonWidgetLayout = new QHBoxLayout;
		tbButtonWidgetLayout->setObjectName(QStringLiteral("tbButtonWidgetLayout"));
		tbButtonWidgetLayout->setSpacing(8);
		help = new QToolButton(topBar);
		help->setObjectName(QStringLiteral("help"));
		help->setCursor(Qt::PointingHandCursor);
		// With the text beside the icon, the reversed direction puts the icon after the text.
		help->setLayoutDirection(Qt::RightToLeft);
		help->setIcon(QIcon(QStringLiteral(":/images/icon_Abi.svg")));
		help->setIconSize(QSize(14, 14));
		help->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
		tbButtonWidgetLayout->addWidget(help);
		settings = new QToolButton(topBar);
		settings->setObjectName(QStringLiteral("settings"));
		settings->setCursor(Qt::PointingHandCursor);
		settings->setIcon(QIcon(QStringLiteral(":/images/icon_Seaded.svg")));
		settings->setIconSize(QSize(14, 14));
		settings->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
		tbButtonWidgetLayout->addWidget(settings);
		topBarLayout->addLayout(tbButtonWidgetLayout);
		MainWindowLayout->addWidget(topBar, 0, 1);

		warnings = new WarningList(window);
		MainWindowLayout->addWidget(warnings, 1, 1);

		startScreen = new QStackedWidget(window);
		startScreen->setObjectName(QStringLiteral("startScreen"));
		// Builds an intro page and appends it to the stack. The layout, label and button come in
		// as references to pointers, so one helper fills the fields of both the sign and the
		// crypto page.
		auto introPage = [this](const char *name, QVBoxLayout *&layout, QLabel *&label, QPushButton *&button) {
			auto *page = new QWidget(startScreen);
			page->setObjectName(QLatin1String(name));
			page->setAttribute(Qt::WA_StyledBackground);
			layout = new QVBoxLayout(page);
			layout->setObjectName(QLatin1String(name) + QStringLiteral("Layout"));
			layout->setSpacing(40);
			layout->setContentsMargins(0, 0, 0, 0);
			// This spacer and the one at the end both expand and share the spare height. Their
			// preferred heights, 159 above and 260 below, place the label and button above the
			// middle.
			layout->addSpacerItem(new QSpacerItem(20, 159, QSizePolicy::Minimum, QSizePolicy::Expanding));
			// Cuts the four letters of "Page": "signPage" gives "sign", hence signIntroLabel and
			// signIntroButton. The window's style sheet selects by these names, so a page name
			// with another ending would lose its styling.
			const QString prefix = QLatin1String(name).chopped(4);
			label = new QLabel(page);
			label->setObjectName(prefix + QStringLiteral("IntroLabel"));
			label->setAlignment(Qt::AlignCenter);
			layout->addWidget(label);
			button = new QPushButton(page);
			button->setObjectName(prefix + QStringLiteral("IntroButton"));
			button->setCursor(Qt::PointingHandCursor);
			layout->addWidget(button, 0, Qt::AlignHCenter);
			layout->addSpacerItem(new QSpacerItem(20, 260, QSizePolicy::Minimum, QSizePolicy::Expanding));
			startScreen->addWidget(page);
			return page;
		};
		// The calls to addWidget() from here on fix the indexes: signPage 0, signContainerPage 1,
		// cryptoPage 2, cryptoContainerPage 3 and eidPage 4. Insert or move a page only together
		// with MainWindow::Pages.
		signPage = introPage("signPage", signPageLayout, signIntroLabel, signIntroButton);
		signContainerPage = new ContainerPage(startScreen);
		signContainerPage->setObjectName(QStringLiteral("signContainerPage"));
		startScreen->addWidget(signContainerPage);
		cryptoPage = introPage("cryptoPage", cryptoPageLayout, cryptoIntroLabel, cryptoIntroButton);
		cryptoContainerPage = new ContainerPage(startScreen);
		cryptoContainerPage->setObjectName(QStringLiteral("cryptoContainerPage"));
		startScreen->addWidget(cryptoContainerPage);
		// Stacks the card data, the accordion and the reader hint in one column. All three are
		// left unhidden here, so the window has to show the ones that fit the card state.
		eidPage = new QWidget(startScreen);
		eidPage->setObjectName(QStringLiteral("eidPage"));
		eidPageLayout = new QVBoxLayout(eidPage);
		eidPageLayout->setObjectName(QStringLiteral("eidPageLayout"));
		eidPageLayout->setSpacing(0);
		eidPageLayout->setContentsMargins(0, 0, 0, 0);
		infoStack = new InfoStack(eidPage);
		infoStack->setObjectName(QStringLiteral("infoStack"));
		eidPageLayout->addWidget(infoStack);
		accordion = new Accordion(eidPage);
		accordion->setObjectName(QStringLiteral("accordion"));
		eidPageLayout->addWidget(accordion);
		noReaderInfo = new QWidget(eidPage);
		noReaderInfo->setObjectName(QStringLiteral("noReaderInfo"));
		noReaderInfo->setAttribute(Qt::WA_StyledBackground);
		noReaderInfoLayout = new QVBoxLayout(noReaderInfo);
		noReaderInfoLayout->setObjectName(QStringLiteral("noReaderInfoLayout"));
		noReaderInfoLayout->setSpacing(40);
		noReaderInfoLayout->setContentsMargins(0, 0, 0, 0);
		noReaderInfoLayout->addStretch();
		noReaderInfoText = new QLabel(noReaderInfo);
		noReaderInfoText->setObjectName(QStringLiteral("noReaderInfoText"));
		// Makes the hint reachable by keyboard, although it is only a label.
		noReaderInfoText->setFocusPolicy(Qt::TabFocus);
		noReaderInfoText->setAlignment(Qt::AlignCenter);
		noReaderInfoText->setWordWrap(true);
		// A link in the text opens in the system's browser instead of being reported through
		// linkActivated().
		noReaderInfoText->setOpenExternalLinks(true);
		noReaderInfoLayout->addWidget(noReaderInfoText);
		// A widget and not a layout spacer, so it can be hidden or shown like its neighbours.
		noReaderInfoTextSpacer = new QWidget(noReaderInfo);
		noReaderInfoTextSpacer->setObjectName(QStringLiteral("noReaderInfoTextSpacer"));
		noReaderInfoTextSpacer->setMinimumHeight(42);
		noReaderInfoLayout->addWidget(noReaderInfoTextSpacer);
		noReaderInfoLayout->addStretch();
		eidPageLayout->addWidget(noReaderInfo);
		startScreen->addWidget(eidPage);
		startScreen->setCurrentIndex(0);
		MainWindowLayout->addWidget(startScreen, 2, 1);

		// The labels and buttons have no text until this call.
		retranslateUi(window);
	}

	// Can run again after a language change, but only after setupUi(). Each run also puts the
	// default hint back into noReaderInfoText, so a different hint has to be set again afterwards.
	// The text of version is not touched.
	void retranslateUi(QWidget *window)
	{
		// The context "MainWindow" and the source text together form the key into the
		// translations. Changing either one loses the translation and shows the English source.
		window->setWindowTitle(QCoreApplication::translate("MainWindow", "Scrivo4 Client"));
		signature->setText(QCoreApplication::translate("MainWindow", "Signature"));
		signature->setAccessibleName(QCoreApplication::translate("MainWindow", "Select signature page"));
		crypto->setText(QCoreApplication::translate("MainWindow", "Crypto"));
		crypto->setAccessibleName(QCoreApplication::translate("MainWindow", "Select crypto page"));
		myEid->setText(QCoreApplication::translate("MainWindow", "My eID"));
		myEid->setAccessibleName(QCoreApplication::translate("MainWindow", "Select my EID page"));
		help->setText(QCoreApplication::translate("MainWindow", "Help"));
		settings->setText(QCoreApplication::translate("MainWindow", "Settings"));
		signIntroLabel->setText(QCoreApplication::translate("MainWindow", "Drag file here for signing ..."));
		signIntroButton->setText(QCoreApplication::translate("MainWindow", "... or load file from disk"));
		// The third argument is part of the lookup key as well. It keeps this text apart from the
		// same words used without it.
		signIntroButton->setAccessibleName(QCoreApplication::translate("MainWindow", "Load file from disk for signing or verifying", "accessible"));
		cryptoIntroLabel->setText(QCoreApplication::translate("MainWindow", "Drag file here for encryption ..."));
		cryptoIntroButton->setText(QCoreApplication::translate("MainWindow", "... or load file from disk"));
		cryptoIntroButton->setAccessibleName(QCoreApplication::translate("MainWindow", "Load file from disk for encryption or decryption", "accessible"));
		noReaderInfoText->setText(QCoreApplication::translate("MainWindow", "Connect the card reader to your computer and insert your ID card into the reader"));
	}
};

} // namespace Ui
