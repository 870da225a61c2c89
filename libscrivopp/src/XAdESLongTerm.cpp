// The long-term levels of XAdES signatures (ETSI EN 319 132-1): the signature time-stamp,
// certificate and revocation values (B-LT) and archive time-stamps (B-LTA), made and checked.
#include "Asic.h"

#include "Causes.h"
#include "Crypto.h"
#include "Log.h"
#include "Ocsp.h"
#include "TimeStamp.h"
#include "TrustStore.h"

#include <scrivo/Conf.h>
#include <scrivo/Library.h>

#include <algorithm>

namespace scrivo {

namespace {

// Reference type by which archiveDigest tells the reference to the signed properties from those to
// data files.
const char SIGNED_PROPERTIES_TYPE[] = "http://uri.etsi.org/01903#SignedProperties";

/// The digest the library time-stamps with.
const EVP_MD *timeStampDigest()
{
    const Conf *conf = Conf::instance();
    const EVP_MD *md = conf ? crypto::digestByUri(conf->digestUri()) : nullptr;
    // Falls back to SHA-256 when there is no configuration, when its digest URI is not recognised,
    // or when it names SHA-1.
    return md && EVP_MD_get_type(md) != NID_sha1 ? md : EVP_sha256();
}

/// Elements added to a signature, removed again unless the change is kept.
class Additions
{
public:
    void add(xmlNode *node) { m_nodes.push_back(node); }
    void keep() { m_nodes.clear(); }
    ~Additions()
    {
        // Goes backwards so that a node added below an earlier one is unlinked and freed before
        // its ancestor, whose xmlFreeNode would take the children with it.
        for(auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it)
        {
            xmlUnlinkNode(*it);
            xmlFreeNode(*it);
        }
    }

private:
    std::vector<xmlNode *> m_nodes;
};

xmlNsPtr nsOf(xmlNode *node, const char *uri, const char *prefix)
{
    // Reuses a declaration already in scope, whatever its prefix; the given prefix is used just
    // when a new one has to be declared on the node.
    xmlNsPtr ns = xmlSearchNsByHref(node->doc, node, BAD_CAST uri);
    return ns ? ns : xmlNewNs(node, BAD_CAST uri, BAD_CAST prefix);
}

xmlNode *newChild(xmlNode *parent, const char *nsUri, const char *prefix, const char *name, const std::string &text = {})
{
    // The node is attached first because the namespace search in nsOf walks up through its
    // ancestors. xmlNewChild interprets entity references in the content, so text must hold no raw
    // ampersand; the callers here pass base64.
    xmlNode *node = xmlNewChild(parent, nullptr, BAD_CAST name, text.empty() ? nullptr : BAD_CAST text.c_str());
    xmlSetNs(node, nsOf(node, nsUri, prefix));
    return node;
}

/// A time-stamp property: its canonicalization method and the encapsulated token.
xmlNode *timeStampElement(xmlNode *parent, const char *nsUri, const char *prefix, const char *name,
                          const std::string &id, const std::string &c14n, const std::vector<unsigned char> &token)
{
    xmlNode *ts = xmlNewChild(parent, nullptr, BAD_CAST name, nullptr);
    xmlSetNs(ts, nsOf(ts, nsUri, prefix));
    // The token's Id is derived from this one: with id "S0-T0" the encapsulated token gets
    // "S0-T0-TS". The c14n written below must be the method the imprint was computed with, since
    // checkLongTerm reads it back to repeat the digest.
    xmlNewProp(ts, BAD_CAST "Id", BAD_CAST id.c_str());
    xmlNode *method = newChild(ts, ns::DS, "ds", "CanonicalizationMethod");
    xmlNewProp(method, BAD_CAST "Algorithm", BAD_CAST c14n.c_str());
    xmlNode *encapsulated = newChild(ts, ns::XADES, "xades", "EncapsulatedTimeStamp", xml::toBase64(token));
    xmlNewProp(encapsulated, BAD_CAST "Id", BAD_CAST (id + "-TS").c_str());
    return ts;
}

std::string userAgentOr(const std::string &agent)
{
    return agent.empty() ? userAgent() : agent;
}

} // namespace

// Fills the time-stamps, candidate certificates and OCSP values from the unsigned properties and
// raises the profile accordingly. Unreadable time-stamps and OCSP values do not throw but go to
// m_formatErrors, which later makes both extending methods refuse. Nothing is verified here;
// checkLongTerm does that.
void XAdESSignature::parseUnsigned(xmlNode *ussp)
{
    auto timeStamp = [this](xmlNode *node, std::vector<TimeStampValue> &into) {
        TimeStampValue v;
        v.node = node;
        v.c14n = xml::attr(xml::child(node, ns::DS, "CanonicalizationMethod"), "Algorithm");
        if(v.c14n.empty())
            v.c14n = xml::C14N10; // the default of XAdES time-stamps
        std::vector<xmlNode *> tokens = xml::children(node, ns::XADES, "EncapsulatedTimeStamp");
        try {
            if(tokens.size() != 1)
                THROW_SCRIVO(Exception::SignatureFormatError, "A time-stamp must encapsulate exactly one token");
            v.token = xml::fromBase64(xml::text(tokens.front()));
            ts::Token token(v.token);
            v.time = token.timeText();
            v.signer = token.signer();
            v.imprint = token.imprint();
        } catch(const Exception &e) {
            m_formatErrors.push_back(std::string(xml::is(node, ns::XADES141, "ArchiveTimeStamp") ? "Archive" : "Signature") +
                                     " time-stamp is unreadable: " + e.msg());
        }
        // Kept even when reading failed, so the element still counts for the profile and for the
        // numbering of archive time-stamps; the fields that were not reached stay empty.
        into.push_back(std::move(v));
    };
    for(xmlNode *p: xml::children(ussp))
    {
        if(xml::is(p, ns::XADES, "SignatureTimeStamp"))
            timeStamp(p, m_timeStamps);
        else if(xml::is(p, ns::XADES141, "ArchiveTimeStamp"))
            timeStamp(p, m_archiveTimeStamps);
        else if(xml::is(p, ns::XADES, "CertificateValues"))
        {
            // Certificates carried for path building; they are only candidates, never anchors.
            for(xmlNode *c: xml::children(p, ns::XADES, "EncapsulatedX509Certificate"))
            {
                try {
                    m_extraCerts.emplace_back(xml::fromBase64(xml::text(c)));
                } catch(const Exception &) {
                    // an unreadable candidate is left out
                }
            }
        }
        else if(xml::is(p, ns::XADES, "RevocationValues"))
        {
            for(xmlNode *values: xml::children(p, ns::XADES, "OCSPValues"))
                for(xmlNode *v: xml::children(values, ns::XADES, "EncapsulatedOCSPValue"))
                {
                    try {
                        m_ocspValues.push_back(xml::fromBase64(xml::text(v)));
                        // Time and signer come from the first response that can be read; once they
                        // are set, later values are stored without being parsed here.
                        if(m_ocspProducedAt.empty())
                        {
                            ocsp::Response response(m_ocspValues.back());
                            m_ocspProducedAt = tsl::formatTime(response.producedAt());
                            m_ocspSigner = response.signer();
                        }
                    } catch(const Exception &e) {
                        m_formatErrors.push_back("OCSP value is unreadable: " + e.msg());
                    }
                }
        }
    }
    // An archive time-stamp outranks a signature time-stamp, so it is tested first. With neither,
    // the profile set before stays.
    if(!m_archiveTimeStamps.empty())
        m_profile = "BES/time-stamp-archive";
    else if(!m_timeStamps.empty())
        m_profile = "BES/time-stamp";
}

std::string XAdESSignature::trustedSigningTime() const
{
    // Prefers the time of the first time-stamp and falls back to the time the signer claimed when
    // there is none or it could not be read. The value is taken as parsed; whether the time-stamp
    // holds is decided in checkLongTerm.
    return !m_timeStamps.empty() && !m_timeStamps.front().time.empty() ? m_timeStamps.front().time : m_signingTime;
}

std::string XAdESSignature::OCSPProducedAt() const { return m_ocspProducedAt; }
X509Cert XAdESSignature::OCSPCertificate() const { return m_ocspSigner; }
std::string XAdESSignature::TimeStampTime() const { return m_timeStamps.empty() ? std::string() : m_timeStamps.front().time; }
X509Cert XAdESSignature::TimeStampCertificate() const { return m_timeStamps.empty() ? X509Cert() : m_timeStamps.front().signer; }

std::vector<unsigned char> XAdESSignature::messageImprint() const
{
    return m_timeStamps.empty() ? std::vector<unsigned char>() : m_timeStamps.front().imprint;
}

std::vector<Signature::TSAInfo> XAdESSignature::ArchiveTimeStamps() const
{
    std::vector<TSAInfo> out;
    for(const TimeStampValue &v: m_archiveTimeStamps)
        out.push_back({v.signer, v.time});
    return out;
}

std::vector<unsigned char> XAdESSignature::signatureValueDigest(const EVP_MD *md, const std::string &c14n) const
{
    xmlNode *value = xml::child(m_node, ns::DS, "SignatureValue");
    // Hashes the canonicalized SignatureValue element, tags included, not the decoded signature
    // bytes. Both requesting and checking a signature time-stamp go through here, so the two
    // imprints agree as long as digest and method do.
    return crypto::digest(md, xml::canonicalize(m_file->doc.get(), value, nullptr, c14n));
}

// Rebuilds the input of an archive time-stamp, both for a new one (before is null, so every
// unsigned signature property counts) and for checking an existing one (before is its own node).
// With the properties T0, CV, RV, A0, A1 in that order, A0 covers T0, CV and RV, and A1 covers
// those and A0. The order of the parts is part of the result: moving one changes the digest and
// breaks existing time-stamps.
std::vector<unsigned char> XAdESSignature::archiveDigest(const EVP_MD *md, const std::string &c14n, const xmlNode *before) const
{
    // ETSI EN 319 132-1, archive time-stamp: the referenced data, SignedInfo, SignatureValue,
    // KeyInfo, the unsigned signature properties before this time-stamp, further ds:Object.
    xmlDoc *doc = m_file->doc.get();
    crypto::Hasher hasher(md);
    auto add = [&hasher](const std::vector<unsigned char> &bytes) { hasher.update(bytes.data(), bytes.size()); };
    std::map<std::string, const DataFileImpl *> byName;
    for(const DataFileImpl *f: m_context->files())
        byName[f->fileName()] = f;
    for(const Reference &ref: m_refs)
    {
        if(ref.type == SIGNED_PROPERTIES_TYPE)
        {
            // Uses the reference's transform when there is exactly one, otherwise Canonical XML
            // 1.0, and not the c14n argument, which applies to the other XML parts.
            std::string method = ref.transforms.size() == 1 ? ref.transforms.front() : std::string(xml::C14N10);
            add(xml::canonicalize(doc, m_signedProperties, nullptr, method, ref.prefixes));
            continue;
        }
        auto it = byName.find(dataFileName(ref));
        // Leaving the file out would give a digest that does not cover all references, so an
        // unresolved name stops the computation.
        if(it == byName.end())
            THROW_SCRIVO(Exception::ReferenceMismatch, "Reference " + ref.uri + " names no data file of the container");
        // File content goes into the hash as it is read, piece by piece, without being collected
        // in memory first.
        it->second->read([&hasher](const unsigned char *data, size_t size) { hasher.update(data, size); });
    }
    // Elements the signature lacks, such as an optional KeyInfo, contribute nothing.
    for(const char *name: {"SignedInfo", "SignatureValue", "KeyInfo"})
        if(xmlNode *node = xml::child(m_node, ns::DS, name))
            add(xml::canonicalize(doc, node, nullptr, c14n));
    // The const_cast changes nothing: with create false the method just searches the tree.
    xmlNode *ussp = const_cast<XAdESSignature *>(this)->unsignedSignatureProperties(false);
    for(xmlNode *p: xml::children(ussp))
    {
        if(p == before)
            break;
        add(xml::canonicalize(doc, p, nullptr, c14n));
    }
    // The object with the qualifying properties is left out because it holds the archive
    // time-stamp itself; its relevant parts were added above.
    for(xmlNode *object: xml::children(m_node, ns::DS, "Object"))
        if(!xml::child(object, ns::XADES, "QualifyingProperties"))
            add(xml::canonicalize(doc, object, nullptr, c14n));
    return hasher.final();
}

// Finds the container of the unsigned signature properties, with create making the missing levels
// below QualifyingProperties. Returns null when no object has QualifyingProperties, even with
// create, as those carry the signed properties and cannot be added afterwards.
xmlNode *XAdESSignature::unsignedSignatureProperties(bool create)
{
    xmlNode *qp = nullptr;
    for(xmlNode *object: xml::children(m_node, ns::DS, "Object"))
        if((qp = xml::child(object, ns::XADES, "QualifyingProperties")))
            break;
    if(!qp)
        return nullptr;
    xmlNode *up = xml::child(qp, ns::XADES, "UnsignedProperties");
    if(!up && create)
        up = newChild(qp, ns::XADES, "xades", "UnsignedProperties");
    xmlNode *ussp = xml::child(up, ns::XADES, "UnsignedSignatureProperties");
    if(!ussp && create)
        ussp = newChild(up, ns::XADES, "xades", "UnsignedSignatureProperties");
    return ussp;
}

// Raises the signature to B-LT: obtains a signature time-stamp if there is none, finds the issuer,
// asks for an OCSP answer and embeds the certificates and that response. Needs network services on
// the way, and an exception from any of them before keep() makes added take the new elements out
// again.
void XAdESSignature::addLongTermValues(const std::string &agent)
{
    if(m_detached || !m_formatErrors.empty() || !m_cert)
        THROW_SCRIVO(Exception::SignatureFormatError, "Signature " + m_id + " cannot be extended");
    Additions added;
    // Has to be asked before the next line creates the element. When it was created, its parent is
    // registered once and takes everything below it along; otherwise each new property is
    // registered on its own.
    bool newProperties = !unsignedSignatureProperties(false);
    xmlNode *ussp = unsignedSignatureProperties(true);
    if(!ussp)
        THROW_SCRIVO(Exception::SignatureFormatError, "Signature " + m_id + " has no qualifying properties");
    if(newProperties)
        added.add(ussp->parent);

    std::vector<X509Cert> extra = m_extraCerts;
    // An existing time-stamp is kept and no second one is requested; its signer is still gathered
    // for the certificate values.
    if(m_timeStamps.empty())
    {
        const EVP_MD *md = timeStampDigest();
        const std::string c14n = xml::C14N11;
        const Conf *conf = Conf::instance();
        std::vector<unsigned char> token = ts::request(conf ? conf->TSUrl() : std::string(), md,
            signatureValueDigest(md, c14n), userAgentOr(agent));
        xmlNode *node = timeStampElement(ussp, ns::XADES, "xades", "SignatureTimeStamp", m_id + "-T0", c14n, token);
        if(!newProperties)
            added.add(node);
        ts::Token parsed(token);
        // The time-stamp's certificates are embedded as well, so that its signer can be found
        // later from the signature itself.
        extra.push_back(parsed.signer());
        extra.insert(extra.end(), parsed.certs().begin(), parsed.certs().end());
    }
    else if(m_timeStamps.front().signer)
        extra.push_back(m_timeStamps.front().signer);

    // The issuer from the trusted lists, then its answer, after the time-stamp.
    std::vector<X509Cert> chain;
    // The chain is what is needed here, with the certificate at index 0 and its issuer at 1. The
    // causes are reported just when no issuer was found; the verdict on trust is left to
    // checkLongTerm. POLv1 leaves out the qualification check that POLv2 brings.
    Exception::Causes trust = checkCertificate(m_cert, m_extraCerts, std::time(nullptr), POLv1, CertPurpose::Signing, &chain);
    if(chain.size() < 2)
    {
        Exception e(__FILE__, __LINE__, "The issuer of " + m_cert.subjectName("CN") + " is not known from the trusted lists");
        e.setCode(Exception::CertificateIssuerMissing);
        e.addCauses(trust);
        throw e;
    }
    ocsp::Response::Answer answer;
    // Must come after the time-stamp request: checkLongTerm reports TimestampAfterStatus for a
    // response produced earlier than the time-stamp.
    ocsp::Response response = ocsp::request(m_cert, chain[1], userAgentOr(agent), answer);
    if(answer.status == ocsp::CertStatus::Revoked)
        THROW_SCRIVO(Exception::CertificateRevoked, "Certificate " + m_cert.subjectName("CN") + " is revoked");
    if(answer.status != ocsp::CertStatus::Good)
        THROW_SCRIVO(Exception::CertificateUnknown, "The OCSP responder does not know certificate " + m_cert.subjectName("CN"));

    std::vector<X509Cert> values;
    // Collects each certificate once, in order of first appearance, and drops empty ones and the
    // signer's own. The list starts with the issuer, followed by the rest of the chain, the
    // time-stamp's certificates and those of the OCSP responder.
    auto keep = [&](const X509Cert &c) {
        if(c && c != m_cert && std::find(values.begin(), values.end(), c) == values.end())
            values.push_back(c);
    };
    for(size_t i = 1; i < chain.size(); ++i)
        keep(chain[i]);
    for(const X509Cert &c: extra)
        keep(c);
    keep(response.signer());
    for(const X509Cert &c: response.certs())
        keep(c);
    xmlNode *certValues = newChild(ussp, ns::XADES, "xades", "CertificateValues");
    if(!newProperties)
        added.add(certValues);
    xmlNewProp(certValues, BAD_CAST "Id", BAD_CAST (m_id + "-CV").c_str());
    for(size_t i = 0; i < values.size(); ++i)
    {
        // The index makes the Ids distinct within the signature: for "S0" they run "S0-CV-0",
        // "S0-CV-1" and so on.
        xmlNode *c = newChild(certValues, ns::XADES, "xades", "EncapsulatedX509Certificate", xml::toBase64(values[i].der()));
        xmlNewProp(c, BAD_CAST "Id", BAD_CAST (m_id + "-CV-" + std::to_string(i)).c_str());
    }
    xmlNode *revocation = newChild(ussp, ns::XADES, "xades", "RevocationValues");
    if(!newProperties)
        added.add(revocation);
    xmlNewProp(revocation, BAD_CAST "Id", BAD_CAST (m_id + "-RV").c_str());
    xmlNode *ocspValue = newChild(newChild(revocation, ns::XADES, "xades", "OCSPValues"), ns::XADES, "xades",
                                  "EncapsulatedOCSPValue", xml::toBase64(response.der()));
    xmlNewProp(ocspValue, BAD_CAST "Id", BAD_CAST (m_id + "-RV-0").c_str());
    // Must precede the end of the scope, or the destructor would free nodes that the object reread
    // by reset() refers to.
    added.keep();
    m_file->modified = true;
    // The members still describe the signature before the additions; rereading the node brings
    // time-stamps, OCSP data and profile in line with it.
    reset(m_file, m_node);
}

// Adds one more archive time-stamp over the present state of the signature and can be repeated,
// each new one covering those before it. Needs at least one signature time-stamp and no format
// errors.
void XAdESSignature::addArchiveTimeStamp(const std::string &agent)
{
    if(m_detached || !m_formatErrors.empty() || m_timeStamps.empty())
        THROW_SCRIVO(Exception::SignatureFormatError, "Signature " + m_id + " has no time-stamp to archive");
    xmlNode *ussp = unsignedSignatureProperties(false);
    const EVP_MD *md = timeStampDigest();
    const std::string c14n = xml::C14N11;
    const Conf *conf = Conf::instance();
    // Requested before the element exists, so the digest with a null end covers exactly the
    // properties present now, and a failed request leaves the document untouched. That is why no
    // Additions guard is used here.
    std::vector<unsigned char> token = ts::request(conf ? conf->TSUrl() : std::string(), md,
        archiveDigest(md, c14n, nullptr), userAgentOr(agent));
    // Numbered by the count so far: the first gets "-A0", the next "-A1". It is appended at the
    // end, which archiveDigest relies on when it stops at the time-stamp's own node.
    timeStampElement(ussp, ns::XADES141, "xades141", "ArchiveTimeStamp",
                     m_id + "-A" + std::to_string(m_archiveTimeStamps.size()), c14n, token);
    m_file->modified = true;
    reset(m_file, m_node);
}

void XAdESSignature::reset(std::shared_ptr<SignatureFile> file, xmlNode *node)
{
    // Parses into a separate object first, so if that throws, this one keeps its old state. file
    // is a shared pointer passed by value, which keeps the document alive while m_file is
    // overwritten.
    XAdESSignature fresh(std::move(file), node, m_context);
    *this = fresh;
}

// Checks in an order where each step feeds the next: time-stamps give the time, the time selects
// the trust to apply, the resulting chain gives the issuer, and the issuer is needed for the
// revocation status. Findings are added to result instead of being thrown, and a step that lacks
// its input ends the check.
void XAdESSignature::checkLongTerm(const std::string &policy, Exception &result) const
{
    if(!m_cert)
        return;
    // Taken before this method adds findings of its own. Warnings do not count against it, and it
    // decides at the end whether asking a responder is still worthwhile.
    const bool soundSoFar = std::all_of(result.causes().begin(), result.causes().end(),
        [](const Exception &e) { return Exception::isWarning(e.code()); });

    // Findings about one time-stamp over what digestOf gives for its digest and method.
    auto checkToken = [&policy](const TimeStampValue &v, const auto &digestOf) {
        Exception problems(__FILE__, __LINE__, "The time-stamp is not valid");
        ts::Token token(v.token);
        // The digest is recomputed with the algorithm the token itself names. If that algorithm is
        // not available, an empty imprint is handed to the token's check. An unsupported method is
        // reported without computing anything.
        if(!xml::isC14NMethod(v.c14n))
            problems.addCause(SCRIVO_CAUSE(Exception::SignatureFormatError, "Unsupported canonicalization method " + v.c14n));
        else
            token.check(token.digest() ? digestOf(token.digest(), v.c14n) : std::vector<unsigned char>{}, policy, problems);
        return std::make_pair(problems.causes(), token.time());
    };
    // The signature time-stamp gives the trusted signing time.
    std::time_t trusted = m_signingTime.empty() ? 0 : tsl::parseTime(m_signingTime);
    // Stays 0 until a time-stamp passes without findings, whereas trusted may hold the merely
    // claimed signing time. The revocation rules below depend on that difference.
    std::time_t stamped = 0;
    for(const TimeStampValue &v: m_timeStamps)
    {
        // No token could be extracted; parseUnsigned has already recorded this as a format error.
        if(v.token.empty())
            continue;
        auto [problems, time] = checkToken(v, [this](const EVP_MD *md, const std::string &c14n) { return signatureValueDigest(md, c14n); });
        result.addCauses(problems);
        // The first time-stamp without any finding, warnings included, sets the time. With a
        // claimed time of 10:00 and valid time-stamps at 10:05 and 11:00, both variables become
        // 10:05 and the later one is checked but not used.
        if(problems.empty() && !stamped)
            stamped = trusted = time;
    }
    for(const TimeStampValue &v: m_archiveTimeStamps)
        if(!v.token.empty())
            result.addCauses(checkToken(v, [this, &v](const EVP_MD *md, const std::string &c14n) {
                // Passing its own node limits the digest to the properties in front of it, which
                // is what existed when it was requested.
                return archiveDigest(md, c14n, v.node);
            }).first);
    if(!trusted)
        return;

    // The certificate and its trust at the trusted signing time.
    std::vector<X509Cert> chain;
    // Judged at the trusted time, not now, so a certificate that has expired since can still pass.
    Exception::Causes causes = checkCertificate(m_cert, m_extraCerts, trusted, policy, CertPurpose::Signing, &chain);
    result.addCauses(causes);
    // An OCSP answer is tied to the issuer, so without one the status cannot be examined; the
    // causes added above already say what is wrong with the chain.
    if(chain.size() < 2)
        return;
    const X509Cert &issuer = chain[1];

    // Its revocation status: the embedded answer, else one asked now.
    auto judge = [&](const ocsp::Response::Answer &answer, const std::string &source) {
        // A revocation later than a valid time-stamp does not harm the signature: with a
        // time-stamp at 12:00, revocation at 12:00 counts and at 12:01 does not. Without one any
        // revocation counts, because the claimed signing time proves nothing.
        if(answer.status == ocsp::CertStatus::Revoked && (!stamped || answer.revocationTime <= stamped))
            result.addCause(SCRIVO_CAUSE(Exception::CertificateRevoked, "Certificate " + m_cert.subjectName("CN") +
                " was revoked at " + tsl::formatTime(answer.revocationTime) + " (" + source + ")"));
        else if(answer.status == ocsp::CertStatus::Unknown)
            result.addCause(SCRIVO_CAUSE(Exception::CertificateUnknown, "The OCSP responder does not know certificate " +
                m_cert.subjectName("CN") + " (" + source + ")"));
    };
    for(const std::vector<unsigned char> &value: m_ocspValues)
    {
        ocsp::Response response(value);
        // A response about another certificate is passed over. The first that covers this one
        // decides, and later ones are not consulted.
        if(!response.covers(m_cert, issuer))
            continue;
        Exception problems(__FILE__, __LINE__, "The OCSP response is not valid");
        ocsp::Response::Answer answer = response.check(m_cert, issuer, problems);
        result.addCauses(problems.causes());
        if(!problems.causes().empty())
            return;
        // An answer from before the time-stamp cannot show that the certificate was still good
        // when the signature was stamped. Equal times pass.
        if(stamped && response.producedAt() < stamped)
            result.addCause(SCRIVO_CAUSE(Exception::TimestampAfterStatus, "The OCSP response was produced at " +
                tsl::formatTime(response.producedAt()) + ", before the time-stamp at " + tsl::formatTime(stamped)));
        judge(answer, "embedded OCSP response");
        return;
    }
    // The signature brought its own revocation data, but none of it fits. This is reported as it
    // is, with no online request to fill the gap.
    if(!m_ocspValues.empty())
    {
        result.addCause(SCRIVO_CAUSE(Exception::CertificateUnknown, "No OCSP response of the signature answers for " +
            m_cert.subjectName("CN")));
        return;
    }
    // A signature without revocation data: asked online, unless it already failed.
    if(!soundSoFar || !causes.empty())
        return;
    // The answer describes the status now, yet judge still applies stamped, so a revocation after
    // the time-stamp is disregarded here too.
    try {
        ocsp::Response::Answer answer;
        ocsp::request(m_cert, issuer, userAgent(), answer);
        judge(answer, "OCSP responder asked now");
    } catch(const Exception &e) {
        // Whatever kept the answer away, the status is not established.
        std::string why = e.msg();
        // Joins the nested causes into one line, since the outer message alone may not tell why
        // the request failed.
        for(const Exception &c: e.causes())
            why += "; " + c.msg();
        result.addCause(SCRIVO_CAUSE(Exception::CertificateUnknown, "Certificate status unknown: " + why));
    }
}

} // namespace scrivo
