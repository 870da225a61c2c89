// Damaged signature files and archives: every outcome is a clean result or an Exception.
#include "SoftSigner.h"
#include "TestPki.h"
#include "TestTsl.h"

#include <scrivo/Conf.h>
#include <scrivo/Container.h>

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

using namespace scrivo;

namespace {

/// Opens and validates; true when the container opened.
bool exercise(const std::string &path)
{
    try {
        auto c = Container::openPtr(path);
        for(Signature *s: c->signatures())
        {
            (void)s->signedBy();
            (void)s->claimedSigningTime();
            (void)s->signerRoles();
            // Each policy gets its own try, so a rejection under POLv2 does not keep POLv1 from
            // running on the same signature.
            try { s->validate(Signature::POLv2); } catch(const Exception &) {}
            try { s->validate(Signature::POLv1); } catch(const Exception &) {}
        }
        for(DataFile *f: c->dataFiles())
            (void)f->fileSize();
        return true;
    } catch(const Exception &e) {
        // Failing is allowed, but with a message. An exception of another type is not caught here
        // and fails the test.
        EXPECT_FALSE(e.msg().empty());
        return false;
    }
}

} // namespace

TEST(Mutation, DamagedSignaturesAndArchivesFailCleanly)
{
    std::string dir = testpki::tempDir("mutation");
    std::string cache = dir + "/tsl";
    ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);
    testtsl::writeStandardCache(cache);
    Conf::init(new testtsl::TestConf(cache));
    initialize("mutation");

    std::string path = dir + "/base.asice";
    {
        auto c = Container::createPtr(path);
        c->addDataFile("doc.txt", {'h', 'e', 'l', 'l', 'o'}, "text/plain");
        SoftSigner signer(testpki::Pki::instance().qualifiedEc);
        signer.setSignatureProductionPlace("City", "", "", "XQ");
        signer.setSignerRoles({"Role"});
        c->sign(&signer);
        c->save();
    }
    std::string sig = testpki::readEntry(path, "META-INF/signatures0.xml");
    std::string manifest = testpki::readEntry(path, "META-INF/manifest.xml");
    ASSERT_FALSE(sig.empty());

    // The fixed seed repeats the same damage on every run of one build, so a failing round can be
    // reproduced.
    std::mt19937 rng(4242);
    int opened = 0;
    const char specials[] = "<>&\"'=/ #%\x00\xff";
    for(int round = 0; round < 300; ++round)
    {
        std::string mutated = sig;
        int flips = 1 + int(rng() % 4);
        for(int f = 0; f < flips; ++f)
        {
            size_t pos = rng() % mutated.size();
            switch(rng() % 3)
            {
            // The last index is left out because it holds the literal's closing zero; the zero
            // byte written before \xff can still be drawn.
            case 0: mutated[pos] = specials[rng() % (sizeof(specials) - 1)]; break;
            // Up to 4 erasures of at most 20 bytes take away 80 bytes, far less than a signature
            // file holds, so the modulo above does not meet a zero size.
            case 1: mutated.erase(pos, 1 + rng() % 20); break;
            default: mutated.insert(pos, mutated.substr(rng() % mutated.size(), 1 + rng() % 40)); break;
            }
        }
        std::string out = dir + "/m.asice";
        testpki::writeZip(out, {{"mimetype", Container::MIMETYPE_ASIC_E}, {"META-INF/manifest.xml", manifest},
                                {"doc.txt", "hello"}, {"META-INF/signatures0.xml", mutated}});
        opened += exercise(out);
    }
    // Some damaged signatures must still open, or the loop would show little beyond refusals at
    // opening.
    EXPECT_GT(opened, 0);

    // Raw byte damage of the archive itself.
    std::string raw = testpki::readText(path);
    for(int round = 0; round < 200; ++round)
    {
        std::string damaged = raw;
        for(int f = 0; f < 3; ++f)
            damaged[rng() % damaged.size()] = char(rng());
        // About one archive in four is also cut short; the new length can be 0, which gives an
        // empty file.
        if(rng() % 4 == 0)
            damaged.resize(rng() % damaged.size());
        testpki::writeFile(dir + "/r.asice", damaged);
        exercise(dir + "/r.asice");
    }
    terminate();
    Conf::init(nullptr);
}
