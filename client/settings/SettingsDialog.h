#pragma once

#include <QtWidgets/QDialog>

class CertLabel;
class QPushButton;
class QSslCertificate;
namespace scrivo { class Conf; }

// The program's settings window, opened by the main window on one of its pages: general
// options and language, signing and validation services, encryption, proxy, diagnostics
// and the information page. Every control stores its option when it changes; the proxy
// settings are stored when the dialog finishes.
class SettingsDialog : public QDialog
{
	Q_OBJECT
public:
	// parent is required: the dialog dims its window and centres itself on it.
	SettingsDialog(int page, QWidget *parent);
	~SettingsDialog() override;

	// Shows page 0 to 6 with its bottom-bar buttons.
	void showPage(int page);

	// Applies the stored proxy choice to the whole application: no proxy, the system's
	// proxy settings, or the manual proxy as the library configuration conf answers it.
	static void setApplicationProxy(const scrivo::Conf *conf);
	// "Issued to" and "Valid to" of cert as rich text, with a red mark when it is not valid now.
	static QString certificateInfo(const QSslCertificate &cert);
	// Asks for a certificate file (PEM or DER); a null certificate when none was read.
	static QSslCertificate selectCert(QWidget *parent, const QString &title, const QString &filterName);
	// Offers "<documents>/qscrivo4_<version>_<defaultName>" and writes data there whole or not
	// at all; true when written.
	static bool saveFile(QWidget *parent, const QString &defaultName, const QByteArray &data);
	// Saves the log logName of the per-user log folder with saveFile and removes it once saved.
	static bool saveLogFile(QWidget *parent, const QString &defaultName, const QString &logName);

Q_SIGNALS:
	void togglePrinting(bool enable);

protected:
	void changeEvent(QEvent *event) override;

private:
	void setupServicePages();
	void setupEncryptionPage();
	void setupProxyPage();
	void changeLanguage(const QString &lang);
	void selectLanguage();
	void retranslate();
	void setOneTimeLogging(bool enable);
	void saveLog();
	void refreshConfiguration();
	void configurationUpdated(bool changed, const QString &error);
	void showFirstRun();
	void useDefaultSettings();
	void saveProxy();
	void checkConnection();
	void updateDiagnostics();
	void diagnosticsFinished();
	void updateCert(const QSslCertificate &cert, QPushButton *button, CertLabel *label);
	void updateKeyServerFields(const QString &id);

	class Private;
	Private *d;
};
