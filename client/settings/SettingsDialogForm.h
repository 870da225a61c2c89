/*
 * Holds raw pointers to the widgets, layouts and button groups of one dialog, so that code outside
 * the form can reach each of them directly. No member has an initialiser and there is no
 * destructor: the pointers are meaningless until assigned, and the form deletes nothing it points
 * to. By Qt's form convention setupUi runs once before any member is used, and retranslateUi sets
 * the texts of widgets that already exist. Forward declarations suffice for pointers, but code
 * that calls into a member needs that class's header.
 */
#pragma once

// Declared outside namespace Ui on purpose of meaning: inside it, these lines would introduce new
// types such as Ui::QDialog, unrelated to Qt's.
class CertLabel;
class ComboBox;
class LineEdit;
class QButtonGroup;
class QDialog;
class QFormLayout;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QCheckBox;
class QScrollArea;
class QStackedWidget;
class QSvgWidget;
class QTextBrowser;
class QTextEdit;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace Ui {

// The settings dialog's form: the page menu, the seven pages and the bottom bar.
class SettingsDialog
{
public:
	QGridLayout *SettingsDialogLayout;

	QWidget *leftPane;
	QVBoxLayout *leftPaneLayout;
	QLabel *lblMenuSettings;
	QRadioButton *btnMenuGeneral;
	QRadioButton *btnMenuCertificate;
	QRadioButton *btnMenuValidation;
	QRadioButton *btnMenuEncryption;
	QRadioButton *btnMenuProxy;
	QRadioButton *btnMenuDiagnostics;
	QRadioButton *btnMenuInfo;
	QButtonGroup *pageGroup;

	QStackedWidget *stackedWidget;

	QWidget *pageGeneral;
	QVBoxLayout *pageGeneralLayout;
	QLabel *lblGeneralLang;
	QHBoxLayout *languageBoxLayout;
	QRadioButton *rdGeneralCorvanian;
	QRadioButton *rdGeneralEnglish;
	QButtonGroup *langGroup;
	QCheckBox *chkShowPrintSummary;
	QCheckBox *chkRoleAddressInfo;
	QCheckBox *chkDefaultLTA;

	// With a page wrapped in a scroll area, the widget to hand to the stack is the area, not the
	// content inside it.
	QScrollArea *pageServicesScrollArea;
	QWidget *pageServices;
	QVBoxLayout *pageServicesLayout;
	QHBoxLayout *timeStampLayout;
	QLabel *lblTimeStamp;
	QToolButton *helpTimeStamp;
	QVBoxLayout *rdTimeStampLayout;
	QRadioButton *rdTimeStampDefault;
	QRadioButton *rdTimeStampCustom;
	// Radio buttons under one parent exclude one another by default, so two choices on a page, as
	// here and in rdMIDUUID, need a group each to stay independent.
	QButtonGroup *rdTimeStamp;
	LineEdit *txtTimeStamp;
	// A layout cannot be hidden, a widget can: a container like this lets one call show or hide
	// the whole block.
	QWidget *wgtTSACert;
	QVBoxLayout *wgtTSACertLayout;
	QLabel *lblTSACert;
	CertLabel *txtTSACert;
	QHBoxLayout *installTSACertLayout;
	QPushButton *btInstallTSACert;
	QPushButton *btShowTSACert;
	QHBoxLayout *midLayout;
	QLabel *lblMID;
	QToolButton *helpMID;
	QVBoxLayout *rdMIDUUIDLayout;
	QRadioButton *rdMIDUUIDDefault;
	QRadioButton *rdMIDUUIDCustom;
	QButtonGroup *rdMIDUUID;
	LineEdit *txtMIDUUID;

	QWidget *pageValidation;
	QVBoxLayout *pageValidationLayout;
	QHBoxLayout *KalvoLayout;
	QLabel *lblKalvo;
	QToolButton *helpKalvo;
	QVBoxLayout *rdKalvoLayout;
	QRadioButton *rdKalvoDefault;
	QRadioButton *rdKalvoCustom;
	QButtonGroup *rdKalvo;
	LineEdit *txtKalvo;
	QWidget *wgtKalvoCert;
	QVBoxLayout *wgtKalvoCertLayout;
	QLabel *lblKalvoCert;
	CertLabel *txtKalvoCert;
	QHBoxLayout *installKalvoCertLayout;
	QPushButton *btInstallKalvoCert;
	QPushButton *btShowKalvoCert;

	QScrollArea *pageEncryptionScrollArea;
	QWidget *pageEncryption;
	QVBoxLayout *pageEncryptionLayout;
	QLabel *pageEncryptionLabel;
	QVBoxLayout *rdArcaLayout;
	QRadioButton *rdArca1;
	QRadioButton *rdArca2;
	QButtonGroup *arca2Group;
	QWidget *wgtArca2;
	QVBoxLayout *wgtArca2Layout;
	QCheckBox *chkArca2KeyServer;
	QWidget *wgtArca2Server;
	QFormLayout *wgtArca2ServerLayout;
	QLabel *lblArca2Name;
	// A pick in this class's popup emits activated after setting the index; setCurrentIndex called
	// from code does not, so a handler for user choices belongs on activated.
	ComboBox *cmbArca2Name;
	QLabel *lblArca2UUID;
	QLineEdit *txtArca2UUID;
	QLabel *lblArca2Fetch;
	QLineEdit *txtArca2Fetch;
	QLabel *lblArca2Post;
	QLineEdit *txtArca2Post;
	QWidget *wgtArca2Cert;
	QVBoxLayout *wgtArca2CertLayout;
	QLabel *lblArca2Cert;
	CertLabel *txtArca2Cert;
	QHBoxLayout *installArca2CertLayout;
	QPushButton *btInstallArca2Cert;
	QPushButton *btShowArca2Cert;

	QWidget *pageProxy;
	QVBoxLayout *pageProxyLayout;
	QLabel *pageProxyLabel;
	QVBoxLayout *rdProxyLayout;
	QRadioButton *rdProxyNone;
	QRadioButton *rdProxySystem;
	QRadioButton *rdProxyManual;
	QButtonGroup *proxyGroup;
	QWidget *wgtProxyManual;
	QGridLayout *wgtProxyManualLayout;
	QVBoxLayout *lytProxyHost;
	QLabel *lblProxyHost;
	QLineEdit *txtProxyHost;
	QVBoxLayout *lytProxyUsername;
	QLabel *lblProxyUsername;
	QLineEdit *txtProxyUsername;
	QVBoxLayout *lytProxyPort;
	QLabel *lblProxyPort;
	// Yields a QString, so the port must be converted to a number before use.
	QLineEdit *txtProxyPort;
	QVBoxLayout *lytProxyPassword;
	QLabel *lblProxyPassword;
	QLineEdit *txtProxyPassword;

	QWidget *pageDiagnostics;
	QVBoxLayout *pageDiagnosticsLayout;
	QTextEdit *txtDiagnostics;
	QCheckBox *chkLibscrivoppDebug;

	QWidget *pageInfo;
	QVBoxLayout *pageInfoLayout;
	QSvgWidget *structureFunds;
	QLabel *contact;
	QTextBrowser *txtInfo;

	QWidget *navigationArea;
	QHBoxLayout *navigationAreaLayout;
	QLabel *txtNavVersion;
	QPushButton *btnFirstRun;
	QPushButton *btnRefreshConfig;
	QPushButton *btnCheckConnection;
	QPushButton *btnNavSaveReport;
	QPushButton *btnNavSaveLibscrivopp;
	QPushButton *btnNavFromHistory;
	QPushButton *btnNavUseByDefault;
	QPushButton *btNavClose;

	void setupUi(QDialog *dialog);
	void retranslateUi(QDialog *dialog);
};

} // namespace Ui
