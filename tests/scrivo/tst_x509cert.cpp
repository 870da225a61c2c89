/*
 * Checks how X509Cert parses, compares and reads certificates, and how Exception carries codes
 * through nested causes. The certificates come from the shared Pki instance, and many expected
 * values repeat what it puts in them, so a change to that fixture must be matched here. plain
 * serves as the counter-example without policies or QC statements, ca as the one for isCA. Only
 * the last test writes files.
 */
#include "Corvania.h"
#include "TestPki.h"

#include <scrivo/Exception.h>
#include <scrivo/X509Cert.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace scrivo;
using testpki::Pki;

namespace {
bool contains(const std::vector<std::string> &list, const std::string &value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}
}

// A code set on a cause stays there: outer still reports General, while hasCode also finds
// CertificateRevoked in the nested cause. The constructor's cause comes before the one from
// addCause, so causes()[0] is inner.
TEST(Exception, CarriesLocationCodeAndCauses)
{
    Exception inner("inner.cpp", 7, "inner failure");
    inner.setCode(Exception::CertificateRevoked);
    Exception outer("outer.cpp", 42, "outer failure", inner);
    outer.addCause(Exception("other.cpp", 1, "third"));
    Exception copy = outer;
    EXPECT_EQ(copy.file(), "outer.cpp");
    EXPECT_EQ(copy.line(), 42);
    EXPECT_EQ(copy.msg(), "outer failure");
    EXPECT_STREQ(copy.what(), "outer failure");
    EXPECT_EQ(copy.code(), Exception::General);
    ASSERT_EQ(copy.causes().size(), 2u);
    EXPECT_EQ(copy.causes()[0].code(), Exception::CertificateRevoked);
    EXPECT_TRUE(copy.hasCode(Exception::CertificateRevoked));
    EXPECT_FALSE(copy.hasCode(Exception::CertificateUnknown));
    // The codes the program reads keep their numbers.
    EXPECT_EQ(int(Exception::PINIncorrect), 1);
    EXPECT_EQ(int(Exception::CertificateIssuerMissing), 8);
    EXPECT_EQ(int(Exception::ReferenceDigestWeak), 12);
    EXPECT_EQ(int(Exception::SignatureDigestWeak), 13);
    EXPECT_EQ(int(Exception::TSForbidden), 21);
    EXPECT_EQ(int(Exception::ServiceUrlInvalid), 102);
    EXPECT_TRUE(Exception::isWarning(Exception::MimeTypeWarning));
    EXPECT_FALSE(Exception::isWarning(Exception::TimestampAfterStatus));
}

TEST(X509Cert, EmptyAndBadBytes)
{
    X509Cert empty;
    EXPECT_FALSE(empty);
    EXPECT_TRUE(empty.der().empty());
    EXPECT_TRUE(empty.subjectName("CN").empty());
    EXPECT_TRUE(empty.qcStatements().empty());
    // The cast makes the argument an X509 pointer, so the handle constructor is chosen; a null
    // handle gives the empty certificate, not an exception.
    EXPECT_EQ(X509Cert(static_cast<X509 *>(nullptr)), empty);

    // Parsing differs from default construction: even an empty vector throws instead of giving an
    // empty certificate.
    std::vector<unsigned char> garbage{0x30, 0x03, 0x02, 0x01, 0x05};
    EXPECT_THROW(X509Cert{garbage}, Exception);
    EXPECT_THROW(X509Cert{std::vector<unsigned char>{}}, Exception);
    std::vector<unsigned char> der = Pki::instance().qualified.cert.der();
    der.push_back(0);
    EXPECT_THROW(X509Cert{der}, Exception) << "trailing bytes must be refused";
    // The size includes the byte just added, so 1001 bytes would become 500: the extra zero is
    // gone and the input now fails because it is cut short.
    der.resize(der.size() / 2);
    EXPECT_THROW(X509Cert{der}, Exception);
}

TEST(X509Cert, DerAndPemRoundTrip)
{
    const X509Cert &cert = Pki::instance().qualified.cert;
    X509Cert fromDer(cert.der());
    EXPECT_TRUE(fromDer);
    EXPECT_EQ(fromDer, cert);
    EXPECT_EQ(std::vector<unsigned char>(fromDer), cert.der());
    std::string pem = testpki::toPem(cert);
    X509Cert fromPem(reinterpret_cast<const unsigned char *>(pem.data()), pem.size(), X509Cert::Pem);
    EXPECT_EQ(fromPem, cert);
    X509Cert fromHandle(cert.handle());
    EXPECT_EQ(fromHandle, cert);
    EXPECT_NE(fromHandle, Pki::instance().seal.cert);
    EXPECT_EQ(cert.sha256().size(), 32u);
}

TEST(X509Cert, SubjectIssuerAndSerial)
{
    const Pki &pki = Pki::instance();
    const X509Cert &cert = pki.qualified.cert;
    EXPECT_EQ(cert.subjectName("GN"), corvania::holder.given);
    EXPECT_EQ(cert.subjectName("SN"), corvania::holder.surname);
    EXPECT_EQ(cert.subjectName("CN"), corvania::holder.serialCn());
    EXPECT_EQ(cert.subjectName("serialNumber"), corvania::holder.serialNumber());
    EXPECT_EQ(cert.subjectName("2.5.4.5"), corvania::holder.serialNumber());
    EXPECT_EQ(cert.subjectName("C"), "XQ");
    EXPECT_EQ(cert.subjectName("O"), "");
    EXPECT_EQ(cert.issuerName("CN"), "Test Issuing CA");
    EXPECT_NE(cert.subjectName().find(std::string("GN=") + corvania::holder.given), std::string::npos) << cert.subjectName();
    EXPECT_EQ(pki.seal.cert.subjectName("GN"), "");
    const std::string serial = cert.serial();
    EXPECT_FALSE(serial.empty());
    // serial() must be decimal: a hexadecimal form could contain letters or colons and fail here.
    EXPECT_TRUE(std::all_of(serial.begin(), serial.end(), ::isdigit)) << serial;
    EXPECT_FALSE(cert.isCA());
    EXPECT_TRUE(pki.ca.cert.isCA());
    EXPECT_TRUE(cert.isValid());
    // Ten seconds before notBefore is outside the validity period, so this holds whatever the
    // clock says.
    std::time_t past = cert.notBefore() - 10;
    EXPECT_FALSE(cert.isValid(&past));
    EXPECT_LT(cert.notBefore(), cert.notAfter());
}

TEST(X509Cert, KeyUsagePoliciesAndExtendedUsage)
{
    const Pki &pki = Pki::instance();
    // Whole vectors are compared, so order counts and an extra entry fails: DigitalSignature has
    // to come before KeyAgreement.
    EXPECT_EQ(pki.qualified.cert.keyUsage(), std::vector<X509Cert::KeyUsage>{X509Cert::NonRepudiation});
    EXPECT_EQ(pki.plain.cert.keyUsage(), (std::vector<X509Cert::KeyUsage>{X509Cert::DigitalSignature, X509Cert::KeyAgreement}));
    EXPECT_EQ(pki.qualified.cert.certificatePolicies(), (std::vector<std::string>{"1.3.6.1.4.1.99999.1.2.3", "0.4.0.194112.1.2"}));
    EXPECT_TRUE(pki.plain.cert.certificatePolicies().empty());
    EXPECT_EQ(pki.plain.cert.extendedKeyUsage(), (std::vector<std::string>{"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"}));
    EXPECT_TRUE(pki.qualified.cert.extendedKeyUsage().empty());
}

TEST(X509Cert, QcStatements)
{
    const Pki &pki = Pki::instance();
    std::vector<std::string> seal = pki.seal.cert.qcStatements();
    // The list is flat: the QC_TYPE statement and the type it names, such as QCT_ESEAL, stand side
    // by side.
    EXPECT_TRUE(contains(seal, X509Cert::QC_COMPLIANT));
    EXPECT_TRUE(contains(seal, X509Cert::QC_TYPE));
    EXPECT_TRUE(contains(seal, X509Cert::QCT_ESEAL));
    EXPECT_FALSE(contains(seal, X509Cert::QCT_ESIGN));
    std::vector<std::string> person = pki.qualified.cert.qcStatements();
    EXPECT_TRUE(contains(person, X509Cert::QC_SSCD));
    EXPECT_TRUE(contains(person, X509Cert::QCT_ESIGN));
    EXPECT_FALSE(contains(person, X509Cert::QCT_ESEAL));
    EXPECT_TRUE(pki.plain.cert.qcStatements().empty());
    EXPECT_EQ(X509Cert::QCT_ESEAL, "0.4.0.1862.1.6.2");
}

TEST(X509Cert, FromFile)
{
    std::string dir = testpki::tempDir("x509");
    const X509Cert &cert = Pki::instance().seal.cert;
    testpki::writeFile(dir + "/c.pem", testpki::toPem(cert));
    testpki::writeFile(dir + "/c.der", cert.der());
    // fromFile is given no format, so it has to accept both encodings by itself.
    EXPECT_EQ(X509Cert::fromFile(dir + "/c.pem"), cert);
    EXPECT_EQ(X509Cert::fromFile(dir + "/c.der"), cert);
    EXPECT_THROW(X509Cert::fromFile(dir + "/missing"), Exception);
}
