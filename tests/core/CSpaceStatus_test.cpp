// What a Space makes of the server's results: status words, error bits, the
// message, a restore the server asks for, and the status text shown.
#include "CSpaceTestSupport.h"

#include "core/CServerClock.h"
#include "db/CDBGlobal.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QSqlError>

namespace {

CHTTPImpl::CStatus httpStatus(int networkError, int httpCode = 0)
{
    return CHTTPImpl::CStatus(networkError, httpCode, QStringLiteral("GET"), {}, QStringLiteral("failed"));
}

// Of the v3 protocol, where every network error is one (a plain log read
// takes "not found" for the end of the log).
ATransfer networkFailure(int networkError, int httpCode = 0)
{
    return ATransfer::makeNetworkError(true, ATransfer::eGetLog, httpStatus(networkError, httpCode));
}

ATransfer success()
{
    return ATransfer::makeNoError(false, ATransfer::eGetLog, 200);
}

// A log result of the v3 protocol carrying the server's status flags and
// where a rolled-back Space restarts.
ATransfer zoda3Result(quint32 flags, const ATransfer::CRestoreStatus& restore = ATransfer::CRestoreStatus(),
                      ATransfer::Job job = ATransfer::eGetLog)
{
    return ATransfer(true, job, COptional<ATransfer::HostServerStatus>(ATransfer::HostServerStatus(flags)),
                     ATransfer::eHostServerErrorNoError, QString(), ATransfer::eProtocolNoError,
                     httpStatus(QNetworkReply::NoError, 200), restore);
}

} // namespace

TEST_F(CSpaceTest, networkErrorsDecideOfflineAndMessage)
{
    struct Case
    {
        int networkError;
        int httpCode;
        bool offline;
        QString message;
    };
    const Case cases[] = {
        {QNetworkReply::ConnectionRefusedError, 0, true, QString()},
        {QNetworkReply::TimeoutError, 0, true, QString()},
        {QNetworkReply::ServiceUnavailableError, 503, true, QString()},
        {QNetworkReply::SslHandshakeFailedError, 0, true, QStringLiteral("Secure Connection Failed")},
        {QNetworkReply::ProxyNotFoundError, 0, true, QStringLiteral("Unable to connect to Proxy")},
        {QNetworkReply::ProxyAuthenticationRequiredError, 0, true, QStringLiteral("Proxy Authentication Failed")},
        {QNetworkReply::ContentNotFoundError, 404, false, QStringLiteral("Network error: Content Not Found")},
        {QNetworkReply::ContentAccessDenied, 403, false, QStringLiteral("Network error: Access to Content Denied")},
        {QNetworkReply::UnknownServerError, 500, false, QStringLiteral("Network error: Failed to Access Content")},
        // A WebDAV upload after another writer's lock never cleared.
        {QNetworkReply::ContentConflictError, 423, false, QStringLiteral("Network error: Failed to Access Content")},
        {QNetworkReply::ProtocolUnknownError, 507, false, QStringLiteral("Out of disk space on Server")},
        {QNetworkReply::ProtocolFailure, 0, false, QStringLiteral("Communications Protocol Failure")},
        {QNetworkReply::OperationCanceledError, 0, false, QString()},
    };
    const QSharedPointer<CSpace> space = loadWithMember(3, 0x7FF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.networkError);
        bool applied = true;
        space->setLastResult(networkFailure(c.networkError, c.httpCode), applied, CSpace::SST_Log,
                             CSpace::E_OFFLINE_LOG);
        EXPECT_FALSE(applied);
        EXPECT_EQ(space->hasSpaceError(CSpace::E_OFFLINE_LOG), c.offline);
        EXPECT_EQ(space->getSpaceErrorMessage(), c.message);
        EXPECT_EQ(space->hasSpaceError(CSpace::E_ERROR_MESSAGE), !c.message.isEmpty());
        // Each result stands for itself: a success ends what the last one set.
        space->setLastResult(success(), applied, CSpace::SST_Log, CSpace::E_OFFLINE_LOG);
        EXPECT_TRUE(space->hasSpaceError(CSpace::E_NONE));
    }
}

TEST_F(CSpaceTest, successAfterFailuresClearsTheTroubleAndResumesTheTransfers)
{
    const QSharedPointer<CSpace> space = loadOnZoda3Host(3);
    CTask* downloader = space->getTask(CTask::T_Downloader);
    bool applied = false;
    space->setLastResult(networkFailure(QNetworkReply::ContentNotFoundError, 404), applied, CSpace::SST_Log,
                         CSpace::E_OFFLINE_LOG);
    space->setLastResult(networkFailure(QNetworkReply::HostNotFoundError), applied, CSpace::SST_Log,
                         CSpace::E_OFFLINE_LOG);
    EXPECT_TRUE(space->hasSpaceError(CSpace::E_OFFLINE_LOG));
    // The message of the earlier failure is replaced by none.
    EXPECT_FALSE(space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
    EXPECT_FALSE(waiting(downloader));

    QSignalSpy modified(space.data(), &CSpace::doSpaceModified);
    space->setLastResult(success(), applied, CSpace::SST_Log, CSpace::E_OFFLINE_LOG);
    EXPECT_TRUE(space->hasSpaceError(CSpace::E_NONE));
    EXPECT_TRUE(space->getSpaceErrorMessage().isEmpty());
    EXPECT_TRUE(waiting(downloader));
    EXPECT_EQ(modified.count(), 1);
    // Nothing changed: no signal.
    space->setLastResult(success(), applied, CSpace::SST_Log, CSpace::E_OFFLINE_LOG);
    EXPECT_EQ(modified.count(), 1);
}

TEST_F(CSpaceTest, hostErrorCodeSetsOnlyTheMessage)
{
    const QSharedPointer<CSpace> space = loadWithMember(3, 0x7FF);
    bool applied = false;
    space->setLastResult(ATransfer::makeHostServerError(false, ATransfer::eGetLog,
                                                        ATransfer::eHostServerErrorAccessDenied, QString(),
                                                        httpStatus(QNetworkReply::NoError, 200)),
                         applied, CSpace::SST_Log, CSpace::E_OFFLINE_LOG);
    EXPECT_EQ(space->getSpaceErrorMessage(),
              ATransfer::hostServerErrorCodeToString(ATransfer::eHostServerErrorAccessDenied));
    EXPECT_FALSE(space->getSpaceErrorMessage().isEmpty());
    EXPECT_EQ(space->getSpaceErrors(), CSpace::Errors(CSpace::E_ERROR_MESSAGE));
}

// A WebDAV log slot that holds the reader (missing while later slots are
// there) is shown in the reader's own words, wherever they come from; a
// plain 404, or one of them without words, is still "content not found".
TEST_F(CSpaceTest, aLogSlotThatHoldsTheReaderIsShownInItsOwnWords)
{
    const QString words = QStringLiteral("log slot 4 is still missing while later slots are there");
    struct Case
    {
        ATransfer::ProtocolError kind;
        QString said;
        QString shown;
    };
    const Case cases[] = {
        {ATransfer::eProtocolLogSlotHeld, words, words},
        {ATransfer::eProtocolLogSlotHeld, QString(), QStringLiteral("Network error: Content Not Found")},
        {ATransfer::eProtocolReadingSource, words, QStringLiteral("Network error: Content Not Found")},
    };
    const QSharedPointer<CSpace> space = loadWithMember(3, 0x7FF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said.toStdString());
        bool applied = true;
        space->setLastResult(
            ATransfer::makeProtocolError(false, ATransfer::eGetLog, c.kind,
                                         CHTTPImpl::CStatus(QNetworkReply::ContentNotFoundError, 404,
                                                            QStringLiteral("GET"), {}, c.said)),
            applied, CSpace::SST_Log, CSpace::E_OFFLINE_LOG);
        EXPECT_EQ(space->getSpaceErrorMessage(), c.shown);
        EXPECT_FALSE(space->hasSpaceError(CSpace::E_OFFLINE_LOG));
        EXPECT_TRUE(space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
        // Passed, and read on: the words go.
        space->setLastResult(success(), applied, CSpace::SST_Log, CSpace::E_OFFLINE_LOG);
        EXPECT_TRUE(space->getSpaceErrorMessage().isEmpty());
    }
}

TEST_F(CSpaceTest, restoreAtALaterPositionTakesOnlyTheRestoreID)
{
    const QSharedPointer<CSpace> space = loadWithMember(3, 0x7FF, {{QStringLiteral("URL"),
                                                                    QStringLiteral("kl2s://3@host.example:443/s")}});
    ASSERT_TRUE(space->setLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE, QStringLiteral("3_7"), true));
    bool applied = false;
    space->setLastResult(zoda3Result(0x200 | 0x2, ATransfer::CRestoreStatus(77, QStringLiteral("3_9"))), applied,
                         CSpace::SST_Log, CSpace::E_OFFLINE_LOG);
    EXPECT_TRUE(applied);
    EXPECT_EQ(space->getRestoreID(), 77u);
    EXPECT_EQ(column(3, QStringLiteral("RestoreID")).toULongLong(), 77u);
    EXPECT_EQ(space->getLogPositionText(CTransferTypes::DB_TRANSFERIN_MESSAGE), QStringLiteral("3_7"));
    // The followed restore is no longer in the status word; the rest is.
    EXPECT_EQ(space->getSpaceStatus(CSpace::SST_Log), 0x2u);
    EXPECT_FALSE(space->hasSpaceError(CSpace::E_RECOVERY_REQUIRED));
    EXPECT_TRUE(space->getSpaceErrorMessage().isEmpty());
}

TEST_F(CSpaceTest, restoreThatCannotBeFollowedAsksForRecoveryOnce)
{
    const QSharedPointer<CSpace> space = loadWithMember(3, 0x7FF, {{QStringLiteral("URL"),
                                                                    QStringLiteral("kl2s://3@host.example:443/s")}});
    ASSERT_TRUE(space->setLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE, QStringLiteral("3_7"), true));
    ATransfer::CSpacePITSnapshotData snapshot;
    snapshot.mSnapshotId = 5;
    snapshot.mCreateTime = QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30), Qt::UTC);
    const ATransfer rolledBack =
        zoda3Result(0x200, ATransfer::CRestoreStatus(78, QStringLiteral("2_1"),
                                                     COptional<ATransfer::CSpacePITSnapshotData>(snapshot)));
    const auto entries = [] {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE SpaceID = 3 AND Type = ?"),
                                   {static_cast<int>(CDBLogType::LT_SpaceRecoveryRequired)})
            .toInt();
    };
    const quint64 restoreID = space->getRestoreID();
    bool applied = true;
    space->setLastResult(rolledBack, applied, CSpace::SST_Log, CSpace::E_OFFLINE_LOG);
    EXPECT_FALSE(applied);
    EXPECT_TRUE(space->hasSpaceError(CSpace::E_RECOVERY_REQUIRED));
    EXPECT_TRUE(space->getSpaceErrorMessage().startsWith(
        QStringLiteral("Please restore the Space. Space permanently rolled back to ")));
    EXPECT_EQ(space->getRestoreID(), restoreID);
    EXPECT_EQ(entries(), 1);
    space->setLastResult(rolledBack, applied, CSpace::SST_Log, CSpace::E_OFFLINE_LOG);
    EXPECT_EQ(entries(), 1);
    // A statistics result without news keeps the recovery text.
    const QString text = space->getSpaceErrorMessage();
    space->setLastResult(ATransfer::makeNoError(false, ATransfer::eStatistic, 200), applied, CSpace::SST_Log,
                         CSpace::E_OFFLINE_STATISTICS);
    EXPECT_EQ(space->getSpaceErrorMessage(), text);
}

TEST_F(CSpaceTest, statusWordsKeepTheDiskLimitBitToItsOwnSetter)
{
    const QSharedPointer<CSpace> space = loadWithMember(3, 0x7FF);
    bool changed = true;
    bool fetch = true;
    space->setSpaceStatus(true, ATransfer::HostServerStatus(0x10), CSpace::SST_Log, CSpace::E_OFFLINE_LOG, changed,
                          fetch);
    EXPECT_FALSE(changed);
    EXPECT_EQ(space->getSpaceStatus(CSpace::SST_Log), 0u);
    EXPECT_EQ(fetch, space->shouldFetchSpaceStatistics());

    QSignalSpy modified(space.data(), &CSpace::doSpaceModified);
    space->setDiskLimitReachedStatus(CSpace::SST_Log, true);
    EXPECT_EQ(space->getSpaceStatus(CSpace::SST_Log), 0x10u);
    EXPECT_EQ(modified.count(), 1);
    space->setDiskLimitReachedStatus(CSpace::SST_Log, true);
    EXPECT_EQ(modified.count(), 1);
    space->setSpaceStatus(true, ATransfer::HostServerStatus(0x2), CSpace::SST_Log, CSpace::E_OFFLINE_LOG, changed,
                          fetch);
    EXPECT_TRUE(changed);
    EXPECT_EQ(space->getSpaceStatus(CSpace::SST_Log), 0x12u);

    // Statistics results keep a restore request of the log.
    space->setSpaceStatus(false, ATransfer::HostServerStatus(0x200), CSpace::SST_TransferOut, CSpace::E_OFFLINE_LOG,
                          changed, fetch);
    space->setSpaceStatus(false, ATransfer::HostServerStatus(0x8), CSpace::SST_TransferOut,
                          CSpace::E_OFFLINE_STATISTICS, changed, fetch);
    EXPECT_EQ(space->getSpaceStatus(CSpace::SST_TransferOut), 0x208u);
    EXPECT_EQ(space->getSpaceStatus(CSpace::SST_All), 0x21Au);
    // A global status clears the upload word.
    space->setSpaceStatus(true, ATransfer::HostServerStatus(0x4), CSpace::SST_TransferOut, CSpace::E_OFFLINE_LOG,
                          changed, fetch);
    EXPECT_EQ(space->getSpaceStatus(CSpace::SST_TransferOut), 0u);
    EXPECT_EQ(space->getSpaceStatus(CSpace::SST_Log), 0x14u);
}

TEST_F(CSpaceTest, statusMessageByPhaseErrorsAndStatus)
{
    struct Case
    {
        const char* name;
        CSpace::Phase phase;
        quint32 rights;
        CSpace::Errors errors;
        quint32 status;
        QString text;
        CSpace::Icon icon;
        CSpace::StatusCode code;
        // Uploads the server keeps refusing (files over its size limit).
        QString refusal = QString();
    };
    const QString refused = QStringLiteral("The server refuses files larger than its limit (HTTP 413): /big.bin is "
                                           "not uploaded. Raise the server's limit (Apache: LimitRequestBody 0).");
    const Case cases[] = {
        {"active", CSpace::P_ACTIVE, 0x7FF, CSpace::E_NONE, 0, QStringLiteral("OK"), CSpace::I_OK, CSpace::SC_Ok},
        {"read only", CSpace::P_ACTIVE, 0x1, CSpace::E_NONE, 0, QStringLiteral("Space is Read Only"),
         CSpace::I_READONLY, CSpace::SC_ReadOnly},
        {"archived folder missing", CSpace::P_ARCHIVED, 0x7FF, CSpace::E_ROOT_MISSING, 0,
         QStringLiteral("Space Archived"), CSpace::I_ARCHIVED, CSpace::SC_Inactive},
        {"folder missing", CSpace::P_ACTIVE, 0x7FF, CSpace::E_ROOT_MISSING, 0, QStringLiteral("Space Path Not Found"),
         CSpace::I_ERROR, CSpace::SC_PathNotFound},
        {"key first", CSpace::P_ACTIVE, 0x7FF, CSpace::Errors(CSpace::E_KEY_UNREADABLE | CSpace::E_NO_DISK_SPACE), 0,
         QStringLiteral("Cannot read Space key, wrong user?"), CSpace::I_ERROR, CSpace::SC_KeyUnreadable},
        {"disabled by owner", CSpace::P_ACTIVE, 0x7FF, CSpace::E_OFFLINE_LOG, 0x2,
         QStringLiteral("Space disabled by owner"), CSpace::I_DISABLED, CSpace::SC_Error},
        {"offline", CSpace::P_ACTIVE, 0x7FF, CSpace::E_OFFLINE_TRANSFER_OUT, 0, QStringLiteral("Offline"),
         CSpace::I_OFFLINE, CSpace::SC_Offline},
        {"server read only", CSpace::P_ACTIVE, 0x7FF, CSpace::E_NONE, 0x80, QStringLiteral("Space is Read Only"),
         CSpace::I_READONLY, CSpace::SC_ReadOnly},
        {"monitor", CSpace::P_ACTIVE, 0x7FF, CSpace::E_FS_MONITOR, 0,
         QStringLiteral("Error monitoring Space in file system"), CSpace::I_ERROR, CSpace::SC_Error},
        {"other error", CSpace::P_ACTIVE, 0x7FF, CSpace::E_RECOVERY_REQUIRED, 0,
         QStringLiteral("Error caused synchronization stop"), CSpace::I_ERROR, CSpace::SC_Error},
        {"joining", CSpace::P_INIT_JOIN, 0x7FF, CSpace::E_NONE, 0, QStringLiteral("Joining Space"),
         CSpace::I_DISABLED, CSpace::SC_Joining},
        {"server gone", CSpace::P_SERVER_GONE, 0x7FF, CSpace::E_NONE, 0, QStringLiteral("Space Deleted"),
         CSpace::I_DELETED, CSpace::SC_DeletedOnServer},
        {"left and deleted", CSpace::P_USER_LEFT_DELETE, 0x7FF, CSpace::E_NONE, 0, QStringLiteral("Space Deleted"),
         CSpace::I_DELETED, CSpace::SC_Deleted},
        // Removed by another member: said so, with where the unsent files go.
        {"removed", CSpace::P_KICKED_DELETE_DELINFS, 0x7FF, CSpace::E_NONE, 0,
         QStringLiteral("Removed from Space. Files not yet sent are kept in a backup folder beside /spaces/Team"),
         CSpace::I_DELETED, CSpace::SC_Deleted},
        // All else flows: the refused upload is what the Space says, until
        // a state that stops more than that one file.
        {"refused upload", CSpace::P_ACTIVE, 0x7FF, CSpace::E_NONE, 0, refused, CSpace::I_ERROR, CSpace::SC_Error,
         refused},
        {"refused upload, monitor", CSpace::P_ACTIVE, 0x7FF, CSpace::E_FS_MONITOR, 0, refused, CSpace::I_ERROR,
         CSpace::SC_Error, refused},
        {"refused upload, offline", CSpace::P_ACTIVE, 0x7FF, CSpace::E_OFFLINE_TRANSFER_OUT, 0,
         QStringLiteral("Offline"), CSpace::I_OFFLINE, CSpace::SC_Offline, refused},
        {"refused upload, folder missing", CSpace::P_ACTIVE, 0x7FF, CSpace::E_ROOT_MISSING, 0,
         QStringLiteral("Space Path Not Found"), CSpace::I_ERROR, CSpace::SC_PathNotFound, refused},
    };
    quint32 id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSharedPointer<CSpace> space =
            loadWithMember(id++, c.rights, {{QStringLiteral("Phase"), storedPhase(c.phase)},
                                            {QStringLiteral("SpaceRoot"), QStringLiteral("/spaces/Team")}});
        ASSERT_TRUE(space);
        if (c.errors != CSpace::E_NONE)
            space->setSpaceError(c.errors, false);
        space->setUploadRefusalMessage(c.refusal);
        bool changed = false;
        bool fetch = false;
        space->setSpaceStatus(true, ATransfer::HostServerStatus(c.status), CSpace::SST_Log, CSpace::E_OFFLINE_LOG,
                              changed, fetch);
        CSpace::Icon icon = CSpace::I_OK;
        CSpace::StatusCode code = CSpace::SC_Ok;
        EXPECT_EQ(space->getStatusMessage(icon, code), c.text);
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(code, c.code);
    }
}

// The words of the rules by age: a Space with trash expiry or retention
// judges the server's clock whenever its status is shown, so they come
// before any rule has asked; a Space without such a rule has nothing to
// wait for and says "OK" whatever the clock.
TEST_F(CSpaceTest, theWordsOfTheRulesByAgeComeWithARuleAndWithoutAskingFirst)
{
    const qint64 year = 365LL * 86400000;
    const QString waitUnknown = QStringLiteral("The trash and retention rules wait for the server's clock");
    const QString waitDiffers =
        QStringLiteral("The trash and retention rules wait: this computer's clock differs from the server's");
    struct Case {
        const char* name;
        QVariantHash columns;
        bool heard;
        qint64 diffMs;
        QString text;
    };
    const QList<Case> cases{
        {"no rule, server never heard", {}, false, 0, QStringLiteral("OK")},
        {"no rule, a year ahead", {}, true, -year, QStringLiteral("OK")},
        {"trash expiry, server never heard", {{QStringLiteral("TrashExpiry"), 30}}, false, 0, waitUnknown},
        {"retention, a year ahead", {{QStringLiteral("DataRetentionPeriod"), 1}}, true, -year, waitDiffers},
        {"trash expiry, within the margin", {{QStringLiteral("TrashExpiry"), 30}}, true, 60000, QStringLiteral("OK")},
    };
    quint32 id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CServerClock::forgetAll();
        QVariantHash columns = c.columns;
        columns.insert(QStringLiteral("Phase"), storedPhase(CSpace::P_ACTIVE));
        const QSharedPointer<CSpace> space = loadWithMember(id++, 0x7FF, columns);
        ASSERT_TRUE(space);
        if (c.heard)
            CServerClock::noteAccepted(space->getEncodedServerString(), c.diffMs);
        CSpace::Icon icon = CSpace::I_ERROR;
        CSpace::StatusCode code = CSpace::SC_Error;
        EXPECT_EQ(space->getStatusMessage(icon, code), c.text);
        EXPECT_EQ(icon, CSpace::I_OK);
        EXPECT_EQ(code, CSpace::SC_Ok);
    }
    CServerClock::forgetAll();
}

TEST_F(CSpaceTest, syncSwitchedOffShowsBeforeOffline)
{
    const QSharedPointer<CSpace> space = loadWithMember(3, 0x7FF);
    space->setSpaceError(CSpace::E_OFFLINE_LOG, false);
    setSetting(CSetting::SyncNetworkConnection, QStringLiteral("none"));
    const QPair<CSpace::Icon, QString> status = space->getStatusMessage();
    EXPECT_EQ(status.second, QStringLiteral("Synchronization Off"));
    EXPECT_EQ(status.first, CSpace::I_NO_SYNC);
}

TEST(CSpaceIcons, namesOfTheIcons)
{
    const QPair<CSpace::Icon, const char*> names[] = {
        {CSpace::I_OK, "space"},          {CSpace::I_DELETED, "delete"},   {CSpace::I_ARCHIVED, "archived"},
        {CSpace::I_DISABLED, "disable"},  {CSpace::I_ERROR, "error"},      {CSpace::I_NO_SYNC, "sync_off"},
        {CSpace::I_READONLY, "read_only"}, {CSpace::I_META_ONLY, "meta"}, {CSpace::I_OFFLINE, "offline"},
        {static_cast<CSpace::Icon>(9), "space"}};
    for (const auto& name : names)
        EXPECT_EQ(CSpace::iconToString(name.first), QLatin1String(name.second));
}

// A damaged database file stops every Space whatever else is fine: that is
// what the status says, before an error of its own, while the phases that
// do not sync keep their words. Other failures of a statement (a broken
// constraint, a busy file) are no damage.
TEST_F(CSpaceTest, aDamagedDatabaseIsSaidBeforeEveryTroubleOfTheSpace)
{
    CDBGlobal::resetDatabaseDamage();
    const QSharedPointer<CSpace> active = loadWithMember(40, 0x7FF, {{QStringLiteral("Phase"), storedPhase(CSpace::P_ACTIVE)}});
    const QSharedPointer<CSpace> joining =
        loadWithMember(41, 0x7FF, {{QStringLiteral("Phase"), storedPhase(CSpace::P_INIT_JOIN)}});
    ASSERT_TRUE(active && joining);
    active->setSpaceError(CSpace::E_ROOT_MISSING, false);
    CSpace::Icon icon = CSpace::I_OK;
    CSpace::StatusCode code = CSpace::SC_Ok;
    for (const char* harmless : {"19", "5", "1299"}) {
        SCOPED_TRACE(harmless);
        CDBGlobal::noteDatabaseDamage(
            QSqlError(QString(), QStringLiteral("some failure"), QSqlError::StatementError, QLatin1String(harmless)));
        EXPECT_FALSE(CDBGlobal::isDatabaseDamaged());
    }
    EXPECT_EQ(active->getStatusMessage(icon, code), QStringLiteral("Space Path Not Found"));

    CDBGlobal::noteDatabaseDamage(QSqlError(QStringLiteral("Unable to fetch row"),
                                            QStringLiteral("database disk image is malformed"),
                                            QSqlError::ConnectionError, QStringLiteral("11")));
    ASSERT_TRUE(CDBGlobal::isDatabaseDamaged());
    EXPECT_EQ(active->getStatusMessage(icon, code),
              QStringLiteral("The database is damaged: database disk image is malformed"));
    EXPECT_EQ(icon, CSpace::I_ERROR);
    EXPECT_EQ(code, CSpace::SC_Error);
    active->unsetSpaceError(CSpace::E_ROOT_MISSING, false);
    EXPECT_EQ(active->getStatusMessage(icon, code),
              QStringLiteral("The database is damaged: database disk image is malformed"));
    EXPECT_EQ(joining->getStatusMessage(icon, code), QStringLiteral("Joining Space"));
    CDBGlobal::resetDatabaseDamage();
    EXPECT_EQ(active->getStatusMessage(icon, code), QStringLiteral("OK"));
}
