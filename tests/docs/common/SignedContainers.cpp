/*
 * Makes signed and time-stamped containers on disk and checks saved ones with command-line tools
 * instead of the library that wrote them. Input files and extracted entries go into folders beside
 * the container, named after it with ".parts" or ".check". checkSaved() builds on entries() and
 * returns at the first failed check.
 */
#include "SignedContainers.h"

#include "TestTsl.h"

#include <scrivo/Container.h>

#include <stdexcept>

#include <sys/stat.h>

namespace signedcontainers {

namespace {

// A private folder beside path for the files that go into it.
std::string workFolder(const std::string &path)
{
	// An existing folder is used again, since the result of mkdir is not looked at.
	std::string dir = path + ".parts";
	::mkdir(dir.c_str(), 0700);
	return dir;
}

} // namespace

void writeTrustedLists(const std::string &cache)
{
	const testpki::Pki &pki = testpki::Pki::instance();
	testtsl::Service ca;
	ca.type = testtsl::CA_QC;
	ca.cert = pki.ca.cert;
	testtsl::Service tsa;
	tsa.type = "http://uri.etsi.org/TrstSvc/Svctype/TSA/QTST";
	tsa.cert = pki.tsa.cert;
	testpki::run("mkdir -p '" + cache + "'");
	testtsl::writeStandardCache(cache, {ca, tsa});
}

std::string make(const std::string &path, const std::vector<File> &files,
	const std::vector<const testpki::Issued *> &signers, const SignOptions &options)
{
	const std::string dir = workFolder(path);
	std::unique_ptr<scrivo::Container> c = scrivo::Container::createPtr(path);
	for(const File &f : files)
	{
		const std::string file = dir + "/" + f.name;
		testpki::writeFile(file, f.content);
		c->addDataFile(file, "application/octet-stream");
	}
	// Signing starts only after all data files are added, because each signature covers the files
	// in the container.
	for(const testpki::Issued *who : signers)
	{
		SoftSigner signer(*who);
		signer.setMethod(options.method);
		signer.setSignatureProductionPlace(options.city, options.state, options.zip, options.country);
		signer.setSignerRoles(options.roles);
		c->sign(&signer);
	}
	c->save(path);
	return path;
}

std::string timeStamped(const std::string &path, const File &file)
{
	testpki::writeTimeStampedAsicS(path, workFolder(path), file.name, file.content);
	return path;
}

std::vector<std::string> entries(const std::string &path)
{
	std::string out;
	std::vector<std::string> names;
	if(testpki::run("zipinfo -1 '" + path + "'", &out) != 0)
		return names;
	size_t start = 0;
	// Each name ends at a newline, so "a\nb\n" gives "a" and "b"; a failed zipinfo has already
	// returned an empty list, which checkSaved() reports as a missing mimetype.
	for(size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
		names.push_back(out.substr(start, end - start));
	return names;
}

std::string checkSaved(const std::string &path, const std::vector<scrivo::X509Cert> &signers)
{
	const std::vector<std::string> names = entries(path);
	if(names.empty() || names.front() != "mimetype")
		return "mimetype is not the first entry of " + path;
	std::string out;
	if(testpki::run("zipinfo '" + path + "' mimetype", &out) != 0 || out.find(" stor ") == std::string::npos)
		return "mimetype is not stored: " + out;
	const std::string dir = path + ".check";
	// Removes what an earlier check of the same path extracted, so that old files cannot stand in
	// for missing entries.
	testpki::run("rm -rf '" + dir + "'");
	if(testpki::run("mkdir -p '" + dir + "' && unzip -q '" + path + "' -d '" + dir + "'", &out) != 0)
		return "unzip: " + out;
	std::string maps;
	std::vector<std::string> signatures;
	for(const std::string &name : names)
	{
		// The size test keeps the offset of compare() from wrapping below zero on short names.
		if(name.rfind("META-INF/signatures", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0)
			signatures.push_back(name);
		else if(name != "mimetype" && name.rfind("META-INF/", 0) != 0)
			maps += " '--url-map:" + name + "' '" + dir + "/" + name + "'";
	}
	// xmlsec1 reads certificates from files, so signer 0 becomes signer0.pem in the extraction
	// folder.
	for(size_t i = 0; i < signers.size(); ++i)
		testpki::writeFile(dir + "/signer" + std::to_string(i) + ".pem", testpki::toPem(signers[i]));
	for(const std::string &signature : signatures)
	{
		bool verified = false;
		std::string log;
		// Tries the certificates in turn until one verifies. The Id option lets xmlsec1 resolve
		// the reference to SignedProperties, and the maps point each data file's name to its
		// extracted copy.
		for(size_t i = 0; i < signers.size() && !verified; ++i)
			verified = testpki::run("xmlsec1 --verify --pubkey-cert-pem '" + dir + "/signer" + std::to_string(i) + ".pem'"
				" --id-attr:Id http://uri.etsi.org/01903/v1.3.2#:SignedProperties" + maps + " '" + dir + "/" + signature + "'",
				&log) == 0;
		if(!verified)
			return "xmlsec1 refuses " + signature + ": " + log;
	}
	return {};
}

} // namespace signedcontainers
