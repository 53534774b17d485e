// The queues behind the service the Spaces call: only an installed manager
// answers there, and holding back a Depot's uploads reaches its queue.
#include "CTransferQueueWorld.h"

#include "transfer/ATransferManager.h"

using TransferManagerService = CTransferQueueTest;

TEST_F(TransferManagerService, theInstalledManagerHoldsBackAndReleasesTheSpacesUploads)
{
    // A manager that was only made (a test's own) leaves the service alone.
    ASSERT_NE(dynamic_cast<CNoTransferManager*>(CTransferManagerService::current().get()), nullptr);

    QList<CUploadResource> batch = {upload(3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('b'))};
    ASSERT_TRUE(manager().uploadMessageAndBlobs(3, batch));
    manager().installAsService();
    const std::shared_ptr<ATransferManager> service = CTransferManagerService::current();
    ASSERT_EQ(dynamic_cast<CNoTransferManager*>(service.get()), nullptr);

    ASSERT_TRUE(service->setUploadDelayed({3}, true));
    EXPECT_EQ(manager().getNextUpload(3, true, false), CUploadResource::s_Empty);
    EXPECT_TRUE(manager().hasDelayedBlobsInTransferOut({3}, {CTransferTypes::DB_TRANSFEROUT_BLOB}));
    ASSERT_TRUE(service->setUploadDelayed({3}, false));
    const CUploadResource next = manager().getNextUpload(3, true, false);
    EXPECT_EQ(next.getID(), batch.at(0).getID());
    manager().uploadStopped(3, next.getID());

    // Gone, the manager takes itself away again; the Spaces then meet the
    // neutral default.
    m_Manager.reset();
    EXPECT_NE(dynamic_cast<CNoTransferManager*>(CTransferManagerService::current().get()), nullptr);
}
