#include "RecordTestSupport.h"
#include "db/CDownloadResource.h"
#include "db/CUploadResource.h"

namespace {

class CDBTransferResourceTest : public CRecordTest
{
};

CUploadResource upload(const QByteArray& globalID)
{
    return CUploadResource(0, globalID, 7, QVector<unsigned int>{4, 5}, 100, CTransferTypes::DB_TRANSFEROUT_BLOB,
                           CDBTransferOutFlag::Delayed, QByteArray(), QByteArray());
}

} // namespace

TEST_F(CDBTransferResourceTest, emptyRecordsAreInvalidAndSaySo)
{
    CLogCapture log;
    EXPECT_FALSE(CUploadResource().isValid(false));
    EXPECT_FALSE(CDownloadResource().isValid(false));
    EXPECT_EQ(CUploadResource().toString(), QStringLiteral("empty CUploadResource"));
    EXPECT_EQ(CDownloadResource().toString(), QStringLiteral("empty CDownloadResource"));
    EXPECT_TRUE(log.records().isEmpty());

    CDownloadResource progressOnly;
    progressOnly.setBytesTotal(10);
    EXPECT_TRUE(progressOnly.isValid(false)) << "in-memory members count too";
}

TEST_F(CDBTransferResourceTest, newUploadIsValidOnlyWithoutAnID)
{
    CUploadResource record = upload("abc");
    CLogCapture log;
    EXPECT_TRUE(record.isValid(false));
    EXPECT_FALSE(record.isValid(true));
    EXPECT_TRUE(log.records().isEmpty());
    EXPECT_EQ(record.toString(), QStringLiteral("ID: 0 SID: 7 GID: abc T: 1"));
}

TEST_F(CDBTransferResourceTest, uploadRoundTripKeepsColumnsAndDropsMemoryState)
{
    CUploadResource record = upload("abc");
    record.setBytesDone(50);
    record.setBytesTotal(100);
    CHostTransfer transfer;
    record.setRunningTransfer(&transfer);
    ASSERT_TRUE(record.commitDB());
    ASSERT_NE(record.getID(), 0u);

    const QString where = QStringLiteral(" FROM tbl_transferout WHERE ID = %1").arg(record.getID());
    EXPECT_EQ(scalar(QStringLiteral("SELECT typeof(Type)") + where).toString(), QStringLiteral("integer"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Flags") + where).toInt(), 1);
    for (const QString& column : {QStringLiteral("BlobMD5"), QStringLiteral("Event")}) {
        EXPECT_EQ(scalar(QStringLiteral("SELECT typeof(%1)").arg(column) + where).toString(), QStringLiteral("blob"));
        EXPECT_EQ(scalar(QStringLiteral("SELECT length(%1)").arg(column) + where).toInt(), 0);
    }

    bool ok = false;
    const CUploadResource loaded = CUploadResource::getEntryByID<unsigned int>(record.getID(), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(loaded.getGlobalID(), QByteArray("abc"));
    EXPECT_EQ(loaded.getType(), CTransferTypes::DB_TRANSFEROUT_BLOB);
    EXPECT_EQ(loaded.getFlags(), CDBTransferOutFlag::Flags(CDBTransferOutFlag::Delayed));
    EXPECT_EQ(loaded.getSize(), 100);
    EXPECT_TRUE(loaded.getVersionIDs().isEmpty());
    EXPECT_EQ(loaded.getBytesDone(), 0);
    EXPECT_EQ(loaded.getBytesTotal(), -1);
    EXPECT_TRUE(loaded.getRunningTransfer().isNull());
}

TEST_F(CDBTransferResourceTest, uploadWithoutGlobalIDStoresNothing)
{
    CUploadResource record = upload(QByteArray());
    CLogCapture log;
    EXPECT_FALSE(record.commitDB());
    EXPECT_EQ(record.getID(), 0u);
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 0);
}

TEST_F(CDBTransferResourceTest, downloadKeepsItsResourceIDInTheResourceColumn)
{
    CDownloadResource record;
    record.setSpaceID(7);
    record.setType(CTransferTypes::DB_TRANSFERIN_MESSAGE);
    record.setGlobalID("res-1");
    record.setFailuresInARow(3);
    ASSERT_TRUE(record.commitDB());
    EXPECT_EQ(record.toString(), QStringLiteral("ID: %1 SID: 7 GID: res-1 T: 1").arg(record.getID()));
    EXPECT_EQ(scalar(QStringLiteral("SELECT ResourceID FROM tbl_transferload")).toByteArray(), QByteArray("res-1"));

    const CDownloadResource loaded = CDownloadResource::getEntryByID<unsigned int>(record.getID());
    EXPECT_EQ(loaded.getGlobalID(), QByteArray("res-1"));
    EXPECT_EQ(loaded.getFailuresInARow(), 0u);
    EXPECT_EQ(loaded.getRetries(), 0u);

    CDownloadResource same;
    same.setSpaceID(7);
    same.setGlobalID("res-1");
    CLogCapture log;
    EXPECT_FALSE(same.commitDB()) << "one download per resource and Space";
}

TEST_F(CDBTransferResourceTest, deleteNeedsAnIDAndClearsIt)
{
    CUploadResource record = upload("abc");
    CLogCapture log;
    EXPECT_FALSE(record.deleteDB());
    ASSERT_TRUE(record.commitDB());
    EXPECT_TRUE(record.deleteDB());
    EXPECT_EQ(record.getID(), 0u);
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 0);
}

TEST_F(CDBTransferResourceTest, runningTransferReadsNullOnceTheTransferIsGone)
{
    CUploadResource record = upload("abc");
    auto* transfer = new CHostTransfer;
    record.setRunningTransfer(transfer);
    const CUploadResource copy = record;
    EXPECT_TRUE(copy == record);
    EXPECT_EQ(copy.getRunningTransfer().data(), transfer);
    delete transfer;
    EXPECT_TRUE(record.getRunningTransfer().isNull());
}
