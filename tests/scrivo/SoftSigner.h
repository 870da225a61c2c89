/*
 * Signs a digest that was already computed with an OpenSSL private key held in memory, and hands
 * back the matching certificate. The hash and padding are picked from the text of the method
 * string, and EC signatures are converted from DER to fixed-width r||s unless the constructor was
 * told to keep DER. Each call to sign is also recorded, so a test can see how often and with which
 * method it was asked.
 */
#pragma once
// A software signer over an OpenSSL key, as a card would sign.

#include "TestPki.h"

#include <scrivo/Exception.h>
#include <scrivo/Signer.h>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/rsa.h>

#include <cstring>

class SoftSigner : public scrivo::Signer
{
public:
    SoftSigner(const testpki::Issued &issued, bool derEcdsa = false)
        : m_cert(issued.cert), m_key(issued.key), m_derEcdsa(derEcdsa) {}

    scrivo::X509Cert cert() const override { return m_cert; }

    std::vector<unsigned char> sign(const std::string &method, const std::vector<unsigned char> &digest) const override
    {
        // Counted before any check, so calls that end in an exception are included.
        ++calls;
        lastMethod = method;
        const EVP_MD *md = nullptr;
        for(const auto &[suffix, fn]: std::vector<std::pair<std::string, const EVP_MD *(*)()>>{
                {"sha1", EVP_sha1}, {"sha224", EVP_sha224}, {"sha256", EVP_sha256}, {"sha384", EVP_sha384}, {"sha512", EVP_sha512}})
            if(method.find(suffix) != std::string::npos)
                md = fn();
        // The digest is signed as given, so its length must fit the hash named in the method: a
        // method containing sha256 needs 32 bytes, and one with no known hash name throws.
        if(!md || size_t(EVP_MD_get_size(md)) != digest.size())
            THROW_SCRIVO(scrivo::Exception::General, "digest does not fit the method " + method);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(m_key.get(), nullptr);
        EVP_PKEY_sign_init(ctx);
        EVP_PKEY_CTX_set_signature_md(ctx, md);
        if(method.find("MGF1") != std::string::npos)
        {
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING);
            EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, RSA_PSS_SALTLEN_DIGEST);
        }
        size_t len = 0;
        // With a null buffer this only reports the maximum size; a DER ECDSA signature may turn
        // out shorter, hence the resize after signing.
        EVP_PKEY_sign(ctx, nullptr, &len, digest.data(), digest.size());
        std::vector<unsigned char> sig(len, 0);
        if(EVP_PKEY_sign(ctx, sig.data(), &len, digest.data(), digest.size()) != 1)
        {
            EVP_PKEY_CTX_free(ctx);
            THROW_SCRIVO(scrivo::Exception::General, "signing failed");
        }
        EVP_PKEY_CTX_free(ctx);
        sig.resize(len);
        if(EVP_PKEY_get_base_id(m_key.get()) == EVP_PKEY_EC && !m_derEcdsa)
        {
            // A card returns r||s.
            const unsigned char *p = sig.data();
            ECDSA_SIG *es = d2i_ECDSA_SIG(nullptr, &p, long(sig.size()));
            // Rounded up to whole bytes: a 256-bit curve gives 32, so the result is 64 bytes, with
            // r and s padded by leading zeros.
            size_t half = size_t((EVP_PKEY_get_bits(m_key.get()) + 7) / 8);
            std::vector<unsigned char> raw(2 * half, 0);
            const BIGNUM *r, *s;
            ECDSA_SIG_get0(es, &r, &s);
            BN_bn2binpad(r, raw.data(), int(half));
            BN_bn2binpad(s, raw.data() + half, int(half));
            ECDSA_SIG_free(es);
            return raw;
        }
        return sig;
    }

    mutable int calls = 0;
    mutable std::string lastMethod;

private:
    scrivo::X509Cert m_cert;
    testpki::KeyPtr m_key;
    bool m_derEcdsa;
};
