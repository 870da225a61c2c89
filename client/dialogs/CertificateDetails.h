#pragma once

#include <QDialog>

class QTableWidget;
class SslCertificate;

// The certificate viewer: a readable summary, a table of the certificate's fields with a
// detail pane for the selected one, and saving the certificate as PEM.
class CertificateDetails : public QDialog
{
	Q_OBJECT
public:
	explicit CertificateDetails(const SslCertificate &cert, QWidget *parent = nullptr);
	~CertificateDetails() override;

	// Runs the viewer modally over parent.
	static void showCertificate(const SslCertificate &cert, QWidget *parent);

protected:
	void changeEvent(QEvent *event) override;

private:
	static void addRow(QTableWidget *table, const QString &field, const QString &value,
		const QString &detail = {});
	void fill();
	void retranslate();
	void showDetail();
	void saveCertificate(const SslCertificate &cert);

	class Private;
	Private *d;
};
