// The blob files a package travels in, against raw OpenSSL doing the same
// file work in the same folders in the same run:
//   upload    copyOutAndEncrypt of a 64 MiB package into the transfer-out
//             folder   vs  read the package, EVP AES-256-CBC encrypt, EVP MD5
//             of the bytes written, write a file in the transfer-out folder
//   download  copyInAndDecrypt of that blob back into the version cache
//             vs  read the blob, EVP AES-256-CBC decrypt, write a file in the
//             package's folder
// At-rest encryption is off (no super PIN), so package files are plain. The
// package is filled and ended once before anything is timed. Goal: upload
// at least 0.7x its raw side, download at least 0.6x (its container chains
// every block on the one before, which raw CBC does not); the ratios are the
// last lines printed.
//   restore   100 entries of 16 KiB copied out of one package, each into a
//             temporary made beside its target, as the offline-available task
//             places received files: straight into the temporary (Restore),
//             the former way through a sibling renamed onto it
//             (RestoreBySibling), vs  a new file made and the entry's bytes,
//             held in memory, written into it (RawRestore).
// "--smoke" runs every case once on a 4 MiB package.
#include "CBenchSupport.h"
#include "RegServerCom/ALoginAccount.h"
#include "app/CStartUp.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSAES.h"
#include "db/CCreateDatabase.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBConnection.h"
#include "db/CDBQuery.h"
#include "kernel/CSettings.h"
#include "sync/CArchiveManager.h"
#include "sync/CLocalDiskOps.h"
#include "sync/CVersionCache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

qint64 s_Size = 64 * 1024 * 1024;
int s_SmallEntries = 100;
constexpr int kSmallEntrySize = 16 * 1024;
constexpr quint32 kSpaceID = 3;
const QByteArray kSpaceGlobalID = QByteArray("SPACE3") + QByteArray(26, 'Q');
// Chunks of the raw side: large enough that the system calls do not count.
constexpr int kRawChunk = 1024 * 1024;

class CBenchAccount : public ALoginAccount
{
public:
    bool isUserDisabled() const override { return false; }
    bool isDeviceWipedOut() const override { return false; }
    bool iAmInboxUser() const override { return false; }
    quint32 getRegistrationID() const override { return 1; }
    QString getRegUserName() const override { return QStringLiteral("alice"); }
    quint64 getRegServerDeviceID() const override { return 4711; }
};

bool exec(const QString& statement, const QVariantList& values)
{
    bool ok = false;
    CDBQuery query = CDBQuery::mkPrepared(statement, &ok);
    if (!ok)
        return false;
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    return query.execute();
}

QByteArray storedSecret(const QString& plain)
{
    QByteArray out;
    CSpace::encryptDatabaseField(plain.toUtf8(), out);
    return out;
}

// A data folder with one Space of a known key, its database, and the
// package of the benchmark ended in its version cache.
struct World
{
    QTemporaryDir dir;
    QByteArray resource;
    CKeyAES key;
    QString packageFile;
    QString uploadFile;
    QString downloadFile;
    QString rawUpload;   // beside the upload
    QString rawPackage;  // beside the package
    QByteArray smallResource;  // the package of the small entries
    QList<QByteArray> smallContents;
    QString restoreFolder;
    bool ok = false;

    CVersionCache* cache() const
    {
        const QSharedPointer<CSpace> space =
            CSpaceManager::instance()->debug_getSpace(kSpaceID, CSpace::LK_None, __FILE__, __LINE__);
        return space ? space->getArchiveCache() : nullptr;
    }

    bool setUp()
    {
        if (!dir.isValid())
            return false;
        const QString data = dir.filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        CDBConnection::releaseAll();
        CDBConnectOptions::setDefault(CDBConnection::QSQLITE,
                                      CDBConnectOptions(dir.filePath(QStringLiteral("keldarine.sqlite")), QString(),
                                                        QString(), QString(), QString(), 0));
        CStartUp startUp;
        CCreateDatabase create(&startUp);
        if (!create.createTables() || !create.setCurrentVersion() || !create.createIndices())
            return false;
        ALoginAccount::install(std::make_shared<CBenchAccount>());
        // Booted as at start, in the throw-away home, then pointed at the data folder.
        CSettings::instance()->resetSettings(false);
        CSettings::instance()->setSetting(CSetting::DataPath, data + QLatin1Char('/'));
        CArchiveManager* manager = CArchiveManager::instance();
        manager->onSettingsReset();

        key.initRandom(32);
        const QString keyText = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(key.getData()), 32).toBase64());
        if (!exec(QStringLiteral("INSERT INTO tbl_addressbook (ID, RegistrationID, UserRegName) VALUES (1000, 1, 'alice')"),
                  {}) ||
            !exec(QStringLiteral("INSERT INTO tbl_space (ID, RegistrationID, Phase, Mode, GlobalID, OriginalName, "
                                 "CreationTime, URL, SpaceKey) VALUES (?, 1, ?, 0, ?, 'Bench', 1.0e12, ?, ?)"),
                  {kSpaceID, unsigned(CSpace::P_ACTIVE), kSpaceGlobalID,
                   storedSecret(QStringLiteral("kl2s://host.example:443/space")), storedSecret(keyText)}))
            return false;
        CSpaceManager* spaces = CSpaceManager::instance();
        spaces->refreshHostInfosFromDB();
        bool hasVirtual = false;
        spaces->refreshSpacesFromDB(hasVirtual);
        spaces->refreshServersFromDB();
        CVersionCache* versions = cache();
        if (!versions || !manager->refreshCurrentTotalPackageSizes(true))
            return false;

        // Bytes deflate cannot shrink, so the package is as large as the source.
        const QString source = dir.filePath(QStringLiteral("source"));
        {
            QFile file(source);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            std::mt19937_64 random(42);
            std::vector<quint64> block(kRawChunk / sizeof(quint64));
            for (qint64 done = 0; done < s_Size; done += kRawChunk) {
                for (quint64& word : block)
                    word = random();
                const qint64 n = qMin<qint64>(kRawChunk, s_Size - done);
                if (file.write(reinterpret_cast<const char*>(block.data()), n) != n)
                    return false;
            }
        }
        QByteArray hash;
        const QString entry = QStringLiteral("V%1").arg(1, 31, 10, QLatin1Char('0'));
        if (!versions->copyIn(nullptr, manager, CPath(source), entry, resource, hash, true))
            return false;
        // copyIn ends a package this large at once; make sure of it.
        if (versions->currentPackage() == resource && !versions->endPackage(resource, false))
            return false;
        QFile::remove(source);

        packageFile = versions->getPackageFile(resource, false).absolutePathAndName();
        uploadFile = CSettings::instance()->getLocalTransferOutFolder(kSpaceID).absolutePathAndName() +
                     QLatin1Char('/') + QString::fromLatin1(resource);
        const QString inFolder = CSettings::instance()->getLocalTransferInFolder(kSpaceID).absolutePathAndName();
        QDir().mkpath(inFolder);
        downloadFile = inFolder + QLatin1Char('/') + QString::fromLatin1(resource);
        rawUpload = uploadFile + QStringLiteral(".raw");
        rawPackage = packageFile + QStringLiteral(".raw");

        // The blob the download side receives: our own upload.
        bool present = false;
        qint64 size = 0;
        if (!versions->copyOutAndEncrypt(nullptr, resource, hash, present, size) || !present)
            return false;
        QFile::remove(downloadFile);
        if (!QFile::copy(uploadFile, downloadFile))
            return false;
        return setUpSmallEntries(manager, versions);
    }

    bool setUpSmallEntries(CArchiveManager* manager, CVersionCache* versions)
    {
        const QString source = dir.filePath(QStringLiteral("small"));
        std::mt19937_64 random(7);
        for (int n = 0; n < s_SmallEntries; ++n) {
            QByteArray content(kSmallEntrySize, Qt::Uninitialized);
            for (char& c : content)
                c = char(random());
            QFile file(source);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
                return false;
            file.close();
            QByteArray hash;
            QByteArray package;
            if (!versions->copyIn(nullptr, manager, CPath(source), smallEntry(n), package, hash, false)) {
                std::fprintf(stderr, "copyIn %d failed\n", n);
                return false;
            }
            if (n > 0 && package != smallResource) {
                std::fprintf(stderr, "entry %d went to another package\n", n);
                return false;
            }
            smallResource = package;
            smallContents.append(content);
        }
        QFile::remove(source);
        restoreFolder = dir.filePath(QStringLiteral("restored"));
        return versions->endPackage(smallResource, false) && QDir().mkpath(restoreFolder);
    }

    static QString smallEntry(int n) { return QStringLiteral("S%1").arg(n, 31, 10, QLatin1Char('0')); }
};

World* s_World = nullptr;

// Raw file-to-file EVP AES-256-CBC with the key of the Space, in chunks.
bool rawCbcFile(const QString& from, const QString& to, bool encrypting, qint64 skip, QByteArray* md5)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (skip > 0 && !in.seek(skip))
        return false;
    std::unique_ptr<unsigned char[]> inBuffer(new unsigned char[kRawChunk]);
    std::unique_ptr<unsigned char[]> outBuffer(new unsigned char[kRawChunk + 32]);
    const unsigned char iv[16] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A,
                                  0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_MD_CTX* digest = md5 ? EVP_MD_CTX_new() : nullptr;
    bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, s_World->key.getData(), iv, encrypting ? 1 : 0) == 1 &&
              (!digest || EVP_DigestInit_ex(digest, EVP_md5(), nullptr) == 1);
    // A decrypted file of random bytes has no valid padding; the work is the same.
    EVP_CIPHER_CTX_set_padding(ctx, encrypting ? 1 : 0);
    auto put = [&](int n) {
        if (n <= 0)
            return true;
        if (digest)
            EVP_DigestUpdate(digest, outBuffer.get(), size_t(n));
        return out.write(reinterpret_cast<const char*>(outBuffer.get()), n) == n;
    };
    while (ok) {
        const qint64 got = in.read(reinterpret_cast<char*>(inBuffer.get()), kRawChunk);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        int len = 0;
        ok = EVP_CipherUpdate(ctx, outBuffer.get(), &len, inBuffer.get(), int(got)) == 1 && put(len);
    }
    int len = 0;
    ok = ok && EVP_CipherFinal_ex(ctx, outBuffer.get(), &len) == 1 && put(len);
    if (digest) {
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int valueLen = 0;
        EVP_DigestFinal_ex(digest, value, &valueLen);
        *md5 = QByteArray(reinterpret_cast<char*>(value), int(valueLen));
        EVP_MD_CTX_free(digest);
    }
    EVP_CIPHER_CTX_free(ctx);
    return ok && out.flush();
}

void Upload(benchmark::State& state)
{
    CVersionCache* cache = s_World->cache();
    for (auto _ : state) {
        QByteArray hash;
        bool present = false;
        qint64 size = 0;
        if (!cache->copyOutAndEncrypt(nullptr, s_World->resource, hash, present, size) || !present) {
            state.SkipWithError("copyOutAndEncrypt");
            return;
        }
        benchmark::DoNotOptimize(hash.constData());
    }
    state.SetBytesProcessed(state.iterations() * s_Size);
}

void RawUpload(benchmark::State& state)
{
    // One untimed run leaves a file of the same size in place, as the setup
    // leaves one of ours.
    {
        QByteArray md5;
        rawCbcFile(s_World->packageFile, s_World->rawUpload, true, 0, &md5);
    }
    for (auto _ : state) {
        QByteArray md5;
        if (!rawCbcFile(s_World->packageFile, s_World->rawUpload, true, 0, &md5)) {
            state.SkipWithError("raw encrypt");
            return;
        }
        benchmark::DoNotOptimize(md5.constData());
    }
    state.SetBytesProcessed(state.iterations() * s_Size);
}

void Download(benchmark::State& state)
{
    CVersionCache* cache = s_World->cache();
    for (auto _ : state) {
        // A download follows a row the server announced; setting it back is no
        // part of the copy.
        state.PauseTiming();
        const bool reset = exec(QStringLiteral("UPDATE tbl_package SET Status = ?, Size = 0 WHERE ResourceID = ?"),
                                {int(CVersionCache::S_ON_SERVER), s_World->resource});
        state.ResumeTiming();
        bool badBlob = false;
        if (!reset || !cache->copyInAndDecrypt(nullptr, s_World->resource, badBlob)) {
            state.SkipWithError("copyInAndDecrypt");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * s_Size);
}

void RawDownload(benchmark::State& state)
{
    // The raw side decrypts its own ciphertext of the package, made untimed.
    static bool prepared = false;
    const QString cipher = s_World->downloadFile + QStringLiteral(".raw");
    if (!prepared) {
        QByteArray md5;
        // One untimed run leaves a file beside the package, as ours replaces one.
        prepared = rawCbcFile(s_World->packageFile, cipher, true, 0, &md5) &&
                   rawCbcFile(cipher, s_World->rawPackage, false, 0, nullptr);
    }
    for (auto _ : state) {
        if (!prepared || !rawCbcFile(cipher, s_World->rawPackage, false, 0, nullptr)) {
            state.SkipWithError("raw decrypt");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * s_Size);
}

enum class RestoreWay { Into, BySibling };

// What a run made goes, untimed, before the next.
void emptyRestoreFolder(benchmark::State& state)
{
    state.PauseTiming();
    QDir(s_World->restoreFolder).removeRecursively();
    QDir().mkpath(s_World->restoreFolder);
    state.ResumeTiming();
}

// Each file into a temporary of its own beside its target, in one read batch
// as the offline-available pass holds; the temporaries go untimed.
void restoreSmall(benchmark::State& state, RestoreWay way)
{
    CVersionCache* cache = s_World->cache();
    const CPath folder(s_World->restoreFolder);
    for (auto _ : state) {
        {
            const CVersionCache::CReadBatch reads(cache);
            for (int n = 0; n < s_SmallEntries; ++n) {
                CPath temporary;
                QByteArray hash;
                qint64 size = 0;
                const QString entry = World::smallEntry(n);
                const bool ok =
                    CLocalDiskOps::createUniqueTemporary(folder, temporary, QByteArray(), CLocalDiskOps::MF_Nowhere) &&
                    (way == RestoreWay::Into
                         ? cache->copyOutInto(nullptr, s_World->smallResource, entry, temporary, hash, size)
                         : cache->copyOut(nullptr, s_World->smallResource, entry, temporary, hash, size, true, false));
                if (!ok || size != kSmallEntrySize) {
                    state.SkipWithError("copy out");
                    return;
                }
            }
        }
        emptyRestoreFolder(state);
    }
    state.SetItemsProcessed(state.iterations() * s_SmallEntries);
}

void Restore(benchmark::State& state)
{
    restoreSmall(state, RestoreWay::Into);
}

void RestoreBySibling(benchmark::State& state)
{
    restoreSmall(state, RestoreWay::BySibling);
}

void RawRestore(benchmark::State& state)
{
    for (auto _ : state) {
        for (int n = 0; n < s_SmallEntries; ++n) {
            QFile file(s_World->restoreFolder + QStringLiteral("/raw%1").arg(n));
            const QByteArray& content = s_World->smallContents.at(n);
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(content) != content.size()) {
                state.SkipWithError("raw write");
                return;
            }
        }
        emptyRestoreFolder(state);
    }
    state.SetItemsProcessed(state.iterations() * s_SmallEntries);
}

// Prints the runs as usual and keeps each one's bytes per second, so the
// ratios to the raw sides can follow the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // File work: wall time, not CPU time, is what a transfer waits for.
        m_Times.add(runs);
    }

    void printRatios() const
    {
        const struct
        {
            const char* ours;
            const char* raw;
            double goal;
        } pairs[] = {{"Upload", "RawUpload", 0.7}, {"Download", "RawDownload", 0.6}};
        std::printf("\n%-10s %10s %10s %7s %6s\n", "direction", "MB/s", "raw MB/s", "ratio", "goal");
        for (const auto& pair : pairs) {
            const double ours = rate(pair.ours);
            const double raw = rate(pair.raw);
            if (ours <= 0 || raw <= 0)
                continue;
            std::printf("%-10s %10.0f %10.0f %6.2fx %5.1fx\n", pair.ours, ours / 1e6, raw / 1e6, ours / raw, pair.goal);
        }
        std::printf("\n%-18s %10s %10s %7s\n", "restore", "files/s", "raw files/s", "ratio");
        const double raw = fileRate("RawRestore");
        for (const char* ours : {"Restore", "RestoreBySibling"}) {
            const double rate = fileRate(ours);
            if (rate > 0 && raw > 0)
                std::printf("%-18s %10.0f %10.0f %6.2fx\n", ours, rate, raw, rate / raw);
        }
    }

private:
    // Bytes per second of a case (the median repetition), 0 when it did not run.
    double rate(const char* name) const
    {
        const double seconds = m_Times.seconds(name);
        return seconds > 0 ? double(s_Size) / seconds : 0.0;
    }

    double fileRate(const char* name) const
    {
        const double seconds = m_Times.seconds(name);
        return seconds > 0 ? double(s_SmallEntries) / seconds : 0.0;
    }

    CRunTimes m_Times;
};

}  // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    const bool smoke = program.smoke();
    if (smoke) {
        s_Size = 4 * 1024 * 1024;
        s_SmallEntries = 20;
    }
    for (const auto& bench : {std::make_pair("Upload", &Upload), std::make_pair("RawUpload", &RawUpload),
                              std::make_pair("Download", &Download), std::make_pair("RawDownload", &RawDownload),
                              std::make_pair("Restore", &Restore), std::make_pair("RestoreBySibling", &RestoreBySibling),
                              std::make_pair("RawRestore", &RawRestore)}) {
        benchmark::internal::Benchmark* b =
            benchmark::RegisterBenchmark(bench.first, bench.second)->Unit(benchmark::kMillisecond)->UseRealTime();
        if (smoke)
            b->Iterations(1);
        else
            b->MinTime(2.0);
    }
    if (!program.initialize())
        return 1;

    int result = 0;
    {
        World world;
        s_World = &world;
        if (!world.setUp()) {
            std::fprintf(stderr, "could not set up the version cache and its package\n");
            result = 1;
        } else {
            RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            reporter.printRatios();
        }
        s_World = nullptr;
    }
    benchmark::Shutdown();
    CDBConnection::releaseAll();
    ALoginAccount::install(nullptr);
    return result;
}
