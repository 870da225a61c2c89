// Throughput of the AEAD stream layers beside `openssl speed -evp` for the same ciphers.
// Usage: bench_arca_cipher_streams [MiB] [--no-openssl]
#include <arca/Crypto.h>
#include <arca/DecryptionSource.h>
#include <arca/EncryptionConsumer.h>
#include <arca/VectorConsumer.h>
#include <arca/VectorSource.h>

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

using namespace libarca;

namespace {

// Takes bytes and drops them.
class NullConsumer : public DataConsumer {
public:
    using DataConsumer::write;
    // Claims the whole block as written, so the layer above is measured without the cost of
    // storing its output.
    result_t write(const uint8_t *, size_t size) override
    {
        total += size;
        return result_t(size);
    }
    result_t close() override { return OK; }
    bool isError() override { return false; }
    size_t total = 0;
};

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Writes whole chunks until total is reached. The chunk must divide total, or more bytes would be
// encrypted than the result counts; main() uses powers of two up to 1 MiB and a total in whole
// MiB. Setting up the cipher is part of the timed span.
double encryptMBps(const EVP_CIPHER *cipher, const Crypto::Key &key, size_t total, size_t chunk)
{
    std::vector<uint8_t> buf(chunk, 0x5A);
    NullConsumer sink;
    auto start = std::chrono::steady_clock::now();
    EncryptionConsumer enc(sink, cipher, key);
    for (size_t done = 0; done < total; done += chunk)
        enc.write(buf.data(), chunk);
    // Closing finishes the stream, so it has to come before the clock is read.
    enc.close();
    double s = seconds(std::chrono::steady_clock::now() - start);
    return double(total) / s / 1e6;
}

// Reads the prepared ciphertext to its end and drops the plaintext. The speed is worked out from
// the bytes really read, so after a failure it describes only that part; ok tells whether the
// figure counts.
double decryptMBps(const EVP_CIPHER *cipher, const Crypto::Key &key, const std::vector<uint8_t> &data, size_t chunk,
                   bool &ok)
{
    std::vector<uint8_t> buf(chunk);
    auto start = std::chrono::steady_clock::now();
    VectorSource src(data);
    DecryptionSource dec(src, cipher, key.key);
    size_t total = 0;
    // A negative result is an error and ends the loop early; the verdict is then left to close().
    while (!dec.isEof()) {
        result_t n = dec.read(buf.data(), chunk);
        if (n < 0)
            break;
        total += size_t(n);
    }
    // The result of close() decides whether the data passed; main() prints TAG CHECK FAILED when
    // it did not.
    ok = dec.close() == OK;
    double s = seconds(std::chrono::steady_clock::now() - start);
    return double(total) / s / 1e6;
}

// MB/s (10^6 bytes) that `openssl speed -evp NAME -bytes 65536` reports, or 0.
double opensslSpeed(const char *name)
{
    // Best of three runs, as for the layers.
    std::string cmd = std::string("openssl speed -evp ") + name + " -bytes 65536 -seconds 2 2>/dev/null";
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        FILE *p = popen(cmd.c_str(), "r");
        // A return of 0 means no reference, and main() then leaves out the percentages. The same
        // happens when the command prints no matching line.
        if (!p)
            return 0;
        char line[512];
        while (fgets(line, sizeof(line), p)) {
            char label[128];
            double v = 0;
            // The result line holds the cipher name and a figure in thousands of bytes per second,
            // so 2500000.00k becomes 2500 MB/s. Case is ignored because the label may be written
            // differently from the name on the command line.
            if (sscanf(line, "%127s %lfk", label, &v) == 2 && strcasecmp(label, name) == 0)
                best = std::max(best, v / 1000.0);
        }
        pclose(p);
    }
    return best;
}

} // namespace

// An argument other than --no-openssl is taken as the size in MiB, and the last one given holds.
// For each cipher a ciphertext is made once, then both directions are timed at three chunk sizes.
int main(int argc, char **argv)
{
    size_t mib = 256;
    bool runOpenssl = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-openssl")
            runOpenssl = false;
        else
            mib = size_t(std::atol(argv[i]));
    }
    const size_t total = mib << 20;
    // The name goes on the openssl command line and must denote the same cipher as the pointer
    // beside it, or the percentages compare different things.
    struct {
        const char *name;
        const EVP_CIPHER *cipher;
    } ciphers[] = {{"chacha20-poly1305", EVP_chacha20_poly1305()}, {"aes-256-gcm", EVP_aes_256_gcm()}};

    std::printf("AEAD stream layers, %zu MiB, MB = 10^6 bytes\n", mib);
    for (const auto &c : ciphers) {
        // Both ciphers take a 32-byte key and a 12-byte nonce, so one set of sizes serves the
        // whole table.
        Crypto::Key key(std::vector<uint8_t>(32), std::vector<uint8_t>(12));
        RAND_bytes(key.key.data(), 32);
        RAND_bytes(key.iv.data(), 12);
        double ref = runOpenssl ? opensslSpeed(c.name) : 0;
        std::printf("\n%s: openssl speed -evp (64 KiB blocks): %.0f MB/s\n", c.name, ref);
        std::vector<uint8_t> data;
        {
            // Room for the payload and 28 bytes more, a 12-byte nonce and a 16-byte tag, so the
            // vector need not grow and copy. decryptMBps passes on the key without the nonce, so
            // the stream itself has to supply it.
            data.reserve(total + 28);
            std::vector<uint8_t> buf(65536, 0x5A);
            VectorConsumer vc(data);
            EncryptionConsumer enc(vc, c.cipher, key);
            for (size_t done = 0; done < total; done += buf.size())
                enc.write(buf.data(), buf.size());
            enc.close();
        }
        for (size_t chunk : {size_t(16384), size_t(65536), size_t(1 << 20)}) {
            // Best of three runs: the machine may be shared.
            double e = 0, d = 0;
            bool ok = true;
            for (int run = 0; run < 3; ++run) {
                bool runOk = false;
                e = std::max(e, encryptMBps(c.cipher, key, total, chunk));
                d = std::max(d, decryptMBps(c.cipher, key, data, chunk, runOk));
                // One failed run out of three marks the whole line, even if the speed shown came
                // from a good run.
                ok = ok && runOk;
            }
            std::printf("  %7zu-byte chunks: encrypt %6.0f MB/s", chunk, e);
            // Share of the reference speed: 1800 MB/s against 2000 MB/s prints 90%.
            if (ref > 0)
                std::printf(" (%3.0f%%)", 100 * e / ref);
            std::printf("  decrypt %6.0f MB/s", d);
            if (ref > 0)
                std::printf(" (%3.0f%%)", 100 * d / ref);
            std::printf("%s\n", ok ? "" : "  TAG CHECK FAILED");
        }
    }
    return 0;
}
