#pragma once
// Safe XML parsing and small DOM helpers over libxml2 (internal).

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

namespace scrivo {

namespace ns {
extern const char DS[], XADES[], XADES141[], ASIC[], MANIFEST[];
}

namespace xml {

/// Canonicalization methods.
extern const char C14N10[], C14N11[], EXC_C14N[];

struct DocFree { void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); } };
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

/// Parses without network access, DTD loading or entity substitution; a document that
/// carries a document type declaration is refused. Throws Exception on any failure.
DocPtr parse(const unsigned char *data, size_t size, const std::string &name);
inline DocPtr parse(const std::vector<unsigned char> &data, const std::string &name)
{ return parse(data.data(), data.size(), name); }

bool is(const xmlNode *node, const char *ns, const char *name);
/// Element children (optionally only those of one namespace and name).
std::vector<xmlNode *> children(const xmlNode *node, const char *ns = nullptr, const char *name = nullptr);
xmlNode *child(const xmlNode *node, const char *ns, const char *name);
std::string text(const xmlNode *node);
std::string attr(const xmlNode *node, const char *name, const char *ns = nullptr);
bool hasAttr(const xmlNode *node, const char *name);
/// Every element whose attribute "Id" (no namespace) equals id.
std::vector<xmlNode *> findById(xmlDoc *doc, const std::string &id);
/// Whether node is root or lies below it.
bool isDescendantOrSelf(const xmlNode *node, const xmlNode *root);

/// Canonical form of the subtree at apex (the whole document when null), without the
/// subtree at exclude (when not null). method: a canonicalization algorithm URI.
std::vector<unsigned char> canonicalize(xmlDoc *doc, xmlNode *apex, xmlNode *exclude,
    const std::string &method, const std::vector<std::string> &inclusivePrefixes = {});
bool isC14NMethod(const std::string &method);
/// The PrefixList of an exclusive canonicalization's InclusiveNamespaces child of node.
std::vector<std::string> inclusivePrefixes(const xmlNode *methodOrTransform);

/// A new document whose root element is name in namespace nsUri (none when null) bound to prefix.
DocPtr newDocument(const char *name, const char *nsUri = nullptr, const char *prefix = nullptr);
std::vector<unsigned char> serialize(xmlDoc *doc);

std::vector<unsigned char> fromBase64(const std::string &text);
std::string toBase64(const std::vector<unsigned char> &data);

} // namespace xml
} // namespace scrivo
