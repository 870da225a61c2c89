/*
 * Reads, checks and writes the XAdES signatures of an ASiC container. Constructing an
 * XAdESSignature parses its ds:Signature node into fields, and structural problems are stored as
 * text instead of thrown. validate() later reports them through check(), which compares
 * references, signature value and certificate digest with the files given by the SignatureContext
 * and gathers the failures as causes of one Exception. createXAdES goes the other way: it builds
 * the XML tree, fills in the digests from the innermost outwards, has the Signer sign and returns
 * the serialized document. The node pointers kept by a signature point into the document of its
 * SignatureFile.
 */
#include "Asic.h"

#include "Causes.h"
#include "Crypto.h"
#include "FileUtil.h"
#include "Log.h"
#include "TrustStore.h"

#include <scrivo/Conf.h>

#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace scrivo {

namespace {

// Tells the reference to the signed properties from references to data files. createXAdES writes
// it and check() matches it exactly.
const char SIGNED_PROPERTIES_TYPE[] = "http://uri.etsi.org/01903#SignedProperties";

// The signature policy the library signs under; its text is hashed into every signature.
const char POLICY_OID[] = "urn:oid:1.3.6.1.4.1.63592.1000.3.2.1";
const char POLICY_URI[] = "https://www.torvik.example/policy/scrivo-signature-policy-3.2.1";
// The bytes are hashed as they stand, line breaks included and without the terminating zero.
// Changing one character gives new signatures a different SigPolicyHash under the same identifier.
const char POLICY_TEXT[] =
    "Signature policy of qscrivo4 signature containers, version 3.2.1.\n"
    "A signature is an XAdES baseline signature in an ASiC container. It covers every data file\n"
    "of the container exactly once. It is valid when the signing certificate was issued under a\n"
    "trust service granted in a trusted list at the signing time and was not revoked then.\n";

// Descends one child element per name in a single namespace. A missing level is not tested in the
// loop, so xml::child has to accept a null node; callers get null when the last step finds
// nothing.
const xmlNode *findChildPath(const xmlNode *node, std::initializer_list<const char *> path, const char *nsUri = ns::XADES)
{
    for(const char *name: path)
        node = xml::child(node, nsUri, name);
    return node;
}

} // namespace

// Percent-encodes byte by byte, so a multi-byte UTF-8 character becomes several escapes. The slash
// stays, which keeps folder paths readable. For example "a b.txt" gives "a%20b.txt".
std::string uriEncode(const std::string &name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would be an invalid argument to isalnum and a
    // wrong index into hex.
    for(unsigned char c: name)
    {
        if(std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
            out += char(c);
        else
        {
            out += '%';
            // High four bits first, then the low four: a space is 0x20, giving '2' and '0'.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Reverses uriEncode but tolerates names that were never encoded: a '%' without two hex digits
// after it is copied as it is, so "100%.txt" comes back unchanged. A '+' is not turned into a
// space.
std::string uriDecode(const std::string &uri)
{
    std::string out;
    for(size_t i = 0; i < uri.size(); ++i)
    {
        if(uri[i] == '%' && i + 2 < uri.size() + 0 && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
           std::isxdigit(static_cast<unsigned char>(uri[i + 2])))
        {
            // Both characters were checked to be hex digits, so stoi cannot throw here.
            out += char(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
        else
            out += uri[i];
    }
    return out;
}

// The context is a plain pointer that is not owned and must outlive the signature, since check()
// reads the data files through it. The shared SignatureFile keeps the XML document alive for as
// long as the signature exists.
XAdESSignature::XAdESSignature(std::shared_ptr<SignatureFile> file, xmlNode *node, const SignatureContext *context)
    : m_file(std::move(file)), m_node(node), m_context(context)
{
    parse();
}

XAdESSignature::~XAdESSignature()
{
    // A node still linked in the tree is freed with its document. Only an unlinked one belongs to
    // this object, and freeing it elsewhere as well would be a double free. m_file is released
    // after this body, so the document still exists here.
    if(m_detached)
        xmlFreeNode(m_node);
}

// Takes the signature out of its document and makes this object the owner of the node. Parsed
// fields stay readable, but check() refuses a detached signature. Calling it again does nothing.
void XAdESSignature::detach()
{
    if(m_detached)
        return;
    xmlUnlinkNode(m_node);
    m_detached = true;
}

// Finds the reference that names the file, then follows its Id to the DataObjectFormat pointing at
// it. A reference without an Id cannot be linked and is skipped. Returns an empty string when no
// format is found.
std::string XAdESSignature::signedMediaType(const std::string &fileName) const
{
    for(const Reference &ref: m_refs)
    {
        if(ref.type == SIGNED_PROPERTIES_TYPE || ref.id.empty() || uriDecode(ref.uri) != fileName)
            continue;
        auto it = m_dataObjectFormats.find("#" + ref.id);
        if(it != m_dataObjectFormats.end())
            return it->second;
    }
    return {};
}

// Fills the fields from the XML without verifying anything cryptographic. An error that leaves the
// structure ambiguous ends parsing and later fields stay empty; a bad single value is only
// recorded and parsing goes on. Either way the stored error becomes a cause in check(), so such a
// signature cannot validate.
void XAdESSignature::parse()
{
    auto error = [this](const std::string &msg) { m_formatErrors.push_back(msg); };
    m_id = xml::attr(m_node, "Id");
    // With two of either element, the one read here and the one another reader picks could differ,
    // so anything but exactly one ends parsing.
    for(const char *part: {"SignedInfo", "SignatureValue"})
        if(xml::children(m_node, ns::DS, part).size() != 1)
            return error(std::string("Signature must have exactly one ") + part);
    if(xml::children(m_node, ns::DS, "KeyInfo").size() > 1)
        return error("Signature has more than one KeyInfo");
    m_signedInfo = xml::child(m_node, ns::DS, "SignedInfo");
    m_c14n = xml::attr(xml::child(m_signedInfo, ns::DS, "CanonicalizationMethod"), "Algorithm");
    m_c14nPrefixes = xml::inclusivePrefixes(xml::child(m_signedInfo, ns::DS, "CanonicalizationMethod"));
    m_method = xml::attr(xml::child(m_signedInfo, ns::DS, "SignatureMethod"), "Algorithm");
    for(xmlNode *r: xml::children(m_signedInfo, ns::DS, "Reference"))
    {
        Reference ref;
        ref.node = r;
        ref.id = xml::attr(r, "Id");
        ref.uri = xml::attr(r, "URI");
        ref.type = xml::attr(r, "Type");
        // Prefix lists of several transforms are merged into one. check() uses them only for the
        // signed properties, where it accepts at most one transform.
        for(xmlNode *t: xml::children(xml::child(r, ns::DS, "Transforms"), ns::DS, "Transform"))
        {
            ref.transforms.push_back(xml::attr(t, "Algorithm"));
            std::vector<std::string> p = xml::inclusivePrefixes(t);
            ref.prefixes.insert(ref.prefixes.end(), p.begin(), p.end());
        }
        ref.digestMethod = xml::attr(xml::child(r, ns::DS, "DigestMethod"), "Algorithm");
        // An unreadable digest leaves digestValue empty and the reference is still stored, so
        // check() sees it and reports a mismatch too.
        try {
            ref.digestValue = xml::fromBase64(xml::text(xml::child(r, ns::DS, "DigestValue")));
        } catch(const Exception &) {
            error("Reference " + ref.uri + " has an unreadable digest value");
        }
        m_refs.push_back(std::move(ref));
    }
    try {
        m_value = xml::fromBase64(xml::text(xml::child(m_node, ns::DS, "SignatureValue")));
    } catch(const Exception &) {
        error("Signature value is unreadable");
    }
    std::vector<xmlNode *> certNodes;
    for(xmlNode *data: xml::children(xml::child(m_node, ns::DS, "KeyInfo"), ns::DS, "X509Data"))
        for(xmlNode *c: xml::children(data, ns::DS, "X509Certificate"))
            certNodes.push_back(c);
    // The first certificate in document order is taken as the signing certificate and later ones
    // as extras. If the first cannot be read, none is promoted in its place and m_cert stays
    // empty.
    for(size_t i = 0; i < certNodes.size(); ++i)
    {
        try {
            X509Cert cert(xml::fromBase64(xml::text(certNodes[i])));
            if(i == 0)
                m_cert = cert;
            else
                m_extraCerts.push_back(cert);
        } catch(const Exception &) {
            error("Signature carries an unreadable certificate");
        }
    }
    if(!m_cert)
        error("Signature carries no signing certificate");

    // The qualifying properties of this signature: in one of its own ds:Object elements,
    // targeting it.
    xmlNode *qp = nullptr;
    for(xmlNode *object: xml::children(m_node, ns::DS, "Object"))
        for(xmlNode *q: xml::children(object, ns::XADES, "QualifyingProperties"))
        {
            if(qp)
                return error("Signature has more than one QualifyingProperties");
            qp = q;
        }
    if(!qp)
        return error("Signature has no QualifyingProperties");
    // An empty Id needs its own test: a Target of "#" would otherwise equal "#" plus the empty Id
    // and pass.
    if(m_id.empty() || xml::attr(qp, "Target") != "#" + m_id)
        error("QualifyingProperties do not target this signature");
    std::vector<xmlNode *> sps = xml::children(qp, ns::XADES, "SignedProperties");
    if(sps.size() != 1)
        return error("Signature must have exactly one SignedProperties");
    // check() compares the reference's target with this very pointer, so the values read below are
    // the ones whose digest is verified.
    m_signedProperties = sps.front();
    const xmlNode *ssp = xml::child(m_signedProperties, ns::XADES, "SignedSignatureProperties");
    m_signingTime = xml::text(xml::child(ssp, ns::XADES, "SigningTime"));
    bool timeOk = false;
    // The text is parsed and written back in the library's own format, so equal times read the
    // same. An unparsable time leaves the field empty.
    std::time_t t = tsl::parseTime(m_signingTime, &timeOk);
    if(timeOk)
        m_signingTime = tsl::formatTime(t);
    else
    {
        error("Signature has no valid SigningTime");
        m_signingTime.clear();
    }

    // The newer V2 element wins when both forms are present. The forms also store the issuer and
    // serial differently, so v2 decides below which field is filled.
    const xmlNode *signingCert = xml::child(ssp, ns::XADES, "SigningCertificateV2");
    bool v2 = signingCert != nullptr;
    if(!signingCert)
        signingCert = xml::child(ssp, ns::XADES, "SigningCertificate");
    std::vector<xmlNode *> certs = xml::children(signingCert, ns::XADES, "Cert");
    if(certs.size() != 1)
        error("SigningCertificate must name exactly one certificate");
    else
    {
        const xmlNode *digest = xml::child(certs[0], ns::XADES, "CertDigest");
        m_certDigestMethod = xml::attr(xml::child(digest, ns::DS, "DigestMethod"), "Algorithm");
        try {
            m_certDigest = xml::fromBase64(xml::text(xml::child(digest, ns::DS, "DigestValue")));
        } catch(const Exception &) {
            error("Signing certificate digest is unreadable");
        }
        // Without both the certificate is not bound to the signature: never skip the check.
        if(m_certDigestMethod.empty() || m_certDigest.empty())
            error("Signing certificate reference has no digest");
        if(v2)
            m_issuerSerialV2 = xml::text(xml::child(certs[0], ns::XADES, "IssuerSerialV2"));
        else
            m_issuerSerial = xml::text(xml::child(xml::child(certs[0], ns::XADES, "IssuerSerial"), ns::DS, "X509SerialNumber"));
    }

    const xmlNode *policyId = findChildPath(ssp, {"SignaturePolicyIdentifier", "SignaturePolicyId"});
    m_policy = xml::text(findChildPath(policyId, {"SigPolicyId", "Identifier"}));
    // Stores the bare identifier: "urn:oid:1.3.6" becomes "1.3.6". Comparing from position 0 is
    // valid for an empty string as well, so a signature without a policy passes through.
    if(m_policy.compare(0, 8, "urn:oid:") == 0)
        m_policy.erase(0, 8);
    m_spUri = xml::text(findChildPath(policyId, {"SigPolicyQualifiers", "SigPolicyQualifier", "SPURI"}));

    const xmlNode *place = xml::child(ssp, ns::XADES, "SignatureProductionPlaceV2");
    if(!place)
        place = xml::child(ssp, ns::XADES, "SignatureProductionPlace");
    m_city = xml::text(xml::child(place, ns::XADES, "City"));
    m_state = xml::text(xml::child(place, ns::XADES, "StateOrProvince"));
    m_postalCode = xml::text(xml::child(place, ns::XADES, "PostalCode"));
    m_country = xml::text(xml::child(place, ns::XADES, "CountryName"));

    const xmlNode *role = xml::child(ssp, ns::XADES, "SignerRoleV2");
    if(!role)
        role = xml::child(ssp, ns::XADES, "SignerRole");
    for(xmlNode *r: xml::children(xml::child(role, ns::XADES, "ClaimedRoles"), ns::XADES, "ClaimedRole"))
        m_roles.push_back(xml::text(r));

    // ObjectReference keeps its leading "#", which is why lookups in this map put "#" before the
    // reference Id.
    for(xmlNode *dof: xml::children(xml::child(m_signedProperties, ns::XADES, "SignedDataObjectProperties"), ns::XADES, "DataObjectFormat"))
        m_dataObjectFormats.emplace(xml::attr(dof, "ObjectReference"), xml::text(xml::child(dof, ns::XADES, "MimeType")));

    // Optional, and not covered by the signature value: these properties can be added after
    // signing without breaking it.
    if(xmlNode *usp = xml::child(qp, ns::XADES, "UnsignedProperties"))
        parseUnsigned(xml::child(usp, ns::XADES, "UnsignedSignatureProperties"));
}

// Gives the container entry name a reference stands for, decoding before the prefix is removed:
// "./a%20b.txt" becomes "a b.txt". Fragment references come back unchanged, so check() has to
// reject those itself.
std::string XAdESSignature::dataFileName(const Reference &ref)
{
    std::string name = uriDecode(ref.uri);
    // Relative references name entries of the container; nothing else is resolved.
    if(name.compare(0, 2, "./") == 0)
        name.erase(0, 2);
    return name;
}

// Returns normally only if check() adds no cause. Warnings are causes too, so a signature with
// nothing but a warning also throws, and the caller has to look at the causes to tell them apart.
// Causes gathered before an unexpected exception are kept.
void XAdESSignature::validate(const std::string &policy) const
{
    Exception result(__FILE__, __LINE__, "Signature " + m_id + " is not valid");
    try {
        check(policy, result);
    } catch(const Exception &e) {
        result.addCause(e); // such as a data file that cannot be read
    } catch(const std::exception &e) {
        result.addCause(SCRIVO_CAUSE(Exception::General, std::string("Validation failed: ") + e.what()));
    }
    if(!result.causes().empty())
        throw result;
}

// Adds a cause per problem and carries on where it can, so that one run reports as much as
// possible. It throws only when the check cannot be started, for an unknown policy or a detached
// signature; validate() turns that into a cause as well.
void XAdESSignature::check(const std::string &policy, Exception &result) const
{
    if(policy != POLv1 && policy != POLv2)
        THROW_SCRIVO(Exception::General, "Unknown validation policy " + policy);
    if(m_detached)
        THROW_SCRIVO(Exception::General, "Signature " + m_id + " was removed from its container");
    // Parse errors do not end the check. Later steps must therefore cope with fields parse() left
    // empty, such as a null m_signedProperties or m_cert.
    for(const std::string &e: m_formatErrors)
        result.addCause(SCRIVO_CAUSE(Exception::SignatureFormatError, e));

    xmlDoc *doc = m_file->doc.get();
    crypto::SignatureMethod sm{};
    bool methodOk = crypto::signatureMethodByUri(m_method, sm);
    if(!methodOk)
        result.addCause(SCRIVO_CAUSE(Exception::SignatureFormatError, "Unsupported signature method " + m_method));
    else if(sm.weak)
        result.addCause(SCRIVO_CAUSE(Exception::SignatureDigestWeak, "Signature method " + m_method + " rests on the weak SHA-1 digest"));
    if(!xml::isC14NMethod(m_c14n))
        result.addCause(SCRIVO_CAUSE(Exception::SignatureFormatError, "Unsupported canonicalization method " + m_c14n));

    // References: one to this signature's SignedProperties, one to each data file.
    std::vector<const DataFileImpl *> files = m_context->files();
    // Starts at zero for each file name, so a file that no accepted reference reaches still shows
    // up in the final count.
    std::map<std::string, int> covered;
    std::map<std::string, const DataFileImpl *> byName;
    for(const DataFileImpl *f: files)
    {
        covered[f->fileName()] = 0;
        byName[f->fileName()] = f;
    }
    // The input must not choose the cost of validation: a second reference to one file, or
    // to the signed properties, is refused before anything is hashed or canonicalized.
    {
        int sp = 0;
        std::map<std::string, int> named;
        // References that name no data file are not counted, as the main loop rejects them without
        // hashing anything.
        for(const Reference &ref: m_refs)
        {
            if(ref.type == SIGNED_PROPERTIES_TYPE)
                ++sp;
            else if(byName.count(dataFileName(ref)))
                ++named[dataFileName(ref)];
        }
        bool repeated = sp > 1;
        if(sp > 1)
            result.addCause(SCRIVO_CAUSE(Exception::ReferenceMismatch, "Signature has " + std::to_string(sp) + " SignedProperties references"));
        for(const auto &[name, count]: named)
            if(count > 1)
            {
                repeated = true;
                result.addCause(SCRIVO_CAUSE(Exception::ReferenceMismatch, "Data file " + name + " is referenced " + std::to_string(count) + " times"));
            }
        // Ends the check early, skipping the signature value and long-term checks too. The result
        // is still invalid, because each way of setting repeated has added a cause.
        if(repeated)
            return;
    }
    int spRefs = 0;
    // A rejected reference is left with continue before it is counted as covering its file. That
    // file is then also reported as not signed, so one fault can give two causes.
    for(const Reference &ref: m_refs)
    {
        const EVP_MD *md = crypto::digestByUri(ref.digestMethod);
        if(!md)
        {
            result.addCause(SCRIVO_CAUSE(Exception::SignatureFormatError, "Reference " + ref.uri + " uses an unsupported digest " + ref.digestMethod));
            continue;
        }
        // A weak digest is reported but still compared, so a changed file is found in the same
        // run.
        if(crypto::isWeakDigest(ref.digestMethod))
            result.addCause(SCRIVO_CAUSE(Exception::ReferenceDigestWeak, "Reference " + ref.uri + " uses the weak SHA-1 digest"));
        if(ref.type == SIGNED_PROPERTIES_TYPE)
        {
            ++spRefs;
            // The Id must belong to exactly one element, and that element must be the one parse()
            // read. Otherwise the digest could cover one SignedProperties while signing time and
            // certificate digest come from another. For "#S0-SignedProperties" the Id looked up is
            // "S0-SignedProperties".
            std::vector<xmlNode *> targets = ref.uri.size() > 1 && ref.uri[0] == '#' ?
                xml::findById(doc, ref.uri.substr(1)) : std::vector<xmlNode *>{};
            if(targets.size() != 1 || targets.front() != m_signedProperties || !m_signedProperties)
            {
                result.addCause(SCRIVO_CAUSE(Exception::ReferenceMismatch, "SignedProperties reference " + ref.uri +
                    " does not name exactly this signature's SignedProperties"));
                continue;
            }
            // Inclusive Canonical XML 1.0 is the XML Signature default for turning nodes into
            // bytes when no transform is named. The one transform accepted is a canonicalization
            // method.
            std::string method = xml::C14N10;
            bool transformsOk = ref.transforms.size() <= 1;
            if(ref.transforms.size() == 1)
            {
                method = ref.transforms.front();
                transformsOk = xml::isC14NMethod(method);
            }
            if(!transformsOk)
            {
                result.addCause(SCRIVO_CAUSE(Exception::SignatureFormatError, "SignedProperties reference has unsupported transforms"));
                continue;
            }
            try {
                if(crypto::digest(md, xml::canonicalize(doc, m_signedProperties, nullptr, method, ref.prefixes)) != ref.digestValue)
                    result.addCause(SCRIVO_CAUSE(Exception::DigestMismatch, "Signed properties have been changed after signing"));
            } catch(const Exception &e) {
                result.addCause(e);
            }
            continue;
        }
        if(!ref.type.empty() && ref.type != "http://www.w3.org/2000/09/xmldsig#Object")
        {
            result.addCause(SCRIVO_CAUSE(Exception::ReferenceMismatch, "Reference " + ref.uri + " has an unsupported type " + ref.type));
            continue;
        }
        // Data files are hashed as plain bytes. A transform would mean the digest was taken over
        // something else, so it is refused instead of ignored.
        if(!ref.transforms.empty())
        {
            result.addCause(SCRIVO_CAUSE(Exception::SignatureFormatError, "Reference " + ref.uri + " to a data file has transforms"));
            continue;
        }
        std::string name = dataFileName(ref);
        auto it = byName.find(name);
        // An empty URI or one starting with "#" refers to the signature document itself under XML
        // Signature, so neither may count as a container entry, even if a file had such a name.
        if(ref.uri.empty() || ref.uri[0] == '#' || it == byName.end())
        {
            result.addCause(SCRIVO_CAUSE(Exception::ReferenceMismatch, "Reference " + ref.uri + " names no data file of the container"));
            continue;
        }
        ++covered[name];
        // Only a literal space is noted, as in "a b.txt" written instead of "a%20b.txt". The name
        // has already matched and the digest is checked all the same.
        if(ref.uri.find(' ') != std::string::npos)
            result.addCause(SCRIVO_CAUSE(Exception::DataFileNameSpaceWarning, "Reference " + ref.uri + " is not URI-encoded"));
        if(it->second->digest(md) != ref.digestValue)
            result.addCause(SCRIVO_CAUSE(Exception::DigestMismatch, "Data file " + name + " has been changed after signing"));
        // The signed media type, when given, should match the manifest's (ASiC-S has none).
        if(m_context->containerMediaType() == Container::MIMETYPE_ASIC_E && !ref.id.empty())
        {
            auto formats = m_dataObjectFormats.equal_range("#" + ref.id);
            for(auto f = formats.first; f != formats.second; ++f)
                if(f->second != it->second->mediaType())
                    result.addCause(SCRIVO_CAUSE(Exception::MimeTypeWarning, "Data file " + name + " is signed with media type " +
                        f->second + " but the container gives " + it->second->mediaType()));
        }
    }
    if(spRefs != 1)
        result.addCause(SCRIVO_CAUSE(Exception::ReferenceMismatch, "Signature must have exactly one SignedProperties reference"));
    // A count of zero means no acceptable reference reached the file, as when it was added after
    // signing.
    for(const auto &[name, count]: covered)
        if(count != 1)
            result.addCause(SCRIVO_CAUSE(Exception::ReferenceMismatch, "Data file " + name + (count ? " is signed more than once" : " is not signed")));
    if(files.empty())
        result.addCause(SCRIVO_CAUSE(Exception::ReferenceMismatch, "Container has no data files"));

    // The signature value over the canonical SignedInfo.
    if(m_cert && methodOk && xml::isC14NMethod(m_c14n) && m_signedInfo)
    {
        try {
            crypto::Bytes digest = crypto::digest(sm.md, xml::canonicalize(doc, m_signedInfo, nullptr, m_c14n, m_c14nPrefixes));
            if(!crypto::verify(X509_get0_pubkey(m_cert.handle()), sm, digest, m_value))
                result.addCause(SCRIVO_CAUSE(Exception::SignatureValueInvalid, "Signature value does not verify"));
        } catch(const Exception &e) {
            result.addCause(e);
        }
    }

    // The signed reference to the signing certificate.
    if(m_cert && !m_certDigestMethod.empty())
    {
        const EVP_MD *md = crypto::digestByUri(m_certDigestMethod);
        if(!md)
            result.addCause(SCRIVO_CAUSE(Exception::SignatureFormatError, "Unsupported signing certificate digest " + m_certDigestMethod));
        else
        {
            if(crypto::isWeakDigest(m_certDigestMethod))
                result.addCause(SCRIVO_CAUSE(Exception::ReferenceDigestWeak, "Signing certificate digest uses the weak SHA-1 digest"));
            if(crypto::digest(md, m_cert.der()) != m_certDigest)
                result.addCause(SCRIVO_CAUSE(Exception::SigningCertificateMismatch, "Signing certificate does not match the signed certificate digest"));
        }
        // parse() fills this field only from the older SigningCertificate form, so the test is
        // skipped for V2 references.
        if(!m_issuerSerial.empty() && m_issuerSerial != m_cert.serial())
            result.addCause(SCRIVO_CAUSE(Exception::SigningCertificateMismatch, "Signing certificate serial does not match the signed serial"));
    }

    // Runs even when causes were found above, so its findings are added to theirs.
    checkLongTerm(policy, result);
}

// Returns the bytes of a complete signature document with one Signature covering the files of the
// context. The given id must not be empty, since parse() rejects an empty Id, and it prefixes the
// other Ids written here. Throws if the signer has no certificate, the method is unknown or does
// not fit the key, or the value does not verify.
std::vector<unsigned char> createXAdES(const SignatureContext &context, Signer &signer, const std::string &id, bool)
{
    Conf *conf = Conf::instance();
    // The reference c may bind to this object, so it has to stay in the same scope as c.
    ConfV5 fallback;
    const Conf &c = conf ? *conf : fallback;

    X509Cert cert = signer.cert();
    if(!cert)
        THROW_SCRIVO(Exception::General, "Signer gave no certificate");
    EVP_PKEY *key = X509_get0_pubkey(cert.handle());
    // The signer's own choice comes first; only when it has none is the method derived from the
    // key type and the configured digest.
    std::string method = signer.method();
    if(method.empty())
        method = crypto::defaultSignatureMethod(key, c.signatureDigestUri());
    crypto::SignatureMethod sm{};
    if(!crypto::signatureMethodByUri(method, sm))
        THROW_SCRIVO(Exception::NotSupported, "Unsupported signature method " + method);
    // Catches a mismatch, such as an ECDSA method with an RSA key, before the signer is asked to
    // sign.
    bool ecKey = EVP_PKEY_get_base_id(key) == EVP_PKEY_EC;
    if(ecKey != (sm.kind == crypto::KeyKind::Ecdsa))
        THROW_SCRIVO(Exception::General, "Signature method " + method + " does not fit the signing key");
    std::string digestUri = c.digestUri();
    const EVP_MD *refMd = crypto::digestByUri(digestUri);
    // An unknown or weak configured digest is replaced by SHA-256. Function and URI must change
    // together, or the document would name a digest other than the one used.
    if(!refMd || crypto::isWeakDigest(digestUri))
        refMd = EVP_sha256(), digestUri = crypto::uri::SHA256;

    xml::DocPtr doc = xml::newDocument("XAdESSignatures", ns::ASIC, "asic");
    xmlDocPtr raw = doc.get();
    xmlNodePtr root = xmlDocGetRootElement(raw);
    // Both namespaces are declared on the root. Inclusive canonicalization writes out the
    // namespaces in scope, so adding or moving a declaration after the hashing below would change
    // the hashed bytes.
    xmlNsPtr ds = xmlNewNs(root, BAD_CAST ns::DS, BAD_CAST "ds");
    xmlNsPtr xades = xmlNewNs(root, BAD_CAST ns::XADES, BAD_CAST "xades");

    // xmlNewTextChild escapes characters such as '&' and '<', so city or role text from the signer
    // cannot break the markup. Empty text creates an element without content.
    auto add = [](xmlNodePtr parent, xmlNsPtr n, const char *name, const std::string &text = {}) {
        return xmlNewTextChild(parent, n, BAD_CAST name, text.empty() ? nullptr : BAD_CAST text.c_str());
    };
    auto setAttr = [](xmlNodePtr node, const char *name, const std::string &value) {
        xmlNewProp(node, BAD_CAST name, BAD_CAST value.c_str());
    };

    xmlNodePtr sig = add(root, ds, "Signature");
    setAttr(sig, "Id", id);
    xmlNodePtr signedInfo = add(sig, ds, "SignedInfo");
    setAttr(add(signedInfo, ds, "CanonicalizationMethod"), "Algorithm", xml::C14N11);
    setAttr(add(signedInfo, ds, "SignatureMethod"), "Algorithm", method);
    // This list is walked twice, here and for the DataObjectFormat entries, and the index links
    // the two. With id "S0" the second file is "S0-RefId1" here and "#S0-RefId1" there, so the
    // order must not change in between.
    std::vector<const DataFileImpl *> files = context.files();
    for(size_t i = 0; i < files.size(); ++i)
    {
        xmlNodePtr ref = add(signedInfo, ds, "Reference");
        setAttr(ref, "Id", id + "-RefId" + std::to_string(i));
        setAttr(ref, "URI", uriEncode(files[i]->fileName()));
        setAttr(add(ref, ds, "DigestMethod"), "Algorithm", digestUri);
        add(ref, ds, "DigestValue", xml::toBase64(files[i]->digest(refMd)));
    }
    xmlNodePtr spRef = add(signedInfo, ds, "Reference");
    setAttr(spRef, "Id", id + "-RefId-SP");
    setAttr(spRef, "Type", SIGNED_PROPERTIES_TYPE);
    setAttr(spRef, "URI", "#" + id + "-SignedProperties");
    // Must name the same method that canonicalizes the signed properties below, or validation
    // would hash different bytes.
    setAttr(add(add(spRef, ds, "Transforms"), ds, "Transform"), "Algorithm", xml::C14N11);
    setAttr(add(spRef, ds, "DigestMethod"), "Algorithm", digestUri);
    // Stays empty until the signed properties are complete, as their digest cannot be known
    // earlier.
    xmlNodePtr spDigest = add(spRef, ds, "DigestValue");

    // Created now, though filled last, because the XML Signature schema wants SignatureValue
    // between SignedInfo and KeyInfo.
    xmlNodePtr value = add(sig, ds, "SignatureValue");
    setAttr(value, "Id", id + "-SIG");
    add(add(add(sig, ds, "KeyInfo"), ds, "X509Data"), ds, "X509Certificate", xml::toBase64(cert.der()));

    xmlNodePtr qp = add(add(sig, ds, "Object"), xades, "QualifyingProperties");
    setAttr(qp, "Target", "#" + id);
    xmlNodePtr sp = add(qp, xades, "SignedProperties");
    setAttr(sp, "Id", id + "-SignedProperties");
    xmlNodePtr ssp = add(sp, xades, "SignedSignatureProperties");
    add(ssp, xades, "SigningTime", tsl::formatTime(std::time(nullptr)));
    xmlNodePtr certNode = add(add(ssp, xades, "SigningCertificateV2"), xades, "Cert");
    xmlNodePtr certDigest = add(certNode, xades, "CertDigest");
    setAttr(add(certDigest, ds, "DigestMethod"), "Algorithm", digestUri);
    add(certDigest, ds, "DigestValue", xml::toBase64(crypto::digest(refMd, cert.der())));
    add(certNode, xades, "IssuerSerialV2", xml::toBase64(issuerSerialDer(cert)));

    xmlNodePtr policyId = add(add(ssp, xades, "SignaturePolicyIdentifier"), xades, "SignaturePolicyId");
    xmlNodePtr identifier = add(add(policyId, xades, "SigPolicyId"), xades, "Identifier", POLICY_OID);
    setAttr(identifier, "Qualifier", "OIDAsURN");
    xmlNodePtr policyHash = add(policyId, xades, "SigPolicyHash");
    // Uses SHA-256 whatever digest is configured, as the fixed policy text is hashed separately
    // from the references.
    setAttr(add(policyHash, ds, "DigestMethod"), "Algorithm", crypto::uri::SHA256);
    add(policyHash, ds, "DigestValue", xml::toBase64(crypto::digest(EVP_sha256(),
        reinterpret_cast<const unsigned char *>(POLICY_TEXT), std::strlen(POLICY_TEXT))));
    add(add(add(policyId, xades, "SigPolicyQualifiers"), xades, "SigPolicyQualifier"), xades, "SPURI", POLICY_URI);

    // The place element is written only if it will have at least one child.
    if(!signer.city().empty() || !signer.stateOrProvince().empty() || !signer.postalCode().empty() || !signer.countryName().empty())
    {
        xmlNodePtr place = add(ssp, xades, "SignatureProductionPlaceV2");
        if(!signer.city().empty()) add(place, xades, "City", signer.city());
        if(!signer.stateOrProvince().empty()) add(place, xades, "StateOrProvince", signer.stateOrProvince());
        if(!signer.postalCode().empty()) add(place, xades, "PostalCode", signer.postalCode());
        if(!signer.countryName().empty()) add(place, xades, "CountryName", signer.countryName());
    }
    std::vector<std::string> roles = signer.signerRoles();
    // Empty roles are dropped first, so a list of only empty strings gives no role element at all.
    roles.erase(std::remove(roles.begin(), roles.end(), std::string()), roles.end());
    if(!roles.empty())
    {
        xmlNodePtr claimed = add(add(ssp, xades, "SignerRoleV2"), xades, "ClaimedRoles");
        for(const std::string &r: roles)
            add(claimed, xades, "ClaimedRole", r);
    }
    xmlNodePtr sdop = add(sp, xades, "SignedDataObjectProperties");
    for(size_t i = 0; i < files.size(); ++i)
    {
        xmlNodePtr dof = add(sdop, xades, "DataObjectFormat");
        setAttr(dof, "ObjectReference", "#" + id + "-RefId" + std::to_string(i));
        add(dof, xades, "MimeType", files[i]->mediaType());
    }

    // The order from here on is fixed. The signed properties must be finished before they are
    // hashed, and their digest must be in SignedInfo before that is hashed. Any later change to
    // either subtree would invalidate the signature.
    xmlNodeSetContent(spDigest, BAD_CAST xml::toBase64(crypto::digest(refMd, xml::canonicalize(raw, sp, nullptr, xml::C14N11))).c_str());
    crypto::Bytes digest = crypto::digest(sm.md, xml::canonicalize(raw, signedInfo, nullptr, xml::C14N11));
    // The signer gets the finished digest, not the data, along with the method URI.
    crypto::Bytes signature = signer.sign(method, digest);
    // Done before the check below, so that the value verified is the value written to the
    // document.
    if(ecKey)
        signature = crypto::normalizeEcdsa(key, signature);
    // Finds a signer whose key does not belong to its certificate, or one that returns a damaged
    // value, before a document is handed out.
    if(!crypto::verify(key, sm, digest, signature))
        THROW_SCRIVO(Exception::SignatureValueInvalid, "The signer's signature does not verify with its certificate");
    // SignatureValue is outside both hashed subtrees, so filling it in leaves the digests valid.
    xmlNodeSetContent(value, BAD_CAST xml::toBase64(signature).c_str());
    return xml::serialize(raw);
}

} // namespace scrivo
