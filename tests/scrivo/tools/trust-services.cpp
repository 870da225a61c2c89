// Starts the trust services of TrustServices.h for scripts and other programs, prints where
// they are as KEY=VALUE lines, and keeps them running until its standard input ends:
//   scrivo_trust_services FOLDER
// FOLDER receives the trusted lists ready for a cache (FOLDER/tsl), the CA file of the
// validation service's TLS certificate, the list signer's certificate and, for each signer,
// its certificate and key as PEM files.
#include "TrustServices.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    if(argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    const std::string dir = argv[1];
    testservices::TrustServices services;
    services.writeCache(dir + "/tsl");
    testpki::writeFile(dir + "/tls-ca.pem", testpki::readText(services.tlsCaFile()));
    testpki::writeFile(dir + "/tsl-signer.pem", testpki::toPem(testpki::Pki::instance().tsl.cert));
    const std::pair<const char *, const testpki::Issued *> signers[] = {
        {"qualified", &services.qualified()}, {"qualified-ec", &services.qualifiedEc()}, {"plain", &services.plain()},
        {"revoked", &services.revoked()}, {"unknown", &services.unknown()}};
    for(const auto &[name, issued]: signers)
    {
        testpki::writeFile(dir + "/" + name + ".pem", testpki::toPem(issued->cert));
        testpki::writeFile(dir + "/" + name + ".key", testpki::keyToPem(issued->key));
    }
    std::cout << "TSA_URL=" << services.tsaUrl() << "\n"
              << "OCSP_URL=" << services.ocspUrl() << "\n"
              << "TSL_URL=" << services.tslUrl() << "\n"
              << "VALIDATION_URL=" << services.validationUrl() << "\n"
              << "PROXY=127.0.0.1:" << services.proxyPort() << "\n"
              << "TSL_CACHE=" << dir << "/tsl\n"
              << "TLS_CA_FILE=" << dir << "/tls-ca.pem\n"
              << "TSL_SIGNER=" << dir << "/tsl-signer.pem\n"
              << "READY=1" << std::endl;
    std::string line;
    while(std::getline(std::cin, line))
    {
    }
    return 0;
}
