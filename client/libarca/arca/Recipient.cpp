/*
 * Builds recipients from certificates, passwords or symmetric keys and renders their
 * machine-readable labels. The factories fill props, which buildLabel later turns into a "data:"
 * string of URL-encoded pairs unless a ready label is set. makeServer starts from makeCertificate
 * and then limits the expiry. A certificate that cannot be used yields type NONE, so callers test
 * the type before going on.
 */
#include "Recipient.h"

#include "Certificate.h"
#include "Crypto.h"
#include "Label.h"
#include "Logger.h"
#include "PolicyArcs.h"
#include "Utils.h"

#include <openssl/core_names.h>

#include <algorithm>
#include <chrono>

namespace libarca {

namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The match is a plain text prefix: the tail ".1.1" also covers an OID that continues with
// ".1.1.3". The caller therefore has to test the longer tails first.
bool startsWithArc(std::string_view oid, std::string_view arc, std::initializer_list<std::string_view> tails)
{
    for (std::string_view tail : tails) {
        if (startsWith(oid, std::string(arc) + std::string(tail)))
            return true;
    }
    return false;
}

// The identity-document kind by certificate policy; empty when none matches.
std::string documentType(const std::vector<std::string> &policies)
{
    for (const std::string &policy : policies) {
        if (policy.size() <= 5)
            continue;
        std::string_view oid = policy;
        // "2.999.1.3.6.1.4.1.51455.1.1.3" loses its first six characters here and then gives
        // "Lumo-ID", just as the OID without the prefix does.
        if (startsWith(oid, testPolicyPrefix))
            oid.remove_prefix(testPolicyPrefix.size());
        if (startsWithArc(oid, tspPolicyArc, {".1.1.3", ".1.2.3"}))
            return "Lumo-ID";
        if (startsWithArc(oid, tspPolicyArc, {".1.1.4", ".1.2.4", ".2.1.6"}))
            return "Lumo-ID E-KORVEN";
        if (startsWithArc(oid, tspPolicyArc, {".1.1", ".1.2", ".2.1"}) ||
            startsWithArc(oid, idCardPolicyArc, {".1.1", ".1.2", ".2.1"}))
            return "ID-card";
    }
    return {};
}

// The leading '&' requires that out already holds a first pair, which buildLabel provides with
// "v=1".
void appendPair(std::string &out, const std::string &key, const std::string &value)
{
    out += '&';
    out += urlEncode(key);
    out += '=';
    out += urlEncode(value);
}

} // namespace

Recipient Recipient::makeCertificate(std::string label, const std::vector<uint8_t> &der)
{
    Certificate cert(der);
    PKey key = cert.getPublicKey();
    std::vector<uint8_t> rcpt_key = Crypto::publicKeyDer(key.get());
    if (cert.isNull() || !key || rcpt_key.empty())
        return {};

    Recipient r;
    r.label = std::move(label);
    r.rcpt_key = std::move(rcpt_key);
    switch (EVP_PKEY_get_base_id(key.get())) {
    case EVP_PKEY_RSA:
        r.pk_type = PKType::RSA;
        break;
    case EVP_PKEY_EC: {
        char name[64] = {};
        size_t len = 0;
        // len does not count the terminating NUL, so the view built from it below holds the bare
        // curve name.
        if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof(name), &len) != 1) {
            Crypto::logOpenSslErrors("EVP_PKEY_get_utf8_string_param");
            return {};
        }
        uint8_t curve = curveFromName(std::string_view(name, len));
        // Code 0 means the curve has no EcCurve value, and the recipient stays of type NONE.
        if (curve == 0)
            return {};
        r.pk_type = PKType::ECC;
        r.ec_type = EcCurve(curve);
        break;
    }
    default:
        return {};
    }
    r.type = PUBLIC_KEY;
    r.cert = der;
    r.expiry_ts = cert.getNotAfter();

    std::string kind = documentType(cert.policies());
    if (!kind.empty()) {
        r.props["type"] = kind;
        r.props["cn"] = cert.subjectField(NID_commonName);
        r.props["serial_number"] = cert.subjectField(NID_serialNumber);
        r.props["last_name"] = cert.subjectField(NID_surname);
        r.props["first_name"] = cert.subjectField(NID_givenName);
    } else {
        r.props["type"] = "cert";
        r.props["cn"] = cert.subjectField(NID_commonName);
        r.props["cert_sha1"] = toHex(Crypto::sha1(der));
    }
    return r;
}

Recipient Recipient::makeServer(std::string label, const std::vector<uint8_t> &cert, const std::string &server_id)
{
    Recipient r = makeCertificate(std::move(label), cert);
    if (r.type == NONE)
        return r;
    r.server_id = server_id;
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // 15778476 seconds are about 182.6 days: a certificate valid for three more years is cut to
    // that, one that ends in 30 days keeps its own end.
    uint64_t limit = uint64_t(now.count()) + MAX_SERVER_VALIDITY;
    r.expiry_ts = std::min(r.expiry_ts, limit);
    return r;
}

Recipient Recipient::makeSymmetric(std::string label, int32_t kdf_iter)
{
    Recipient r;
    r.type = SYMMETRIC_KEY;
    r.kdf_iter = kdf_iter;
    r.props["type"] = "pw";
    // The text goes into props and not into the label field, because buildLabel returns a set
    // label field unchanged, without the "data:" form.
    r.props["label"] = std::move(label);
    return r;
}

bool Recipient::isComplete() const
{
    switch (type) {
    case SYMMETRIC_KEY:
        return !label.empty() || props.count("label") != 0;
    case PUBLIC_KEY:
        return !rcpt_key.empty();
    default:
        return false;
    }
}

// Pairs from props come first in key order, then the entries of extra that replaced nothing. With
// props label=a, type=pw and extra file=b, type=x the result is "data:,v=1&label=a&type=x&file=b".
// A recipient of type NONE without a label gives an empty string.
std::string Recipient::buildLabel(std::map<std::string, std::string> extra) const
{
    ARCA_DEBUG("Generating label");
    if (!label.empty())
        return label;
    std::string out;
    if (type == NONE) {
        ARCA_DEBUG("The recipient is not initialized");
    } else if (type == SYMMETRIC_KEY || type == PUBLIC_KEY) {
        out = "data:,v=1";
        for (const auto &[key, value] : props) {
            if (key == "v")
                continue;
            auto it = extra.find(key);
            if (it != extra.end()) {
                appendPair(out, key, it->second);
                // Erasing the used entry keeps the loop over the remaining extras from writing it
                // a second time.
                extra.erase(it);
            } else {
                appendPair(out, key, value);
            }
        }
        for (const auto &[key, value] : extra) {
            // The version is the writer's own, always the first pair.
            if (!value.empty() && key != "v")
                appendPair(out, key, value);
        }
    }
    ARCA_DEBUG("Generated label: {}", redactLabel(out));
    return out;
}

} // namespace libarca
