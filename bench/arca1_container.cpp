// Version-1 container: encrypt and decrypt of a 100 MiB file for one P-256 recipient, with
// throughput and peak memory (each phase runs in its own process, so its peak RSS is its own).
// Usage: bench_arca1_container [MiB]
#include <arca/Arca1Reader.h>
#include <arca/Arca1Writer.h>
#include <arca/Crypto.h>
#include <arca/CryptoBackend.h>
#include <arca/IStreamSource.h>
#include <arca/MultiDataConsumer.h>
#include <arca/MultiDataSource.h>
#include <arca/OStreamConsumer.h>
#include <arca/Recipient.h>

#include "ChildRun.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

using namespace libarca;

namespace {

// One file of pseudo-random bytes, generated as it is read.
class GeneratedFile : public MultiDataSource {
public:
    // The size is fixed up front: next() announces it and read() stops at it, so the payload never
    // has to exist in memory or on disk.
    explicit GeneratedFile(uint64_t size) : total(size) {}
    result_t fileCount() override { return 1; }
    // Hands out its single entry once. The started flag makes a second call return END_OF_STREAM,
    // which ends the caller's loop over the files.
    result_t next(std::string &name, int64_t &size) override
    {
        if (started)
            return END_OF_STREAM;
        started = true;
        name = "payload.bin";
        size = int64_t(total);
        return OK;
    }
    // Fills dst with 8-byte words from a linear congruential generator. The last word is cut to
    // what remains: for n = 13 the loop copies 8 bytes, then 5. Once pos has reached total, n is 0
    // and the call returns 0.
    result_t read(uint8_t *dst, size_t size) override
    {
        size_t n = size_t(std::min<uint64_t>(size, total - pos));
        for (size_t i = 0; i < n; i += 8) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            // The low bits of such a generator repeat after short periods, so the high bits are
            // folded into them.
            uint64_t v = state ^ (state >> 29);
            std::memcpy(dst + i, &v, std::min<size_t>(8, n - i));
        }
        pos += n;
        return result_t(n);
    }
    bool isError() override { return false; }
    bool isEof() override { return pos >= total; }

private:
    uint64_t total;
    uint64_t pos = 0;
    // A fixed start value: two runs that read in the same block sizes get the same bytes.
    uint64_t state = 42;
    bool started = false;
};

// Drops the decrypted payload, so the decryption time holds no disk writes. The byte count is kept
// because the decrypting child compares it with the expected size.
class CountingConsumer : public MultiDataConsumer {
public:
    result_t open(const std::string &, int64_t) override { return OK; }
    using DataConsumer::write;
    result_t write(const uint8_t *, size_t size) override
    {
        bytes += size;
        return result_t(size);
    }
    result_t close() override { return OK; }
    bool isError() override { return false; }
    uint64_t bytes = 0;
};

// Gives the reader its shared secret from a private key held in memory. The key is borrowed:
// main() frees it after both phases. The two other operations report NOT_IMPLEMENTED.
class KeyBackend : public CryptoBackend {
public:
    explicit KeyBackend(EVP_PKEY *key) : key(key) {}
    // Takes the curve from its own key, decodes the peer's public key on that same curve and
    // derives the secret. An empty result is the sign of failure and becomes OPENSSL_ERROR.
    result_t deriveECDH(std::vector<uint8_t> &dst, const std::vector<uint8_t> &pub, unsigned int) override
    {
        int nid = 0;
        char name[64] = {};
        size_t len = 0;
        EVP_PKEY_get_utf8_string_param(key, "group", name, sizeof(name), &len);
        // The group name is looked up as an OpenSSL short name; an unknown one gives NID_undef,
        // which is 0.
        nid = OBJ_sn2nid(name);
        PKey peer = Crypto::fromECPublicKeyDer(pub, nid);
        dst = Crypto::deriveSharedSecret(key, peer.get());
        return dst.empty() ? OPENSSL_ERROR : OK;
    }
    result_t decryptKey(std::vector<uint8_t> &, const std::vector<uint8_t> &, bool, unsigned int) override
    {
        return NOT_IMPLEMENTED;
    }
    result_t secret(std::vector<uint8_t> &, unsigned int) override { return NOT_IMPLEMENTED; }

private:
    EVP_PKEY *key;
};

// Makes a DER certificate, valid for one hour from now, that carries the public half of key to the
// writer as its recipient. The caller keeps ownership of key.
std::vector<uint8_t> selfSigned(EVP_PKEY *key)
{
    X509 *x = X509_new();
    // The version field counts from zero, so 2 means X.509 v3.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    X509_NAME *n = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("Bench"), -1, -1, 0);
    X509_set_issuer_name(x, n);
    // Signing comes after all fields are set, since the signature covers them; a later change
    // would invalidate it.
    X509_sign(x, key, EVP_sha256());
    int len = i2d_X509(x, nullptr);
    std::vector<uint8_t> der(static_cast<size_t>(len));
    // The first i2d_X509 call only returned the length. The second writes and moves its pointer
    // past the end, so it gets a copy of der.data().
    unsigned char *p = der.data();
    i2d_X509(x, &p);
    X509_free(x);
    return der;
}

// Runs fn in a child process; returns its exit status and peak RSS in KiB.
int inChild(const std::function<int()> &fn, long &peakKiB)
{
    Run r = measure(fn);
    peakKiB = r.peakKiB;
    return r.status;
}

} // namespace

// Makes the key and certificate before the child processes start, so both phases use the same
// pair, then runs baseline, encryption and decryption in that order. Decryption reads the
// container file that encryption left behind.
int main(int argc, char **argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
    // A shift by 20 turns MiB into bytes: 100 becomes 104857600.
    const uint64_t size = mib << 20;
    EVP_PKEY *key = EVP_EC_gen("P-256");
    std::vector<uint8_t> cert = selfSigned(key);
    const char *tmp = std::getenv("TMPDIR");
    // The process id keeps runs at the same time from writing to one file. An unset or empty
    // TMPDIR falls back to /tmp.
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/arca1-bench-" + std::to_string(getpid()) + ".arca";

    using clock = std::chrono::steady_clock;
    long encPeak = 0, decPeak = 0, basePeak = 0;
    double encSeconds = 0, decSeconds = 0;
    // Carries the seconds back from the children, whose own variables the parent does not see.
    int pipeFd[2];
    if (pipe(pipeFd) != 0)
        return 1;

    // A child that does nothing gives the memory the process needs anyway; the last column of the
    // table subtracts it.
    inChild([] { return 0; }, basePeak);

    int rc = inChild([&] {
        OStreamConsumer out(path);
        Arca1Writer writer(&out, false);
        Recipient r;
        r.type = Recipient::PUBLIC_KEY;
        r.cert = cert;
        GeneratedFile src(size);
        auto t0 = clock::now();
        result_t res = writer.encrypt(src, {r});
        // Closed before the clock is read, so finishing the output file counts as encryption time.
        out.close();
        double s = std::chrono::duration<double>(clock::now() - t0).count();
        // Eight bytes fit in the pipe's buffer, so the child does not block although the parent
        // reads after it has ended.
        if (write(pipeFd[1], &s, sizeof(s)) != sizeof(s))
            return 1;
        return res == OK ? 0 : 2;
    }, encPeak);
    if (rc != 0 || read(pipeFd[0], &encSeconds, sizeof(encSeconds)) != sizeof(encSeconds)) {
        std::fprintf(stderr, "encryption failed (%d)\n", rc);
        return 1;
    }

    rc = inChild([&] {
        IStreamSource in(path);
        Arca1Reader reader(&in, false);
        KeyBackend backend(key);
        reader.crypto = &backend;
        CountingConsumer out;
        std::vector<uint8_t> fmk;
        auto t0 = clock::now();
        // Recovering the file key lies inside the timed span, so the decryption figure includes
        // the key agreement.
        if (reader.getFMK(fmk, 0) != OK)
            return 3;
        result_t res = reader.decrypt(fmk, &out);
        double s = std::chrono::duration<double>(clock::now() - t0).count();
        if (write(pipeFd[1], &s, sizeof(s)) != sizeof(s))
            return 1;
        // Status 4 also covers a decryption that reports OK but delivered a different number of
        // bytes than went in.
        return res == OK && out.bytes == size ? 0 : 4;
    }, decPeak);
    // The status is tested before the read. A child that stopped with status 3 wrote nothing, and
    // since the parent still holds the write end, a read would wait forever instead of seeing the
    // end of the pipe.
    if (rc != 0 || read(pipeFd[0], &decSeconds, sizeof(decSeconds)) != sizeof(decSeconds)) {
        std::fprintf(stderr, "decryption failed (%d)\n", rc);
        return 1;
    }
    FILE *f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    long fileSize = std::ftell(f);
    std::fclose(f);
    std::remove(path.c_str());

    const double m = double(size) / (1 << 20);
    std::printf("version 1, %llu MiB payload, P-256 recipient, container %.1f MiB\n", (unsigned long long)mib,
                double(fileSize) / (1 << 20));
    std::printf("%-8s %10s %12s %16s %14s\n", "phase", "seconds", "MiB/s", "peak RSS MiB", "x payload");
    // Peaks are in KiB, so dividing by 1024 gives MiB. The last column is the memory above the
    // baseline per payload byte: a peak of 421888 KiB, a baseline of 12288 KiB and 100 MiB of
    // payload give 4.00.
    std::printf("%-8s %10.2f %12.1f %16.1f %14.2f\n", "encrypt", encSeconds, m / encSeconds, encPeak / 1024.0,
                (encPeak - basePeak) / 1024.0 / m);
    std::printf("%-8s %10.2f %12.1f %16.1f %14.2f\n", "decrypt", decSeconds, m / decSeconds, decPeak / 1024.0,
                (decPeak - basePeak) / 1024.0 / m);
    std::printf("(baseline process peak %.1f MiB; the reader holds the base64 text, the ciphertext and the\n"
                " parsed payload in memory, the writer streams)\n",
                basePeak / 1024.0);
    EVP_PKEY_free(key);
    return 0;
}
