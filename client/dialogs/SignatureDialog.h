#pragma once

#include "DocSignature.h"

#include <QtWidgets/QDialog>

#include <memory>

class QDateTime;
class SslCertificate;

// Everything known about one signature or time-stamp: the signer with a notice on the
// verdict, the technical error and the role and address on the left, a table of technical
// information on the right, the signer's name and the status at the bottom. Window-modal,
// frameless, deleted when closed.
class SignatureDialog final: public QDialog
{
	Q_OBJECT
public:
	explicit SignatureDialog(const DocSignature &signature, QWidget *parent = nullptr);
	~SignatureDialog() final;

	// The policy identifier as shown: the last three parts each lowered by one.
	static QString policyText(const QString &policy);

private:
	QWidget *itemLabel(const QString &text);
	QWidget *itemButton(const QString &text);
	void addItem(const QString &caption, QWidget *value);
	void addText(const QString &caption, const QString &text);
	void addTime(const QString &caption, const QDateTime &time);
	void addTimes(const QString &caption, const QDateTime &time);
	void addUrl(const QString &caption, const QString &url);
	void addCertificateItem(const QString &caption, const SslCertificate &cert);
	void addCertificate(const QString &caption, const QString &issuerCaption, const SslCertificate &cert);
	void updateFocus();
	// Sizes the left pane to its contents, or to what the screen leaves with a scroll bar.
	void fitLeftPane();

	class Private;
	std::unique_ptr<Private> d;
};
