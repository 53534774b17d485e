// Throughput of the AES container and of the blob path, each measured against
// raw OpenSSL EVP AES-256-CBC doing the same work on the same 64 MiB buffer in
// the same run:
//   container  = CSAESWrapper, version 2, 32-byte key   vs  EVP CBC + zlib crc32
//   blob path  = CAESMd5Crypter between QBuffers        vs  EVP CBC + crc32 + EVP MD5
// Both sides write into an output block kept from run to run, so the numbers
// show the cryptographic work rather than the faulting-in of fresh pages.
#include "CBenchSupport.h"
#include "cryptography/CAESMd5Crypter.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSAES.h"
#include "cryptography/CSAESWrapper.h"

#include <QBuffer>
#include <QDateTime>

#include <openssl/evp.h>
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kSize = 64 * 1024 * 1024;
const auto kAlways = [] { return true; };

struct Fixture
{
    QByteArray plain;
    CKeyAES key;
    QByteArray iv;
    QByteArray container;
    QByteArray rawCipher;

    Fixture()
    {
        plain.resize(kSize);
        for (int i = 0; i < kSize; ++i)
            plain[i] = static_cast<char>((i * 2654435761u) >> 24);
        key.initRandom(32);
        iv = QByteArray(16, '\x5A');
        CSAESWrapper::encryptWithKey(kAlways, 2, CSAES::CT_Default, plain, key, &container);
        rawCipher = rawCbc(plain, true);
    }

    QByteArray rawCbc(const QByteArray& in, bool encrypting) const
    {
        QByteArray out;
        rawCbc(in, encrypting, &out);
        return out;
    }

    void rawCbc(const QByteArray& in, bool encrypting, QByteArray* target) const
    {
        QByteArray& out = *target;
        out.resize(in.size());
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.getData(),
                          reinterpret_cast<const unsigned char*>(iv.constData()), encrypting ? 1 : 0);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        int len = 0;
        EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                         reinterpret_cast<const unsigned char*>(in.constData()), in.size());
        EVP_CIPHER_CTX_free(ctx);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

uLong crcOf(const QByteArray& b)
{
    return crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(b.constData()), static_cast<uInt>(b.size()));
}

QByteArray md5Of(const QByteArray& b)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(b.constData(), static_cast<size_t>(b.size()), digest, &len, EVP_md5(), nullptr);
    return QByteArray(reinterpret_cast<char*>(digest), static_cast<int>(len));
}

void ContainerEncrypt(benchmark::State& state)
{
    Fixture& f = fixture();
    QByteArray out;
    // One untimed run faults the output block in.
    {
        CSAESWrapper::encryptWithKey(kAlways, 2, CSAES::CT_Default, f.plain, f.key, &out);
        benchmark::DoNotOptimize(out.constData());
    }
    for (auto _ : state) {
        CSAESWrapper::encryptWithKey(kAlways, 2, CSAES::CT_Default, f.plain, f.key, &out);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void RawContainerEncrypt(benchmark::State& state)
{
    Fixture& f = fixture();
    QByteArray out;
    // One untimed run faults the output block in.
    {
        const uLong crc = crcOf(f.plain);
        f.rawCbc(f.plain, true, &out);
        benchmark::DoNotOptimize(crc);
        benchmark::DoNotOptimize(out.constData());
    }
    for (auto _ : state) {
        const uLong crc = crcOf(f.plain);
        f.rawCbc(f.plain, true, &out);
        benchmark::DoNotOptimize(crc);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void ContainerDecrypt(benchmark::State& state)
{
    Fixture& f = fixture();
    QByteArray out;
    // One untimed run faults the output block in.
    {
        CSAESWrapper::decryptWithKey(kAlways, f.container, f.key, &out);
        benchmark::DoNotOptimize(out.constData());
    }
    for (auto _ : state) {
        CSAESWrapper::decryptWithKey(kAlways, f.container, f.key, &out);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void RawContainerDecrypt(benchmark::State& state)
{
    Fixture& f = fixture();
    QByteArray out;
    // One untimed run faults the output block in.
    {
        f.rawCbc(f.rawCipher, false, &out);
        const uLong crc = crcOf(out);
        benchmark::DoNotOptimize(crc);
        benchmark::DoNotOptimize(out.constData());
    }
    for (auto _ : state) {
        f.rawCbc(f.rawCipher, false, &out);
        const uLong crc = crcOf(out);
        benchmark::DoNotOptimize(crc);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BlobEncrypt(benchmark::State& state)
{
    Fixture& f = fixture();
    QByteArray plain = f.plain;
    QByteArray sealed;
    sealed.reserve(kSize + CSAES::Overhead);
    // One untimed run faults the output block in.
    {
        QBuffer in(&plain);
        in.open(QIODevice::ReadOnly);
        QBuffer out(&sealed);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QByteArray md5;
        CAESMd5Crypter(2).copyAndEncrypt(kAlways, f.key, in, out, md5);
        benchmark::DoNotOptimize(md5.constData());
    }
    for (auto _ : state) {
        QBuffer in(&plain);
        in.open(QIODevice::ReadOnly);
        QBuffer out(&sealed);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QByteArray md5;
        CAESMd5Crypter(2).copyAndEncrypt(kAlways, f.key, in, out, md5);
        benchmark::DoNotOptimize(md5.constData());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void RawBlobEncrypt(benchmark::State& state)
{
    Fixture& f = fixture();
    QByteArray out;
    // One untimed run faults the output block in.
    {
        const uLong crc = crcOf(f.plain);
        f.rawCbc(f.plain, true, &out);
        const QByteArray md5 = md5Of(out);
        benchmark::DoNotOptimize(crc);
        benchmark::DoNotOptimize(md5.constData());
    }
    for (auto _ : state) {
        const uLong crc = crcOf(f.plain);
        f.rawCbc(f.plain, true, &out);
        const QByteArray md5 = md5Of(out);
        benchmark::DoNotOptimize(crc);
        benchmark::DoNotOptimize(md5.constData());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BlobDecrypt(benchmark::State& state)
{
    Fixture& f = fixture();
    QByteArray sealed = f.container;
    QByteArray plain;
    plain.reserve(kSize);
    // One untimed run faults the output block in.
    {
        QBuffer in(&sealed);
        in.open(QIODevice::ReadOnly);
        QBuffer out(&plain);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QByteArray md5;
        CAESMd5Crypter(2).copyAndDecrypt(kAlways, f.key, in, out, md5);
        benchmark::DoNotOptimize(md5.constData());
    }
    for (auto _ : state) {
        QBuffer in(&sealed);
        in.open(QIODevice::ReadOnly);
        QBuffer out(&plain);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QByteArray md5;
        CAESMd5Crypter(2).copyAndDecrypt(kAlways, f.key, in, out, md5);
        benchmark::DoNotOptimize(md5.constData());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void RawBlobDecrypt(benchmark::State& state)
{
    Fixture& f = fixture();
    QByteArray out;
    // One untimed run faults the output block in.
    {
        f.rawCbc(f.rawCipher, false, &out);
        const uLong crc = crcOf(out);
        const QByteArray md5 = md5Of(out);
        benchmark::DoNotOptimize(crc);
        benchmark::DoNotOptimize(md5.constData());
    }
    for (auto _ : state) {
        f.rawCbc(f.rawCipher, false, &out);
        const uLong crc = crcOf(out);
        const QByteArray md5 = md5Of(out);
        benchmark::DoNotOptimize(crc);
        benchmark::DoNotOptimize(md5.constData());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

BENCHMARK(ContainerEncrypt)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(RawContainerEncrypt)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ContainerDecrypt)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(RawContainerDecrypt)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BlobEncrypt)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(RawBlobEncrypt)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BlobDecrypt)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(RawBlobDecrypt)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints the runs as usual and keeps each one's bytes per second, so the
// ratios to the raw baselines can follow the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        m_Times.add(runs, true);
    }

    void printRatios() const
    {
        const struct
        {
            const char* ours;
            const char* raw;
            double goal;
        } pairs[] = {
            {"ContainerEncrypt", "RawContainerEncrypt", 0.8},
            {"ContainerDecrypt", "RawContainerDecrypt", 0.8},
            {"BlobEncrypt", "RawBlobEncrypt", 0.7},
            {"BlobDecrypt", "RawBlobDecrypt", 0.7},
        };
        std::printf("\n%-18s %12s %12s %7s %6s\n", "path", "MB/s", "raw MB/s", "ratio", "goal");
        for (const auto& pair : pairs) {
            const double ours = rate(pair.ours);
            const double raw = rate(pair.raw);
            if (ours <= 0 || raw <= 0)
                continue;
            std::printf("%-18s %12.0f %12.0f %6.2fx %5.1fx\n", pair.ours, ours / 1e6, raw / 1e6, ours / raw,
                        pair.goal);
        }
    }

private:
    // Bytes per CPU second of a case (the median repetition), 0 when it did
    // not run.
    double rate(const char* name) const
    {
        const double seconds = m_Times.seconds(name);
        return seconds > 0 ? static_cast<double>(kSize) / seconds : 0.0;
    }

    CRunTimes m_Times;
};

} // namespace

int main(int argc, char** argv)
{
    // The random source serves only once seeded, as at boot.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QByteArray stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
    CSAES::aes_sead_openssl(stamp.constData(), stamp.size(),
                            static_cast<unsigned int>((now >> 32) ^ (now & 0xFFFFFFFF)));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
