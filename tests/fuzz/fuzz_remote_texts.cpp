// The remote signers' texts:
// - a reply as the log shows it is still JSON of the same shape, with every secret member
//   masked at any depth, and a reply that is no JSON object shows only its size;
// - the short file name of Smart-ID stays valid text, cut only between characters as shown;
// - a request body gives back the relying-party name and the display text it was built with;
// - an id a service hands out that the signer accepts stands in the URL path unchanged, and
//   any personal code stays one path segment that decodes to itself.
//
// Input: the last byte chooses the part (its value modulo 4) and, in bit 2, whether texts
// are read as UTF-16 units (little-endian) rather than UTF-8. The rest: 0 a reply body;
// 1 a file name; 2 the relying-party name and the display text; 3 a service id and a
// personal code (texts of parts 2 and 3 are strings ended by a backslash and another
// character, a doubled backslash being one).
#include "RemoteSession.h"
#include "SmartIDProgress.h"

#include "FuzzCheck.h"
#include "FuzzText.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QUrl>

#include <fuzzer/FuzzedDataProvider.h>
#include <picojson.h>

#include <cstddef>
#include <cstdint>

namespace {

const QString BaseUrl = QStringLiteral("https://127.0.0.1:9/v1");
const QString BasePath = QStringLiteral("/v1");

using fuzztext::fromUtf8;
using fuzztext::text;

// What identifies the user or carries keys and signatures.
bool isSecret(const QString &key)
{
    static const QStringList secret {
        QStringLiteral("relyingPartyUUID"), QStringLiteral("nationalIdentityNumber"), QStringLiteral("phoneNumber"),
        QStringLiteral("documentNumber"), QStringLiteral("cert"), QStringLiteral("value"),
    };
    return secret.contains(key);
}

bool sameButSecrets(const QJsonValue &in, const QJsonValue &out);

bool sameButSecrets(const QJsonObject &in, const QJsonObject &out)
{
    if(in.keys() != out.keys())
        return false;
    for(auto i = in.begin(); i != in.end(); ++i)
    {
        const QJsonValue logged = out.value(i.key());
        if(isSecret(i.key()) ? logged != QJsonValue(QStringLiteral("***")) : !sameButSecrets(i.value(), logged))
            return false;
    }
    return true;
}

bool sameButSecrets(const QJsonValue &in, const QJsonValue &out)
{
    if(in.isObject())
        return out.isObject() && sameButSecrets(in.toObject(), out.toObject());
    if(in.isArray())
    {
        const QJsonArray a = in.toArray(), b = out.toArray();
        if(!out.isArray() || a.size() != b.size())
            return false;
        for(qsizetype i = 0; i < a.size(); ++i)
            if(!sameButSecrets(a.at(i), b.at(i)))
                return false;
        return true;
    }
    // An integer may come back as a double of the same value (-0 as 0).
    if(in.isDouble())
        return out.isDouble() && in.toDouble() == out.toDouble();
    return in == out;
}

void reply(FuzzedDataProvider &input)
{
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    const QByteArray body(bytes.data(), qsizetype(bytes.size()));
    const QByteArray logged = RemoteSession::maskedForLog(body);
    QJsonParseError error {};
    const QJsonDocument in = QJsonDocument::fromJson(body, &error);
    if(error.error != QJsonParseError::NoError || !in.isObject())
    {
        FUZZ_REQUIRE(logged == "(" + QByteArray::number(body.size()) + " bytes, not a JSON object)");
        return;
    }
    const QJsonDocument out = QJsonDocument::fromJson(logged, &error);
    FUZZ_REQUIRE(error.error == QJsonParseError::NoError && out.isObject());
    FUZZ_REQUIRE(sameButSecrets(in.object(), out.object()));
}

// What a service reads of a request body (with another reader than Qt's): the
// relying-party name and the display text.
struct Sent
{
    std::string name, display;
};

const picojson::value &member(const picojson::value &v, const char *key)
{
    static const picojson::value none;
    if(!v.is<picojson::object>())
        return none;
    const picojson::object &o = v.get<picojson::object>();
    const auto i = o.find(key);
    return i == o.end() ? none : i->second;
}

std::string textOf(const picojson::value &v)
{
    FUZZ_REQUIRE(v.is<std::string>());
    return v.get<std::string>();
}

// The body as the signers build it, with the display text where Mobile-ID or Smart-ID
// puts it.
Sent requestBody(const QString &name, const QString &display, bool smartId)
{
    const QByteArray body = RemoteSession::jsonBody([&](const QString &marker) {
        QJsonObject o {
            {QStringLiteral("relyingPartyUUID"), QStringLiteral("00000000-0000-0000-0000-000000000000")},
            {QStringLiteral("relyingPartyName"), name},
            {QStringLiteral("hash"), QStringLiteral("AAAA")},
        };
        if(smartId)
            o.insert(QStringLiteral("allowedInteractionsOrder"), QJsonArray {QJsonObject {
                {QStringLiteral("type"), QStringLiteral("confirmationMessageAndVerificationCodeChoice")},
                {QStringLiteral("displayText200"), marker},
            }});
        else
            o.insert(QStringLiteral("displayText"), marker);
        return o;
    }, display);
    // The display text travels as escapes, in ASCII.
    const QByteArray escaped = RemoteSession::escapeUnicode(display);
    for(char c : escaped)
        FUZZ_REQUIRE(uchar(c) >= 0x20 && uchar(c) < 0x80);
    FUZZ_REQUIRE(body.contains(": \"" + escaped + '"'));
    QJsonParseError error {};
    FUZZ_REQUIRE(QJsonDocument::fromJson(body, &error).isObject() && error.error == QJsonParseError::NoError);
    // Text that is not valid UTF-16 has no UTF-8 form to compare with.
    if(!name.isValidUtf16() || !display.isValidUtf16())
        return {};
    picojson::value v;
    FUZZ_REQUIRE(picojson::parse(v, std::string(body.constData(), size_t(body.size()))).empty());
    Sent sent {textOf(member(v, "relyingPartyName")), {}};
    if(smartId)
    {
        const picojson::value &order = member(v, "allowedInteractionsOrder");
        FUZZ_REQUIRE(order.is<picojson::array>() && order.get<picojson::array>().size() == 1);
        sent.display = textOf(member(order.get<picojson::array>().front(), "displayText200"));
    }
    else
        sent.display = textOf(member(v, "displayText"));
    return sent;
}

void fileName(FuzzedDataProvider &input, bool utf16)
{
    const QString name = text(input.ConsumeRemainingBytesAsString(), utf16);
    const QString shown = SmartIDProgress::shortFileName(name);
    if(name.isValidUtf16())
        FUZZ_REQUIRE(shown.isValidUtf16());
    const QFileInfo info(name);
    const QString base = info.completeBaseName(), tail = QLatin1Char('.') + info.suffix();
    FUZZ_REQUIRE(shown.endsWith(tail));
    const QString shownBase = shown.chopped(tail.size());
    if(shownBase != base)
    {
        // The first and last three characters as shown, cut where the text has a boundary.
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, base);
        qsizetype count = 0;
        while(clusters.toNextBoundary() > 0)
            ++count;
        FUZZ_REQUIRE(count > 6);
        const auto boundary = [&clusters](qsizetype at) {
            clusters.setPosition(at);
            return clusters.isAtBoundary();
        };
        bool found = false;
        for(qsizetype left = 1; left < shownBase.size() && !found; ++left)
        {
            const qsizetype right = shownBase.size() - left - 3;
            found = right > 0 && shownBase.mid(left, 3) == QLatin1String("...") &&
                base.startsWith(shownBase.left(left)) && base.endsWith(shownBase.right(right)) &&
                boundary(left) && boundary(base.size() - right);
        }
        FUZZ_REQUIRE(found);
    }
    const QString display = QStringLiteral("Sign document ") + shown;
    const Sent sent = requestBody(QStringLiteral("Torvik Scrivo"), display, true);
    if(display.isValidUtf16())
        FUZZ_REQUIRE(sent.display == display.toStdString());
}

void body(FuzzedDataProvider &input, bool utf16)
{
    const QString name = text(input.ConsumeRandomLengthString(1024), utf16);
    const QString display = text(input.ConsumeRemainingBytesAsString(), utf16);
    for(bool smartId : {false, true})
    {
        const Sent sent = requestBody(name, display, smartId);
        if(name.isValidUtf16() && display.isValidUtf16())
            FUZZ_REQUIRE(sent.name == name.toStdString() && sent.display == display.toStdString());
    }
}

void paths(FuzzedDataProvider &input, bool utf16)
{
    const QString id = text(input.ConsumeRandomLengthString(256), utf16);
    const QString code = text(input.ConsumeRemainingBytesAsString(), utf16);
    if(RemoteSession::isServiceId(id))
    {
        // The status queries of both services and Smart-ID's signature request.
        for(const char *route : {"/session/%1", "/signature/session/%1", "/signature/document/%1"})
        {
            const QString path = QLatin1String(route);
            const QUrl url(BaseUrl + path.arg(RemoteSession::pathSegment(id)) + QStringLiteral("?timeoutMs=10000"));
            FUZZ_REQUIRE(url.isValid());
            FUZZ_REQUIRE(url.path(QUrl::FullyEncoded) == BasePath + path.arg(id));
            FUZZ_REQUIRE(url.query() == QLatin1String("timeoutMs=10000") && !url.hasFragment());
        }
    }
    const QString path = QStringLiteral("/certificatechoice/etsi/PNO%1-%2");
    const QUrl url(BaseUrl + path.arg(RemoteSession::pathSegment(QStringLiteral("XQ")), RemoteSession::pathSegment(code)));
    FUZZ_REQUIRE(url.isValid() && !url.hasQuery() && !url.hasFragment());
    const QString prefix = BasePath + QStringLiteral("/certificatechoice/etsi/PNOXQ-");
    const QString sent = url.path(QUrl::FullyEncoded);
    FUZZ_REQUIRE(sent.startsWith(prefix));
    const QString segment = sent.mid(prefix.size());
    FUZZ_REQUIRE(!segment.contains(QLatin1Char('/')));
    if(code.isValidUtf16())
    {
        const QByteArray decoded = QByteArray::fromPercentEncoding(segment.toLatin1());
        FUZZ_REQUIRE(fromUtf8(decoded.constData(), decoded.size()) == code);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size == 0)
        return 0;
    FuzzedDataProvider input(data, size);
    const uint8_t choice = input.ConsumeIntegral<uint8_t>();
    const bool utf16 = choice & 4;
    switch(choice % 4)
    {
    case 0: reply(input); break;
    case 1: fileName(input, utf16); break;
    case 2: body(input, utf16); break;
    default: paths(input, utf16); break;
    }
    return 0;
}
