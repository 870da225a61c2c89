// The recipient history file. Entries saved read back the same, all but those that XML
// cannot carry, and the file is one that libxml2 reads to the same entries; a file of any
// content, loaded, saved and loaded again, gives the entries of the first load, and saving
// those again writes the same bytes.
//
// Input: the last byte chooses. Even: the rest is the content of a history file. Odd: a
// list of entries, each a byte from the back (bit i set: field i is read as UTF-16 units,
// little-endian, else as UTF-8) and its four fields from the front (strings ended by a
// backslash and another character, a doubled backslash being one).
#include "HistoryList.h"

#include "FuzzCheck.h"
#include "FuzzText.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

namespace {

QTemporaryDir *g_dir = nullptr;

using fuzztext::fromUtf8;
using fuzztext::text;

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    FUZZ_REQUIRE(f.open(QFile::WriteOnly | QFile::Truncate) && f.write(data) == data.size());
}

// The Char production of XML 1.0, over code points.
bool isXmlText(const QString &s)
{
    if(!s.isValidUtf16())
        return false;
    for(char32_t c : s.toUcs4())
        if(!(c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
             (c >= 0x10000 && c <= 0x10FFFF)))
            return false;
    return true;
}

// The entries of a written history as libxml2 reads them; false when the file is not
// well-formed or not of the written form.
bool readByLibxml(const QByteArray &xml, QList<HistoryCertData> &entries)
{
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), "certhistory.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if(!doc)
        return false;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    bool ok = root && xmlStrcmp(root->name, BAD_CAST "History") == 0;
    for(xmlNodePtr n = ok ? root->children : nullptr; n; n = n->next)
    {
        if(n->type == XML_TEXT_NODE && xmlIsBlankNode(n))
            continue;
        if(n->type != XML_ELEMENT_NODE || xmlStrcmp(n->name, BAD_CAST "item") != 0 || n->children)
        {
            ok = false;
            break;
        }
        const auto attribute = [n](const char *name) {
            xmlChar *value = xmlGetProp(n, BAD_CAST name);
            const QString s = value ? fromUtf8(reinterpret_cast<const char *>(value), qsizetype(xmlStrlen(value))) : QString();
            xmlFree(value);
            return s;
        };
        entries.append({attribute("CN"), attribute("type"), attribute("issuer"), attribute("expireDate")});
    }
    xmlFreeDoc(doc);
    return ok;
}

void entriesRoundTrip(FuzzedDataProvider &input)
{
    HistoryList list;
    list.path = g_dir->filePath(QStringLiteral("entries/certhistory.xml"));
    QList<HistoryCertData> storable;
    while(input.remaining_bytes() > 0 && list.size() < 64)
    {
        const uint8_t utf16 = input.ConsumeIntegral<uint8_t>();
        HistoryCertData entry;
        entry.CN = text(input.ConsumeRandomLengthString(4096), utf16 & 1);
        entry.type = text(input.ConsumeRandomLengthString(64), utf16 & 2);
        entry.issuer = text(input.ConsumeRandomLengthString(4096), utf16 & 4);
        entry.expireDate = text(input.ConsumeRandomLengthString(64), utf16 & 8);
        const bool xml = isXmlText(entry.CN) && isXmlText(entry.type) && isXmlText(entry.issuer) && isXmlText(entry.expireDate);
        FUZZ_REQUIRE(HistoryList::isStorable(entry) == xml);
        if(xml)
            storable.append(entry);
        list.append(entry);
    }
    const qsizetype count = list.size();
    FUZZ_REQUIRE(list.save());
    FUZZ_REQUIRE(list.size() == count);

    HistoryList again;
    again.load(list.path);
    FUZZ_REQUIRE(QList<HistoryCertData>(again) == storable);
    QList<HistoryCertData> independent;
    FUZZ_REQUIRE(readByLibxml(readFile(list.path), independent));
    FUZZ_REQUIRE(independent == storable);
}

void fileRoundTrip(FuzzedDataProvider &input)
{
    const std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();
    const QString path = g_dir->filePath(QStringLiteral("file/certhistory.xml"));
    writeFile(path, QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));

    HistoryList first;
    first.load(path);
    for(const HistoryCertData &entry : std::as_const(first))
        FUZZ_REQUIRE(HistoryList::isStorable(entry));
    FUZZ_REQUIRE(first.save());
    const QByteArray saved = readFile(path);

    HistoryList second;
    second.load(path);
    FUZZ_REQUIRE(QList<HistoryCertData>(second) == QList<HistoryCertData>(first));
    FUZZ_REQUIRE(second.save());
    FUZZ_REQUIRE(readFile(path) == saved);
    QList<HistoryCertData> independent;
    FUZZ_REQUIRE(readByLibxml(saved, independent));
    FUZZ_REQUIRE(independent == QList<HistoryCertData>(first));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    xmlInitParser();
    // Each save syncs the file to its disk: in memory where there is such a file system.
    const QString shm = QStringLiteral("/dev/shm");
    static QTemporaryDir dir(QFileInfo(shm).isWritable() ? shm + QStringLiteral("/fuzz_history-XXXXXX")
                                                         : QDir::tempPath() + QStringLiteral("/fuzz_history-XXXXXX"));
    g_dir = &dir;
    FUZZ_REQUIRE(g_dir->isValid() && QDir(g_dir->path()).mkdir(QStringLiteral("file")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size == 0)
        return 0;
    FuzzedDataProvider input(data, size);
    if(input.ConsumeIntegral<uint8_t>() & 1)
        entriesRoundTrip(input);
    else
        fileRoundTrip(input);
    return 0;
}
