// Writes the seed corpora of the signature-library and card fuzz targets and the identity
// card's recipient label:
//   fuzz_make_seeds CORPUS_DIR        (e.g. tests/fuzz/corpus)
// Containers are signed with a test PKI made here, trusted lists signed with xmlsec1, the
// time-stamp token made with openssl ts; archive variants come from tests/scrivo/ziptool.py.
#include "Corvania.h"
#include "SoftSigner.h"
#include "TestPki.h"
#include "TestTsl.h"
#include "TrustServices.h"

#include <scrivo/Conf.h>
#include <scrivo/Container.h>

#include <zip.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>

using testpki::Pki;

namespace {

// Builds signed containers, trusted lists and certificates in a work directory and writes them, or
// parts of them, as seeds under CORPUS_DIR/target/name. The helpers share the two directory names,
// which main sets before it calls them. The steps depend on their order: files made early are
// signed, edited or taken apart later, and the library is restarted with a second configuration
// for the long-term signatures and then returned to the first. An exception ends the run, and the
// seeds written until then stay.
std::string g_out, g_work;

// Creates the target's directory on first use, so a seed for a new target needs no other setup;
// mkdir -p accepts one that exists.
void seed(const std::string &target, const std::string &name, const std::string &content)
{
    testpki::run("mkdir -p " + g_out + "/" + target);
    testpki::writeFile(g_out + "/" + target + "/" + name, content);
}

// Turns a nonzero exit status into an exception carrying the command and its output, so main stops
// at the first tool that fails.
void run(const std::string &command)
{
    std::string log;
    if(testpki::run(command, &log) != 0)
        throw std::runtime_error(command + ": " + log);
}

/// One string of the structured target's input.
std::string encoded(const std::string &text)
{
    std::string out;
    // FuzzedDataProvider reads a doubled backslash as one and a backslash before another character
    // as the end of the string, so a backslash in the text has to be doubled.
    for(char c: text)
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    // The terminator: without it the next string of the input would be read as part of this one.
    return out + "\\\n";
}

/// The entries of an archive in the structured target's form ('!' marks stored entries).
std::string entryList(const std::string &path)
{
    int error = 0;
    zip_t *z = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if(!z)
        throw std::runtime_error("cannot read " + path);
    std::string out;
    // Name, then content, in archive order: the order in which the target consumes them.
    for(zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
    {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        // st.size is the uncompressed size and zip_fread delivers uncompressed bytes, so the seed
        // holds the plain content, open to mutation.
        std::string content(size_t(st.size), '\0');
        zip_file_t *f = zip_fopen_index(z, zip_uint64_t(i), 0);
        zip_fread(f, content.data(), st.size);
        zip_fclose(f);
        // The target strips the '!' again: a stored entry named mimetype goes out as !mimetype.
        out += encoded((st.comp_method == ZIP_CM_STORE ? "!" : "") + std::string(st.name)) + encoded(content);
    }
    // Closes the archive without writing anything back to it.
    zip_discard(z);
    return out;
}

// Signs files that already lie in g_work and returns the path of the saved container. The media
// type follows the name: first.txt is added as text/plain, second.bin as application/octet-stream.
// The library must be initialized before the call.
std::string signedContainer(const std::string &name, const testpki::Issued &who, const std::vector<std::string> &files)
{
    std::string path = g_work + "/" + name;
    auto c = scrivo::Container::createPtr(path);
    for(const std::string &f: files)
        c->addDataFile(g_work + "/" + f, f.find(".txt") != std::string::npos ? "text/plain" : "application/octet-stream");
    SoftSigner signer(who);
    signer.setSignatureProductionPlace(corvania::city, corvania::county, corvania::postalCode, "XQ");
    signer.setSignerRoles({"Director"});
    c->sign(&signer);
    c->save();
    return path;
}

std::string timeStampedAsicS()
{
    std::string path = g_work + "/stamped.asics";
    testpki::writeTimeStampedAsicS(path, g_work, "first.txt", testpki::readText(g_work + "/first.txt"));
    return path;
}

// Writes an edited copy of source into g_work and returns its path. The source and the output are
// separate files, so one container can serve several variants, as ec.asice does. ops becomes part
// of a command line, where its spaces separate the arguments.
std::string variant(const std::string &source, const std::string &name, const std::string &ops)
{
    std::string out = g_work + "/" + name;
    run(std::string("python3 ") + QSCRIVO_SOURCE_DIR + "/tests/scrivo/ziptool.py " + source + " " + out + " " + ops);
    return out;
}

// Takes two digits per byte: BF8101 gives the three bytes BF, 81 and 01. The loop ignores an odd
// last digit, so callers pass an even number of them.
std::string hex(const std::string &digits)
{
    std::string out;
    for(size_t i = 0; i + 1 < digits.size(); i += 2)
        out += char(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

/// xml with the time after the first element start tag given written with a zone offset.
std::string withZoneOffset(std::string xml, const std::string &startTag)
{
    // The inner search finds the tag, the outer one the first 'Z' from there on. A missing tag
    // gives npos, from which the outer search finds nothing either, so one check covers both
    // cases. Only that 'Z' is replaced: 10:00:00Z becomes 10:00:00+02:00, which is another
    // instant.
    size_t z = xml.find('Z', xml.find(startTag));
    if(z == std::string::npos)
        throw std::runtime_error("no time after " + startTag);
    return xml.replace(z, 1, "+02:00");
}

/// text in the percent-encoded form of a recipient label.
std::string percentEncoded(const std::string &text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: as a negative char, a byte from 128 up would make c >> 4 a
    // negative index into digits.
    for(unsigned char c: text)
    {
        // Whatever is not listed here is encoded byte by byte: a comma becomes %2C, and a letter
        // of two UTF-8 bytes such as C3 A9 becomes %C3%A9.
        if((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')
            out += char(c);
        else
            out += std::string{'%', digits[c >> 4], digits[c & 15]};
    }
    return out;
}

/// A BER-TLV element: the tag's bytes, the length (long form from 128), the value.
std::string tlv(const std::string &tagHex, const std::string &value)
{
    std::string out = hex(tagHex);
    // 127 is the last length that fits the single byte. A value of 200 bytes gets 81 C8 and one of
    // 300 gets 82 01 2C. Two length bytes are the most written here, so a value must stay below
    // 65536 bytes.
    size_t len = value.size();
    if(len < 0x80)
        out += char(len);
    else if(len < 0x100)
        out += std::string("\x81") + char(len);
    else
        out += std::string("\x82") + char(len >> 8) + char(len & 0xFF);
    return out + value;
}

} // namespace

// Returns 2 for a wrong number of arguments, 1 when a step throws and 0 when all seeds are
// written.
int main(int argc, char **argv)
{
    if(argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " CORPUS_DIR\n";
        return 2;
    }
    g_out = argv[1];
    g_work = testpki::tempDir("seeds");
    const Pki &pki = Pki::instance();
    try {
        std::string cache = g_work + "/tsl";
        run("mkdir -p " + cache);
        // The cache is filled before the library starts on a configuration that points to it.
        testtsl::writeStandardCache(cache);
        scrivo::Conf::init(new testtsl::TestConf(cache));
        scrivo::initialize("seeds");
        testpki::writeFile(g_work + "/first.txt", std::string("first file\n"));
        // The explicit length is needed because the literal begins with a zero byte and would
        // otherwise give an empty string: three bytes and the seven of " second" make ten.
        testpki::writeFile(g_work + "/second.bin", std::string("\x00\x01\x02 second", 10));

        // Whole containers, raw and as entry lists.
        std::string rsa = signedContainer("rsa.asice", pki.qualified, {"first.txt", "second.bin"});
        std::string ec = signedContainer("ec.asice", pki.qualifiedEc, {"first.txt", "second.bin"});
        std::string asics = signedContainer("xades.asics", pki.seal, {"first.txt"});
        std::string stamped = timeStampedAsicS();
        testpki::writeFile(g_work + "/key.pem", testpki::keyToPem(pki.qualified.key));
        testpki::writeFile(g_work + "/cert.pem", testpki::toPem(pki.qualified.cert));
        // Without -nodetach, openssl leaves the content out, so sig.p7s is a detached signature
        // over first.txt; -binary keeps line ends from being converted before signing.
        run("cd " + g_work + " && openssl cms -sign -binary -in first.txt -signer cert.pem -inkey key.pem -outform DER -out sig.p7s");
        // Exchanges the XAdES signature document for sig.p7s; the data files stay those of
        // rsa.asice.
        std::string cades = variant(rsa, "cades.asice", "del META-INF/signatures0.xml add META-INF/signature001.p7s x put META-INF/signature001.p7s " + g_work + "/sig.p7s");
        for(const auto &[name, path]: std::vector<std::pair<std::string, std::string>>{
                {"rsa.asice", rsa}, {"ec.asice", ec}, {"xades.asics", asics}, {"stamped.asics", stamped}, {"cades.asice", cades}})
        {
            seed("container", name, testpki::readText(path));
            seed("container_zip", name, entryList(path));
        }
        seed("container", "zip64.asice", testpki::readText(variant(ec, "zip64.asice", "zip64")));
        seed("container", "mimetype-second.asice", testpki::readText(variant(ec, "second.asice", "move mimetype 1")));
        seed("container", "comment.asice", testpki::readText(variant(ec, "comment.asice", "comment")));

        // The signature documents over the XAdES target's fixed files.
        seed("xades", "rsa.xml", testpki::readEntry(rsa, "META-INF/signatures0.xml"));
        seed("xades", "ec.xml", testpki::readEntry(ec, "META-INF/signatures0.xml"));
        // Times with zone offsets, one edit away from the malformed ones.
        std::string offset = withZoneOffset(testpki::readEntry(ec, "META-INF/signatures0.xml"), "<xades:SigningTime>");
        // The signing time is among the signed properties, so the signature no longer matches this
        // document; what the seed offers is the other form of time.
        seed("xades", "offset.xml", offset);
        // The put operation below takes the new content from a file.
        testpki::writeFile(g_work + "/offset.xml", offset);
        seed("container_zip", "offset.asice", entryList(variant(ec, "offset.asice", "put META-INF/signatures0.xml " + g_work + "/offset.xml")));

        // Long-term signatures over the same files, and their time-stamp tokens and OCSP responses.
        {
            // Declared in this block so that it outlives both signings, which use its time-stamp
            // address.
            testservices::TrustServices services;
            auto *conf = new testtsl::TestConf(g_work + "/lt-tsl");
            services.writeCache(conf->TSLCache());
            conf->tsUrl = services.tsaUrl();
            // The library is still running on the first configuration, so it is shut down before
            // the second takes its place. The cache and the address are set before that, ready for
            // initialize.
            scrivo::terminate();
            scrivo::Conf::init(conf);
            scrivo::initialize("seeds");
            for(const auto &[name, profile]: std::vector<std::pair<std::string, std::string>>{
                    {"lt.xml", "time-stamp"}, {"lta.xml", "time-stamp-archive"}})
            {
                std::string path = g_work + "/" + name + ".asice";
                auto c = scrivo::Container::createPtr(path);
                c->addDataFile(g_work + "/first.txt", "text/plain");
                c->addDataFile(g_work + "/second.bin", "application/octet-stream");
                SoftSigner signer(name == "lt.xml" ? services.qualified() : services.qualifiedEc());
                signer.setProfile(profile);
                c->sign(&signer);
                c->save();
                std::string xml = testpki::readEntry(path, "META-INF/signatures0.xml");
                seed("xades_lt", name, xml);
                // Cuts the four characters of ".xml": lt.xml gives lt.asice here, and lt.tst and
                // lt.der below.
                seed("container", name.substr(0, name.size() - 4) + ".asice", testpki::readText(path));
                // Returns the text of the first element whose start tag begins with the given
                // string. The string stops before any attributes, so the search moves on to the
                // closing '>' and takes what lies between it and the next '<'. Later elements of
                // the same name are not looked at.
                auto between = [&xml](const std::string &start) {
                    size_t a = xml.find(start);
                    a = xml.find('>', a) + 1;
                    return xml.substr(a, xml.find('<', a) - a);
                };
                // Calls testpki::run directly because the command's output is the result here; the
                // b64 file is reused on each call.
                auto decoded = [](const std::string &b64) {
                    std::string out;
                    testpki::writeFile(g_work + "/b64", b64);
                    testpki::run("base64 -d " + g_work + "/b64", &out);
                    return out;
                };
                seed("timestamp", name.substr(0, name.size() - 4) + ".tst", decoded(between("<xades:EncapsulatedTimeStamp")));
                seed("ocsp", name.substr(0, name.size() - 4) + ".der", decoded(between("<xades:EncapsulatedOCSPValue")));
            }
            // Returns to the first configuration while services still exists, so the library does
            // not go on running with the address of something destroyed.
            scrivo::terminate();
            scrivo::Conf::init(new testtsl::TestConf(cache));
            scrivo::initialize("seeds");
        }
        // Needs timeStampedAsicS to have run, as the token is a by-product of making stamped.asics
        // in g_work.
        seed("timestamp", "asics.tst", testpki::readText(g_work + "/token.tst"));

        // Trusted lists.
        seed("tsl", "XQ.xml", testpki::readText(cache + "/XQ.xml"));
        seed("tsl", "eu-lotl.xml", testpki::readText(cache + "/eu-lotl.xml"));
        // Only the first such time is changed, and with it the signed content, so the list's own
        // signature no longer fits.
        seed("tsl", "XQ-offset.xml", withZoneOffset(testpki::readText(cache + "/XQ.xml"), "<tsl:dateTime>"));

        // Certificates.
        for(const auto &[name, issued]: std::vector<std::pair<std::string, const testpki::Issued *>>{
                {"qualified.der", &pki.qualified}, {"seal.der", &pki.seal}, {"tsa.der", &pki.tsa}, {"ca.der", &pki.ca}})
        {
            std::vector<unsigned char> der = issued->cert.der();
            seed("x509", name, std::string(der.begin(), der.end()));
        }
        // The one seed for the second format the target tries.
        seed("x509", "plain.pem", testpki::toPem(pki.plain.cert));

        // The recipient label of an identity card, its holder's surname with a letter beyond ASCII.
        const corvania::Person &holder = corvania::accented;
        // The comma between surname and given name is encoded along with them, as %2C. The label
        // starts with "data:", so the target parses it once, without adding the prefix.
        seed("label", "idcard", "data:,v=1&type=ID-card&cn=" + percentEncoded(std::string(holder.surname) + ',' + holder.given)
             + "&serial_number=" + holder.serialNumber() + "&last_name=" + percentEncoded(holder.surname)
             + "&first_name=" + percentEncoded(holder.given));

        // Card replies: retry counters of both card kinds, a file control template, long forms.
        seed("tlv", "idemia-counter", tlv("70", tlv("BF8101", tlv("A0", tlv("9A", hex("03")) + tlv("9B", hex("03")) + tlv("9C", hex("FF"))))));
        // The calls nest, so each outer length is computed from finished inner elements: DF21
        // holding the byte 03 is written DF 21 01 03.
        seed("tlv", "thales-counter", tlv("A0", tlv("DF21", hex("03")) + tlv("DF2F", hex("00")) + tlv("DF27", hex("03"))));
        // The 200-byte value needs the length form 81 C8, and it pushes both enclosing elements
        // over 127 bytes, so A5 gets 81 D1 and 62 gets 81 DF.
        seed("tlv", "fcp", tlv("62", tlv("82", hex("0121")) + tlv("83", hex("5044")) + tlv("8A", hex("05")) +
                                     tlv("A5", tlv("5F20", "ABC") + tlv("80", std::string(200, 'x')))));
        // 300 bytes need the two-byte form, 82 01 2C. With its tag and length the inner element
        // has 304 bytes, so the outer length is 82 01 30.
        seed("tlv", "long", tlv("7F49", tlv("86", std::string(300, '\x04'))));

        // The central configuration, signed by the target itself and with the built-in signature.
        std::string config = testpki::readText(std::string(QSCRIVO_SOURCE_DIR) + "/client/resources/config.json");
        seed("config", "self-signed", encoded(config));
        // The terminator written by encoded separates the configuration from the signature, which
        // follows as it is.
        seed("config", "builtin-signature", encoded(config) + testpki::readText(std::string(QSCRIVO_SOURCE_DIR) + "/client/resources/config.ecc"));

        // The recipient history: files (the last byte even) as the program writes them, with
        // character references, damaged and foreign; lists of entries (the last byte odd),
        // each a byte from the back (bit i: field i in UTF-16) and four fields from the front.
        const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        // The last '\0' is the byte that chooses the part. It is appended as a char because a zero
        // inside the literal would end the string and be lost.
        seed("history", "written.xml", head + "<History>\n"
            "    <item CN=\"" + holder.cn() + "\" type=\"0\" issuer=\"TEST of XQ ID-card\" expireDate=\"14.03.2031\"/>\n"
            "    <item CN=\"Nordvik &amp; &quot;Sons&quot; &lt;Freight&gt;\" type=\"1\" issuer=\"TEST of XQ e-seal\" expireDate=\"01.02.2030\"/>\n"
            "</History>\n" + '\0');
        // The line break written directly in the issuer is normalized by an XML parser to a single
        // space, while the referenced tab, line feed and carriage return keep their values.
        seed("history", "references.xml", head + "<History><item CN=\"a&#9;b&#10;c&#13;&#x1F600;\" type=\"3\" "
            "issuer=\"line\r\nbreak\" expireDate=\"&lt;\"/></History>" + '\0');
        // An unknown element, items with fields left out, an item with a child, and a start tag
        // that is never closed.
        seed("history", "damaged.xml", head + "<History><x CN=\"no\"/><item CN=\"a\"/><item CN=\"b\"><item/></item><item CN=\"c\"</History>" + '\0');
        seed("history", "other-root.xml", head + "<Other><item CN=\"a\" type=\"1\"/></Other>" + '\0');
        const auto entry = [](const std::string &cn, const std::string &type, const std::string &issuer, const std::string &date) {
            return encoded(cn) + encoded(type) + encoded(issuer) + encoded(date);
        };
        // Read from the back: 01 chooses the list of entries, then a zero for each of the three
        // entries marks all fields as UTF-8. The second name holds the character 01, which XML 1.0
        // cannot carry, so the target expects that entry to be missing after the reload. Its
        // literal is split because the F would otherwise join the hex escape.
        seed("history", "entries", entry(holder.cn(), "0", "TEST of XQ ID-card", "14.03.2031") +
            entry("Nordvik\x01" "Freight", "3", "TEST CA", "01.02.2030") + entry("", "", "", "") + std::string(3, '\0') + '\x01');
        // "A", an unpaired high surrogate, "B" in UTF-16; then a pair for U+1F600.
        seed("history", "utf16-entries", entry(std::string("A\0\x3D\xD8" "B\0", 6), "2", "TEST of XQ Lumo-ID", "31.12.2029") +
            entry(std::string("\x3D\xD8\x00\xDE", 4), "1", "TEST CA", "01.02.2030") + "\x01\x01\x01");
        // A byte order mark leading a field is a character of its own.
        seed("history", "entries-bom", entry("\uFEFFNordvik Freight", "3", "\uFEFF", "01.02.2030") + std::string(1, '\0') + '\x01');

        // The remote signers' texts; the last byte chooses: 0 a reply, 1 a file name, 2 a
        // relying-party name and a display text, 3 a service id and a personal code; 4 more
        // for texts in UTF-16.
        const std::string code = corvania::mobileUser.code, phone = std::string("+") + corvania::phone;
        // The secrets sit at different depths, in arrays too, and "cert" once has an array as its
        // value, which must be masked whole. The last two are not JSON objects, so the log may
        // show no more than their size.
        for(const auto &[name, json]: std::vector<std::pair<std::string, std::string>>{
                {"session", R"({"sessionID": "de305d54-75b4-431b-adb2-eb6b9e546014"})"},
                {"certificate-choice", R"({"state": "COMPLETE", "result": {"endResult": "OK", "documentNumber": "PNOXQ-)" + code +
                                       R"(-MOCK-Q"}, "cert": {"value": "MIIBcert", "certificateLevel": "QUALIFIED"}})"},
                {"mobile-signature", R"({"state": "COMPLETE", "result": "OK", "signature": {"value": "c2lnbmF0dXJl", "algorithm": "SHA256WithECEncryption"}})"},
                {"request", R"({"relyingPartyUUID": "7b1a6c2e-0000-4000-8000-000000000001", "relyingPartyName": "Torvik Scrivo",)"
                            R"( "nationalIdentityNumber": ")" + code + R"(", "phoneNumber": ")" + phone + R"(", "hash": "AAAA", "language": "ENG"})"},
                {"nested", R"({"list": [{"value": "inner"}, [{"phoneNumber": ")" + phone + R"("}, 1, -0, 1e3, true, null]], "cert": [1, 2]})"},
                {"not-an-object", R"(["value", ")" + code + R"("])"},
                {"not-json", "personal " + code}})
            seed("remote_texts", "reply-" + name, json + '\0');
        // The target allows a cut only above six characters as shown: "report" has six and stays
        // whole, while "contract-final" may become "con...nal". The flags are eight code points
        // but four characters, so they must stay whole too.
        for(const auto &[name, file]: std::vector<std::pair<std::string, std::string>>{
                {"short", "report.pdf"}, {"long", "/home/elosa/Papers/contract-final.asice"}, {"no-suffix", "contract"},
                {"two-dots", "annual.report.tar.gz"}, {"outside-bmp", "\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600.pdf"},
                {"marks", "Za\u0308ldovar-e\u0301\u0301-minutes.odt"},
                {"devanagari", "\u0915\u0916\u0917\U0001F600\U0001F600\U0001F600\U0001F600.pdf"}, {"flags", "\U0001F1FD\U0001F1F6\U0001F1FD\U0001F1F6\U0001F1FD\U0001F1F6\U0001F1FD\U0001F1F6.pdf"}})
            seed("remote_texts", "file-" + name, file + '\x01');
        // The same in UTF-16: seven characters outside the BMP, one of them half.
        seed("remote_texts", "file-utf16", std::string("\x3D\xD8\x00\xDE", 4) + std::string("\x3D\xD8\x00\xDE", 4) +
            std::string("\x3D\xD8\x00\xDE", 4) + std::string("\x3D\xD8", 2) + std::string("\x3D\xD8\x00\xDE", 4) +
            std::string("\x3D\xD8\x00\xDE", 4) + std::string("\x3D\xD8\x00\xDE", 4) + std::string(".\0p\0d\0f\0", 8) + '\x05');
        // Only the name is encoded. The display text is the rest of the input, taken without
        // unescaping, so it needs no terminator.
        seed("remote_texts", "body-plain", encoded("Torvik Scrivo") + "Sign document con...nal.asice" + '\x02');
        // Quotes, backslash and tab have to be escaped in JSON, and %1 looks like a placeholder of
        // QString::arg; all must come back unchanged.
        seed("remote_texts", "body-quoted", encoded("Party %1 \"quoted\" \\ \xC3\xA9") + "Sign \"%1\"\\x\t\U0001F600 \xC3\xA9" + '\x02');
        seed("remote_texts", "body-bom", encoded("\uFEFFTorvik Scrivo") + "\uFEFFSign document" + '\x02');
        seed("remote_texts", "path-uuid", encoded("de305d54-75b4-431b-adb2-eb6b9e546014") + code + '\x03');
        // Left as they are, the '/', '?' and '#' in the code would end the path segment or the
        // path, so the target requires them to arrive encoded.
        seed("remote_texts", "path-document", encoded("PNOXQ-" + code + "-MOCK-Q") + "AB/12?x=1#y z" + '\x03');
        // As a path segment, ".." means the parent, so it could not stand in the URL unchanged if
        // it were accepted as an id. The code contains percent signs of its own, which must be
        // encoded to decode back to the same text.
        seed("remote_texts", "path-dots", encoded("..") + "%2F..%00\xC3\xB6" + '\x03');
    } catch(const std::exception &e) {
        std::cerr << "seeds: " << e.what() << "\n";
        return 1;
    }
    // The configuration's cache lies in g_work, so the library is shut down before the directory
    // is removed.
    scrivo::terminate();
    testpki::run("rm -rf " + g_work);
    return 0;
}
