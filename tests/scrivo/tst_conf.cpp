/*
 * Checks the configuration classes, and at the end of the list the plain setters of Signer. The
 * defaults of ConfV5 are read first, then the process-wide instance that Conf::init replaces, then
 * what the XmlConfV5 setters store for the user and what a later object reads back. The XmlConfV5
 * objects share one per-user file, so tests that write it hold a Cleanup to keep their values out
 * of later tests. System files are passed by path, and damaged ones must leave the defaults
 * readable.
 */
#include "Corvania.h"
#include "TestPki.h"

#include <scrivo/Conf.h>
#include <scrivo/Exception.h>
#include <scrivo/Signer.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace scrivo;

namespace {

// Deletes the per-user file when the test body is left, also after a failed ASSERT. The result of
// std::remove is ignored, so a file that was never written is no failure.
struct Cleanup {
    ~Cleanup() { std::remove(XmlConfV5::userConfPath().c_str()); }
};

// Smallest concrete Signer: both overrides return empty values, which is enough because the test
// only reads back what the setters stored.
class NullSigner : public Signer
{
public:
    X509Cert cert() const override { return {}; }
    std::vector<unsigned char> sign(const std::string &, const std::vector<unsigned char> &) const override { return {}; }
};

// Names a service by overriding a getter. The address comes from virtual dispatch, so it must show
// through a plain Conf pointer without any file holding it.
class ProgramConf : public XmlConfV5
{
public:
    std::string TSUrl() const override { return "https://tsa.test/"; }
};

} // namespace

TEST(Conf, LibraryDefaults)
{
    ConfV5 conf;
    EXPECT_EQ(conf.signatureDigestUri(), "http://www.w3.org/2001/04/xmlenc#sha256");
    EXPECT_EQ(conf.digestUri(), "http://www.w3.org/2001/04/xmlenc#sha256");
    EXPECT_EQ(conf.PKCS11Driver(), "opensc-pkcs11.so");
    EXPECT_FALSE(conf.allowExpiredTrustList());
    EXPECT_TRUE(conf.proxyHost().empty());
    EXPECT_TRUE(conf.proxyPass().empty());
    EXPECT_TRUE(conf.TSLOnlineDigest());
    EXPECT_GT(conf.TSLTimeOut(), 0);
    // No service is asked unless the program names it.
    EXPECT_TRUE(conf.TSLUrl().empty());
    EXPECT_TRUE(conf.TSUrl().empty());
    EXPECT_TRUE(conf.verifyServiceUri().empty());
    EXPECT_NE(conf.TSLCache().find("libscrivopp"), std::string::npos);
    EXPECT_FALSE(conf.verifyServiceCert());
    EXPECT_TRUE(conf.validationServiceCerts().empty());
    EXPECT_TRUE(conf.TSLCerts().empty());
}

TEST(Conf, InitAndInstances)
{
    Cleanup cleanup;
    // Needs a process in which no instance is left from before; the init(nullptr) at the end
    // restores that state for later tests.
    EXPECT_EQ(Conf::instance(), nullptr);
    EXPECT_EQ(ConfV5::instance(), nullptr);
    EXPECT_EQ(XmlConfV5::instance(), nullptr);
    auto *conf = new ProgramConf;
    Conf::init(conf);
    EXPECT_EQ(Conf::instance(), conf);
    EXPECT_EQ(ConfV5::instance(), conf);
    EXPECT_EQ(XmlConfV5::instance(), conf);
    EXPECT_EQ(Conf::instance()->TSUrl(), "https://tsa.test/");
    // A plain Conf is neither a ConfV5 nor an XmlConfV5, so the two narrower accessors turn null
    // while the base one does not. The earlier pointer is not touched after this call.
    Conf::init(new Conf);
    EXPECT_NE(Conf::instance(), nullptr);
    EXPECT_EQ(ConfV5::instance(), nullptr);
    EXPECT_EQ(XmlConfV5::instance(), nullptr);
    Conf::init(nullptr);
    EXPECT_EQ(Conf::instance(), nullptr);
}

TEST(Conf, SettersPersistPerUserExceptSecrets)
{
    Cleanup cleanup;
    {
        // The writing object lives in its own scope, so the values read further down cannot come
        // from its memory.
        XmlConfV5 conf;
        conf.setProxyHost("proxy.example");
        conf.setProxyPort("3128");
        conf.setProxyUser("alice");
        conf.setProxyPass("s3cret-pass");
        conf.setPKCS12Pass("p12-secret");
        conf.setProxyTunnelSSL(false);
        conf.setTSLTimeOut(33);
        conf.setTSLOnlineDigest(false);
        conf.setTSUrl("https://ts.example/");
        conf.setVerifyServiceUri("https://verify.example/");
        conf.setPKCS12Cert("/tmp/x.p12");
        conf.setPKCS12Disable(true);
        // Both passwords are readable from the object that was given them; the checks on the file
        // and on the second object show that they go no further.
        EXPECT_EQ(conf.proxyPass(), "s3cret-pass");
        EXPECT_EQ(conf.PKCS12Pass(), "p12-secret");
        EXPECT_EQ(conf.proxyHost(), "proxy.example");
    }
    std::string path = XmlConfV5::userConfPath();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: 0600 is read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = testpki::readText(path);
    EXPECT_EQ(text.find("s3cret-pass"), std::string::npos) << "proxy password written to disk";
    EXPECT_EQ(text.find("p12-secret"), std::string::npos) << "PKCS#12 password written to disk";

    // A fresh object sees just what reached the disk: the ordinary values return, and the two
    // passwords are empty.
    XmlConfV5 again;
    EXPECT_EQ(again.proxyHost(), "proxy.example");
    EXPECT_EQ(again.proxyPort(), "3128");
    EXPECT_EQ(again.proxyUser(), "alice");
    EXPECT_EQ(again.proxyPass(), "");
    EXPECT_EQ(again.PKCS12Pass(), "");
    EXPECT_FALSE(again.proxyTunnelSSL());
    EXPECT_EQ(again.TSLTimeOut(), 33);
    EXPECT_FALSE(again.TSLOnlineDigest());
    EXPECT_EQ(again.TSUrl(), "https://ts.example/");
    EXPECT_EQ(again.verifyServiceUri(), "https://verify.example/");
    EXPECT_EQ(again.PKCS12Cert(), "/tmp/x.p12");
    EXPECT_TRUE(again.PKCS12Disable());
}

TEST(Conf, SystemFileAndHostileFiles)
{
    Cleanup cleanup;
    std::string dir = testpki::tempDir("conf");
    testpki::writeFile(dir + "/system.conf",
        "<configuration><param name=\"tsl.url\">https://lotl.example/</param>"
        "<param name=\"log.level\">4</param><ocsp issuer=\"Test CA\">http://ocsp.example/</ocsp></configuration>");
    XmlConfV5 conf(dir + "/system.conf");
    EXPECT_EQ(conf.TSLUrl(), "https://lotl.example/");
    // The level is text in the file and a number in the getter. An issuer without an ocsp element
    // gives an empty string, not an error.
    EXPECT_EQ(conf.logLevel(), 4);
    EXPECT_EQ(conf.ocsp("Test CA"), "http://ocsp.example/");
    EXPECT_EQ(conf.ocsp("Other"), "");

    // The user's file wins over the system file.
    conf.setTSUrl("https://user.example/");
    // The two files are merged value by value: the time-stamp address comes from the user's file,
    // while the list address still comes from the system file.
    XmlConfV5 withUser(dir + "/system.conf");
    EXPECT_EQ(withUser.TSUrl(), "https://user.example/");
    EXPECT_EQ(withUser.TSLUrl(), "https://lotl.example/");

    // A file with entities or damage leaves the defaults in effect.
    testpki::writeFile(dir + "/evil.conf",
        "<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<configuration><param name=\"tsl.url\">&x;</param></configuration>");
    XmlConfV5 evil(dir + "/evil.conf");
    // Comparing with a fresh ConfV5 rather than with a literal keeps the test right if a default
    // changes.
    EXPECT_EQ(evil.TSLUrl(), ConfV5().TSLUrl());
    testpki::writeFile(dir + "/broken.conf", "<configuration><param name=");
    XmlConfV5 broken(dir + "/broken.conf");
    EXPECT_EQ(broken.TSLUrl(), ConfV5().TSLUrl());
    EXPECT_EQ(broken.logLevel(), ConfV5().logLevel());
}

TEST(Signer, KeepsWhatTheProgramSets)
{
    NullSigner signer;
    EXPECT_EQ(signer.method(), "");
    signer.setMethod("http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1");
    EXPECT_EQ(signer.method(), "http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1");
    signer.setSignatureProductionPlace(corvania::city, corvania::county, corvania::postalCode, "XQ");
    EXPECT_EQ(signer.city(), corvania::city);
    EXPECT_EQ(signer.stateOrProvince(), corvania::county);
    EXPECT_EQ(signer.postalCode(), corvania::postalCode);
    EXPECT_EQ(signer.countryName(), "XQ");
    // The empty second role must keep its place in the list, not be filtered out.
    signer.setSignerRoles({"Director", ""});
    EXPECT_EQ(signer.signerRoles(), (std::vector<std::string>{"Director", ""}));
    signer.setProfile("time-stamp");
    EXPECT_EQ(signer.profile(), "time-stamp");
    signer.setUserAgent("qscrivo4/4.11.0.0");
    EXPECT_EQ(signer.userAgent(), "qscrivo4/4.11.0.0");
}

TEST(Conf, UnwritableUserFolderKeepsTheValueInMemory)
{
    // A path below a regular file cannot be created by anyone, root included, whereas a read-only
    // folder would not stop root.
    std::string dir = testpki::tempDir("ro");
    testpki::writeFile(dir + "/file", std::string("x"));
    const char *old = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", (dir + "/file").c_str(), 1); // a file where a folder should be
    {
        XmlConfV5 conf;
        EXPECT_NO_THROW(conf.setTSUrl("https://kept.example/"));
        EXPECT_EQ(conf.TSUrl(), "https://kept.example/");
    }
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}
