// The message pipeline of a Space's log against raw OpenSSL and SQLite doing
// the same work on the same bytes in the same run:
//   Write     10000 messages of about 64 KiB of events: the plain message
//             file written (as the builder leaves it), encrypted into a
//             message (CMessageCrypter::encryptMessageFromFile) and framed
//             (CLogMessage::serialize) onto one log buffer
//   RawWrite  EVP AES-256-CBC of the same plain bytes onto one buffer
//   Read      the log buffer scanned frame by frame (CLogMessage::scanNext),
//             each message decrypted (decryptAndReadMessage) and stored
//             (processPlainMessageData: tbl_eventin rows and the position,
//             one commit per message) in a real SQLite file
//   RawRead   EVP AES-256-CBC decryption of each raw message and the same
//             event bytes inserted as rows with the raw sqlite3 API, one
//             transaction per message, into a SQLite file in the same folder
// The table after the runs gives the time per message, MB/s of plain bytes
// and the ratios; no goal is set.
//
// "--smoke" runs every case once on 20 messages.
#include "CBenchSupport.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSAES.h"
#include "db/CDBConnection.h"
#include "core/CSpace.h"
#include "events/CEvent.h"
#include "fs/CFile.h"
#include "support/CTestSpaces.h"
#include "transfer/CLogMessage.h"
#include "transfer/CMessageCrypter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

int s_Messages = 10000;
constexpr int kMessageBytes = 64 * 1024;
constexpr quint32 kSpace = 3;
const QByteArray kKeyBytes("0123456789abcdef0123456789abcdef");

bool always() { return true; }

CKeyAES spaceKey()
{
    return CKeyAES::fromBase64(QString::fromLatin1(kKeyBytes.toBase64()));
}

QByteArray messageID(int n)
{
    return QByteArray::number(n).rightJustified(32, '0');
}

// What both sides work on: one plain message (the builder's form) and the
// records it holds.
struct CWork
{
    QTemporaryDir* dir = nullptr;
    QSharedPointer<CSpace> space;
    QByteArray plain;                 // records in the database form
    QList<QByteArray> records;        // the same records, one by one
    QByteArray log;                   // Write's framed messages
    std::vector<QByteArray> raw;      // RawWrite's cipher texts
    QByteArray iv;
    qint64 plainBytes = 0;
};
CWork* s_Work = nullptr;
CRunTimes s_Times;

bool buildPlain(CWork& work)
{
    const QString name = QString(400, QLatin1Char('n'));
    for (int i = 0; work.plain.size() < kMessageBytes; ++i) {
        CEvent event(CEventType::ET_CreateDirectory);
        event.setUserGlobalID("DEV-BOB");
        event.setUserName(QStringLiteral("bob"));
        event.setEventTimeStamp(QDateTime::currentDateTimeUtc());
        event.m_CreateDirectoryEvent.setPath(QStringLiteral("/docs"));
        event.m_CreateDirectoryEvent.setName(name + QString::number(i));
        const QByteArray record = event.storeForDB();
        if (record.isEmpty())
            return false;
        work.records.append(record);
        work.plain += record;
    }
    work.plainBytes = work.plain.size();
    return true;
}

void BM_Write(benchmark::State& state)
{
    CWork& work = *s_Work;
    const CKeyAES key = spaceKey();
    for (auto _ : state) {
        work.log.clear();
        for (int i = 0; i < s_Messages; ++i) {
            const QString name = work.dir->filePath(QStringLiteral("out/") + QString::fromLatin1(messageID(i)));
            const CPath path(name);
            CFile file;
            if (!CMessageCrypter(file).writeUnencryptedMessageFile(work.plain, path)) {
                state.SkipWithError("plain message not written");
                return;
            }
            QList<CEvent> taskSync;
            const QByteArray message = CMessageCrypter::encryptMessageFromFile(&always, key, path, taskSync);
            const QByteArray frame = CLogMessage::serialize(messageID(i), message);
            if (frame.isEmpty()) {
                state.SkipWithError("message not encrypted");
                return;
            }
            work.log += frame;
            QFile::remove(name);
        }
    }
}

void BM_RawWrite(benchmark::State& state)
{
    CWork& work = *s_Work;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        work.raw.assign(size_t(s_Messages), QByteArray());
        for (int i = 0; i < s_Messages; ++i) {
            QByteArray& out = work.raw[size_t(i)];
            out.resize(work.plain.size() + 16);
            int written = 0;
            int last = 0;
            if (EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr,
                                   reinterpret_cast<const unsigned char*>(kKeyBytes.constData()),
                                   reinterpret_cast<const unsigned char*>(work.iv.constData())) != 1 ||
                EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &written,
                                  reinterpret_cast<const unsigned char*>(work.plain.constData()),
                                  work.plain.size()) != 1 ||
                EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()) + written, &last) != 1) {
                state.SkipWithError("EVP encryption failed");
                break;
            }
            out.resize(written + last);
        }
    }
    EVP_CIPHER_CTX_free(context);
}

void BM_Read(benchmark::State& state)
{
    CWork& work = *s_Work;
    const CKeyAES key = spaceKey();
    if (work.log.isEmpty()) {
        state.SkipWithError("no log written");
        return;
    }
    for (auto _ : state) {
        QBuffer buffer(&work.log);
        buffer.open(QIODevice::ReadOnly);
        int stored = 0;
        for (;;) {
            CLogMessage frame;
            quint32 offset = 0;
            const CLogMessage::ScanResult scan = CLogMessage::scanNext(&buffer, 0, 0, frame, offset);
            if (scan != CLogMessage::SR_Found)
                break;
            QBuffer message(&frame.m_Data);
            message.open(QIODevice::ReadOnly);
            QByteArray plain;
            const CMessageCrypter::DecryptionStatus status = CMessageCrypter::decryptAndReadMessage(
                &always, key, &message, plain, QString::fromLatin1(frame.m_ID));
            const QString position = QStringLiteral("0_%1").arg(offset);
            const QString next = QStringLiteral("0_%1").arg(buffer.pos());
            if (status != CMessageCrypter::OK ||
                !CMessageCrypter::processPlainMessageData(status, plain, work.space, 0, frame.m_ID, position, &always,
                                                          CTransferTypes::DB_TRANSFERIN_MESSAGE, kSpace,
                                                          COptional<QString>(next))) {
                state.SkipWithError("message not stored");
                return;
            }
            ++stored;
        }
        if (stored != s_Messages)
            state.SkipWithError("not every message was found");
    }
}

void BM_RawRead(benchmark::State& state)
{
    CWork& work = *s_Work;
    if (int(work.raw.size()) != s_Messages) {
        state.SkipWithError("no raw messages written");
        return;
    }
    const QByteArray file = work.dir->filePath(QStringLiteral("raw.sqlite")).toUtf8();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS events (ID INTEGER PRIMARY KEY, Event BLOB, Position TEXT)",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        state.SkipWithError("no raw database");
        sqlite3_close(db);
        return;
    }
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO events (Event, Position) VALUES (?, ?)", -1, &insert, nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    QByteArray plain;
    for (auto _ : state) {
        for (int i = 0; i < s_Messages; ++i) {
            const QByteArray& cipher = work.raw[size_t(i)];
            plain.resize(cipher.size() + 16);
            int written = 0;
            int last = 0;
            if (EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr,
                                   reinterpret_cast<const unsigned char*>(kKeyBytes.constData()),
                                   reinterpret_cast<const unsigned char*>(work.iv.constData())) != 1 ||
                EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &written,
                                  reinterpret_cast<const unsigned char*>(cipher.constData()), cipher.size()) != 1 ||
                EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(plain.data()) + written, &last) != 1) {
                state.SkipWithError("EVP decryption failed");
                break;
            }
            plain.resize(written + last);
            const QByteArray position = "0_" + QByteArray::number(i);
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            int offset = 0;
            for (const QByteArray& record : work.records) {
                sqlite3_bind_blob(insert, 1, plain.constData() + offset, record.size(), SQLITE_STATIC);
                sqlite3_bind_text(insert, 2, position.constData(), position.size(), SQLITE_STATIC);
                sqlite3_step(insert);
                sqlite3_reset(insert);
                offset += record.size();
            }
            if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
                state.SkipWithError("raw insert failed");
                break;
            }
        }
    }
    EVP_CIPHER_CTX_free(context);
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

// Keeps the wall time of each run for the closing table.
class CTableReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        s_Times.add(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    const bool smoke = program.smoke();
    if (smoke)
        s_Messages = 20;
    // Each case once: the read side stores what the write side made.
    if (!program.registerEachOnce(
            {{"Write", &BM_Write}, {"RawWrite", &BM_RawWrite}, {"Read", &BM_Read}, {"RawRead", &BM_RawRead}}, false))
        return 1;

    int result = 0;
    {
        QTemporaryDir dir;
        CTestSpaces world;
        CWork work;
        work.dir = &dir;
        work.iv = QByteArray(16, '\0');
        RAND_bytes(reinterpret_cast<unsigned char*>(work.iv.data()), work.iv.size());
        if (!world.isValid() || !QDir().mkpath(dir.filePath(QStringLiteral("out"))) ||
            !world.addSpace(kSpace, {{QStringLiteral("SpaceKey"), QString::fromLatin1(kKeyBytes.toBase64())},
                                     {QStringLiteral("LogPosition"), QStringLiteral("0_0")}}) ||
            !(work.space = world.space(kSpace)) || !buildPlain(work)) {
            std::fprintf(stderr, "could not set up the Space and its messages\n");
            result = 1;
        } else {
            s_Work = &work;
            CTableReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            s_Work = nullptr;
            const double mb = double(work.plainBytes) * s_Messages / 1e6;
            std::printf("\n%d messages of %lld plain bytes (%d records each)\n", s_Messages,
                        static_cast<long long>(work.plainBytes), int(work.records.size()));
            std::printf("%-10s %12s %10s %12s %10s %7s\n", "direction", "us/message", "MB/s", "raw us/msg",
                        "raw MB/s", "ratio");
            for (const char* side : {"Write", "Read"}) {
                const double ours = s_Times.seconds(side);
                const double raw = s_Times.seconds(std::string("Raw") + side);
                if (ours <= 0 || raw <= 0) {
                    result = 1;
                    continue;
                }
                std::printf("%-10s %12.1f %10.1f %12.1f %10.1f %6.2fx\n", side, ours * 1e6 / s_Messages, mb / ours,
                            raw * 1e6 / s_Messages, mb / raw, raw / ours);
            }
        }
        work.space.clear();
    }
    benchmark::Shutdown();
    CDBConnection::releaseAll();
    return result;
}
