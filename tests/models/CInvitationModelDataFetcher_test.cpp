// The rows of the invitation list as the fetcher computes them from the
// invitations the registration client received through its poll.
#include "CInvitationListTest.h"

#include "db/CDBAPI.h"
#include "misc/CDateTimeHelper.h"
#include "models/CInvitationModelDataFetcher.h"

#include "support/CLogCapture.h"

namespace {

using IL = CInvitationListModel;

class InvitationFetcherTest : public InvitationListTest
{
protected:
    static CFetchRequest partial(const QList<QVariant>& ids)
    {
        CFetchRequest request(CFetchInfo::PartialFetch);
        request.setPartialFetchIDs(ids);
        return request;
    }
};

TEST_F(InvitationFetcherTest, aFullFetchGivesOneRowPerPendingInvitationWithItsValues)
{
    CInvitationModelDataFetcher fetcher;
    const CFetchResult none = fetcher.fetch(CFetchRequest(CFetchInfo::FullFetch));
    EXPECT_TRUE(none.isValid()) << "no invitation is an answer: the list empties";
    EXPECT_TRUE(none.fullFetchResult().isEmpty());

    const qint64 sentMs = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC).toMSecsSinceEpoch();
    SInvitationFields full;
    full.spaceName = QStringLiteral("Full");
    full.globalSpaceID = QStringLiteral("G-F");
    // A name that holds a place marker stays as written.
    full.inviterDisplayName = QStringLiteral("Ann %2 <b>");
    full.comment = QStringLiteral("Have a look");
    full.owner = QStringLiteral("carol");
    full.totalSize = QStringLiteral("1536");
    full.inviteTimeMs = sentMs;
    SInvitationFields magic;
    magic.spaceName = QStringLiteral("Magic");
    magic.globalSpaceID = QStringLiteral("G-M");
    magic.owner = QStringLiteral("$ABCD-1234");
    SInvitationFields sealed;
    sealed.spaceName = QStringLiteral("Sealed");
    sealed.globalSpaceID = QStringLiteral("G-S");
    sealed.password = QStringLiteral("secret");
    receive({full, magic, sealed});
    // Both web-access bits and read: "enabled" wins.
    ASSERT_TRUE(CDBAPI().setInvitationFlags(idOf(QStringLiteral("Magic")),
                                            CInvitation::InvitationFlags(CInvitation::IF_Read | CInvitation::IF_WebAccess1 |
                                                                         CInvitation::IF_WebAccess2)));
    ASSERT_TRUE(CDBAPI().setInvitationFlags(idOf(QStringLiteral("Sealed")),
                                            CInvitation::InvitationFlags(CInvitation::IF_WebAccess2)));
    ASSERT_TRUE(CDBAPI().setInvitationDefaultJoinMode(idOf(QStringLiteral("Sealed")), CSpace::JM_NonOfflineAvailable));

    const CFetchResult result = fetcher.fetch(CFetchRequest(CFetchInfo::FullFetch));
    const CModelDataList rows = result.fullFetchResult();
    ASSERT_EQ(rows.size(), 3);
    QStringList order;
    for (const CModelData& row : rows)
        order.append(row.value(IL::SpaceName).toString());
    EXPECT_EQ(order, QStringList({"Full", "Magic", "Sealed"})) << "in ID order";

    const CModelData& first = rows.at(0);
    const QDateTime sent = QDateTime::fromMSecsSinceEpoch(sentMs, Qt::UTC).toLocalTime();
    EXPECT_EQ(first.value(IL::InvitationID).toUInt(), idOf(QStringLiteral("Full")));
    EXPECT_EQ(first.value(IL::SubTitle).toString(),
              QStringLiteral("Ann %2 <b> - ") + CDateTimeHelper::dateTimeToGuiString(sent));
    EXPECT_EQ(first.value(IL::Inviter).toString(), QStringLiteral("Ann %2 <b>"));
    EXPECT_EQ(first.value(IL::Owner).toString(), QStringLiteral("carol"));
    EXPECT_EQ(first.value(IL::OwnerDisplayName).toString(), QStringLiteral("carol"));
    EXPECT_EQ(first.value(IL::Comment).toString(), QStringLiteral("Have a look"));
    EXPECT_FALSE(first.value(IL::Encrypted).toBool());
    EXPECT_EQ(first.value(IL::InvitationTime).toDateTime(), sent);
    EXPECT_EQ(first.value(IL::TotalSize).toString(), QStringLiteral("1.5 KB"));
    EXPECT_NE(first.value(IL::ServerMessageID).toUInt(), 0u) << "it came with a message";
    EXPECT_EQ(first.value(IL::State).toInt(), int(IL::Pending));
    EXPECT_FALSE(first.value(IL::WasRead).toBool());
    EXPECT_EQ(first.value(IL::WebAccess).toInt(), int(CSpace::WA_Default));
    EXPECT_EQ(first.value(IL::DefaultJoinMode).toInt(), int(CSpace::JM_None));

    const CModelData& second = rows.at(1);
    EXPECT_EQ(second.value(IL::TotalSize).toString(), QStringLiteral("0 byte(s)"));
    EXPECT_EQ(second.value(IL::Owner).toString(), QStringLiteral("$ABCD-1234"));
    EXPECT_EQ(second.value(IL::OwnerDisplayName).toString(), QString()) << "a generated name tells nothing";
    EXPECT_TRUE(second.value(IL::WasRead).toBool());
    EXPECT_EQ(second.value(IL::WebAccess).toInt(), int(CSpace::WA_Enabled));

    const CModelData& third = rows.at(2);
    EXPECT_TRUE(third.value(IL::Encrypted).toBool());
    EXPECT_EQ(third.value(IL::WebAccess).toInt(), int(CSpace::WA_Disabled));
    EXPECT_EQ(third.value(IL::DefaultJoinMode).toInt(), int(CSpace::JM_NonOfflineAvailable));
}

TEST_F(InvitationFetcherTest, aPartialFetchAnswersEachIDAndRefusesAnIDThatIsNoNumber)
{
    SInvitationFields kept;
    SInvitationFields declined;
    declined.spaceName = QStringLiteral("Declined");
    declined.globalSpaceID = QStringLiteral("G-D");
    receive({kept, declined});
    const unsigned int keptID = idOf(QStringLiteral("Plans"));
    const unsigned int declinedID = idOf(QStringLiteral("Declined"));
    ASSERT_TRUE(client()->rejectInvitation(declinedID));

    CInvitationModelDataFetcher fetcher;
    const CFetchResult result = fetcher.fetch(partial({QVariant(declinedID), QVariant(keptID)}));
    ASSERT_TRUE(result.isValid());
    const QMap<QVariant, CModelData> rows = result.partialFetchResult();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows.value(QVariant(declinedID)).isEmpty()) << "no longer pending: the row goes";
    EXPECT_EQ(rows.value(QVariant(keptID)).value(IL::SpaceName).toString(), QStringLiteral("Plans"));

    CLogCapture log;
    const CFetchResult refused = fetcher.fetch(partial({QVariant(keptID), QVariant(QStringLiteral("x"))}));
    EXPECT_FALSE(refused.isValid());
    EXPECT_TRUE(refused.partialFetchResult().isEmpty());
    EXPECT_EQ(log.assertions(QStringLiteral("ok")), 1);
}

} // namespace
