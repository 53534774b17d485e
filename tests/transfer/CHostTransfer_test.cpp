// Log positions of the storage protocols, made from their texts for a
// Space's address.
#include "transfer/CDAV2.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CKL2Protocol.h"

#include "support/CHostTransferDouble.h"
#include "support/CLogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

CTransferUrl url(const char* text)
{
    CTransferUrl result;
    result.setEncodedUrl(QByteArray(text));
    return result;
}

} // namespace

TEST(LogPositions, hostServerPositions)
{
    struct Case
    {
        const char* text;
        qint64 page;
        qint64 offset;
        const char* written;
    };
    // A part that is missing or no number reads as -1, and a position with a
    // negative part is written as the log's start.
    const Case cases[] = {
        {"", 0, 0, "0_0"},
        {"4_7", 4, 7, "4_7"},
        {"4_7:12", 4, 7, "4_7:12"},
        {"15", 15, -1, "0_0"},
        {"x_y", -1, -1, "0_0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CLogCapture quiet(CLog::LL_Debug);
        const CKL2Protocol::CKL2LogPos position{QString::fromLatin1(c.text)};
        EXPECT_EQ(position.getLogPage(), c.page);
        EXPECT_EQ(position.getLogOffset(), c.offset);
        EXPECT_EQ(position.toString(), QString::fromLatin1(c.written));
    }
    // The server's third number is no part of the position.
    EXPECT_TRUE(CKL2Protocol::CKL2LogPos(QStringLiteral("4_7:1")).isSamePosition(
        CKL2Protocol::CKL2LogPos(QStringLiteral("4_7:2"))));
    EXPECT_TRUE(CKL2Protocol::CKL2LogPos(QStringLiteral("4_7")) < CKL2Protocol::CKL2LogPos(QStringLiteral("4_8")));
    EXPECT_TRUE(CKL2Protocol::CKL2LogPos(QStringLiteral("3_99")) < CKL2Protocol::CKL2LogPos(QStringLiteral("4_0")));
}

TEST(LogPositions, webDavPositionsCountMessages)
{
    const CDAV2::CDAVLogPos position(QStringLiteral("1234"), 100);
    EXPECT_EQ(position.getLogPage(), 12);
    EXPECT_EQ(position.getLogOffset(), 34);
    EXPECT_EQ(position.toString(), QStringLiteral("1234"));
    EXPECT_EQ(CDAV2::CDAVLogPos(QString(), 100).toString(), QStringLiteral("0"));
}

TEST(LogPositions, theAddressChoosesTheProtocol)
{
    struct Case
    {
        const char* address;
        int pageSize;
        bool made;
        const char* written;
    };
    const Case cases[] = {
        {"kl2s://12@host.example:443/s", 0, true, "5_6"},
        {"davo://12@host.example:443/s", 0, true, "5_6"},
        {"https://host.example/s", 0, true, "5_6"},
        {"davs://dav.example/s", 10, true, "5"},
        {"davs://dav.example/s", 0, false, ""},
        {"ftp://other.example/s", 10, false, ""},
        {"", 10, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const QString text = QString::fromLatin1(c.pageSize ? "5" : "5_6");
        const QSharedPointer<ATransferProtocol::CLogPos> position = getLogPosition(url(c.address), text, c.pageSize);
        EXPECT_EQ(!position.isNull(), c.made);
        if (position)
            EXPECT_EQ(position->toString(), QString::fromLatin1(c.written));
    }
}

TEST(LogPositions, positionOrderIgnoresTheThirdNumber)
{
    EXPECT_TRUE(CHostTransfer::isLogPosBefore(QStringLiteral("3_7"), QStringLiteral("3_8")));
    EXPECT_TRUE(CHostTransfer::isLogPosBefore(QStringLiteral("2_99"), QStringLiteral("3_0")));
    EXPECT_FALSE(CHostTransfer::isLogPosBefore(QStringLiteral("3_7:0"), QStringLiteral("3_7:1")));
    EXPECT_FALSE(CHostTransfer::isLogPosBefore(QStringLiteral("3_8"), QStringLiteral("3_7")));
}

TEST(HostTransferRunner, theProgramsRunnerFailsEveryV3RequestVisibly)
{
    const std::unique_ptr<CHostTransfer> runner = CHostTransfer::create();
    QList<ATransfer::CSpacePITSnapshotData> snapshots;
    EXPECT_FALSE(runner->listSnap(1, url("klps://4@host.example/s"), CDBHostFlag::Flags(), 0, snapshots));
    EXPECT_TRUE(runner->m_Result.hasError());
    EXPECT_EQ(runner->m_Result.getJob(), ATransfer::eListSnap);
    QPair<QString, QString> positions;
    EXPECT_FALSE(runner->initClup(1, url("klps://4@host.example/s"), CDBHostFlag::Flags(), 0, positions));
    EXPECT_EQ(runner->m_Result.getJob(), ATransfer::eInitClup);
    EXPECT_TRUE(positions.first.isEmpty());
}

TEST(HostTransferRunner, theDoubleRecordsRequestsAndAnswersAsScripted)
{
    {
        CHostTransferDouble server;
        ATransfer::CSpacePITSnapshotData snapshot;
        snapshot.mSnapshotId = 12;
        CHostTransferDouble::Answer listed;
        listed.snapshots = {snapshot};
        server.answer(QStringLiteral("listsnap"), listed);
        server.answer(QStringLiteral("listsnap"), CHostTransferDouble::failure());

        const std::unique_ptr<CHostTransfer> runner = CHostTransfer::create(CHostTransfer::eUploadProgress);
        QList<ATransfer::CSpacePITSnapshotData> snapshots;
        ASSERT_TRUE(runner->listSnap(3, url("klps://4@host.example/s"), CDBHostFlag::Flags(), 9, snapshots));
        ASSERT_EQ(snapshots.size(), 1);
        EXPECT_EQ(snapshots.first().mSnapshotId, 12u);
        EXPECT_FALSE(runner->m_Result.hasError());

        snapshots.clear();
        EXPECT_FALSE(runner->listSnap(3, url("klps://4@host.example/s"), CDBHostFlag::Flags(), 9, snapshots));
        EXPECT_TRUE(snapshots.isEmpty());
        EXPECT_TRUE(runner->m_Result.hasError());
        EXPECT_EQ(runner->m_Result.getJob(), ATransfer::eListSnap);

        // Nothing scripted: success with empty results.
        EXPECT_TRUE(runner->restSnap(3, url("klps://4@host.example/s"), CDBHostFlag::Flags(), 9, 77,
                                     QStringLiteral("alice")));
        EXPECT_TRUE(runner->compClup(3, url("klps://4@host.example/s"), CDBHostFlag::Flags(), 9,
                                     QStringLiteral("alice"), "<doc/>"));

        EXPECT_EQ(server.commands(), QStringList({"listsnap", "listsnap", "restsnap", "compclup"}));
        const CHostTransferDouble::Call rest = server.calls(QStringLiteral("restsnap")).value(0);
        EXPECT_EQ(rest.spaceId, 3u);
        EXPECT_EQ(rest.restoreId, 9u);
        EXPECT_EQ(rest.snapshotId, 77u);
        EXPECT_EQ(rest.userName, QStringLiteral("alice"));
        EXPECT_EQ(rest.url.getHost(), QStringLiteral("host.example"));
        EXPECT_EQ(rest.progressFlags, CHostTransfer::ProgressFlags(CHostTransfer::eUploadProgress));
        EXPECT_EQ(server.calls(QStringLiteral("compclup")).value(0).data, QByteArray("<doc/>"));
        EXPECT_EQ(server.runnersMade(), 1);
    }
    // Gone with the double: the program's runner again.
    const std::unique_ptr<CHostTransfer> runner = CHostTransfer::create();
    EXPECT_FALSE(runner->restSnap(3, url("klps://4@host.example/s"), CDBHostFlag::Flags(), 9, 77, QString()));
}
