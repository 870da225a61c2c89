#pragma once

#include <scrivo/Signer.h>

class QString;
class QWidget;

// Signs with Mobile-ID: fetches the signer's certificate for a personal code and phone
// number, then has the digest signed on the phone while the control code is shown.
class MobileProgress final : public scrivo::Signer
{
public:
	explicit MobileProgress(QWidget *parent = nullptr);
	~MobileProgress() final;

	// The certificate step; true when a certificate arrived.
	bool init(const QString &personalCode, const QString &phoneNumber);
	scrivo::X509Cert cert() const final;
	std::vector<unsigned char> sign(const std::string &method, const std::vector<unsigned char> &digest) const final;

	// The four-digit control code shown for digest.
	static QString controlCode(const std::vector<unsigned char> &digest);

private:
	class Private;
	Private *d;
};
