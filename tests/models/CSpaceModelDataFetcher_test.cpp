#include "models/CSpaceModelDataFetcher.h"

#include "core/CNetworkState.h"
#include "core/CRemovedSpaceNotice.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CTrashStatusCache.h"
#include "misc/CDateTimeHelper.h"
#include "transfer/CTransferUrl.h"

#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QSet>

#include <gtest/gtest.h>

#include <memory>

namespace {

using R = CSpaceListModel;
const CSpaceListModel::SpaceFilters kRowsBoth = CSpaceListModel::ActiveSpaces | CSpaceListModel::InactiveSpaces;

// A world of Spaces on one host server, the local user "alice" (member 10
// of every Space, owner unless said otherwise), sync on.
class SpaceRowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerSpaceFilterData();
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
    }
    void TearDown() override
    {
        CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
        m_World.reset();
    }

    // The local user is member 10 with these rights; owner when admin.
    bool addSpace(quint32 id, QVariantHash columns, quint32 rights = 0x7FF)
    {
        columns.insert(QStringLiteral("LocalUser"), 10 + id * 100);
        if (!columns.contains(QStringLiteral("SpaceOwner")))
            columns.insert(QStringLiteral("SpaceOwner"), rights == 0x7FF ? 10 + id * 100 : 99);
        columns.insert(QStringLiteral("SpaceCreator"), 10 + id * 100);
        return m_World->addSpace(id, columns) &&
               m_World->addMember(id, 10 + id * 100, QStringLiteral("alice"), rights, 0, QString());
    }
    bool addMember(quint32 spaceID, quint32 userID, const QString& name, int status, quint32 rights = 0x541)
    {
        return m_World->addMember(spaceID, userID, name, rights, 0, QString()) &&
               CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserStatus = ? WHERE ID = ?"), {status, userID});
    }
    static quint32 addressOf(const QString& name)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_addressbook WHERE UserRegName = ?"), {name})
            .toUInt();
    }

    QMap<quint32, CModelData> rows(CSpaceListModel::SpaceFilters filters, quint32 addressID = 0,
                                   bool* zoda = nullptr)
    {
        QMap<quint32, CModelData> byID;
        bool any = false;
        for (const CModelData& row : CSpaceModelDataFetcher::fetchRows(SpaceFilterData(filters, addressID), &any))
            byID.insert(row.value(R::ID).toUInt(), row);
        if (zoda)
            *zoda = any;
        return byID;
    }
    CModelData row(quint32 id, CSpaceListModel::SpaceFilters filters = kRowsBoth) { return rows(filters).value(id); }

    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
};

QSet<quint32> spaceRowIDs(const QMap<quint32, CModelData>& rows)
{
    const QList<quint32> keys = rows.keys();
    return QSet<quint32>(keys.cbegin(), keys.cend());
}

}  // namespace

// Which list a Space lands in follows its phase and its own transfer
// switch; the global sync switch moves nothing.
TEST_F(SpaceRowsTest, filtersSelectSpacesByClassAndTrash)
{
    ASSERT_TRUE(addSpace(1, {}));                                                    // active
    ASSERT_TRUE(addSpace(2, {{QStringLiteral("TransferEnabled"), 0}}));              // transfer off
    ASSERT_TRUE(addSpace(3, {{QStringLiteral("Phase"), int(CSpace::P_ARCHIVED)}}));  // archived, transfer on
    ASSERT_TRUE(addSpace(4, {{QStringLiteral("Phase"), int(CSpace::P_JOINING)}}));   // joining, transfer on
    ASSERT_TRUE(addSpace(5, {{QStringLiteral("Phase"), int(CSpace::P_DELETED)}}));
    // Deleted after its member was removed by another, the notice kept.
    ASSERT_TRUE(addSpace(6, {{QStringLiteral("Phase"), int(CSpace::P_DELETED)}}));
    ASSERT_TRUE(removedSpaceNotice::leave(6, QStringLiteral("/spaces/Team_backup")));
    // Space 1 holds a trashed file; the others' trash is known to be empty.
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                       "CurrentVersionID, CurrentVersionIDInFS) VALUES (7, 1, 1, 6, 1.0e12, 'F7', '/', 'x.txt', 0, 0)")));
    m_World->reload();
    for (quint32 id = 1; id <= 6; ++id)
        CTrashStatusCache::instance()->onTrashContentChanged(id);

    const struct
    {
        int filters;
        QSet<quint32> ids;
    } cases[] = {
        {CSpaceListModel::ActiveSpaces, {1, 4}},
        {CSpaceListModel::InactiveSpaces, {2, 3, 6}},
        {1 | 2, {1, 2, 3, 4, 6}},
        {CSpaceListModel::HasTrashedPaths, {}},
        {1 | 2 | 4, {1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spaceRowIDs(rows(CSpaceListModel::SpaceFilters(c.filters))), c.ids) << c.filters;

    const CModelData archived = row(3);
    EXPECT_EQ(archived.value(R::Type).toInt(), int(CSpaceListModel::ArchivedSpace));
    EXPECT_FALSE(archived.value(R::TypeActiveSpace).toBool());
    EXPECT_TRUE(archived.value(R::ArchivedPhase).toBool());
    EXPECT_EQ(row(2).value(R::Type).toInt(), int(CSpaceListModel::InactiveSpace));
    EXPECT_EQ(row(1).value(R::Type).toInt(), int(CSpaceListModel::ActiveSpace));
    // The removed member is told so until it removes the entry.
    EXPECT_EQ(row(6).value(R::SubTitle).toString(),
              QStringLiteral("Removed from Space. Files not yet sent are kept in /spaces/Team_backup"));
    ASSERT_TRUE(CSpaceManager::instance()->dismissRemovedSpace(6));
    EXPECT_EQ(spaceRowIDs(rows(CSpaceListModel::InactiveSpaces)), (QSet<quint32>{2, 3}));

    // Synchronisation switched off for the whole program: the lists stay.
    CNetworkState::instance()->setSyncState(CNetworkState::SS_Off);
    EXPECT_EQ(spaceRowIDs(rows(CSpaceListModel::ActiveSpaces)), (QSet<quint32>{1, 4}));
    EXPECT_TRUE(row(1).value(R::TransferEnabled).toBool());
    EXPECT_EQ(row(1).value(R::Type).toInt(), int(CSpaceListModel::ActiveSpace));
}

TEST_F(SpaceRowsTest, addressKeyListsSpacesWhereTheAddressIsAMember)
{
    // bob is active in 1, invited by mail in 2, invited in 3, has left 4,
    // was kicked from 5; Space 6 has no bob.
    const int statuses[] = {0, 1, 2, 4, 5};
    for (quint32 id = 1; id <= 6; ++id)
        ASSERT_TRUE(addSpace(id, {}));
    for (quint32 id = 1; id <= 5; ++id)
        ASSERT_TRUE(addMember(id, 50 + id, QStringLiteral("bob"), statuses[id - 1]));
    // In Space 7 alice is an anonymous reader: she sees only herself.
    ASSERT_TRUE(addSpace(7, {}, 0x000));
    ASSERT_TRUE(addMember(7, 57, QStringLiteral("bob"), 0));
    m_World->reload();
    const quint32 bob = addressOf(QStringLiteral("bob"));
    const quint32 alice = addressOf(QStringLiteral("alice"));
    ASSERT_NE(bob, 0u);

    const QMap<quint32, CModelData> bobs = rows(kRowsBoth, bob);
    EXPECT_EQ(spaceRowIDs(bobs), (QSet<quint32>{1, 2, 3}));
    EXPECT_EQ(bobs.value(1).value(R::AddressUserID).toUInt(), 51u);
    EXPECT_EQ(bobs.value(1).value(R::AddressUserFlags).toString(), bobs.value(1).value(R::AddressSubTitle).toString());
    EXPECT_TRUE(bobs.value(3).value(R::AddressSubTitle).toString().startsWith(QStringLiteral("Invited - ")));
    EXPECT_TRUE(bobs.value(1).value(R::AddressUserCanBeKicked).toBool());
    EXPECT_TRUE(spaceRowIDs(rows(kRowsBoth, alice)).contains(7));

    // Without an address: every Space, the member roles empty.
    const QMap<quint32, CModelData> all = rows(kRowsBoth);
    EXPECT_EQ(all.size(), 7);
    const CModelData plain = all.value(1);
    EXPECT_EQ(plain.value(R::AddressUserID).type(), QVariant::Int);
    EXPECT_EQ(plain.value(R::AddressUserID).toInt(), 0);
    for (int role : {int(R::AddressUserFlags), int(R::AddressUserDisplayName), int(R::AddressSubTitle)})
        EXPECT_TRUE(plain.value(role).toString().isNull()) << role;
    EXPECT_FALSE(plain.value(R::AddressUserCanBeKicked).toBool());

    // The anonymous reader counts only herself, yet the Space is shared.
    const CModelData reader = all.value(7);
    EXPECT_EQ(reader.value(R::MemberCount).toInt(), 1);
    EXPECT_TRUE(reader.value(R::Shared).toBool());
    EXPECT_TRUE(reader.value(R::LocalUserIsReadAnonymous).toBool());
    EXPECT_EQ(all.value(6).value(R::MemberCount).toInt(), 1);
    EXPECT_FALSE(all.value(6).value(R::Shared).toBool());
    EXPECT_EQ(all.value(5).value(R::MemberCount).toInt(), 1);  // kicked bob does not count
}

TEST_F(SpaceRowsTest, stateRolesAndSubTitle)
{
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(qint64(1.0e12), Qt::UTC);
    ASSERT_TRUE(addSpace(1, {{QStringLiteral("Phase"), int(CSpace::P_ARCHIVED)}}));
    ASSERT_TRUE(addSpace(2, {{QStringLiteral("Flags"), 0x200 | 0x1 | 0x2 | 0x4}}));
    m_World->reload();

    const CModelData archived = row(1);
    EXPECT_EQ(archived.value(R::SubTitle).toString(),
              QStringLiteral("%1 - %2").arg(CDateTimeHelper::dateTimeToGuiString(created),
                                            m_World->space(1)->getCreatorUserName(true)));
    EXPECT_EQ(archived.value(R::RecentActivityTime).toULongLong(), quint64(1.0e12));
    EXPECT_FALSE(archived.value(R::HasSpaceError).toBool());

    // Only offline: an error bit the row shows as offline, not as an error.
    QSharedPointer<CSpace> space = m_World->space(2);
    space->setSpaceError(CSpace::E_OFFLINE_LOG, false);
    CModelData offline = row(2);
    EXPECT_TRUE(offline.value(R::IsOffline).toBool());
    EXPECT_FALSE(offline.value(R::HasSpaceError).toBool());
    EXPECT_TRUE(offline.value(R::IsFavorite).toBool());
    EXPECT_TRUE(offline.value(R::OfflineAvailable).toBool());
    EXPECT_TRUE(offline.value(R::Unread).toBool());
    EXPECT_EQ(offline.value(R::WebAccess).toInt(), int(CSpace::WA_Enabled));
    space->unsetSpaceError(CSpace::E_OFFLINE_LOG, false);
    space->setSpaceError(CSpace::E_ROOT_MISSING, false);
    offline = row(2);
    EXPECT_TRUE(offline.value(R::HasSpaceError).toBool());
    EXPECT_TRUE(offline.value(R::SpaceRootMissing).toBool());
    space->unsetSpaceError(CSpace::E_ROOT_MISSING, false);

    const struct
    {
        int phase;
        bool deletePhase;
        bool activePhase;
    } phases[] = {{4, true, false}, {5, false, true}, {14, false, false}, {22, true, false}, {23, false, true},
                  {27, true, false}, {200, true, false}, {300, false, false}, {310, false, false}};
    for (const auto& p : phases) {
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET Phase = ? WHERE ID = 2"), {p.phase}));
        m_World->reload();
        const CModelData r = row(2);
        EXPECT_EQ(r.value(R::DeletePhase).toBool(), p.deletePhase) << p.phase;
        EXPECT_EQ(r.value(R::ActivePhase).toBool(), p.activePhase) << p.phase;
        EXPECT_EQ(r.value(R::BlobCleanupPhase).toBool(), p.phase == 310) << p.phase;
        EXPECT_EQ(r.value(R::Phase).toInt(), p.phase);
    }
}

// The setting gates of the host server's version and the Space's protocol.
TEST_F(SpaceRowsTest, serverVersionGates)
{
    const struct
    {
        const char* url;
        const char* version;
        bool settings;  // CanSetWebAccess, CanSetDataRetention, CanSetDefaultJoinMode
        bool pit;
        bool readConfirmation;
        bool server375;
    } cases[] = {
        {"kl2s://1@gate.example:443/s", "3.6.1", false, false, false, false},
        {"kl2s://1@gate.example:443/s", "3.6.2", true, false, false, false},
        {"kl2s://1@gate.example:443/s", "3.7.0", true, true, false, false},
        {"kl2s://1@gate.example:443/s", "3.7.2", true, true, true, false},
        {"kl2s://1@gate.example:443/s", "3.7.5", true, true, true, true},
        // A host reached through no KL2 address is not ZODa3-compatible.
        {"davo://1@gate.example:443/s", "3.7.5", false, false, false, false},
        {"davs://u@gate.example:443/dav/s", "3.7.5", false, false, false, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_user")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_host")));
        CTransferUrl url;
        url.setEncodedUrl(QByteArray(c.url));
        const QString server = url.asString(CTransferUrl::ServerComponents, true, CTransferUrl::Encoded);
        ASSERT_TRUE(m_World->addHost(1, server, QString::fromLatin1(c.version)));
        ASSERT_TRUE(addSpace(1, {{QStringLiteral("URL"), QString::fromLatin1(c.url)}}));
        m_World->reload();
        const std::array<int, 3> version = m_World->space(1)->getServerVersion();
        ASSERT_EQ(QStringLiteral("%1.%2.%3").arg(version[0]).arg(version[1]).arg(version[2]),
                  QString::fromLatin1(c.version));
        const CModelData r = row(1);
        const QString label = QStringLiteral("%1 %2").arg(QLatin1String(c.url), QLatin1String(c.version));
        for (int role : {int(R::CanSetWebAccess), int(R::CanSetDataRetention), int(R::CanSetDefaultJoinMode)})
            EXPECT_EQ(r.value(role).toBool(), c.settings) << label.toStdString() << " role " << role;
        EXPECT_EQ(r.value(R::PitRecoverySupported).toBool(), c.pit) << label.toStdString();
        EXPECT_EQ(r.value(R::ReadConfirmationSupported).toBool(), c.readConfirmation) << label.toStdString();
        EXPECT_EQ(r.value(R::CanConfigureReadConfirmation).toBool(), c.readConfirmation) << label.toStdString();
        EXPECT_EQ(r.value(R::IsServer375orLater).toBool(), c.server375) << label.toStdString();
    }
}

TEST_F(SpaceRowsTest, settingsRolesShowStoredValues)
{
    ASSERT_TRUE(addSpace(1, {{QStringLiteral("ServerVersionCount"), -1}, {QStringLiteral("TrashExpiry"), 1}}));
    ASSERT_TRUE(addSpace(2, {{QStringLiteral("ServerVersionCount"), 7}, {QStringLiteral("TrashExpiry"), -3}}));
    m_World->reload();
    const QMap<quint32, CModelData> all = rows(kRowsBoth);
    EXPECT_EQ(all.value(1).value(R::ServerVersionCount).toUInt(), 0u);
    EXPECT_EQ(all.value(2).value(R::ServerVersionCount).toUInt(), 7u);
    EXPECT_EQ(all.value(1).value(R::TrashExpiry).toULongLong(), 86400000ull);
    EXPECT_FALSE(all.value(1).value(R::TrashExpiryGlobal).toBool());
    EXPECT_EQ(all.value(2).value(R::TrashExpiry).toULongLong(), 3ull * 86400000ull);
    EXPECT_TRUE(all.value(2).value(R::TrashExpiryGlobal).toBool());
    for (const CModelData& r : all) {
        for (int role : {int(R::UsedForOutlookAddIn), int(R::CanBeUsedForOutlookAddIn), int(R::FsLockingEnabled)})
            EXPECT_FALSE(r.value(role).toBool()) << role;
        // Every role of the enumeration is in the row.
        EXPECT_EQ(r.size(), 117);
    }

    // No Space: no row and no ZODa3 Space.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space")));
    m_World->reload();
    bool zoda = true;
    EXPECT_TRUE(rows(kRowsBoth, 0, &zoda).isEmpty());
    EXPECT_FALSE(zoda);
}

// The server's address goes into the row without its password, and only an
// administrator may edit a server, whether or not its record is known.
TEST_F(SpaceRowsTest, serverRolesHoldNoPasswordAndNeedAnAdministrator)
{
    ASSERT_TRUE(m_World->addServer(3, QStringLiteral("dav server"), QByteArray("SERVER-KNOWN"),
                                   QStringLiteral("davs://u:secret@h/dav")));
    const struct
    {
        quint32 id;
        const char* serverGlobalID;
        quint32 rights;
        bool canEdit;
        bool known;
    } cases[] = {
        {1, "SERVER-KNOWN", 0x7FF, true, true},
        {2, "SERVER-KNOWN", 0x541, false, true},
        {3, "SERVER-GONE", 0x7FF, true, false},
        {4, "SERVER-GONE", 0x541, false, false},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(addSpace(c.id, {{QStringLiteral("URL"), QStringLiteral("davs://u:secret@h/dav/s1")},
                                    {QStringLiteral("DepotGlobalID"), QByteArray(c.serverGlobalID)}},
                             c.rights));
    m_World->reload();
    const QMap<quint32, CModelData> all = rows(kRowsBoth);
    for (const auto& c : cases) {
        const CModelData r = all.value(c.id);
        EXPECT_EQ(r.value(R::CanEditServer).toBool(), c.canEdit) << c.id;
        EXPECT_EQ(r.value(R::ServerID).toUInt(), c.known ? 3u : 0u) << c.id;
        ASSERT_TRUE(r.value(R::ServerUrl).canConvert<CTransferUrl>()) << c.id;
        const CTransferUrl url = r.value(R::ServerUrl).value<CTransferUrl>();
        EXPECT_EQ(url.getHost(), QStringLiteral("h"));
        EXPECT_TRUE(url.getPassword().isEmpty()) << c.id;
        for (const QVariant& value : r)
            EXPECT_FALSE(value.toString().contains(QStringLiteral("secret"))) << c.id;
        EXPECT_FALSE(r.value(R::Url).toString().contains(QStringLiteral("secret")));
        EXPECT_TRUE(r.value(R::UrlUserName).toString().isNull());
    }
}

// Roles 71 and 72 from the log positions and the snapshot flags: a snapshot
// of this client needs a log that moved past the last one; the server's
// needs a point-in-time snapshot not beyond what this client has read.
TEST_F(SpaceRowsTest, snapshotPossibilityFollowsLogPositionsAndRequests)
{
    ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2s://host.example:443"), QStringLiteral("3.7.2")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_host SET Flags = 4")));  // keeps PIT snapshots
    ASSERT_TRUE(addSpace(1, {{QStringLiteral("LogPosition"), QStringLiteral("5_100")}}));
    m_World->reload();
    QSharedPointer<CSpace> space = m_World->space(1);
    ASSERT_TRUE(space);

    const auto setPositions = [&](const char* snapshot, const char* pit) {
        ASSERT_TRUE(space->setMostRecentSnapshotSpaceLogPosition(QString::fromLatin1(snapshot)));
        ATransfer::CSpacePITSnapshotData entry;
        static quint64 nextID = 1;
        entry.mSnapshotId = nextID++;
        entry.mLogPosition = QString::fromLatin1(pit);
        entry.mSnapshotLogPosition = QString::fromLatin1(pit);
        bool changed = false;
        const CSpaceLocker lock(space.data(), CSpace::LK_Write, __FILE__, __LINE__);
        space->updateSnapshotListNoLock({entry}, changed);
    };
    const struct
    {
        const char* snapshot;
        const char* pit;
        bool requested;
        bool client;
        bool server;
    } cases[] = {
        // Equal positions: nothing new for a client snapshot; the server's
        // point-in-time snapshot is not beyond the log.
        {"5_100", "5_100", false, false, true},
        {"5_99", "5_100", false, true, true},
        {"4_900", "5_101", false, true, false},
        {"5_99", "6_0", false, true, false},
        // A requested snapshot: both kinds possible gives neither, the
        // server's alone stays.
        {"5_99", "5_100", true, false, false},
        {"5_100", "5_100", true, false, true},
    };
    for (const auto& c : cases) {
        setPositions(c.snapshot, c.pit);
        space->setSnapshotRequested(c.requested);
        const CSpaceModelDataFetcher::CSnapshotPossibility possible = CSpaceModelDataFetcher::snapshotPossibility(*space);
        const CModelData r = row(1);
        const std::string label = std::string(c.snapshot) + " " + c.pit + (c.requested ? " requested" : "");
        EXPECT_EQ(r.value(R::CanCreateClientSnapshot).toBool(), c.client) << label;
        EXPECT_EQ(r.value(R::CanCreateServerSnapshot).toBool(), c.server) << label;
        EXPECT_EQ(possible.client, c.client) << label;
        EXPECT_EQ(possible.server, c.server) << label;
    }
    space->setSnapshotRequested(false);

    // Offline: neither kind.
    setPositions("5_99", "5_100");
    space->setSpaceError(CSpace::E_OFFLINE_TRANSFER_OUT, false);
    const CModelData offline = row(1);
    EXPECT_FALSE(offline.value(R::CanCreateClientSnapshot).toBool());
    EXPECT_FALSE(offline.value(R::CanCreateServerSnapshot).toBool());
    space->unsetSpaceError(CSpace::E_OFFLINE_TRANSFER_OUT, false);
}

// The key travels in QVariants: equal keys compare equal (results are
// accepted, repeats folded) and it reads as a pair.
TEST_F(SpaceRowsTest, keyComparesByValueAndReadsAsAPair)
{
    const QVariant a = QVariant::fromValue(SpaceFilterData(kRowsBoth, 7));
    EXPECT_EQ(a, QVariant::fromValue(SpaceFilterData(kRowsBoth, 7)));
    EXPECT_NE(a, QVariant::fromValue(SpaceFilterData(kRowsBoth, 8)));
    EXPECT_NE(a, QVariant::fromValue(SpaceFilterData(CSpaceListModel::ActiveSpaces, 7)));
    ASSERT_TRUE(a.canConvert<QtMetaTypePrivate::QPairVariantInterfaceImpl>());
    const auto pair = a.value<QtMetaTypePrivate::QPairVariantInterfaceImpl>();
    const QtMetaTypePrivate::VariantData second = pair.second();
    EXPECT_EQ(QVariant(second.metaTypeId, second.data, second.flags).toUInt(), 7u);
}

TEST_F(SpaceRowsTest, fetchServesFullRowsAndRefusesKeysOfOtherKinds)
{
    ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2s://host.example:443"), QStringLiteral("3.7.2")));
    ASSERT_TRUE(addSpace(1, {}));
    m_World->reload();
    CSpaceModelDataFetcher fetcher;
    EXPECT_EQ(fetcher.listMode(), CModelDataFetcher::Stack);

    CLogCapture log;
    CFetchRequest wrongKey(CFetchInfo::FullFetch);
    wrongKey.setKey(QStringLiteral("space"));
    const CFetchResult refused = fetcher.fetch(wrongKey);
    EXPECT_EQ(refused.fetchType(), CFetchInfo::Invalid);
    EXPECT_TRUE(refused.fullFetchResult().isEmpty());
    EXPECT_EQ(log.assertions(QStringLiteral("!key.isNull() && key.isValid() && key.canConvert<SpaceFilterData>()")), 1);

    // A partial request is reported and served whole.
    CFetchRequest partial(CFetchInfo::PartialFetch);
    partial.setKey(QVariant::fromValue(SpaceFilterData(kRowsBoth, 0)));
    const CFetchResult served = fetcher.fetch(partial);
    EXPECT_EQ(log.assertions(QStringLiteral("fetchRequest.fetchType() == CFetchInfo::FullFetch")), 1);
    EXPECT_EQ(served.fetchType(), CFetchInfo::FullFetch);
    EXPECT_EQ(served.key(), partial.key());
    ASSERT_EQ(served.fullFetchResult().size(), 1);
    EXPECT_TRUE(served.fetchResultProperty(0).toBool());  // a Space on a KL2 host is ZODa3-compatible
    EXPECT_FALSE(served.fetchResultProperty(1).toBool());
    EXPECT_TRUE(served.fetchResultProperty(1).isValid());
}
