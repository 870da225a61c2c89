#pragma once

#include <QtWidgets/QLabel>

// A label that shows the summary of the certificate kept in its property "cert" (a
// QSslCertificate) and writes it anew in the new language.
class CertLabel : public QLabel
{
	Q_OBJECT
public:
	explicit CertLabel(QWidget *parent = nullptr);
	~CertLabel() override;

protected:
	bool event(QEvent *event) override;
};
