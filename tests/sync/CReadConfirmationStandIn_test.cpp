// The read-confirmation task against the host stand-in, over the real
// client: another member's confirmation comes in through "getmeta", the
// local user's reading goes out through "addmeta" under the entry's ID, and
// a second run neither sends it again nor stores anything twice.
#include "CFSDBOperationsWorld.h"
#include "CReadConfirmationParts.h"

#include "core/CNetworkState.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSAESWrapper.h"
#include "db/CDBReadConfirmation.h"
#include "support/CHostStandIn.h"
#include "support/CTaskRunOnce.h"
#include "sync/CReadConfirmationTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {


class CQuietReadConfirmationTask : public CReadConfirmationTask
{
public:
    using CReadConfirmationTask::CReadConfirmationTask;
    void schedule(quint64) override {}
    void scheduleAsap(bool) override {}
    void run() { runTaskOnce(this); }
};

// Started before the world, whose Space row names its port.
QVariantHash startedOn(CHostStandIn& host)
{
    if (!host.start() || !host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")))
        return QVariantHash();
    return {{QStringLiteral("URL"), QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:%1/base").arg(host.port())}};
}

class ReadConfirmationStandIn : public ::testing::Test, protected CReadConfirmationParts<CQuietReadConfirmationTask>
{
protected:
    ReadConfirmationStandIn() : m_World(startedOn(m_Host)) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_Host.isRunning()) << m_Host.errorString().toStdString();
        setUpSpace(m_World, QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port()), QStringLiteral("3.7.5"));
    }
    void TearDown() override { tearDownSpace(); }

    CSpace* space() { return m_World.space(); }

    // A confirmation another member's client stored on the server; its mid.
    qint64 confirmationOnServer(const QByteArray& plain)
    {
        QByteArray data;
        EXPECT_TRUE(CSAESWrapper::encryptWithKey(&CTask::isApplicationRunning, 2, CSAES::CT_Default, plain,
                                                 space()->getSpaceKeyBytes(), &data));
        const QJsonObject item{{QStringLiteral("gid"), CReadConfirmationTask::entryID(plain)},
                               {QStringLiteral("mtyp"), int(CKLPv3SpaceMeta::ReadConfirmations)},
                               {QStringLiteral("data"), QString::fromLatin1(data.toBase64())}};
        const QJsonObject reply = m_Host.control(
            "POST", QStringLiteral("meta"), {{QStringLiteral("spid"), QStringLiteral("42")}, {QStringLiteral("items"), QJsonArray{item}}});
        return reply.value(QStringLiteral("mids")).toArray().at(0).toInt();
    }
    // The read-confirmation items the server holds, by entry ID.
    QMap<QString, QJsonObject> itemsOnServer() const
    {
        QMap<QString, QJsonObject> items;
        const QJsonObject dump = m_Host.control("GET", QStringLiteral("dump"));
        const QJsonArray metas =
            dump.value(QStringLiteral("spaces")).toObject().value(QStringLiteral("42")).toObject().value(
                QStringLiteral("meta")).toArray();
        for (const QJsonValue& value : metas) {
            const QJsonObject item = value.toObject();
            if (item.value(QStringLiteral("mtyp")).toInt() == CKLPv3SpaceMeta::ReadConfirmations)
                items.insert(item.value(QStringLiteral("gid")).toString(), item);
        }
        return items;
    }
    int commands(const QString& word) const
    {
        int found = 0;
        for (const QJsonObject& line : m_Host.requestLog()) {
            const QString text = QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
            if (text.contains(word))
                ++found;
        }
        return found;
    }
    static int rows(const QString& where, const QVariantList& values = QVariantList())
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_readconfirmation WHERE %1").arg(where),
                                   values)
            .toInt();
    }

    CHostStandIn m_Host;
    CFSDBWorld m_World;
};

TEST_F(ReadConfirmationStandIn, confirmationsComeInThroughGetMetaAndGoOutThroughAddMetaOnce)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(space()->setSpaceSetting(
        CKLPv3SpaceSetting::readConfirmationEnabled(true, 3600 * 24, 0, now.addDays(-1)), false,
        COptional<quint64>(0)));
    const qint64 bobsMid = confirmationOnServer(kVersionB + " bob");
    ASSERT_GT(bobsMid, 0);
    // The local user (alice) opened version A half a minute ago.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET OpenTime = ? WHERE ID = ?"),
                                  {double(now.addSecs(-30).toMSecsSinceEpoch()), m_VersionA}));

    m_Task->run();

    // Asked from the stored position for one page at most.
    EXPECT_EQ(commands(QStringLiteral("/getmeta/spid~42/rid~0/mtyp~1000/mid~0/mlim~1000/")), 1);
    EXPECT_EQ(rows(QStringLiteral("RemoteID = ? AND UserRegName = 'bob' AND VersionGlobalID = ?"),
                   {bobsMid, kVersionB}),
              1);
    EXPECT_EQ(space()->getLastReadConfirmationRemoteID(), quint64(bobsMid));
    const QByteArray text = kVersionA + " alice";
    const QMap<QString, QJsonObject> items = itemsOnServer();
    ASSERT_TRUE(items.contains(CReadConfirmationTask::entryID(text))) << items.keys().join(QLatin1Char(' ')).toStdString();
    const QJsonObject sent = items.value(CReadConfirmationTask::entryID(text));
    QByteArray plain;
    ASSERT_TRUE(CSAESWrapper::decryptWithKey(&CTask::isApplicationRunning,
                                             QByteArray::fromBase64(sent.value(QStringLiteral("data")).toString().toLatin1()),
                                             space()->getSpaceKeyBytes(), &plain));
    EXPECT_EQ(plain, text);
    EXPECT_EQ(rows(QStringLiteral("RemoteID = ? AND UserID = 10 AND VersionID = ?"),
                   {sent.value(QStringLiteral("mid")).toInt(), m_VersionA}),
              1);
    EXPECT_EQ(commands(QStringLiteral("addmeta")), 1);

    // The next run finds both rows: nothing sent again, nothing doubled;
    // it reads from the last ID on.
    m_Task->run();
    EXPECT_EQ(commands(QStringLiteral("/mid~%1/mlim~1000/").arg(bobsMid)), 1);
    EXPECT_EQ(commands(QStringLiteral("addmeta")), 1);
    EXPECT_EQ(itemsOnServer().size(), 2);
    EXPECT_EQ(rows(QStringLiteral("1")), 2);
}

} // namespace
