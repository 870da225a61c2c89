#pragma once

#include <scrivo/Signer.h>

class QString;
class QWidget;

// Signs with Smart-ID: a certificate-choice session finds the user's signing certificate
// and device, then a signature session has the digest signed on the device while the
// verification code is shown.
class SmartIDProgress final : public scrivo::Signer
{
public:
	explicit SmartIDProgress(QWidget *parent = nullptr);
	~SmartIDProgress() final;

	// The certificate-choice step; true when a certificate arrived.
	bool init(const QString &country, const QString &personalCode, const QString &fileName);
	scrivo::X509Cert cert() const final;
	std::vector<unsigned char> sign(const std::string &method, const std::vector<unsigned char> &digest) const final;

	// The four-digit verification code shown for digest.
	static QString verificationCode(const std::vector<unsigned char> &digest);
	// The file name as the device shows it: a base name of more than six characters
	// (grapheme clusters) is cut to its first and last three.
	static QString shortFileName(const QString &fileName);

private:
	class Private;
	Private *d;
};
