#pragma once
// One trusted-list cache, configuration and pair of data files for a whole test suite, and
// ways to make signed, changed and tampered containers from them.

#include "Corvania.h"
#include "SoftSigner.h"
#include "TestPki.h"
#include "TestTsl.h"

#include <scrivo/Conf.h>
#include <scrivo/Container.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

class AsicFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = testpki::tempDir("asic");
        s_cache = s_dir + "/tsl";
        ::mkdir(s_cache.c_str(), 0700);
        testtsl::writeStandardCache(s_cache);
        s_conf = new testtsl::TestConf(s_cache);
        scrivo::Conf::init(s_conf);
        scrivo::initialize("scrivo-test");
        testpki::writeFile(s_dir + "/first.txt", std::string("first file\n"));
        testpki::writeFile(s_dir + "/second.bin", std::string("\x00\x01\x02 second", 10));
    }
    static void TearDownTestSuite()
    {
        scrivo::terminate();
        scrivo::Conf::init(nullptr);
    }

    /// A saved ASiC-E container with two files and one signature by the issued key.
    static std::string signedContainer(const std::string &name, const testpki::Issued &who, const std::string &method = {})
    {
        std::string path = s_dir + "/" + name;
        auto c = scrivo::Container::createPtr(path);
        c->addDataFile(s_dir + "/first.txt", "text/plain");
        c->addDataFile(s_dir + "/second.bin", "application/octet-stream");
        SoftSigner signer(who);
        signer.setMethod(method);
        signer.setSignatureProductionPlace(corvania::city, corvania::county, corvania::postalCode, "XQ");
        signer.setSignerRoles({"Director", "", "Member"});
        EXPECT_NE(c->sign(&signer), nullptr);
        c->save();
        return path;
    }

    /// source with its signature file replaced by xml, saved as name.
    static std::string withSignatureFile(const std::string &source, const std::string &name, const std::string &xml)
    {
        std::string out = s_dir + "/" + name;
        std::string log;
        EXPECT_EQ(testpki::replaceEntry(source, out, "META-INF/signatures0.xml", xml, &log), 0) << log;
        return out;
    }

    /// source rewritten by ziptool.py with ops, saved as name.
    static std::string tampered(const std::string &source, const std::string &name, const std::string &ops)
    {
        std::string out = s_dir + "/" + name;
        std::string log;
        EXPECT_EQ(testpki::rezip(source, out, ops, &log), 0) << log;
        return out;
    }

    static inline std::string s_dir, s_cache;
    static inline testtsl::TestConf *s_conf = nullptr;
};
