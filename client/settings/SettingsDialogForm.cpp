/*
 * Builds the widget tree of the settings dialog in code and gives it its texts. setupUi makes
 * three parts, the page menu, the stack of pages and the bottom bar, and fills the Ui members that
 * point to the widgets, mostly through the small helpers of the unnamed namespace. The object
 * names given on the way tie the widgets to the selectors in Style and to connection by name, so
 * names, members and rules must change together. Widgets belong to their Qt parents, and in the
 * end to the dialog. Once everything exists, setupUi calls retranslateUi, which sets only texts
 * and can run again without rebuilding anything.
 */
#include "SettingsDialogForm.h"

#include "CertLabel.h"
#include "ComboBox.h"
#include "LineEdit.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtGui/QPalette>
#include <QtSvgWidgets/QSvgWidget>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Set on the dialog's three parts, not on the dialog: the dialogs it opens (file dialogs, the
// introduction, messages) are its children and keep their own look.
const char *const Style = R"(
QWidget { color: #07142A; font-family: Roboto, Helvetica; font-size: 14px; }
#lblMenuSettings, #lblGeneralLang, #lblTimeStamp, #lblMID, #lblKalvo, #pageEncryptionLabel, #pageProxyLabel {
	color: #003168; font-size: 18px; font-weight: bold; }
#lblMenuSettings { padding-left: 24px; }
#leftPane { background-color: #FFFFFF; border-right: 1px solid #E7EAEF; }
#leftPane QRadioButton { color: #003168; padding: 13px 24px; border: none; }
#leftPane QRadioButton::indicator { image: none; width: 0px; height: 0px; }
#leftPane QRadioButton:checked { background-color: #EAF1F8; }
#leftPane QRadioButton:hover { background-color: #F3F5F7; }
#leftPane QRadioButton:checked:hover { background-color: #EAF1F8; }
#stackedWidget, #pageGeneral, #pageServicesScrollArea, #pageServices, #pageValidation,
#pageEncryptionScrollArea, #pageEncryption, #pageProxy, #pageDiagnostics, #pageInfo { background-color: #FFFFFF; }
QLineEdit, QComboBox { padding: 10px 14px; border: 1px solid #C4CBD8; border-radius: 4px;
	font-size: 16px; background-color: #FFFFFF; }
QLineEdit:disabled, QComboBox:disabled { color: #607496; background-color: #F3F5F7; }
QComboBox::drop-down { border: none; width: 36px; subcontrol-origin: padding; subcontrol-position: center right; }
QComboBox::down-arrow { image: url(:/images/arrow_down.svg); width: 12px; height: 12px; }
QCheckBox, QRadioButton { spacing: 8px; }
QCheckBox::indicator, QRadioButton::indicator { width: 16px; height: 16px; }
QCheckBox::indicator:unchecked { image: url(:/images/icon_checkbox.svg); }
QCheckBox::indicator:unchecked:hover, QCheckBox::indicator:unchecked:focus { image: url(:/images/icon_checkbox_active.svg); }
QCheckBox::indicator:unchecked:disabled { image: url(:/images/icon_checkbox_disabled.svg); }
QCheckBox::indicator:checked { image: url(:/images/icon_checkbox_check.svg); }
QCheckBox::indicator:checked:hover, QCheckBox::indicator:checked:focus { image: url(:/images/icon_checkbox_check_active.svg); }
QCheckBox::indicator:checked:disabled { image: url(:/images/icon_checkbox_check_disabled.svg); }
QRadioButton::indicator:unchecked { image: url(:/images/icon_radio.svg); }
QRadioButton::indicator:unchecked:hover, QRadioButton::indicator:unchecked:focus { image: url(:/images/icon_radio_active.svg); }
QRadioButton::indicator:unchecked:disabled { image: url(:/images/icon_radio_disabled.svg); }
QRadioButton::indicator:checked { image: url(:/images/icon_radio_check.svg); }
QRadioButton::indicator:checked:hover, QRadioButton::indicator:checked:focus { image: url(:/images/icon_radio_check_active.svg); }
QRadioButton::indicator:checked:disabled { image: url(:/images/icon_radio_check_disabled.svg); }
QRadioButton:disabled, QCheckBox:disabled, QLabel:disabled { color: #607496; }
QPushButton { padding: 8px 12px; border: 1px solid #2F70B6; border-radius: 4px; background-color: #FFFFFF;
	color: #2F70B6; font-size: 12px; font-weight: bold; }
QPushButton:hover, QPushButton:focus { background-color: #EAF1F8; }
QPushButton:pressed { background-color: #BFD3E8; }
QPushButton:disabled { border-color: #82A9D3; color: #82A9D3; }
QToolButton { border: none; max-height: 22px; color: #2F70B6; }
QComboBox #popup { background-color: transparent; }
QComboBox #content { border: 1px solid #C4CBD8; border-radius: 4px; background-color: #FFFFFF; }
QComboBox #content QPushButton { font-size: 16px; font-weight: 400; color: #07142A; border: none; border-radius: 0px;
	padding: 0px 14px; text-align: left; background-color: transparent; qproperty-layoutDirection: RightToLeft;
	qproperty-iconSize: 12px 7px; }
QComboBox #content QPushButton:hover, QComboBox #content QPushButton:focus { color: #FFFFFF; background-color: #2F70B6; }
QComboBox #content QPushButton:pressed { color: #FFFFFF; background-color: #215081; }
QComboBox #content #selected { qproperty-icon: url(:/images/arrow_up.svg); }
QComboBox #content #selected:hover, QComboBox #content #selected:focus { qproperty-icon: url(:/images/arrow_up_white.svg); }
#navigationArea { border-top: 1px solid #E7EAEF; background-color: #F3F5F7; }
#navigationArea QPushButton { border: none; background-color: transparent; color: #2F70B6; font-size: 12px; font-weight: bold; padding: 8px 4px; }
#navigationArea QPushButton:hover, #navigationArea QPushButton:focus { text-decoration: underline; }
#navigationArea QPushButton:disabled { color: #82A9D3; }
#navigationArea QPushButton:default { padding: 8px 16px; border-radius: 4px; background-color: #2F70B6; color: #FFFFFF; text-decoration: none; }
#navigationArea QPushButton:default:hover, #navigationArea QPushButton:default:focus { background-color: #2B66A6; }
#navigationArea QPushButton:default:pressed { background-color: #215081; }
#txtNavVersion { color: #607496; font-size: 12px; }
#txtDiagnostics { border: none; border-bottom: 1px solid #E7EAEF; background-color: #FFFFFF; }
#txtInfo { border: none; background-color: #FFFFFF; }
QScrollBar:vertical { background: #FFFFFF; width: 8px; margin: 0px; border: none; }
QScrollBar::handle:vertical { background: #C4CBD8; min-height: 24px; border-radius: 4px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
)";

// Creates a widget as a child of parent, which then owns and deletes it. The object name is what
// the # selectors of Style match, so a misspelt name gives no error, only a widget without its
// rule.
template<class T>
T *make(QWidget *parent, const char *name)
{
	auto *w = new T(parent);
	w->setObjectName(QLatin1String(name));
	return w;
}

// Creates a layout without a parent, for a row or group nested in another layout. The caller has
// to pass it to addLayout, which takes over ownership; until then nothing deletes it and its
// widgets are not arranged.
template<class L>
L *layout(const char *name, int spacing = -1)
{
	auto *l = new L;
	l->setObjectName(QLatin1String(name));
	// The default of -1 leaves the spacing to the widget style. 0 is a real value here and removes
	// the gap.
	if(spacing >= 0)
		l->setSpacing(spacing);
	return l;
}

// Creates a layout and installs it on parent at once, so parent must not have a layout yet. An
// empty {} for margins means zero on all four sides, not the style's default margins.
template<class L>
L *layout(QWidget *parent, const char *name, int spacing, const QMargins &margins)
{
	auto *l = new L(parent);
	l->setObjectName(QLatin1String(name));
	l->setSpacing(spacing);
	l->setContentsMargins(margins);
	return l;
}

// A heading row: the heading, its help button and a spacer.
QToolButton *helpButton(QWidget *parent, const char *name)
{
	// A QToolButton with an icon draws only the icon by default. The text that retranslateUi sets
	// is therefore not drawn beside it.
	auto *help = make<QToolButton>(parent, name);
	help->setIcon(QIcon(QStringLiteral(":/images/icon_help.svg")));
	help->setIconSize(QSize(24, 24));
	return help;
}

// Makes a label that Tab can reach. A QLabel takes no focus by default, so keyboard and screen
// reader users would otherwise pass over the headings.
QLabel *heading(QWidget *parent, const char *name)
{
	auto *label = make<QLabel>(parent, name);
	label->setFocusPolicy(Qt::TabFocus);
	return label;
}

// Makes a radio button that is owned by parent but exclusive within group. Radio buttons with one
// parent normally exclude each other; the group limits that to its own members, so that two
// independent choices can stand on one page, as on pageServices. addButton without an id gives
// negative ids from -2 downwards, so an id is not a position.
QRadioButton *radio(QWidget *parent, const char *name, QButtonGroup *group)
{
	auto *button = make<QRadioButton>(parent, name);
	group->addButton(button);
	return button;
}

// A certificate row: its heading, the summary label and the add and show buttons.
QWidget *certRow(QWidget *parent, const char *name, const char *layoutName, QVBoxLayout *&rowLayout,
	const char *labelName, QLabel *&label, const char *certName, CertLabel *&cert,
	const char *buttonsName, QHBoxLayout *&buttons, const char *installName, QPushButton *&install,
	const char *showName, QPushButton *&show)
{
	// The row is returned for the caller to place, while the layouts, labels and buttons come back
	// through the reference parameters, straight into the caller's members. None of those
	// references is read before it is assigned, so the members may be uninitialised on entry.
	auto *row = make<QWidget>(parent, name);
	rowLayout = layout<QVBoxLayout>(row, layoutName, 24, {});
	label = make<QLabel>(row, labelName);
	cert = make<CertLabel>(row, certName);
	cert->setFocusPolicy(Qt::TabFocus);
	// Fixes the format to rich text. Otherwise QLabel guesses it from the content, and a summary
	// with markup could be shown as plain text.
	cert->setTextFormat(Qt::RichText);
	buttons = layout<QHBoxLayout>(buttonsName, 16);
	install = make<QPushButton>(row, installName);
	show = make<QPushButton>(row, showName);
	buttons->addWidget(install);
	buttons->addWidget(show);
	// The stretch takes the spare width, which keeps both buttons at their natural size on the
	// left.
	buttons->addStretch();
	rowLayout->addWidget(label);
	rowLayout->addWidget(cert);
	rowLayout->addLayout(buttons);
	return row;
}

} // namespace

// Builds the whole form on dialog and must run once per dialog, before any member is used. The
// order matters: parents before children, all widgets before buddies and texts, and connection by
// name at the end. Pages and menu buttons are created in the same order, so that position n in the
// menu stands for index n in the stack.
void Ui::SettingsDialog::setupUi(QDialog *dialog)
{
	// A name set earlier by the caller is kept. The background rule below matches only the name
	// SettingsDialog, so a dialog named otherwise does not get it.
	if(dialog->objectName().isEmpty())
		dialog->setObjectName(QStringLiteral("SettingsDialog"));
	dialog->setWindowModality(Qt::WindowModal);
	// Equal minimum and maximum make the window fixed in size. With no margins or spacing in the
	// outer grid, the 220 px menu leaves 1010 - 220 = 790 px for a page, and the 48 px bottom bar
	// leaves 570 - 48 = 522 px of height.
	dialog->setMinimumSize(1010, 570);
	dialog->setMaximumSize(1010, 570);
	dialog->resize(1010, 570);
	// The # selector keeps the rule to this one widget. A plain declaration without a selector
	// would pass to every child, the dialogs opened from here included.
	dialog->setStyleSheet(QStringLiteral("#SettingsDialog { background-color: #FFFFFF; }"));
	// Works on a copy of the dialog's palette, so only the placeholder role changes. The colour is
	// #607496, the one Style uses for disabled text.
	QPalette palette = dialog->palette();
	palette.setColor(QPalette::PlaceholderText, QColor(0x60, 0x74, 0x96));
	dialog->setPalette(palette);

	// Two columns and two rows: the menu at (0, 0), the pages at (0, 1), and the bottom bar in row
	// 1 across both columns. Zero spacing lets the border lines of the parts touch.
	SettingsDialogLayout = new QGridLayout(dialog);
	SettingsDialogLayout->setObjectName(QStringLiteral("SettingsDialogLayout"));
	SettingsDialogLayout->setSpacing(0);
	SettingsDialogLayout->setContentsMargins(0, 0, 0, 0);

	// The page menu.
	leftPane = make<QWidget>(dialog, "leftPane");
	// Lets a plain QWidget paint the background and the right border that the #leftPane rule gives
	// it.
	leftPane->setAttribute(Qt::WA_StyledBackground);
	leftPane->setFixedWidth(220);
	leftPaneLayout = layout<QVBoxLayout>(leftPane, "leftPaneLayout", 0, {});
	lblMenuSettings = heading(leftPane, "lblMenuSettings");
	lblMenuSettings->setFixedHeight(61);
	leftPaneLayout->addWidget(lblMenuSettings);
	// The group is a child of the dialog for its lifetime only; the buttons themselves belong to
	// leftPane. It keeps one page button checked at a time.
	pageGroup = new QButtonGroup(dialog);
	pageGroup->setObjectName(QStringLiteral("pageGroup"));
	QRadioButton **menu[] = { &btnMenuGeneral, &btnMenuCertificate, &btnMenuValidation, &btnMenuEncryption,
		&btnMenuProxy, &btnMenuDiagnostics, &btnMenuInfo };
	// Runs parallel to the array of member addresses above: entry i of one names the widget stored
	// through entry i of the other. A new page needs an entry at the same place in both, a
	// matching addWidget on the stack, and a higher loop limit.
	const char *menuNames[] = { "btnMenuGeneral", "btnMenuCertificate", "btnMenuValidation", "btnMenuEncryption",
		"btnMenuProxy", "btnMenuDiagnostics", "btnMenuInfo" };
	// Writes each new button into its member through the stored address. For i = 3 this sets
	// btnMenuEncryption, and the encryption page is the fourth one added to the stack, index 3.
	for(int i = 0; i < 7; ++i)
	{
		*menu[i] = radio(leftPane, menuNames[i], pageGroup);
		leftPaneLayout->addWidget(*menu[i]);
	}
	btnMenuGeneral->setChecked(true);
	leftPaneLayout->addStretch();
	// Style goes on each of the three parts separately and reaches their children from there.
	// Another top-level part added to the dialog would stay unstyled until it gets the same call.
	leftPane->setStyleSheet(QLatin1String(Style));
	SettingsDialogLayout->addWidget(leftPane, 0, 0);

	// A page's index is the order of its addWidget call below: general 0, signing services 1,
	// validation 2, encryption 3, proxy 4, diagnostics 5, info 6. Moving one of these calls shifts
	// the indexes that showPage takes as page numbers.
	stackedWidget = make<QStackedWidget>(dialog, "stackedWidget");
	stackedWidget->setStyleSheet(QLatin1String(Style));
	SettingsDialogLayout->addWidget(stackedWidget, 0, 1);

	// General.
	pageGeneral = make<QWidget>(stackedWidget, "pageGeneral");
	// Margins are given as left, top, right, bottom. Of the 790 px page width, 790 - 32 - 32 = 726
	// px remain for the content.
	pageGeneralLayout = layout<QVBoxLayout>(pageGeneral, "pageGeneralLayout", 24, {32, 19, 32, 32});
	lblGeneralLang = heading(pageGeneral, "lblGeneralLang");
	pageGeneralLayout->addWidget(lblGeneralLang);
	languageBoxLayout = layout<QHBoxLayout>("languageBoxLayout");
	langGroup = new QButtonGroup(dialog);
	langGroup->setObjectName(QStringLiteral("langGroup"));
	rdGeneralCorvanian = radio(pageGeneral, "rdGeneralCorvanian", langGroup);
	// The language names are set here and not in retranslateUi, so each stays in its own language
	// whatever the interface language is.
	rdGeneralCorvanian->setText(QStringLiteral("Korvensk"));
	// The language code travels with the button as a dynamic property. It can be read from the
	// checked button of langGroup without comparing visible texts.
	rdGeneralCorvanian->setProperty("lang", QStringLiteral("xq"));
	rdGeneralCorvanian->setChecked(true);
	rdGeneralEnglish = radio(pageGeneral, "rdGeneralEnglish", langGroup);
	rdGeneralEnglish->setText(QStringLiteral("English"));
	rdGeneralEnglish->setProperty("lang", QStringLiteral("en"));
	languageBoxLayout->addWidget(rdGeneralCorvanian);
	// Stretch 1 gives this button all the spare width, so both stand together at the left edge
	// instead of being spread over the row.
	languageBoxLayout->addWidget(rdGeneralEnglish, 1);
	pageGeneralLayout->addLayout(languageBoxLayout);
	chkShowPrintSummary = make<QCheckBox>(pageGeneral, "chkShowPrintSummary");
	chkRoleAddressInfo = make<QCheckBox>(pageGeneral, "chkRoleAddressInfo");
	chkDefaultLTA = make<QCheckBox>(pageGeneral, "chkDefaultLTA");
	pageGeneralLayout->addWidget(chkShowPrintSummary);
	pageGeneralLayout->addWidget(chkRoleAddressInfo);
	pageGeneralLayout->addWidget(chkDefaultLTA);
	// Collects the spare height at the bottom; without it the rows would be spread over the whole
	// page.
	pageGeneralLayout->addStretch();
	stackedWidget->addWidget(pageGeneral);

	// Signing services.
	pageServicesScrollArea = make<QScrollArea>(stackedWidget, "pageServicesScrollArea");
	pageServicesScrollArea->setFrameShape(QFrame::NoFrame);
	// Lets the scroll area size the inner page to its viewport. The content then fills the width,
	// and the vertical scroll bar appears only when the page needs more than the height available.
	pageServicesScrollArea->setWidgetResizable(true);
	pageServices = make<QWidget>(pageServicesScrollArea, "pageServices");
	pageServicesLayout = layout<QVBoxLayout>(pageServices, "pageServicesLayout", 24, {32, 19, 32, 32});
	timeStampLayout = layout<QHBoxLayout>("timeStampLayout");
	lblTimeStamp = heading(pageServices, "lblTimeStamp");
	helpTimeStamp = helpButton(pageServices, "helpTimeStamp");
	timeStampLayout->addWidget(lblTimeStamp);
	timeStampLayout->addWidget(helpTimeStamp);
	timeStampLayout->addStretch();
	// From here the page's layout owns the row. The widgets in it were already created as children
	// of pageServices, so their parent does not change.
	pageServicesLayout->addLayout(timeStampLayout);
	rdTimeStampLayout = layout<QVBoxLayout>("rdTimeStampLayout", 15);
	// One of two groups on this page. Time stamping and rdMIDUUID each keep their own checked
	// button, although all four radio buttons share the parent pageServices.
	rdTimeStamp = new QButtonGroup(dialog);
	rdTimeStamp->setObjectName(QStringLiteral("rdTimeStamp"));
	rdTimeStampDefault = radio(pageServices, "rdTimeStampDefault", rdTimeStamp);
	rdTimeStampDefault->setChecked(true);
	rdTimeStampCustom = radio(pageServices, "rdTimeStampCustom", rdTimeStamp);
	rdTimeStampLayout->addWidget(rdTimeStampDefault);
	rdTimeStampLayout->addWidget(rdTimeStampCustom);
	pageServicesLayout->addLayout(rdTimeStampLayout);
	txtTimeStamp = make<LineEdit>(pageServices, "txtTimeStamp");
	txtTimeStamp->setClearButtonEnabled(true);
	pageServicesLayout->addWidget(txtTimeStamp);
	// Fills six members through the reference parameters: two layouts, the label, the summary and
	// the two buttons. The arguments alternate between an object name and its member, and swapping
	// two of the same type would still compile.
	wgtTSACert = certRow(pageServices, "wgtTSACert", "wgtTSACertLayout", wgtTSACertLayout, "lblTSACert", lblTSACert,
		"txtTSACert", txtTSACert, "installTSACertLayout", installTSACertLayout, "btInstallTSACert", btInstallTSACert,
		"btShowTSACert", btShowTSACert);
	pageServicesLayout->addWidget(wgtTSACert);
	midLayout = layout<QHBoxLayout>("midLayout");
	lblMID = heading(pageServices, "lblMID");
	helpMID = helpButton(pageServices, "helpMID");
	midLayout->addWidget(lblMID);
	midLayout->addWidget(helpMID);
	midLayout->addStretch();
	pageServicesLayout->addLayout(midLayout);
	rdMIDUUIDLayout = layout<QVBoxLayout>("rdMIDUUIDLayout", 15);
	rdMIDUUID = new QButtonGroup(dialog);
	rdMIDUUID->setObjectName(QStringLiteral("rdMIDUUID"));
	rdMIDUUIDDefault = radio(pageServices, "rdMIDUUIDDefault", rdMIDUUID);
	rdMIDUUIDDefault->setChecked(true);
	rdMIDUUIDCustom = radio(pageServices, "rdMIDUUIDCustom", rdMIDUUID);
	rdMIDUUIDLayout->addWidget(rdMIDUUIDDefault);
	rdMIDUUIDLayout->addWidget(rdMIDUUIDCustom);
	pageServicesLayout->addLayout(rdMIDUUIDLayout);
	txtMIDUUID = make<LineEdit>(pageServices, "txtMIDUUID");
	// Masks the characters on screen only; text() still returns what was typed.
	txtMIDUUID->setEchoMode(QLineEdit::Password);
	// Shows the form of the value, 32 digits in groups of 8, 4, 4, 4 and 12, with hyphens 36
	// characters. It is visible only while the field is empty, is not masked, and never becomes
	// part of text().
	txtMIDUUID->setPlaceholderText(QStringLiteral("00000000-0000-0000-0000-000000000000"));
	txtMIDUUID->setClearButtonEnabled(true);
	pageServicesLayout->addWidget(txtMIDUUID);
	pageServicesLayout->addStretch();
	// Called after pageServices has its layout, as QScrollArea requires; a layout set later could
	// leave the page invisible. The area takes ownership of the page.
	pageServicesScrollArea->setWidget(pageServices);
	// The scroll area is the page of the stack, not the widget inside it. Code that compares or
	// selects pages by widget has to use pageServicesScrollArea.
	stackedWidget->addWidget(pageServicesScrollArea);

	// Validation services.
	pageValidation = make<QWidget>(stackedWidget, "pageValidation");
	pageValidationLayout = layout<QVBoxLayout>(pageValidation, "pageValidationLayout", 24, {32, 19, 32, 32});
	KalvoLayout = layout<QHBoxLayout>("KalvoLayout");
	lblKalvo = heading(pageValidation, "lblKalvo");
	helpKalvo = helpButton(pageValidation, "helpKalvo");
	KalvoLayout->addWidget(lblKalvo);
	KalvoLayout->addWidget(helpKalvo);
	KalvoLayout->addStretch();
	pageValidationLayout->addLayout(KalvoLayout);
	rdKalvoLayout = layout<QVBoxLayout>("rdKalvoLayout", 15);
	rdKalvo = new QButtonGroup(dialog);
	rdKalvo->setObjectName(QStringLiteral("rdKalvo"));
	rdKalvoDefault = radio(pageValidation, "rdKalvoDefault", rdKalvo);
	rdKalvoDefault->setChecked(true);
	rdKalvoCustom = radio(pageValidation, "rdKalvoCustom", rdKalvo);
	rdKalvoLayout->addWidget(rdKalvoDefault);
	rdKalvoLayout->addWidget(rdKalvoCustom);
	pageValidationLayout->addLayout(rdKalvoLayout);
	txtKalvo = make<LineEdit>(pageValidation, "txtKalvo");
	txtKalvo->setClearButtonEnabled(true);
	pageValidationLayout->addWidget(txtKalvo);
	// Same row as for the time stamp certificate, with its own six members. The label parameter
	// sits at the line break, so take care to keep each name next to its pointer.
	wgtKalvoCert = certRow(pageValidation, "wgtKalvoCert", "wgtKalvoCertLayout", wgtKalvoCertLayout, "lblKalvoCert",
		lblKalvoCert, "txtKalvoCert", txtKalvoCert, "installKalvoCertLayout", installKalvoCertLayout,
		"btInstallKalvoCert", btInstallKalvoCert, "btShowKalvoCert", btShowKalvoCert);
	pageValidationLayout->addWidget(wgtKalvoCert);
	pageValidationLayout->addStretch();
	stackedWidget->addWidget(pageValidation);

	// Encryption settings.
	pageEncryptionScrollArea = make<QScrollArea>(stackedWidget, "pageEncryptionScrollArea");
	pageEncryptionScrollArea->setFrameShape(QFrame::NoFrame);
	pageEncryptionScrollArea->setWidgetResizable(true);
	pageEncryption = make<QWidget>(pageEncryptionScrollArea, "pageEncryption");
	pageEncryptionLayout = layout<QVBoxLayout>(pageEncryption, "pageEncryptionLayout", 24, {32, 19, 32, 32});
	pageEncryptionLabel = heading(pageEncryption, "pageEncryptionLabel");
	pageEncryptionLayout->addWidget(pageEncryptionLabel);
	rdArcaLayout = layout<QVBoxLayout>("rdArcaLayout", 15);
	arca2Group = new QButtonGroup(dialog);
	arca2Group->setObjectName(QStringLiteral("arca2Group"));
	rdArca1 = radio(pageEncryption, "rdArca1", arca2Group);
	rdArca1->setChecked(true);
	rdArca2 = radio(pageEncryption, "rdArca2", arca2Group);
	rdArcaLayout->addWidget(rdArca1);
	rdArcaLayout->addWidget(rdArca2);
	pageEncryptionLayout->addLayout(rdArcaLayout);
	// Holds everything that belongs to the second format, so that one call on this widget can hide
	// or disable the check box and the server fields together.
	wgtArca2 = make<QWidget>(pageEncryption, "wgtArca2");
	// The left margin of 24 indents the options below their radio button. wgtArca2Server adds
	// another 24, so its fields begin 32 + 24 + 24 = 80 px from the edge of the page.
	wgtArca2Layout = layout<QVBoxLayout>(wgtArca2, "wgtArca2Layout", 24, {24, 0, 0, 0});
	chkArca2KeyServer = make<QCheckBox>(wgtArca2, "chkArca2KeyServer");
	wgtArca2Layout->addWidget(chkArca2KeyServer);
	wgtArca2Server = make<QWidget>(wgtArca2, "wgtArca2Server");
	wgtArca2ServerLayout = new QFormLayout(wgtArca2Server);
	wgtArca2ServerLayout->setObjectName(QStringLiteral("wgtArca2ServerLayout"));
	// The default growth policy depends on the platform's style, and some styles keep fields at
	// their size hint. This setting makes them fill the row everywhere.
	wgtArca2ServerLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
	wgtArca2ServerLayout->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
	wgtArca2ServerLayout->setVerticalSpacing(24);
	wgtArca2ServerLayout->setContentsMargins(24, 0, 0, 0);
	lblArca2Name = make<QLabel>(wgtArca2Server, "lblArca2Name");
	// One label is enough to widen the column, since the form gives the whole label column the
	// width of its widest label. Longer translations can still push it past 140.
	lblArca2Name->setMinimumWidth(140);
	cmbArca2Name = make<ComboBox>(wgtArca2Server, "cmbArca2Name");
	lblArca2UUID = make<QLabel>(wgtArca2Server, "lblArca2UUID");
	lblArca2UUID->setText(QStringLiteral("UUID"));
	txtArca2UUID = make<QLineEdit>(wgtArca2Server, "txtArca2UUID");
	txtArca2UUID->setClearButtonEnabled(true);
	lblArca2Fetch = make<QLabel>(wgtArca2Server, "lblArca2Fetch");
	txtArca2Fetch = make<QLineEdit>(wgtArca2Server, "txtArca2Fetch");
	txtArca2Fetch->setClearButtonEnabled(true);
	lblArca2Post = make<QLabel>(wgtArca2Server, "lblArca2Post");
	txtArca2Post = make<QLineEdit>(wgtArca2Server, "txtArca2Post");
	txtArca2Post->setClearButtonEnabled(true);
	// The labels take their row's height, so that they stand centred beside their fields.
	for(QLabel *label : { lblArca2Name, lblArca2UUID, lblArca2Fetch, lblArca2Post })
	{
		label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
		label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
	}
	// addRow sets a buddy only when it creates the label from a string. These labels are
	// ready-made widgets, so their buddies are set at the end of setupUi.
	wgtArca2ServerLayout->addRow(lblArca2Name, cmbArca2Name);
	wgtArca2ServerLayout->addRow(lblArca2UUID, txtArca2UUID);
	wgtArca2ServerLayout->addRow(lblArca2Fetch, txtArca2Fetch);
	wgtArca2ServerLayout->addRow(lblArca2Post, txtArca2Post);
	wgtArca2Cert = certRow(wgtArca2Server, "wgtArca2Cert", "wgtArca2CertLayout", wgtArca2CertLayout, "lblArca2Cert",
		lblArca2Cert, "txtArca2Cert", txtArca2Cert, "installArca2CertLayout", installArca2CertLayout,
		"btInstallArca2Cert", btInstallArca2Cert, "btShowArca2Cert", btShowArca2Cert);
	// A row with a single widget spans the label and field columns, so the certificate row starts
	// at the left edge of the labels.
	wgtArca2ServerLayout->addRow(wgtArca2Cert);
	wgtArca2Layout->addWidget(wgtArca2Server);
	pageEncryptionLayout->addWidget(wgtArca2);
	pageEncryptionLayout->addStretch();
	pageEncryptionScrollArea->setWidget(pageEncryption);
	stackedWidget->addWidget(pageEncryptionScrollArea);

	// Proxy.
	pageProxy = make<QWidget>(stackedWidget, "pageProxy");
	pageProxyLayout = layout<QVBoxLayout>(pageProxy, "pageProxyLayout", 24, {32, 19, 32, 32});
	pageProxyLabel = heading(pageProxy, "pageProxyLabel");
	pageProxyLayout->addWidget(pageProxyLabel);
	rdProxyLayout = layout<QVBoxLayout>("rdProxyLayout", 15);
	proxyGroup = new QButtonGroup(dialog);
	proxyGroup->setObjectName(QStringLiteral("proxyGroup"));
	rdProxyNone = radio(pageProxy, "rdProxyNone", proxyGroup);
	rdProxyNone->setChecked(true);
	rdProxySystem = radio(pageProxy, "rdProxySystem", proxyGroup);
	rdProxyManual = radio(pageProxy, "rdProxyManual", proxyGroup);
	rdProxyLayout->addWidget(rdProxyNone);
	rdProxyLayout->addWidget(rdProxySystem);
	rdProxyLayout->addWidget(rdProxyManual);
	pageProxyLayout->addLayout(rdProxyLayout);
	// One container for the four manual fields, so that its state acts on all of them at once
	// while the three radio buttons stay usable.
	wgtProxyManual = make<QWidget>(pageProxy, "wgtProxyManual");
	wgtProxyManualLayout = new QGridLayout(wgtProxyManual);
	wgtProxyManualLayout->setObjectName(QStringLiteral("wgtProxyManualLayout"));
	// The gap comes out of the 726 px of content width and leaves 726 - 95 = 631 px for the two
	// columns.
	wgtProxyManualLayout->setHorizontalSpacing(95);
	wgtProxyManualLayout->setVerticalSpacing(24);
	wgtProxyManualLayout->setContentsMargins(0, 0, 0, 0);
	// Builds one cell of the manual proxy grid, the label 6 px above its field, and stores the
	// three objects in the members passed by reference. It uses wgtProxyManual and its layout
	// through this, so both must exist before the first call.
	auto field = [this](const char *layoutName, QVBoxLayout *&group, const char *labelName, QLabel *&label,
			const char *editName, QLineEdit *&edit, int row, int column) {
		group = layout<QVBoxLayout>(layoutName, 6);
		label = make<QLabel>(wgtProxyManual, labelName);
		edit = make<QLineEdit>(wgtProxyManual, editName);
		label->setBuddy(edit);
		group->addWidget(label);
		group->addWidget(edit);
		wgtProxyManualLayout->addLayout(group, row, column);
	};
	// The last two arguments are row and column: host and username in the top row, port and
	// password below. By default Tab follows the order of creation, so these calls also make the
	// focus run row by row.
	field("lytProxyHost", lytProxyHost, "lblProxyHost", lblProxyHost, "txtProxyHost", txtProxyHost, 0, 0);
	field("lytProxyUsername", lytProxyUsername, "lblProxyUsername", lblProxyUsername, "txtProxyUsername", txtProxyUsername, 0, 1);
	field("lytProxyPort", lytProxyPort, "lblProxyPort", lblProxyPort, "txtProxyPort", txtProxyPort, 1, 0);
	field("lytProxyPassword", lytProxyPassword, "lblProxyPassword", lblProxyPassword, "txtProxyPassword", txtProxyPassword, 1, 1);
	txtProxyPassword->setEchoMode(QLineEdit::Password);
	pageProxyLayout->addWidget(wgtProxyManual);
	pageProxyLayout->addStretch();
	stackedWidget->addWidget(pageProxy);

	// Diagnostics.
	pageDiagnostics = make<QWidget>(stackedWidget, "pageDiagnostics");
	pageDiagnosticsLayout = layout<QVBoxLayout>(pageDiagnostics, "pageDiagnosticsLayout", 15, {32, 32, 32, 15});
	txtDiagnostics = make<QTextEdit>(pageDiagnostics, "txtDiagnostics");
	// Keeps the report from being edited, while its text can still be selected and copied.
	txtDiagnostics->setReadOnly(true);
	txtDiagnostics->setFrameShape(QFrame::NoFrame);
	chkLibscrivoppDebug = make<QCheckBox>(pageDiagnostics, "chkLibscrivoppDebug");
	pageDiagnosticsLayout->addWidget(txtDiagnostics);
	pageDiagnosticsLayout->addWidget(chkLibscrivoppDebug);
	stackedWidget->addWidget(pageDiagnostics);

	// Info.
	pageInfo = make<QWidget>(stackedWidget, "pageInfo");
	pageInfoLayout = layout<QVBoxLayout>(pageInfo, "pageInfoLayout", 15, {32, 20, 32, 0});
	structureFunds = make<QSvgWidget>(pageInfo, "structureFunds");
	structureFunds->setFixedSize(111, 61);
	// Lets Tab reach the picture, so that a screen reader can announce the accessible name set in
	// retranslateUi.
	structureFunds->setFocusPolicy(Qt::TabFocus);
	pageInfoLayout->addWidget(structureFunds, 0, Qt::AlignHCenter);
	contact = make<QLabel>(pageInfo, "contact");
	contact->setAlignment(Qt::AlignCenter);
	contact->setWordWrap(true);
	contact->setTextFormat(Qt::RichText);
	// QLabel opens a clicked link in the system's browser itself. It then emits no linkActivated
	// signal, so a handler for that signal would not run.
	contact->setOpenExternalLinks(true);
	pageInfoLayout->addWidget(contact);
	txtInfo = make<QTextBrowser>(pageInfo, "txtInfo");
	txtInfo->setFrameShape(QFrame::NoFrame);
	// Without this the text browser would try to load a clicked address in place of the licence
	// list.
	txtInfo->setOpenExternalLinks(true);
	// Stretch 1 gives the list all the height left below the picture and the contact text; longer
	// content scrolls inside it.
	pageInfoLayout->addWidget(txtInfo, 1);
	stackedWidget->addWidget(pageInfo);

	// The bottom bar.
	navigationArea = make<QWidget>(dialog, "navigationArea");
	navigationArea->setAttribute(Qt::WA_StyledBackground);
	navigationArea->setFixedHeight(48);
	navigationAreaLayout = layout<QHBoxLayout>(navigationArea, "navigationAreaLayout", 16, {24, 0, 24, 0});
	txtNavVersion = make<QLabel>(navigationArea, "txtNavVersion");
	txtNavVersion->setFocusPolicy(Qt::TabFocus);
	// The version label takes the spare width and so pushes the buttons to the far end of the bar,
	// also when some of them are hidden.
	navigationAreaLayout->addWidget(txtNavVersion, 1);
	QPushButton **buttons[] = { &btnFirstRun, &btnRefreshConfig, &btnCheckConnection, &btnNavSaveReport,
		&btnNavSaveLibscrivopp, &btnNavFromHistory, &btnNavUseByDefault, &btNavClose };
	// Parallel to the array of member addresses above, entry by entry. The order is also the order
	// in the bar, with btNavClose at the end.
	const char *buttonNames[] = { "btnFirstRun", "btnRefreshConfig", "btnCheckConnection", "btnNavSaveReport",
		"btnNavSaveLibscrivopp", "btnNavFromHistory", "btnNavUseByDefault", "btNavClose" };
	// The limit must equal the length of both arrays. All eight buttons are created for every
	// page; hidden ones take no room in the layout.
	for(int i = 0; i < 8; ++i)
	{
		*buttons[i] = make<QPushButton>(navigationArea, buttonNames[i]);
		navigationAreaLayout->addWidget(*buttons[i]);
	}
	navigationArea->setStyleSheet(QLatin1String(Style));
	// Row 1, column 0, one row high and two columns wide, so the bar runs under both the menu and
	// the pages.
	SettingsDialogLayout->addWidget(navigationArea, 1, 0, 1, 2);

	// Labels name their fields.
	lblTSACert->setBuddy(txtTSACert);
	// A buddy gives its field an accessible name and receives the focus when the label has a
	// shortcut. The proxy fields are not listed here because the field lambda has already done
	// this for them.
	lblKalvoCert->setBuddy(txtKalvoCert);
	lblArca2Cert->setBuddy(txtArca2Cert);
	lblArca2Name->setBuddy(cmbArca2Name);
	lblArca2UUID->setBuddy(txtArca2UUID);
	lblArca2Fetch->setBuddy(txtArca2Fetch);
	lblArca2Post->setBuddy(txtArca2Post);
	// These three fields have no label of their own, so the section heading above each serves as
	// its label.
	lblTimeStamp->setBuddy(txtTimeStamp);
	lblMID->setBuddy(txtMIDUUID);
	lblKalvo->setBuddy(txtKalvo);

	// Touches nearly every widget made above through its member, so it cannot move up: a pointer
	// not yet assigned would be dereferenced.
	retranslateUi(dialog);
	// Enter presses Close as long as no other push button has the focus. Push buttons in a QDialog
	// are auto-default, so a focused one takes over the role, and with it the :default look in
	// Style.
	btNavClose->setDefault(true);
	// Agrees with btnMenuGeneral, checked above. Changing the first page means changing both.
	stackedWidget->setCurrentIndex(0);
	// Connects slots of the dialog named on_object_signal to the children with those object names.
	// It sees only children that exist now, so it comes last, and renaming an object silently
	// drops such a connection.
	QMetaObject::connectSlotsByName(dialog);
}

// Sets the texts that depend on the language, in the language of the translators installed at the
// time. Check marks, entered values and the current page are left alone, so it can be called again
// after a language change. The literal context "SettingsDialog" and the English source together
// form the lookup key: editing either loses the translation, and the English text is shown
// instead.
void Ui::SettingsDialog::retranslateUi(QDialog *)
{
	lblMenuSettings->setText(QCoreApplication::translate("SettingsDialog", "Settings"));
	btnMenuGeneral->setText(QCoreApplication::translate("SettingsDialog", "General"));
	btnMenuGeneral->setAccessibleName(QCoreApplication::translate("SettingsDialog", "General"));
	btnMenuCertificate->setText(QCoreApplication::translate("SettingsDialog", "Signing services"));
	btnMenuValidation->setText(QCoreApplication::translate("SettingsDialog", "Validation services"));
	btnMenuEncryption->setText(QCoreApplication::translate("SettingsDialog", "Encryption settings"));
	btnMenuProxy->setText(QCoreApplication::translate("SettingsDialog", "Proxy"));
	btnMenuDiagnostics->setText(QCoreApplication::translate("SettingsDialog", "Diagnostics"));
	btnMenuInfo->setText(QCoreApplication::translate("SettingsDialog", "Info"));

	lblGeneralLang->setText(QCoreApplication::translate("SettingsDialog", "Language"));
	chkShowPrintSummary->setText(QCoreApplication::translate("SettingsDialog", "Show print summary"));
	chkRoleAddressInfo->setText(QCoreApplication::translate("SettingsDialog", "Ask role and address info on signing"));
	chkDefaultLTA->setText(QCoreApplication::translate("SettingsDialog", "Use Long Term Archival (LTA) format when signing"));

	lblTimeStamp->setText(QCoreApplication::translate("SettingsDialog", "Access to Time-Stamping service"));
	helpTimeStamp->setText(QCoreApplication::translate("SettingsDialog", "Help"));
	// Gives screen readers a name for a button that shows only an icon.
	helpTimeStamp->setAccessibleName(QCoreApplication::translate("SettingsDialog", "Help"));
	// The same source text in the same context has a single translation. This text serves the time
	// stamp, mobile-ID and validation choices alike, so one translation has to fit all three.
	rdTimeStampDefault->setText(QCoreApplication::translate("SettingsDialog", "Use default access"));
	rdTimeStampCustom->setText(QCoreApplication::translate("SettingsDialog", "Use manually configured access"));
	lblTSACert->setText(QCoreApplication::translate("SettingsDialog", "Time-Stamping service SSL certificate"));
	btInstallTSACert->setText(QCoreApplication::translate("SettingsDialog", "Add certificate"));
	btShowTSACert->setText(QCoreApplication::translate("SettingsDialog", "Show certificate"));
	lblMID->setText(QCoreApplication::translate("SettingsDialog", "Access to mobile-ID and Smart-ID service"));
	helpMID->setText(QCoreApplication::translate("SettingsDialog", "Help"));
	helpMID->setAccessibleName(QCoreApplication::translate("SettingsDialog", "Help"));
	rdMIDUUIDDefault->setText(QCoreApplication::translate("SettingsDialog", "Use default access"));
	rdMIDUUIDCustom->setText(QCoreApplication::translate("SettingsDialog", "Use manually configured access"));

	lblKalvo->setText(QCoreApplication::translate("SettingsDialog", "Access to Digital Signature Validation Service Kalvo"));
	helpKalvo->setText(QCoreApplication::translate("SettingsDialog", "Help"));
	helpKalvo->setAccessibleName(QCoreApplication::translate("SettingsDialog", "Help"));
	rdKalvoDefault->setText(QCoreApplication::translate("SettingsDialog", "Use default access"));
	rdKalvoCustom->setText(QCoreApplication::translate("SettingsDialog", "Use manually configured access"));
	lblKalvoCert->setText(QCoreApplication::translate("SettingsDialog", "Digital Signature Validation Service Kalvo SSL certificate"));
	btInstallKalvoCert->setText(QCoreApplication::translate("SettingsDialog", "Add certificate"));
	btShowKalvoCert->setText(QCoreApplication::translate("SettingsDialog", "Show certificate"));

	pageEncryptionLabel->setText(QCoreApplication::translate("SettingsDialog", "Encryption settings"));
	rdArca1->setText(QCoreApplication::translate("SettingsDialog", "Use ARCA1 file format for encryption"));
	rdArca2->setText(QCoreApplication::translate("SettingsDialog", "Use ARCA2 file format for encryption"));
	chkArca2KeyServer->setText(QCoreApplication::translate("SettingsDialog", "Use a key transfer server for encryption"));
	// The UUID label is absent from this group because setupUi gives it a text that is the same in
	// every language.
	lblArca2Name->setText(QCoreApplication::translate("SettingsDialog", "Name"));
	lblArca2Fetch->setText(QCoreApplication::translate("SettingsDialog", "Fetch URL"));
	lblArca2Post->setText(QCoreApplication::translate("SettingsDialog", "Post URL"));
	lblArca2Cert->setText(QCoreApplication::translate("SettingsDialog", "Key transfer server SSL certificate"));
	btInstallArca2Cert->setText(QCoreApplication::translate("SettingsDialog", "Add certificate"));
	btShowArca2Cert->setText(QCoreApplication::translate("SettingsDialog", "Show certificate"));

	pageProxyLabel->setText(QCoreApplication::translate("SettingsDialog", "Proxy"));
	rdProxyNone->setText(QCoreApplication::translate("SettingsDialog", "No proxy"));
	rdProxySystem->setText(QCoreApplication::translate("SettingsDialog", "Use system proxy settings"));
	rdProxyManual->setText(QCoreApplication::translate("SettingsDialog", "Manual proxy configuration"));
	lblProxyHost->setText(QCoreApplication::translate("SettingsDialog", "Host"));
	lblProxyUsername->setText(QCoreApplication::translate("SettingsDialog", "Username"));
	lblProxyPort->setText(QCoreApplication::translate("SettingsDialog", "Port"));
	lblProxyPassword->setText(QCoreApplication::translate("SettingsDialog", "Password"));

	chkLibscrivoppDebug->setText(QCoreApplication::translate("SettingsDialog", "Enable one-time log generation"));

	structureFunds->setAccessibleName(QCoreApplication::translate("SettingsDialog", "The development of this software is co-funded by the Regional Development Fund"));
	// The adjacent literals join into one string, so a translation has to carry the markup and the
	// link too. The colour is written inside the link because a style sheet's text colour does not
	// reach links in rich text.
	contact->setText(QCoreApplication::translate("SettingsDialog", "<p>Scrivo4 Client is published by Torvik. For help and feedback, contact "
		"<a href=\"https://www.id.torvik.example/en/support\"><span style=\"color:#2F70B6;\">Torvik support</span></a>.</p>"
		"<p>Additional licenses and components</p>"));
	// The whole list is one translation key. Adding or changing a single entry changes the key,
	// and the complete list appears in English until its translation is updated. setHtml also
	// replaces the document, so a scroll position or selection is lost on each call.
	txtInfo->setHtml(QCoreApplication::translate("SettingsDialog",
		"<p>This software uses the following components, each under its own licence:</p>"
		"<ul>"
		"<li>Roboto fonts: <a href=\"https://www.apache.org/licenses/LICENSE-2.0\">Apache License 2.0</a></li>"
		"<li>Qt 6: <a href=\"https://www.gnu.org/licenses/lgpl-3.0.html\">GNU Lesser General Public License 3</a></li>"
		"<li>OpenSSL 3: <a href=\"https://www.apache.org/licenses/LICENSE-2.0\">Apache License 2.0</a></li>"
		"<li>libxml2: <a href=\"https://opensource.org/license/mit\">MIT License</a></li>"
		"<li>zlib: <a href=\"https://zlib.net/zlib_license.html\">zlib License</a></li>"
		"<li>libzip: <a href=\"https://opensource.org/license/bsd-3-clause\">BSD 3-Clause License</a></li>"
		"<li>XML Security Library (xmlsec1): <a href=\"https://opensource.org/license/mit\">MIT License</a></li>"
		"<li>OpenLDAP client: <a href=\"https://www.openldap.org/software/release/license.html\">OpenLDAP Public License</a></li>"
		"<li>pcsc-lite: <a href=\"https://opensource.org/license/bsd-3-clause\">BSD 3-Clause License</a></li>"
		"<li>FlatBuffers: <a href=\"https://www.apache.org/licenses/LICENSE-2.0\">Apache License 2.0</a></li>"
		"<li>cpp-httplib: <a href=\"https://opensource.org/license/mit\">MIT License</a></li>"
		"<li>PicoJSON: <a href=\"https://opensource.org/license/bsd-2-clause\">BSD 2-Clause License</a></li>"
		"<li>QtKeychain: <a href=\"https://opensource.org/license/bsd-2-clause\">BSD 2-Clause License</a></li>"
		"</ul>"));

	// The buttons have no fixed width, so longer translations widen them at the expense of the
	// version label.
	btnFirstRun->setText(QCoreApplication::translate("SettingsDialog", "First run"));
	btnRefreshConfig->setText(QCoreApplication::translate("SettingsDialog", "Refresh configuration"));
	btnCheckConnection->setText(QCoreApplication::translate("SettingsDialog", "Check connection"));
	btnNavSaveReport->setText(QCoreApplication::translate("SettingsDialog", "Save diagnostics report"));
	btnNavSaveLibscrivopp->setText(QCoreApplication::translate("SettingsDialog", "Save log"));
	btnNavFromHistory->setText(QCoreApplication::translate("SettingsDialog", "Remove old certificates"));
	btnNavUseByDefault->setText(QCoreApplication::translate("SettingsDialog", "Use default settings"));
	btNavClose->setText(QCoreApplication::translate("SettingsDialog", "Close"));
}
