/*
 * Lets a test decide how signature validation ends without a real signature. The test fills the
 * public fields, validate() notes the policy asked for and picks that policy's tree, and build()
 * turns the tree into the exception that is thrown.
 */
#pragma once

// A library signature whose validation throws scripted exception trees, one per policy, and
// whose other values are set by the test.

#include <scrivo/Exception.h>
#include <scrivo/Signature.h>
#include <scrivo/X509Cert.h>

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <optional>

namespace {

struct Tree
{
	int code;
	QList<Tree> causes;
};

// Works depth first: a tree with code 5 and causes 7 and 9 becomes an exception "code 5" that
// carries two finished exceptions as its causes.
scrivo::Exception build(const Tree &t)
{
	scrivo::Exception e("Validate.cpp", t.code, "code " + std::to_string(t.code));
	e.setCode(scrivo::Exception::ExceptionCode(t.code));
	for(const Tree &c : t.causes)
		e.addCause(build(c));
	return e;
}

// A library signature whose validation throws what the test scripted, per policy.
class ScriptedSignature : public scrivo::Signature
{
public:
	std::optional<Tree> newer, older;
	// Mutable because validate() is const; it keeps the policies in call order, including calls
	// that throw nothing.
	mutable QStringList asked;
	std::vector<std::string> roles;
	// The four places are, in order, city, state or province, postal code and country.
	std::string place[4], time, profileText = "BES", policyId, signer;
	std::vector<unsigned char> imprint;
	scrivo::X509Cert certificate;

	std::string id() const override { return "S0"; }
	std::string claimedSigningTime() const override { return time; }
	std::string trustedSigningTime() const override { return time; }
	scrivo::X509Cert signingCertificate() const override { return certificate; }
	std::string signatureMethod() const override { return {}; }
	std::string profile() const override { return profileText; }
	std::string policy() const override { return policyId; }
	std::string city() const override { return place[0]; }
	std::string stateOrProvince() const override { return place[1]; }
	std::string postalCode() const override { return place[2]; }
	std::string countryName() const override { return place[3]; }
	std::vector<std::string> signerRoles() const override { return roles; }
	std::string signedBy() const override { return signer; }
	std::vector<unsigned char> messageImprint() const override { return imprint; }
	void validate(const std::string &policy) const override
	{
		// Any policy other than POLv2 is recorded and answered as POLv1.
		const bool v2 = policy == POLv2;
		asked.append(v2 ? QStringLiteral("POLv2") : QStringLiteral("POLv1"));
		// An unset tree lets validate() return normally, which means the signature is valid under
		// that policy.
		const std::optional<Tree> &script = v2 ? newer : older;
		if(script)
			throw build(*script);
	}
};

} // namespace
