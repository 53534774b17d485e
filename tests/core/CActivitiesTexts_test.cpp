// The texts of activities and their entries as the feed, the web GUI and
// the CSV export show them: counts, names of actors and targets, paths,
// settings and their fall-backs. Untranslated, except where a recording
// translator shows the context and disambiguation a text is looked up under.
#include "core/CActivitiesTexts.h"
#include "core/CRightMap.h"
#include "db/CQDateTimeConverter.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CStringHelper.h"
#include "support/CLogCapture.h"
#include "support/CTestTimeZone.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

using LT = CDBLogType::LogType;
using MT = CDBLogMetaType::LogMetaType;

CDBLog logEntry(LT type, std::initializer_list<const char*> details = {},
                std::initializer_list<QPair<MT, quint64>> metas = {}, unsigned int spaceID = 5)
{
    CDBLog entry;
    entry.setType(type);
    entry.setSpaceID(spaceID);
    unsigned int slot = 0;
    for (const char* text : details)
        entry.setDetailString(slot++, QString::fromUtf8(text));
    for (const auto& meta : metas)
        entry.addMeta(meta.first, meta.second);
    return entry;
}

// Bob (address 20, user 7 in the Space) and carol (address 21) in the
// address book; the Space names its users by their display names.
class CActivitiesTextsTest : public ::testing::Test
{
protected:
    CActivitiesTextsTest()
    {
        CUserAddress bob;
        bob.setAddressDetails(20, QStringLiteral("bob"), QStringLiteral("reg.example"), QString(), QString(), nullptr);
        CUserAddress carol;
        carol.setAddressDetails(21, QStringLiteral("carol"), QStringLiteral("reg.example"), QString(), QString(),
                                nullptr);
        m_AddressBook.insert(20, bob);
        m_AddressBook.insert(21, carol);
        m_Space.spaceName = QStringLiteral("Plans");
        m_Space.userDisplayNames.insert(7, QStringLiteral("Bob B."));
    }

    QString line(const CDBLog& entry, int count, const QString& actor = QStringLiteral("Alice"),
                 const SpaceData* space = nullptr)
    {
        return activityMessage(&m_AddressBook, space ? space : &m_Space, entry, count, actor);
    }
    QPair<QString, QString> detail(const CDBLog& entry, int count = 1, const QString& actor = QStringLiteral("Alice"),
                                   const SpaceData* space = nullptr)
    {
        return detailMessage(&m_AddressBook, space ? space : &m_Space, entry, count, actor);
    }

    QMap<unsigned int, CUserAddress> m_AddressBook;
    SpaceData m_Space;
};

using Texts = QPair<QString, QString>;

} // namespace

TEST_F(CActivitiesTextsTest, membershipActivitiesOfOneEntryReadLikeTheEntry)
{
    const CDBLog joined = logEntry(CDBLogType::LT_UserJoined);
    EXPECT_EQ(line(joined, 1), QStringLiteral("Alice joined Space."));
    EXPECT_EQ(line(joined, 2), QStringLiteral("2 user(s) joined Space."));
    // The rows under a group of joins show each user's name alone.
    EXPECT_EQ(detail(joined, 2, QStringLiteral("Dan")), Texts(QStringLiteral("Dan"), QString()));
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_UserLeft), 3, QStringLiteral("Dan")), Texts(QStringLiteral("Dan"), {}));
    // An invitation names its target also inside a group.
    const CDBLog invited = logEntry(CDBLogType::LT_UserInvited, {}, {{CDBLogMetaType::LMT_AddressID, 21}});
    EXPECT_EQ(detail(invited, 2).first, QStringLiteral("Alice invited carol to Space."));
    EXPECT_EQ(line(invited, 2), QStringLiteral("2 user(s) invited to Space."));
    // A type grouped by actor keeps its count form for one entry.
    EXPECT_EQ(line(logEntry(CDBLogType::LT_FileAdded), 1), QStringLiteral("Alice added 1 file(s)."));
    EXPECT_EQ(line(logEntry(CDBLogType::LT_FileAdded), 3), QStringLiteral("Alice added 3 file(s)."));
}

TEST_F(CActivitiesTextsTest, namesAreInsertedLiterally)
{
    const CDBLog invited = logEntry(CDBLogType::LT_UserInvited, {}, {{CDBLogMetaType::LMT_AddressID, 21}});
    EXPECT_EQ(detail(invited, 1, QStringLiteral("A%2B")).first, QStringLiteral("A%2B invited carol to Space."));
    EXPECT_EQ(line(logEntry(CDBLogType::LT_FileAdded), 2, QStringLiteral("%1 %n")),
              QStringLiteral("%1 %n added 2 file(s)."));
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_FileAdded, {"/%1/", "%2.txt"})).first, QStringLiteral("/%1/%2.txt"));
}

TEST_F(CActivitiesTextsTest, theTargetIsTheSpaceUserOrTheAddressBookEntry)
{
    struct Case
    {
        std::initializer_list<QPair<MT, quint64>> metas;
        bool withSpace;
        const char* target;
    };
    const Case cases[] = {
        {{{CDBLogMetaType::LMT_UserID, 7}, {CDBLogMetaType::LMT_AddressID, 21}}, true, "Bob B."},
        {{{CDBLogMetaType::LMT_UserID, 7}}, false, ""},
        {{{CDBLogMetaType::LMT_UserID, 8}}, true, ""},
        {{{CDBLogMetaType::LMT_UserID, 0}, {CDBLogMetaType::LMT_AddressID, 20}}, true, "bob"},
        {{{CDBLogMetaType::LMT_AddressID, 20}}, false, "bob"},
        {{{CDBLogMetaType::LMT_AddressID, 99}}, true, ""},
        {{}, true, ""},
    };
    for (const Case& c : cases) {
        const CDBLog sent = logEntry(CDBLogType::LT_InvitationSent, {}, c.metas);
        const QString target =
            detailMessage(&m_AddressBook, c.withSpace ? &m_Space : nullptr, sent, 1, QStringLiteral("Alice")).first;
        EXPECT_EQ(target, QString::fromUtf8(c.target)) << c.target;
    }
}

TEST_F(CActivitiesTextsTest, entriesShowTheirDetails)
{
    const CDBLog renamed = logEntry(CDBLogType::LT_FileRenamed, {"/docs/", "a.txt", "/docs/", "b.txt"});
    EXPECT_EQ(detail(renamed), Texts(QStringLiteral("Old: /docs/a.txt"), QStringLiteral("New: /docs/b.txt")));
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_FolderMoved, {"/a/", "x", "/b/", "x"})),
              Texts(QStringLiteral("Old: /a/x"), QStringLiteral("New: /b/x")));
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_CommentCreated, {"/docs/", "a.txt", "Looks good"})),
              Texts(QStringLiteral("/docs/a.txt"), QStringLiteral("Looks good")));
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_ServerAccessReceived, {"", "", "", "https://host.example"})).first,
              QStringLiteral("https://host.example"));
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_ServerAccessReceived, {"Host", "", "", "https://host.example"})).first,
              QStringLiteral("Host"));
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_SpaceMetaDataChanged, {"colour", "red", "blue"})),
              Texts(QStringLiteral("Space meta name: colour"), QStringLiteral("Space meta value: blue")));
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_UserProfileEmailChanged, {"", "b@example.org"})).first,
              QStringLiteral("Alice has changed user profile email to b@example.org."));
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_TemporaryError, {"cause", "remedy"})),
              Texts(QStringLiteral("cause"), QStringLiteral("remedy")));
    const CDBLog rights = logEntry(CDBLogType::LT_UserRightsChanged, {},
                                   {{CDBLogMetaType::LMT_AddressID, 20}, {CDBLogMetaType::LMT_NewUserRights, 0x7FF}});
    EXPECT_EQ(detail(rights, 3).first,
              QStringLiteral("Alice has changed bob's user rights to %1.")
                  .arg(CRightMap::instance()->getRightNameByFlags(CRightMap::ERightFlags(QFlag(0x7FF)))));
    // A declined invitation names the Space, or without its data the name the entry kept.
    const CDBLog declined = logEntry(CDBLogType::LT_InvitationDeclined, {"", "", "", "Old plans"});
    EXPECT_EQ(detail(declined).first, QStringLiteral("Alice declined invitation to Space Plans."));
    EXPECT_EQ(detailMessage(&m_AddressBook, nullptr, declined, 1, QStringLiteral("Alice")).first,
              QStringLiteral("Alice declined invitation to Space Old plans."));
}

TEST_F(CActivitiesTextsTest, settingsChangesNameTheirNewValues)
{
    struct Case
    {
        LT type;
        std::initializer_list<QPair<MT, quint64>> metas;
        const char* message;
    };
    const Case cases[] = {
        {CDBLogType::LT_SpaceMaxVersionsOnServerChanged, {{CDBLogMetaType::LMT_NewSpaceMaxVersionsOnServer, 4294967295u}},
         "Max. server version count set to Unlimited"},
        {CDBLogType::LT_SpaceMaxVersionsOnServerChanged, {{CDBLogMetaType::LMT_NewSpaceMaxVersionsOnServer, 10}},
         "Max. server version count set to 10"},
        {CDBLogType::LT_SpaceMaxVersionsOnServerChanged,
         {{CDBLogMetaType::LMT_NewSpaceMaxVersionsOnServer, Q_UINT64_C(0x1FFFFFFFF)}},
         "Max. server version count set to 8589934591"},
        {CDBLogType::LT_SpaceMaxVersionsOnServerChanged, {}, "Max. server version count set to 0"},
        {CDBLogType::LT_AutomaticTrashCleanupChanged, {{CDBLogMetaType::LMT_NewAutomaticTrashCleanupInterval, 0}},
         "Automatic trash cleanup set to Never"},
        {CDBLogType::LT_WebAccessChanged, {{CDBLogMetaType::LMT_NewWebAccess, 1}}, "Web access disabled"},
        {CDBLogType::LT_WebAccessChanged, {{CDBLogMetaType::LMT_NewWebAccess, Q_UINT64_C(0x100000002)}},
         "Web access enabled"},
        {CDBLogType::LT_WebAccessChanged, {}, "Web access set to 'Provider Default'"},
        {CDBLogType::LT_DefaultJoinModeChanged, {{CDBLogMetaType::LMT_NewDefaultJoinMode, 3}},
         "Default join mode set to 'Virtual'"},
        {CDBLogType::LT_DefaultJoinModeChanged, {{CDBLogMetaType::LMT_NewDefaultJoinMode, 7}},
         "Default join mode set to 'Platform Default'"},
        {CDBLogType::LT_EmailNotificationSent,
         {{CDBLogMetaType::LMT_NotificationMessageType, 2}, {CDBLogMetaType::LMT_AddressID, 20}},
         "Inform bob to increase storage."},
        {CDBLogType::LT_EmailNotificationFailedToSend,
         {{CDBLogMetaType::LMT_NotificationMessageType, 9}, {CDBLogMetaType::LMT_AddressID, 20}}, "bob"},
        {CDBLogType::LT_MetaOptionsChanged,
         {{CDBLogMetaType::LMT_MetaOptionsType, 1}, {CDBLogMetaType::LMT_MetaOptionsEnabled, 1}}, "SoftLocks enabled."},
        {CDBLogType::LT_MetaOptionsChanged,
         {{CDBLogMetaType::LMT_MetaOptionsType, 1000}, {CDBLogMetaType::LMT_MetaOptionsEnabled, 2}},
         "Read confirmations disabled."},
        {CDBLogType::LT_MetaOptionsChanged, {{CDBLogMetaType::LMT_MetaOptionsType, 42}},
         "Feature '42' settings changed."},
        {CDBLogType::LT_SnapshotOptionsChanged, {{CDBLogMetaType::LMT_PointInTimeSnapshotEnabled, 0}},
         "Server Snapshots disabled."},
        {CDBLogType::LT_SnapshotOptionsChanged, {}, "Server Snapshot settings changed."},
        {CDBLogType::LT_ReadConfirmationsDisabled, {}, "Read confirmations disabled."},
        {CDBLogType::LT_SpaceRecoveryRequired, {}, "Restore of Space required."},
        {CDBLogType::LT_DailyEmailQuotaExceeded, {}, "Please contact your provider for details."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(detail(logEntry(c.type, {}, c.metas)), Texts(QString::fromUtf8(c.message), QString()));
    }

    // Texts built from the formatting helpers, compared with what those give.
    const QString year = CDateTimeHelper::monthsAsString(14, CDateTimeHelper::DateUnits(CDateTimeHelper::Months |
                                                                                          CDateTimeHelper::Years),
                                                         0, 'f', 1, QLatin1Char(' '));
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_DataRetentionChanged, {},
                              {{CDBLogMetaType::LMT_DataRetentionNewPeriod, 14},
                               {CDBLogMetaType::LMT_DataRetentionNewAutoTrash, 1},
                               {CDBLogMetaType::LMT_DataRetentionDeleteGuard, 1}}))
                  .first,
              QStringLiteral("Data retention period set to %1. Trash files after period. Block file deletion during "
                             "period.")
                  .arg(year));
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_DataRetentionChanged, {}, {{CDBLogMetaType::LMT_DataRetentionNewPeriod, 14}}))
                  .first,
              QStringLiteral("Data retention period set to %1.").arg(year));

    const QString day = CStringHelper::msecToTextRepresentation(86400000, 0, 'f', 0, QLatin1Char(' '));
    const QString hour = CStringHelper::msecToTextRepresentation(3600000, 0, 'f', 0, QLatin1Char(' '));
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_ReadConfirmationsChanged, {},
                              {{CDBLogMetaType::LMT_ReadConfirmationNewMaxAge, 86400},
                               {CDBLogMetaType::LMT_ReadConfirmationNewMode, 1}}))
                  .first,
              QStringLiteral("Read confirmation settings changed. Expiry set to %1. Mode set to Manual.").arg(day));
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_SnapshotOptionsChanged, {},
                              {{CDBLogMetaType::LMT_PointInTimeSnapshotEnabled, 1},
                               {CDBLogMetaType::LMT_PointInTimeSnapshotMaxAge, 86400},
                               {CDBLogMetaType::LMT_PointInTimeSnapshotFrequency, 3600}}))
                  .first,
              QStringLiteral("Server Snapshots enabled. Frequency set to %1. Expiry set to %2.").arg(hour, day));
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_MetaOptionsChanged, {},
                              {{CDBLogMetaType::LMT_MetaOptionsType, 1000},
                               {CDBLogMetaType::LMT_MetaOptionsEnabled, 1},
                               {CDBLogMetaType::LMT_MetaOptionsMaxAge, 86400}}))
                  .first,
              QStringLiteral("Read confirmations enabled. Expiry set to %1.").arg(day));
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_AutomaticTrashCleanupChanged, {},
                              {{CDBLogMetaType::LMT_NewAutomaticTrashCleanupInterval, 1}}))
                  .first,
              QStringLiteral("Automatic trash cleanup set to %1").arg(day));
}

TEST_F(CActivitiesTextsTest, fileChangesListWhatChanged)
{
    const auto changed = [&](std::initializer_list<QPair<MT, quint64>> metas) {
        return detail(logEntry(CDBLogType::LT_FileChanged, {"/d/", "f"}, metas));
    };
    EXPECT_EQ(changed({}), Texts(QStringLiteral("/d/f"), QString()));
    EXPECT_EQ(changed({{CDBLogMetaType::LMT_FileAttributes, 0}}).second, QStringLiteral("New attributes: None"));
    const QString permissions = CStringHelper::permissionsAsText(QFile::Permissions(0x0644));
    EXPECT_EQ(changed({{CDBLogMetaType::LMT_FileAttributes, 2}, {CDBLogMetaType::LMT_FilePermissions, 0x0644}}).second,
              QStringLiteral("New attributes: %1, New permissions: %2")
                  .arg(CStringHelper::attributesAsText(2), permissions));

    const auto blocker = [&](quint64 value) {
        return detail(logEntry(CDBLogType::LT_FileDeleteBlockerChanged, {"/d/", "f"},
                               {{CDBLogMetaType::LMT_NewFileDeleteBlocker, value}}))
            .second;
    };
    EXPECT_EQ(blocker(1), QStringLiteral("Delete blocker enabled."));
    EXPECT_EQ(blocker(0), QStringLiteral("Delete blocker disabled."));

    const auto archived = [&](quint64 month, quint64 year) {
        return detail(logEntry(CDBLogType::LT_FileDocumentDateChanged, {"/d/", "f"},
                               {{CDBLogMetaType::LMT_NewFileDocumentMonth, month},
                                {CDBLogMetaType::LMT_NewFileDocumentYear, year}}))
            .second;
    };
    const QString march = QLocale::system().monthName(3, QLocale::LongFormat);
    EXPECT_EQ(archived(0, 2021), QStringLiteral("Archive start time set to 2021."));
    EXPECT_EQ(archived(3, 0), QStringLiteral("Archive start time set to %1.").arg(march));
    EXPECT_EQ(archived(3, 2021), QStringLiteral("Archive start time set to %1 2021.").arg(march));
}

TEST_F(CActivitiesTextsTest, diskSpaceEntriesTellTheVolumeAndWhetherTheyConcernASpace)
{
    const QList<QPair<MT, quint64>> sizes = {{CDBLogMetaType::LMT_TotalDiskFreeSize, 1024},
                                             {CDBLogMetaType::LMT_TotalDiskSize, 1048576}};
    const CDBLog ofCache = logEntry(CDBLogType::LT_RunningOutOfDiskSpace, {"disk", "/data/"},
                                    {sizes.at(0), sizes.at(1)}, 0);
    EXPECT_EQ(line(ofCache, 1), QStringLiteral("Running out of disk space for temporary data and cache."));
    EXPECT_EQ(line(logEntry(CDBLogType::LT_RunningOutOfDiskSpace, {}, {}, 3), 1),
              QStringLiteral("Running out of disk space."));
    EXPECT_EQ(line(logEntry(CDBLogType::LT_NoDiskFreeSpace, {}, {}, 0), 2),
              QStringLiteral("No free disk space for temporary data and cache."));
    const QString figures = QStringLiteral("Free/Total: %1/%2")
                                .arg(CStringHelper::bytesToTextRepresentation(1024, 0, 'f', 1, QLatin1Char(' ')),
                                     CStringHelper::bytesToTextRepresentation(1048576, 0, 'f', 1, QLatin1Char(' ')));
    EXPECT_EQ(detail(ofCache), Texts(QStringLiteral("Volume: disk (/data)"), figures));
    // A download that waits for its own room names its file first.
    const CDBLog waiting = logEntry(CDBLogType::LT_NoDiskFreeSpace, {"disk", "/data/", "/docs/big file.iso"},
                                    {sizes.at(0), sizes.at(1)}, 3);
    EXPECT_EQ(line(waiting, 1), QStringLiteral("No free disk space."));
    EXPECT_EQ(detail(waiting), Texts(QStringLiteral("Waiting for room: /docs/big file.iso"),
                                     QStringLiteral("Volume: disk (/data), ") + figures));
}

TEST_F(CActivitiesTextsTest, snapshotTimesAreShownOnceWhenTheyReadAlike)
{
    const CTimeZone chatham("Pacific/Chatham");
    const quint64 created = 1600000000;
    const auto gui = [](qint64 seconds) {
        return CDateTimeHelper::dateTimeToGuiString(QDateTime::fromMSecsSinceEpoch(seconds * 1000).toLocalTime());
    };
    // Ten seconds later reads the same in minutes.
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_SnapshotRestored, {},
                              {{CDBLogMetaType::LMT_PointInTimeSnapshotCreateTime, created},
                               {CDBLogMetaType::LMT_PointInTimeSnapshotModifyTime, created + 10}}))
                  .first,
              QStringLiteral("Server Snapshot: %1.").arg(gui(created)));
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_SnapshotDeleted, {},
                              {{CDBLogMetaType::LMT_PointInTimeSnapshotCreateTime, created},
                               {CDBLogMetaType::LMT_PointInTimeSnapshotModifyTime, created + 7200}}))
                  .first,
              QStringLiteral("Server Snapshot: %1 -> %2.").arg(gui(created), gui(created + 7200)));
    // Recovery times are milliseconds.
    const quint64 ms = created * 1000;
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_SpaceRecoveryRequired, {},
                              {{CDBLogMetaType::LMT_PointInTimeSnapshotCreateTime, ms},
                               {CDBLogMetaType::LMT_PointInTimeSnapshotModifyTime, ms + 7200000}}))
                  .first,
              QStringLiteral("Space permanently rolled back from server snapshot to %1 - %2.")
                  .arg(gui(created), gui(created + 7200)));
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_SpaceRecoveryRequired, {},
                              {{CDBLogMetaType::LMT_PointInTimeSnapshotCreateTime, ms}}))
                  .first,
              QStringLiteral("Space permanently rolled back from server snapshot to %1.").arg(gui(created)));
    EXPECT_EQ(detail(logEntry(CDBLogType::LT_SpaceBlobsCleanedUp, {},
                              {{CDBLogMetaType::LMT_BlobCleanupStartTime, created}}))
                  .first,
              QStringLiteral("Started: %1.").arg(gui(created)));
}

TEST_F(CActivitiesTextsTest, everyTypeHasALineAndUnknownTypesFallBack)
{
    for (int type = 1; type <= 86; ++type) {
        if (type == 13)
            continue;
        SCOPED_TRACE(type);
        CLogCapture log;
        EXPECT_FALSE(line(logEntry(static_cast<LT>(type)), 2).isEmpty());
        EXPECT_EQ(log.assertions(), 0);
    }
    struct Case
    {
        int type;
        const char* name;
    };
    for (const Case& c : {Case{0, "none"}, Case{13, "none"}, Case{87, "none"}}) {
        SCOPED_TRACE(c.type);
        CLogCapture log;
        EXPECT_EQ(line(logEntry(static_cast<LT>(c.type)), 1), QString());
        EXPECT_EQ(log.assertions(QStringLiteral("false")), 1);
        EXPECT_EQ(detail(logEntry(static_cast<LT>(c.type)), 2), Texts(QString::fromLatin1(c.name), QString()));
    }
}

namespace {

// Answers every look-up with the context and disambiguation it came with.
class CRecordingTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override
    {
        return QStringLiteral("[%1|%2|%3]%4")
            .arg(QString::fromLatin1(context), QString::fromLatin1(disambiguation ? disambiguation : ""))
            .arg(n)
            .arg(QString::fromUtf8(source));
    }
    bool isEmpty() const override { return false; }
};

} // namespace

TEST_F(CActivitiesTextsTest, textsAreLookedUpInTheFeedsContext)
{
    CRecordingTranslator translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    const QString joined = line(logEntry(CDBLogType::LT_UserJoined), 4);
    const QString added = line(logEntry(CDBLogType::LT_FileAdded), 4);
    const QString disk = line(logEntry(CDBLogType::LT_NoDiskFreeSpace), 1);
    const QString old = detail(logEntry(CDBLogType::LT_FileMoved, {"/a/", "b"})).first;
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(joined, QStringLiteral("[CActivities|SPACEFOLDER|4]4 user(s) joined Space."));
    EXPECT_EQ(added, QStringLiteral("[CActivities||4]Alice added 4 file(s)."));
    EXPECT_EQ(disk, QStringLiteral("[CActivities|OTHER|-1]No free disk space."));
    EXPECT_EQ(old, QStringLiteral("[CActivities||-1]Old: /a/b"));
}

// In a German window every text an entry can show is German, role names
// included, and they follow the language at once, both ways.
TEST_F(CActivitiesTextsTest, germanEntriesReadGermanAndRoleNamesFollowTheLanguage)
{
    using M = CDBLogMetaType;
    const CDBLog rights = logEntry(CDBLogType::LT_UserRightsChanged, {},
                                   {{M::LMT_UserID, 7}, {M::LMT_NewUserRights, CRightMap::s_ReadWriteRights}});
    const CDBLog declined = logEntry(CDBLogType::LT_InvitationDeclined, {"", "", "", "Plans"});
    const CDBLog entries[] = {
        rights,
        declined,
        logEntry(CDBLogType::LT_UserProfileUserNameChanged, {"", "Al"}),
        logEntry(CDBLogType::LT_UserProfileEmailChanged, {"", "al@example.org"}),
        logEntry(CDBLogType::LT_UserProfilePhoneChanged, {"", "1"}),
        logEntry(CDBLogType::LT_UserProfileMobileChanged, {"", "2"}),
        logEntry(CDBLogType::LT_UserProfileNotesChanged, {"", "n"}),
        logEntry(CDBLogType::LT_UserProfilePictureChanged),
        logEntry(CDBLogType::LT_UserProfileInitialsChanged, {"", "AL"}),
        logEntry(CDBLogType::LT_UserRegEmailChanged, {"", "al@example.org"}),
        logEntry(CDBLogType::LT_SpaceMaxVersionsOnServerChanged, {}, {{M::LMT_NewSpaceMaxVersionsOnServer, 0xFFFFFFFF}}),
        logEntry(CDBLogType::LT_SpaceMaxVersionsOnServerChanged, {}, {{M::LMT_NewSpaceMaxVersionsOnServer, 5}}),
        logEntry(CDBLogType::LT_SpaceMetaDataChanged, {"colour", "", "blue"}),
        logEntry(CDBLogType::LT_SpaceDeletedOnServer),
        logEntry(CDBLogType::LT_SpaceUnDeletedOnServer),
        logEntry(CDBLogType::LT_SpaceCommentDeleted),
        logEntry(CDBLogType::LT_WorkingDirFull, {}, {{M::LMT_TotalUnconfirmedCacheReservationSize, 2048}}),
        logEntry(CDBLogType::LT_AutomaticTrashCleanupChanged, {}, {{M::LMT_NewAutomaticTrashCleanupInterval, 0}}),
        logEntry(CDBLogType::LT_AutomaticTrashCleanupChanged, {}, {{M::LMT_NewAutomaticTrashCleanupInterval, 30}}),
        logEntry(CDBLogType::LT_DailyEmailQuotaExceeded),
        logEntry(CDBLogType::LT_FileDeleteBlockerChanged, {"/", "a.txt"}, {{M::LMT_NewFileDeleteBlocker, 1}}),
        logEntry(CDBLogType::LT_FileDeleteBlockerChanged, {"/", "a.txt"}, {{M::LMT_NewFileDeleteBlocker, 0}}),
        logEntry(CDBLogType::LT_SpaceBlobsCleanedUp, {}, {{M::LMT_BlobCleanupStartTime, 1700000000}}),
    };
    QList<Texts> english;
    for (const CDBLog& entry : entries)
        english.append(detail(entry));
    EXPECT_EQ(english.first().first, QStringLiteral("Alice has changed Bob B.'s user rights to Read/Write."));

    QTranslator german;
    ASSERT_TRUE(german.load(QStringLiteral(":/translations/Translations/application_de.qm")));
    ASSERT_TRUE(QCoreApplication::installTranslator(&german));
    QList<Texts> translated;
    for (const CDBLog& entry : entries)
        translated.append(detail(entry));
    const QString roleInGerman = CRightMap::instance()->getRightNameByFlags(CRightMap::ERightFlags(
        QFlag(static_cast<int>(CRightMap::s_ReadWriteRights))));
    QCoreApplication::removeTranslator(&german);

    EXPECT_EQ(roleInGerman, QStringLiteral("Lesen/Schreiben"));
    EXPECT_EQ(translated.at(0).first, QStringLiteral("Alice hat die Benutzerrechte von Bob B. auf Lesen/Schreiben geändert."));
    EXPECT_EQ(translated.at(1).first, QStringLiteral("Alice hat die Einladung in den Space Plans abgelehnt."));
    // A file's entries show its path, the same in both languages, and their
    // text beside it.
    for (int i = 0; i < english.size(); ++i)
        EXPECT_NE(translated.at(i), english.at(i)) << i << " " << english.at(i).first.toStdString();
    // Back in English at once.
    EXPECT_EQ(detail(rights).first, english.first().first);
}
