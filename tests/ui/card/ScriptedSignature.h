/*
 * Gives code that takes a scrivo::Signature an object with no container behind it. The caller
 * fills the public fields first, and the overriding getters return them unchanged. validate()
 * picks one of two code lists by policy and builds its exception afresh on each call, so one
 * object can be validated repeatedly, under either policy, with the same outcome.
 */
#pragma once

// A library signature whose values are set by the test; its validation throws the given
// cause codes (none: valid), under the newer and the older policy apart.

#include <scrivo/Exception.h>
#include <scrivo/Signature.h>

#include <QtNetwork/QSslCertificate>

#include <string>
#include <vector>

// The certificate as the library holds it.
inline scrivo::X509Cert libraryCert(const QSslCertificate &cert)
{
	const QByteArray der = cert.toDer();
	return scrivo::X509Cert(std::vector<unsigned char>(der.cbegin(), der.cend()));
}

class ScriptedSignature final: public scrivo::Signature
{
public:
	std::vector<int> newerCauses, olderCauses;
	// prof starts as "BES", so a test that does not care about the profile can leave it.
	std::string claimed, trusted, ocspTime, tsTime, method, policyId, spUri, prof = "BES";
	std::string cityName, state, zip, country, signer;
	std::vector<std::string> roles;
	scrivo::X509Cert signing, ocsp, ts;
	std::vector<unsigned char> imprint;
	std::vector<TSAInfo> archives;

	std::string id() const override { return "S0"; }
	std::string claimedSigningTime() const override { return claimed; }
	std::string trustedSigningTime() const override { return trusted; }
	std::string OCSPProducedAt() const override { return ocspTime; }
	std::string TimeStampTime() const override { return tsTime; }
	scrivo::X509Cert signingCertificate() const override { return signing; }
	scrivo::X509Cert OCSPCertificate() const override { return ocsp; }
	scrivo::X509Cert TimeStampCertificate() const override { return ts; }
	std::string signatureMethod() const override { return method; }
	std::string policy() const override { return policyId; }
	std::string SPUri() const override { return spUri; }
	std::string profile() const override { return prof; }
	std::string city() const override { return cityName; }
	std::string stateOrProvince() const override { return state; }
	std::string postalCode() const override { return zip; }
	std::string countryName() const override { return country; }
	std::vector<std::string> signerRoles() const override { return roles; }
	std::string signedBy() const override { return signer; }
	std::vector<unsigned char> messageImprint() const override { return imprint; }
	std::vector<TSAInfo> ArchiveTimeStamps() const override { return archives; }
	void validate(const std::string &policy) const override
	{
		// POLv2 alone selects newerCauses; any other policy string falls through to olderCauses.
		const std::vector<int> &codes = policy == POLv2 ? newerCauses : olderCauses;
		if(codes.empty())
			return;
		// The outer exception gets no code here. The codes sit one level down in its causes, so a
		// reader of the verdict has to walk those.
		scrivo::Exception e("Signature.cpp", 10, "Signature validation");
		for(int code: codes)
		{
			// Code 6, for example, becomes a cause made with 26 and the text "Cause 6", which
			// tells causes apart in a details text.
			scrivo::Exception cause("Validator.cpp", 20 + code, "Cause " + std::to_string(code));
			cause.setCode(scrivo::Exception::ExceptionCode(code));
			e.addCause(cause);
		}
		throw e;
	}
};
