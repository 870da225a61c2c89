#pragma once

// Signature containers made at test time with the software signer and the test PKI of the
// library's tests, and the trusted lists that make that PKI known.

#include "SoftSigner.h"
#include "TestPki.h"

#include <string>
#include <vector>

namespace signedcontainers {

struct File
{
	std::string name, content;
};

struct SignOptions
{
	std::string method; // empty: the library's choice
	std::string city, state, zip, country;
	std::vector<std::string> roles;
};

// Writes the lists of lists and the home territory's list (the test CA as a qualified CA,
// the test TSA as a time-stamping service) into the library's cache folder.
void writeTrustedLists(const std::string &cache);
// An ASiC-E container (an ASiC-S one for a name ending in ".asics" or ".scs") holding the
// files, signed in order by each signer (XAdES baseline B-B); returns path.
std::string make(const std::string &path, const std::vector<File> &files,
	const std::vector<const testpki::Issued *> &signers, const SignOptions &options = {});
// An ASiC-S container holding the file and a time-stamp token over it by the test TSA.
std::string timeStamped(const std::string &path, const File &file);
// The independent checks of a saved container: zipinfo shows "mimetype" as the first entry,
// stored, and xmlsec1 accepts every XAdES signature file with one of the certificates.
// Empty when all hold, else what failed.
std::string checkSaved(const std::string &path, const std::vector<scrivo::X509Cert> &signers);
// The entry names of a ZIP archive in order (zipinfo).
std::vector<std::string> entries(const std::string &path);

} // namespace signedcontainers
