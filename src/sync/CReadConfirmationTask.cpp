#include "sync/CReadConfirmationTask.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/AGuiItemCache.h"
#include "core/AUserManager.h"
#include "core/CMember.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceUser.h"
#include "cryptography/CHashMd5.h"
#include "cryptography/CSAESWrapper.h"
#include "db/CDBAPI.h"
#include "db/CDBReadConfirmation.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersion.h"
#include "kernel/CGlobal.h"
#include "transfer/CHostTransfer.h"

#include <QSet>
#include <QVariantMap>

namespace {

const QString c_SettingID = QStringLiteral("readConfirmationEnabled");

bool sameStart(const QDateTime& a, const QDateTime& b)
{
    if (a.isValid() != b.isValid())
        return false;
    return !a.isValid() || a.toMSecsSinceEpoch() == b.toMSecsSinceEpoch();
}

qint64 epochMsOf(const QDateTime& time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

void dropFromItemCache(const QSet<unsigned int>& versionIDs)
{
    if (!versionIDs.isEmpty())
        CGuiItemCacheService::current()->invalidateVersions(versionIDs);
}

} // namespace

CReadConfirmationTask::CReadConfirmationTask(quint32 spaceID)
    : CSpaceTask(CTask::T_ReadConfirmation, spaceID, QStringLiteral("CReadConfirmationTask"), QString(), -1)
{
    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        const bool connect_result =
            static_cast<bool>(connect(this, &CReadConfirmationTask::readConfirmationsChanged, board,
                                      &CSwitchBoard::readConfirmationsChanged, Qt::QueuedConnection));
        if (!connect_result)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    }
}

QByteArray CReadConfirmationTask::entryText(const QByteArray& versionGlobalID, const QString& userName)
{
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(versionGlobalID), userName).toUtf8();
}

QString CReadConfirmationTask::entryID(const QByteArray& plainText)
{
    return QString::fromLatin1(CHashMd5::hash(plainText).toHex().toUpper());
}

bool CReadConfirmationTask::spaceRunnableWithTakenSetting() const
{
    if (!m_ToProcess.isPresent() || m_ToProcess->value().toMap().value(QStringLiteral("enabled")).toBool() == false)
        return false;
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    if (account->isUserDisabled() || account->isDeviceWipedOut())
        return false;
    const CSpace* space = m_TaskSpace.data();
    return space->isEnabled() && space->getTransferEnabled(false) && space->hasStatisticsRetrievedFromServer() &&
           space->isZODa3Compatible() && SYNC_PHASE(space->getPhase());
}

bool CReadConfirmationTask::isRunnable(bool checkExpiry, bool fromPerform)
{
    if (!CSpaceTask::isRunnable(checkExpiry, fromPerform))
        return false;
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    return m_TaskSpace->isReadConfirmationRunnable() || spaceRunnableWithTakenSetting();
}

void CReadConfirmationTask::performTask()
{
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return;
    }
    m_ToProcess = COptional<CKLPv3SpaceSetting>();
    if (!isRunnable(false, true))
        return;
    if (process()) {
        if (isRunnable(false, true))
            schedule(300000);
        return;
    }
    if (m_ToProcess.isPresent()) {
        // Back into the Space, unless a newer one has come meanwhile.
        m_TaskSpace->setZODa3SpaceSetting(m_ToProcess.value(), false, false);
    }
    if (isRunnable(false, true))
        schedule(60000);
}

bool CReadConfirmationTask::process()
{
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    CSpace* space = m_TaskSpace.data();
    const quint32 spaceID = getSpaceID();

    // 2. The pending setting and the Space's values.
    bool spaceEnabled = false;
    qint64 spaceMaxAge = 0;
    QDateTime spaceStart;
    quint64 lastRemoteID = 0;
    {
        CSpaceLocker lock(space, CSpace::LK_Write, __FILE__, __LINE__);
        m_ToProcess = space->getZODa3SpaceSetting(c_SettingID, true);
        spaceEnabled = space->isReadConfirmationEnabled();
        spaceMaxAge = space->getReadConfirmationMaxAge();
        spaceStart = space->getReadConfirmationStartTime();
        lastRemoteID = space->getLastReadConfirmationRemoteID();
    }

    // 3. What this run works with.
    bool enabled = spaceEnabled;
    qint64 maxAge = spaceMaxAge;
    QDateTime start = spaceStart;
    if (m_ToProcess.isPresent()) {
        const QVariant& value = m_ToProcess->value();
        if (static_cast<QMetaType::Type>(value.type()) != QMetaType::QVariantMap)
            klPrintAssert("(QMetaType::Type)m_ToProcess->value.type() == QMetaType::QVariantMap", __FILE__, __LINE__);
        const QVariantMap map = value.toMap();
        enabled = map.value(QStringLiteral("enabled")).toBool();
        maxAge = map.value(QStringLiteral("maxAge")).toLongLong();
        const qint64 startMs = map.value(QStringLiteral("startTime")).toLongLong();
        start = startMs ? QDateTime::fromMSecsSinceEpoch(startMs, Qt::UTC) : QDateTime();
    }

    // 4.
    bool online = false;
    if (enabled) {
        online = CNetworkState::isInitialized() && CNetworkState::instance()->getSyncState() == CNetworkState::SS_On &&
                 !space->isOffline(CSpace::E_NONE);
    }
    bool changed = false;
    CDBAPI api;
    QSet<unsigned int> collected;

    // 5. Switched off or restarted: nothing of before counts any more.
    const bool wipe = !enabled || !sameStart(start, spaceStart);
    if (wipe) {
        QSet<unsigned int> reset;
        CDBTransactionGuard transaction;
        if (!transaction.begin() || !api.resetVersionOpenTimes(spaceID, QDateTime(), true, reset) ||
            !api.deleteReadConfirmationsBySpaceID(spaceID, QDateTime(), true) || !transaction.commit())
            return false;
        dropFromItemCache(reset);
    }

    if (enabled) {
        // 6.
        if (online && !getList(lastRemoteID, changed))
            return false;

        // 7. The local user's member IDs in this Space.
        QSet<unsigned int> localUserIDs;
        const quint32 selfAddressID = CUserManagerService::current()->getSelfAddressID();
        const QMap<quint32, CMember> members = space->getAllDeviceAndUserIDs();
        for (const CMember& member : members) {
            if (selfAddressID != 0 && member.getAddressID() == selfAddressID)
                localUserIDs.insert(member.getUserID());
        }
        if (space->getLocalUser() != 0)
            localUserIDs.insert(space->getLocalUser());

        // 8.
        if (!api.lookUpAndUpdateLocalIDsForReadConfirmations(spaceID))
            return false;

        // 9. The window of the maximum age.
        const QDateTime to = QDateTime::currentDateTimeUtc();
        const QDateTime from = to.addSecs(-maxAge);
        {
            QSet<unsigned int> opened;
            CDBTransactionGuard transaction;
            if (!transaction.begin() || !api.resetVersionOpenTimes(spaceID, from, true, collected) ||
                !api.deleteReadConfirmationsBySpaceID(spaceID, from, true) ||
                !api.updateVersionOpenTimesForLocalUser(spaceID, localUserIDs, opened) || !transaction.commit())
                return false;
            collected.unite(opened);
        }
        if (!collected.isEmpty()) {
            dropFromItemCache(collected);
            changed = true;
        }
        if (online && !pushList(from, to, changed))
            return false;
    }

    // 10. The pending setting carries the values this run used, the maximum
    // age included (else another member's change of it would be lost), and
    // the administrator who made it. Without one the Space keeps its values
    // and only the last remote ID moves on, whoever the local user is.
    // A setting refused for want of its author's rights (the Space has
    // logged why) will never be taken: it is dropped, not put back to be
    // tried again each minute, and the position moves on as without one.
    bool stored = false;
    if (m_ToProcess.isPresent()) {
        QString refusal;
        stored = space->setSpaceSetting(m_ToProcess.value(), false, COptional<quint64>(lastRemoteID), &refusal);
        if (!stored && !refusal.isEmpty())
            m_ToProcess = COptional<CKLPv3SpaceSetting>();
    }
    if (!m_ToProcess.isPresent())
        stored = space->getLastReadConfirmationRemoteID() == lastRemoteID ||
                 space->setLastReadConfirmationRemoteID(lastRemoteID);
    if (stored && changed) {
        CVersionIDList ids;
        ids.reserve(collected.size());
        for (unsigned int id : qAsConst(collected))
            ids.append(id);
        emit readConfirmationsChanged(spaceID, ids);
    }
    return stored;
}

bool CReadConfirmationTask::getList(quint64& lastRemoteID, bool& changed)
{
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    CSpace* space = m_TaskSpace.data();
    const CKeyAES key = space->getSpaceKeyBytes();
    int answered = 0;
    do {
        if (!isRunnable(false, true))
            return false;
        QList<ATransfer::CSpaceMetaData> entries;
        const std::unique_ptr<CHostTransfer> transfer = CHostTransfer::create();
        if (!transfer->getMeta(getSpaceID(), space->getSpaceURL(), QString(), space->getSpaceServerFlags(), 0,
                               CKLPv3SpaceMeta::ReadConfirmations, entries, COptional<qint64>(c_PageSize),
                               COptional<qint64>(qint64(lastRemoteID))))
            return false;
        answered = entries.size();
        for (const ATransfer::CSpaceMetaData& entry : qAsConst(entries)) {
            if (!isRunnable(false, true))
                return false;
            // Every entry seen moves the position on, so that a page the
            // client cannot read is never asked for again and again.
            const quint64 remoteID = quint64(entry.mId);
            if (entry.mType != CKLPv3SpaceMeta::ReadConfirmations) {
                klPrintAssert("mdata.mType == CKLPv3SpaceMeta::ReadConfirmations", __FILE__, __LINE__);
                lastRemoteID = remoteID;
                continue;
            }
            QByteArray plain;
            if (entry.mData.isEmpty() ||
                !CSAESWrapper::decryptWithKey(&CTask::isApplicationRunning, entry.mData, key, &plain)) {
                KL_CRITICAL << "Unable to decrypt meta data" << entry.mGlobalId << "size:" << entry.mData.size()
                            << "hex:" << (entry.mData.isEmpty() ? QByteArray("-") : entry.mData.left(20).toHex())
                            << "time:" << entry.mModifyTime.toString(Qt::ISODate) << "type" << entry.mType;
                lastRemoteID = remoteID;
                continue;
            }
            KL_TRACE << "read confirmation:" << plain;
            if (plain.size() < 34) {
                KL_WARNING << "read confirmation" << entry.mId << "of Space" << getSpaceID() << "has no user name";
                lastRemoteID = remoteID;
                continue;
            }
            const QByteArray versionGlobalID = plain.left(32);
            QByteArray nameBytes = plain.mid(33);
            const int zero = nameBytes.indexOf('\0');
            if (zero >= 0)
                nameBytes.truncate(zero);
            const QString userName = QString::fromUtf8(nameBytes);
            const double confirmationTime = double(epochMsOf(entry.mCreateTime));

            // The name is free text of whoever wrote the entry: only a
            // member of the Space may have read its versions.
            if (userName.isEmpty() || !space->getUserByUserName(userName)) {
                KL_WARNING << "read confirmation" << entry.mId << "of Space" << getSpaceID()
                           << "names no member of the Space; skipped";
                lastRemoteID = remoteID;
                continue;
            }

            bool ok = false;
            CDBReadConfirmation row =
                CDBReadConfirmation::getEntryByVersionGlobalIDUserRegName(versionGlobalID, userName, &ok);
            if (!ok)
                return false;
            lastRemoteID = remoteID;
            if (row.getID() != 0 && row.getRemoteID() == static_cast<unsigned int>(entry.mId) &&
                row.getConfirmationTimeDouble() == confirmationTime)
                continue;
            changed = true;
            row.setSpaceID(getSpaceID());
            row.setVersionGlobalID(versionGlobalID);
            row.setUserName(userName);
            row.setConfirmationTimeDouble(confirmationTime);
            row.setRemoteID(static_cast<unsigned int>(entry.mId));
            if (!row.commitDB())
                return false;
        }
    } while (answered == c_PageSize);
    return true;
}

bool CReadConfirmationTask::pushList(const QDateTime& from, const QDateTime& to, bool& changed)
{
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    if (!from.isValid() || !to.isValid()) {
        klPrintAssert("from.isValid() && to.isValid()", __FILE__, __LINE__);
        return false;
    }
    CSpace* space = m_TaskSpace.data();
    const quint32 localUser = space->getLocalUser();
    bool ok = false;
    const QList<CDBVersion> versions =
        CDBVersion::getList(CDBAPI().getVersionsForReadConfirmationsToBeSent(getSpaceID(), localUser, from, to), &ok);
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);
    const QString userName = ALoginAccount::current()->getRegUserName();
    for (const CDBVersion& version : versions) {
        if (!isRunnable(false, true))
            return false;
        const QByteArray text = entryText(version.getGlobalID(), userName);
        QList<ATransfer::CSpaceMetaData> answer;
        if (!space->setZODa3MetaData(entryID(text), text, CKLPv3SpaceMeta::ReadConfirmations, answer,
                                     CKLPv3SpaceMeta::AddMeta, [this]() { return isRunnable(false, true); }))
            return false;
        if (answer.size() != 1) {
            klPrintAssert("result.size() == 1", __FILE__, __LINE__);
            return false;
        }
        const ATransfer::CSpaceMetaData& added = answer.first();
        bool found = false;
        CDBReadConfirmation row = CDBReadConfirmation::getEntryByRemoteID(static_cast<unsigned int>(added.mId), &found);
        row.setSpaceID(getSpaceID());
        row.setFileID(version.getFileID());
        row.setVersionID(version.getID());
        row.setVersionGlobalID(version.getGlobalID());
        row.setUserID(localUser);
        row.setUserName(userName);
        row.setConfirmationTimeDouble(double(epochMsOf(added.mCreateTime)));
        row.setRemoteID(static_cast<unsigned int>(added.mId));
        if (!row.commitDB())
            return false;
        changed = true;
    }
    return true;
}
