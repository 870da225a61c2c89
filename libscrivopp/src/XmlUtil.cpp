/*
 * Reads, queries, canonicalizes and writes XML on top of libxml2, and converts base64 through
 * OpenSSL. Documents come from parse or newDocument as a DocPtr that owns the whole tree; the
 * xmlNode pointers handed out by the lookup functions point into that tree and must not outlive
 * it. Lookups answer a null node with an empty, null or false result, so calls can be chained
 * without tests in between. Canonicalization hands libxml2 a callback that decides node by node
 * what belongs to the output.
 */
#include "XmlUtil.h"

#include <scrivo/Exception.h>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <openssl/evp.h>

#include <cctype>
#include <cstring>
#include <mutex>

namespace scrivo {

namespace ns {
const char DS[] = "http://www.w3.org/2000/09/xmldsig#";
const char XADES[] = "http://uri.etsi.org/01903/v1.3.2#";
const char XADES141[] = "http://uri.etsi.org/01903/v1.4.1#";
const char ASIC[] = "http://uri.etsi.org/02918/v1.2.1#";
const char MANIFEST[] = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";
}

namespace xml {

const char C14N10[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
const char C14N11[] = "http://www.w3.org/2006/12/xml-c14n11";
const char EXC_C14N[] = "http://www.w3.org/2001/10/xml-exc-c14n#";

namespace {

// Runs libxml2's global set-up once per process; call_once makes a second thread wait until the
// first has finished it.
void initParser()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

} // namespace

DocPtr parse(const unsigned char *data, size_t size, const std::string &name)
{
    initParser();
    // xmlCtxtReadMemory takes the length as an int, so 0x7FFFFFFF bytes is the most that survives
    // the cast below.
    if(!data || size == 0 || size > 0x7FFFFFFF)
        THROW_SCRIVO(Exception::SignatureFormatError, "Failed to parse XML document " + name + ": empty or too large");
    xmlParserCtxtPtr ctx = xmlNewParserCtxt();
    if(!ctx)
        THROW_SCRIVO(Exception::General, "Failed to create XML parser");
    // No XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDATTR or XML_PARSE_XINCLUDE.
    xmlDoc *doc = xmlCtxtReadMemory(ctx, reinterpret_cast<const char *>(data), int(size), nullptr, nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA);
    // Read before the context is freed; the document does not belong to the context and stays
    // valid afterwards.
    bool wellFormed = ctx->wellFormed;
    xmlFreeParserCtxt(ctx);
    // From here the DocPtr owns the tree, so each throw below frees it.
    DocPtr result(doc);
    if(!result || !wellFormed || !xmlDocGetRootElement(doc))
        THROW_SCRIVO(Exception::SignatureFormatError, "Failed to parse XML document " + name);
    // An internal subset alone, without any external reference, is enough for refusal.
    if(doc->intSubset || doc->extSubset)
        THROW_SCRIVO(Exception::SignatureFormatError, "XML document " + name + " carries a document type declaration, which is not allowed");
    return result;
}

// A null ns matches the name in any namespace, or in none; otherwise an element without a
// namespace does not match.
bool is(const xmlNode *node, const char *ns, const char *name)
{
    if(!node || node->type != XML_ELEMENT_NODE || !node->name || std::strcmp(reinterpret_cast<const char *>(node->name), name) != 0)
        return false;
    if(!ns)
        return true;
    return node->ns && node->ns->href && std::strcmp(reinterpret_cast<const char *>(node->ns->href), ns) == 0;
}

// ns counts only together with name: with name null the filter is skipped and all element children
// come back, in document order.
std::vector<xmlNode *> children(const xmlNode *node, const char *ns, const char *name)
{
    std::vector<xmlNode *> result;
    if(!node)
        return result;
    for(xmlNode *c = node->children; c; c = c->next)
    {
        if(c->type != XML_ELEMENT_NODE)
            continue;
        if(name && !is(c, ns, name))
            continue;
        result.push_back(c);
    }
    return result;
}

xmlNode *child(const xmlNode *node, const char *ns, const char *name)
{
    if(!node)
        return nullptr;
    for(xmlNode *c = node->children; c; c = c->next)
        if(is(c, ns, name))
            return c;
    return nullptr;
}

std::string text(const xmlNode *node)
{
    if(!node)
        return {};
    // libxml2 returns a fresh copy of the text of the node and its descendants, which has to go
    // back through xmlFree.
    xmlChar *content = xmlNodeGetContent(node);
    if(!content)
        return {};
    std::string result(reinterpret_cast<const char *>(content));
    xmlFree(content);
    return result;
}

std::string attr(const xmlNode *node, const char *name, const char *ns)
{
    if(!node)
        return {};
    // With no ns, only an attribute outside any namespace is found. A missing attribute and an
    // empty one both give an empty string; hasAttr tells them apart.
    xmlChar *value = ns ? xmlGetNsProp(node, BAD_CAST name, BAD_CAST ns) : xmlGetNoNsProp(node, BAD_CAST name);
    if(!value)
        return {};
    std::string result(reinterpret_cast<const char *>(value));
    xmlFree(value);
    return result;
}

bool hasAttr(const xmlNode *node, const char *name)
{
    return node && xmlHasNsProp(node, BAD_CAST name, nullptr);
}

namespace {
void collectIds(xmlNode *node, const std::string &id, std::vector<xmlNode *> &out)
{
    // Siblings are walked in the loop and children by recursion, so matches come in document order
    // and the call depth follows the nesting of the XML.
    for(xmlNode *c = node; c; c = c->next)
    {
        if(c->type != XML_ELEMENT_NODE)
            continue;
        // hasAttr comes first because attr gives an empty string for a missing attribute, which
        // would equal an empty id.
        if(hasAttr(c, "Id") && attr(c, "Id") == id)
            out.push_back(c);
        collectIds(c->children, id, out);
    }
}
} // namespace

std::vector<xmlNode *> findById(xmlDoc *doc, const std::string &id)
{
    std::vector<xmlNode *> result;
    if(doc)
        collectIds(xmlDocGetRootElement(doc), id, result);
    return result;
}

bool isDescendantOrSelf(const xmlNode *node, const xmlNode *root)
{
    for(; node; node = node->parent)
        if(node == root)
            return true;
    return false;
}

namespace {

struct Visibility {
    xmlNode *apex;
    xmlNode *exclude;
};

// Called by libxml2 for the nodes it considers; 0 drops the node. An element is judged by its
// chain of parents, so leaving out the subtree at exclude needs no change to the tree.
int isVisible(void *user, xmlNodePtr node, xmlNodePtr parent)
{
    auto *v = static_cast<Visibility *>(user);
    // Namespace nodes are passed with their element as parent; attributes have theirs.
    const xmlNode *effective = node;
    if(node->type == XML_NAMESPACE_DECL || node->type == XML_ATTRIBUTE_NODE)
        effective = parent;
    // Without an element to judge by, the node is kept only when the whole document is wanted.
    if(!effective)
        return v->apex == nullptr;
    if(v->apex && !isDescendantOrSelf(effective, v->apex))
        return 0;
    if(v->exclude && isDescendantOrSelf(effective, v->exclude))
        return 0;
    return 1;
}

struct C14NMethod {
    std::string uri;
    int mode;
    int comments;
};

bool c14nMethod(const std::string &uri, C14NMethod &out)
{
    static const C14NMethod methods[] = {
        {C14N10, XML_C14N_1_0, 0},
        {std::string(C14N10) + "#WithComments", XML_C14N_1_0, 1},
        {C14N11, XML_C14N_1_1, 0},
        {std::string(C14N11) + "#WithComments", XML_C14N_1_1, 1},
        {EXC_C14N, XML_C14N_EXCLUSIVE_1_0, 0},
        {std::string(EXC_C14N) + "WithComments", XML_C14N_EXCLUSIVE_1_0, 1},
    };
    // The URI has to match exactly. The exclusive one already ends in '#', which is why its
    // comment variant above adds the word alone.
    for(const C14NMethod &m: methods)
        if(m.uri == uri)
        {
            out = m;
            return true;
        }
    return false;
}

} // namespace

bool isC14NMethod(const std::string &m)
{
    C14NMethod method;
    return c14nMethod(m, method);
}

std::vector<unsigned char> canonicalize(xmlDoc *doc, xmlNode *apex, xmlNode *exclude,
    const std::string &m, const std::vector<std::string> &inclusivePrefixes)
{
    C14NMethod method;
    if(!c14nMethod(m, method))
        THROW_SCRIVO(Exception::SignatureFormatError, "Unsupported canonicalization method " + m);
    const int mode = method.mode;
    // These pointers borrow the strings of inclusivePrefixes, which stay alive through the call;
    // libxml2 finds the end of the list by the null entry.
    std::vector<xmlChar *> prefixes;
    for(const std::string &p: inclusivePrefixes)
        prefixes.push_back(BAD_CAST p.c_str());
    prefixes.push_back(nullptr);
    Visibility v{apex, exclude};
    xmlOutputBufferPtr buf = xmlAllocOutputBuffer(nullptr);
    if(!buf)
        THROW_SCRIVO(Exception::General, "Out of memory");
    // A size above 1 means there is a prefix beside the closing null; the inclusive modes have no
    // use for such a list.
    int rc = xmlC14NExecute(doc, isVisible, &v, mode,
        mode == XML_C14N_EXCLUSIVE_1_0 && prefixes.size() > 1 ? prefixes.data() : nullptr, method.comments, buf);
    std::vector<unsigned char> result;
    if(rc >= 0)
    {
        // The bytes live in the buffer, so they are copied before it is closed; closing comes
        // before the throw so that a failure does not leak it.
        const xmlChar *content = xmlOutputBufferGetContent(buf);
        size_t len = xmlOutputBufferGetSize(buf);
        result.assign(content, content + len);
    }
    xmlOutputBufferClose(buf);
    if(rc < 0)
        THROW_SCRIVO(Exception::SignatureFormatError, "Failed to canonicalize XML");
    return result;
}

std::vector<std::string> inclusivePrefixes(const xmlNode *node)
{
    std::vector<std::string> result;
    const xmlNode *inclusive = child(node, EXC_C14N, "InclusiveNamespaces");
    std::string list = attr(inclusive, "PrefixList");
    size_t pos = 0;
    // For "a  b" the first pass takes "a" from 0 to 1, the second skips to 3 and takes "b", and
    // pos then equals the length. Repeated prefixes are kept.
    while(pos < list.size())
    {
        size_t start = list.find_first_not_of(" \t\r\n", pos);
        if(start == std::string::npos)
            break;
        size_t end = list.find_first_of(" \t\r\n", start);
        result.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        pos = end == std::string::npos ? list.size() : end;
    }
    return result;
}

DocPtr newDocument(const char *name, const char *nsUri, const char *prefix)
{
    DocPtr doc(xmlNewDoc(BAD_CAST "1.0"));
    if(!doc)
        THROW_SCRIVO(Exception::General, "Out of memory");
    xmlNodePtr root = xmlNewDocNode(doc.get(), nullptr, BAD_CAST name, nullptr);
    // Once set as root the node belongs to the document and is freed with it.
    xmlDocSetRootElement(doc.get(), root);
    if(nsUri)
        xmlSetNs(root, xmlNewNs(root, BAD_CAST nsUri, BAD_CAST prefix));
    return doc;
}

std::vector<unsigned char> serialize(xmlDoc *doc)
{
    // libxml2 allocates mem and leaves it null on failure; the result is copied out before it is
    // freed.
    xmlChar *mem = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc, &mem, &size, "UTF-8");
    if(!mem)
        THROW_SCRIVO(Exception::General, "Failed to serialize XML");
    std::vector<unsigned char> result(mem, mem + size);
    xmlFree(mem);
    return result;
}

std::vector<unsigned char> fromBase64(const std::string &text)
{
    std::string clean;
    clean.reserve(text.size());
    for(char c: text)
        if(!std::isspace(static_cast<unsigned char>(c)))
            clean += c;
    if(clean.size() % 4 != 0)
        THROW_SCRIVO(Exception::SignatureFormatError, "Invalid base64 text");
    // Each four characters give three bytes. The decoder counts '=' as zero bits, so "TQ==" yields
    // len 3 and, less a padding of 2, the single byte 'M'.
    std::vector<unsigned char> out(clean.size() / 4 * 3 + 1, 0);
    int len = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(clean.data()), int(clean.size()));
    if(len < 0)
        THROW_SCRIVO(Exception::SignatureFormatError, "Invalid base64 text");
    size_t padding = 0;
    if(!clean.empty() && clean.back() == '=')
        padding = clean.size() > 1 && clean[clean.size() - 2] == '=' ? 2 : 1;
    out.resize(size_t(len) - padding);
    return out;
}

std::string toBase64(const std::vector<unsigned char> &data)
{
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes: one byte needs 4 * 1 + 1 = 5, and resize cuts the string back to 4.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int len = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), data.data(), int(data.size()));
    out.resize(size_t(len));
    return out;
}

} // namespace xml
} // namespace scrivo
