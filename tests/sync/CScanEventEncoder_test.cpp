#include "events/CEvent.h"
#include "events/CEventHeader.h"
#include "sync/CFileRecord.h"
#include "sync/CScanEventEncoder.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <atomic>

namespace {

const CEventCreator kCreator{QByteArray("DEVICE-LOCAL"), QStringLiteral("alice"), QString()};

CFileRecord newFile(int item)
{
    return CFileRecord(false, QStringLiteral("/d%1/").arg(item % 7), QStringLiteral("f%1.txt").arg(item), 1.6e12,
                       1.7e12 + item, 1000 + item, item, CFSInfo::Attributes(), QFileDevice::ReadOwner, QByteArray(),
                       nullptr);
}

// Item i makes the creation of file i; every third item also a deletion.
int makeItem(int item, CEvent* events)
{
    events[0] = CFileRecord::generateFSFileCreated(5, newFile(item), false, &kCreator);
    if (item % 3 != 0)
        return 1;
    events[1] = CFileRecord::generateFSFileDeleted(5, newFile(item), &kCreator);
    return 2;
}

// makeItem, counting the items made.
CScanEventEncoder::Maker countingMaker(std::atomic<int>& made)
{
    return [&made](int item, CEvent* events) {
        ++made;
        return makeItem(item, events);
    };
}

// Whatever the number of helpers, the writer gets every item in its order,
// each event in the form the database keeps with the digest of its hashed
// form, across many stretches of items made ahead.
TEST(ScanEventEncoder, theWriterGetsEveryItemInOrderInItsStoredForm)
{
    const int items = 2000;
    for (const int threads : {0, 1, 3}) {
        SCOPED_TRACE(threads);
        std::atomic<int> made{0};
        CScanEventEncoder encoder(items, countingMaker(made), threads);
        for (int item = 0; item < items; ++item) {
            const CScanEventEncoder::CItem& got = encoder.take(item);
            ASSERT_EQ(got.m_Count, item % 3 == 0 ? 2 : 1) << item;
            for (int i = 0; i < got.m_Count; ++i) {
                const CScanEventEncoder::CStored& stored = got.m_Events[i];
                ASSERT_TRUE(stored.m_Valid);
                CEvent back;
                ASSERT_TRUE(back.loadEvent(stored.m_Data)) << item;
                EXPECT_EQ(back.getEventType(), i == 0 ? CEventType::ET_FS_FileCreated : CEventType::ET_FS_FileDeleted);
                EXPECT_EQ(back.getUserName(), QStringLiteral("alice"));
                EXPECT_EQ(back.getUserGlobalID(), QByteArray("DEVICE-LOCAL"));
                EXPECT_EQ(stored.m_Md5, back.hashEvent());
                if (i == 0)
                    EXPECT_EQ(back.m_FSFileCreatedEvent.getName(), QStringLiteral("f%1.txt").arg(item));
            }
        }
        EXPECT_EQ(made, items);
    }
}

// An event of no known type comes out as not valid, for the writer to
// refuse; the items around it are unaffected.
TEST(ScanEventEncoder, anEventOfNoKnownTypeComesOutNotValid)
{
    for (const int threads : {0, 2}) {
        CScanEventEncoder encoder(
            600,
            [](int item, CEvent* events) {
                if (item == 300)
                    return 1; // left as constructed: no known type
                return makeItem(item, events);
            },
            threads);
        for (int item = 0; item < 600; ++item) {
            const CScanEventEncoder::CItem& got = encoder.take(item);
            EXPECT_EQ(got.m_Events[0].m_Valid, item != 300) << item;
            EXPECT_EQ(got.m_Events[0].m_Data.isEmpty(), item == 300) << item;
        }
    }
}

// A writer that stops early (an aborted scan) leaves the helpers waiting
// for room; destroying the encoder ends them without making the rest.
TEST(ScanEventEncoder, aWriterThatStopsEarlyEndsTheHelpers)
{
    const int items = 100000;
    std::atomic<int> made{0};
    {
        CScanEventEncoder encoder(items, countingMaker(made), 3);
        for (int item = 0; item < 10; ++item)
            ASSERT_TRUE(encoder.take(item).m_Events[0].m_Valid);
    }
    EXPECT_LT(made, items / 2);
    EXPECT_EQ(CScanEventEncoder::threadsFor(10), 0);
}

} // namespace
