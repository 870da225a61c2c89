#pragma once

#include <scrivo/X509Cert.h>

#include <memory>
#include <string>
#include <vector>

namespace scrivo {

/// The library's configuration: every question the library asks of its user. The values
/// here are the library's own defaults; a program derives and overrides what it decides.
/// Getters may be called on the library's own threads.
class Conf
{
public:
    Conf();
    virtual ~Conf();
    Conf(const Conf &) = delete;
    Conf &operator=(const Conf &) = delete;

    /// Installs the configuration (the library takes ownership and drops any earlier one).
    static void init(Conf *conf);
    /// The installed configuration, or null.
    static Conf *instance();

    /// 0 none, 1 errors, 2 warnings, 3 information, 4 debug.
    virtual int logLevel() const;
    /// Empty: standard error.
    virtual std::string logFile() const;
    /// The system-wide configuration file read by XmlConfV5.
    virtual std::string libscrivoConf() const;
    virtual std::string certsPath() const;
    virtual std::string xsdPath() const;
    virtual std::string PKCS11Driver() const;

    virtual std::string proxyHost() const;
    virtual std::string proxyPort() const;
    virtual std::string proxyUser() const;
    virtual std::string proxyPass() const;
    virtual bool proxyForceSSL() const;
    virtual bool proxyTunnelSSL() const;

    /// Digest of references (XML Encryption / xmldsig-more URIs).
    virtual std::string digestUri() const;
    /// Digest of the signature value.
    virtual std::string signatureDigestUri() const;
    /// The OCSP responder address for certificates of the issuer (its subject CN); empty
    /// means the address in the certificate.
    virtual std::string ocsp(const std::string &issuer) const;
    /// The time-stamping service (RFC 3161 over HTTP or HTTPS); empty (the default): none, so
    /// the profiles "time-stamp" and "time-stamp-archive" and extension cannot be used.
    virtual std::string TSUrl() const;
    /// The online validation service (protocol in OnlineValidation.h); empty (the default): none.
    virtual std::string verifyServiceUri() const;

    virtual std::string PKCS12Cert() const;
    virtual std::string PKCS12Pass() const;
    virtual bool PKCS12Disable() const;

    /// Whether a trusted list past its next-update time may still be used.
    virtual bool allowExpiredTrustList() const;
    /// Whether initialize brings the cached trusted lists up to date from TSLUrl first (lists
    /// missing, past their next update or not checked for a day).
    virtual bool TSLAutoUpdate() const;
    /// The folder of cached trusted lists.
    virtual std::string TSLCache() const;
    /// Certificates that may sign the list of trusted lists.
    virtual std::vector<X509Cert> TSLCerts() const;
    /// Whether a cached list is first compared with its published SHA-256 digest (the list's
    /// address with the extension ".sha2", Base64 or hexadecimal), so that an unchanged list
    /// is not downloaded again.
    virtual bool TSLOnlineDigest() const;
    /// Seconds.
    virtual int TSLTimeOut() const;
    /// The list of trusted lists to download into TSLCache (the territories' lists from its
    /// pointers); empty (the default): the cached lists are used as they are.
    virtual std::string TSLUrl() const;
    virtual X509Cert verifyServiceCert() const;
    virtual std::vector<std::string> OCSPTMProfiles() const;

private:
    static std::unique_ptr<Conf> s_instance;
};

/// Configuration questions added in the fifth interface version.
class ConfV5 : public Conf
{
public:
    ConfV5();
    ~ConfV5() override;
    /// The installed configuration when it is a ConfV5, else null.
    static ConfV5 *instance();

    /// Certificates trusted for the online validation service.
    virtual std::vector<X509Cert> validationServiceCerts() const;
    /// Certificates trusted for the time-stamping service.
    virtual std::vector<X509Cert> timeStampCerts() const;
};

/// A configuration read from the library's XML files: the system file (libscrivoConf),
/// then the user's file "$XDG_CONFIG_HOME/libscrivopp/scrivo.conf" (or ~/.config/...).
/// The setters change the value in effect and store it in the user's file (written whole
/// to a temporary file and renamed, mode 0600); secrets (proxy and PKCS#12 passwords) are
/// kept in memory only and never written. A value that cannot be stored stays in effect
/// for the process (the failure is logged); setters do not throw.
class XmlConfV5 : public ConfV5
{
public:
    /// path: the system file (empty: libscrivoConf()); schema: ignored, kept for callers.
    explicit XmlConfV5(const std::string &path = {}, const std::string &schema = {});
    ~XmlConfV5() override;
    /// The installed configuration when it is an XmlConfV5, else null.
    static XmlConfV5 *instance();

    int logLevel() const override;
    std::string logFile() const override;
    std::string PKCS11Driver() const override;
    std::string proxyHost() const override;
    std::string proxyPort() const override;
    std::string proxyUser() const override;
    std::string proxyPass() const override;
    bool proxyForceSSL() const override;
    bool proxyTunnelSSL() const override;
    std::string digestUri() const override;
    std::string signatureDigestUri() const override;
    std::string ocsp(const std::string &issuer) const override;
    std::string TSUrl() const override;
    std::string verifyServiceUri() const override;
    std::string PKCS12Cert() const override;
    std::string PKCS12Pass() const override;
    bool PKCS12Disable() const override;
    bool TSLAutoUpdate() const override;
    std::string TSLCache() const override;
    bool TSLOnlineDigest() const override;
    int TSLTimeOut() const override;
    std::string TSLUrl() const override;

    virtual void setProxyHost(const std::string &host);
    virtual void setProxyPort(const std::string &port);
    virtual void setProxyUser(const std::string &user);
    /// Kept in memory only.
    virtual void setProxyPass(const std::string &pass);
    virtual void setProxyTunnelSSL(bool enable);
    virtual void setPKCS12Cert(const std::string &cert);
    /// Kept in memory only.
    virtual void setPKCS12Pass(const std::string &pass);
    virtual void setPKCS12Disable(bool disable);
    virtual void setTSLOnlineDigest(bool enable);
    virtual void setTSLTimeOut(int timeOut);
    virtual void setTSUrl(const std::string &url);
    virtual void setVerifyServiceUri(const std::string &url);

    /// The user's file that the setters write.
    static std::string userConfPath();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace scrivo
