// The end of a Space's data: exporting a server snapshot's activities into
// a zip archive beside the Space folder, the trash interval and the flags of
// the automatic trash work, legal data retention, and forgetting the members
// of a deleted Space.
#include "core/CSpace.h"

#include "core/AActivityExport.h"
#include "core/CMember.h"
#include "core/CServerClock.h"
#include "core/CSoftLocks.h"
#include "core/CSpacePrivate.h"
#include "core/CSpaceUser.h"
#include "db/CDBAPI.h"
#include "db/CDBFile.h"
#include "db/CDBLog.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QDate>
#include <QFileInfo>
#include <QMutex>

#include <zlib.h>

#include <limits>

#define KL_SPACE_LOCK(type) CSpaceLocker spaceLocker_(this, type, __FILE__, __LINE__)

namespace {

const char* const c_ExportAssert = "getPhaseOptions().testFlag(CSpace::PF_Export)";

// A translated word fit for a file name.
QString fileWord(const char* word)
{
    return QObject::tr(word).replace(QLatin1Char(' '), QLatin1Char('_'));
}

QString timePart(const QDateTime& created, const QDateTime& modified)
{
    if (!created.isValid())
        return QString();
    const QString format = QStringLiteral("yyyyMMddHHmmss");
    QString part = QLatin1Char('_') + created.toLocalTime().toString(format);
    if (modified.isValid())
        part += QLatin1Char('-') + modified.toLocalTime().toString(format);
    return part;
}

} // namespace

// ---- Export ------------------------------------------------------------------------------------

QString CSpace::getExportFileBasename(const QString& prefix, const QString& suffix) const
{
    KL_SPACE_LOCK(LK_Read);
    if (!d->m_PhaseOptions.testFlag(PF_Export))
        klPrintAssert(c_ExportAssert, __FILE__, __LINE__);
    return prefix + getSpaceName() + timePart(d->m_PointInTimeSnapshotCreateTime, d->m_PointInTimeSnapshotModifyTime) +
           suffix;
}

CPath CSpace::getExportFile() const
{
    KL_SPACE_LOCK(LK_Read);
    if (!d->m_PhaseOptions.testFlag(PF_Export))
        klPrintAssert(c_ExportAssert, __FILE__, __LINE__);
    const QString prefix = QStringLiteral("%1_").arg(fileWord("Export"));
    // The name carries the Space's name, which other members chose: it
    // stays one entry of the Space folder.
    QString name = getExportFileBasename(prefix, QStringLiteral(".zip"));
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QChar(0), QLatin1Char('_'));
    CPath file = getSpaceRoot();
    file.append(CPath(QStringList{name}));
    return file;
}

QSharedPointer<QuaZip> CSpace::getExportArchive(bool create)
{
    QString path;
    int error = 0;
    {
        KL_SPACE_LOCK(LK_Write);
        if (!d->m_PhaseOptions.testFlag(PF_Export)) {
            klPrintAssert(c_ExportAssert, __FILE__, __LINE__);
            return QSharedPointer<QuaZip>();
        }
        path = getExportFile().absolutePathAndName();
        QSharedPointer<QuaZip> zip(new QuaZip(path), [](QuaZip* archive) {
            if (archive->isOpen())
                archive->close();
            if (archive->getZipError() != 0)
                KL_CRITICAL << "zip error:" << archive->getZipError();
            delete archive;
        });
        zip->setZip64Enabled(true);
        // Readers then find every size in the local headers (no flag bit 3).
        zip->setDataDescriptorWritingEnabled(false);
        // Adding needs an archive to add to; opening would make a new one.
        if ((create || QFileInfo::exists(path)) && zip->open(create ? QuaZip::mdCreate : QuaZip::mdAdd))
            return zip;
        error = zip->getZipError();
    }
    klPrintAssert("ok", __FILE__, __LINE__);
    KL_CRITICAL << "Failed to open zip file" << path << error;
    setSpaceError(E_EXPORT_FAILED, true);
    return QSharedPointer<QuaZip>();
}

bool CSpace::exportSpaceActivitiesToArchive()
{
    const std::shared_ptr<AActivityExport> feed = CActivityExportService::current();
    // The feed's mutex comes before any Space lock.
    QMutex* feedMutex = feed->mutex();
    if (feedMutex)
        feedMutex->lock();
    struct Unlock
    {
        QMutex* mutex;
        ~Unlock()
        {
            if (mutex)
                mutex->unlock();
        }
    } unlockFeed{feedMutex};

    KL_SPACE_LOCK(LK_Write);
    if (!d->m_PhaseOptions.testFlag(PF_Export)) {
        klPrintAssert(c_ExportAssert, __FILE__, __LINE__);
        return false;
    }
    QSharedPointer<QuaZip> zip = getExportArchive(true);
    if (!zip) {
        klPrintAssert("zip", __FILE__, __LINE__);
        return false;
    }
    QString name = getExportFileBasename(QStringLiteral("%1_").arg(fileWord("Activities")), QStringLiteral(".csv"));
    // A "/" would make folders inside the archive.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    QuaZipFile entry(zip.data());
    const QuaZipNewInfo info(name);
    if (!entry.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION, false, -MAX_WBITS,
                    DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY)) {
        KL_CRITICAL << "Failed to open zip archive for writing" << name << entry.errorString();
        return false;
    }
    const QDate first = d->m_CreationTime.toLocalTime().date();
    const QDateTime end = d->m_PointInTimeSnapshotModifyTime.isValid() ? d->m_PointInTimeSnapshotModifyTime
                                                                       : d->m_PointInTimeSnapshotCreateTime;
    const QDate last = end.toLocalTime().date();
    const bool written = feed->exportSpaceActivities(m_SpaceID, first.toJulianDay(), last.toJulianDay(), &entry);
    entry.close();
    const bool entryOk = entry.getZipError() == 0;
    zip->close();
    return written && entryOk && zip->getZipError() == 0;
}

// ---- Trash ---------------------------------------------------------------------------------------

quint32 CSpace::getTrashExpiry(bool* negative) const
{
    KL_SPACE_LOCK(LK_Read);
    if (negative)
        *negative = d->m_TrashExpiry < 0;
    return static_cast<quint32>(d->m_TrashExpiry < 0 ? -static_cast<qint64>(d->m_TrashExpiry) : d->m_TrashExpiry);
}

bool CSpace::setTrashExpiry(quint32 interval, bool log)
{
    if (isDataRetentionEnabled() && interval != 0) {
        klPrintAssert("!isDataRetentionEnabled() || (interval == 0)", __FILE__, __LINE__);
        return false;
    }
    if (interval == getTrashExpiry())
        return true;
    // The column is a signed 32-bit number.
    if (interval > quint32(std::numeric_limits<qint32>::max())) {
        klPrintAssert("interval <= INT_MAX", __FILE__, __LINE__);
        return false;
    }
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (interval != 0 && !getLocalUserRights(true).testFlag(CRightMap::eFileDeleteFinally)) {
            klPrintAssert("(interval == 0) || getLocalUserRights().testFlag(CRightMap::eFileDeleteFinally)", __FILE__,
                          __LINE__);
            return false;
        }
        CDBLog entry;
        if (log) {
            CMember member;
            if (!getLocalMember(member)) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return false;
            }
            entry.setType(CDBLogType::LT_AutomaticTrashCleanupChanged);
            entry.setTimestamp(CDBAPI::nowDateTime());
            entry.setSpaceID(m_SpaceID);
            entry.setUserID(member.getUserID());
            entry.setDeviceID(member.getDeviceID());
            entry.setAddressID(member.getAddressID());
            entry.setFlags(CDBLogFlags::LF_Local);
            entry.addMeta(CDBLogMetaType::LMT_AutomaticTrashCleanupInterval, getTrashExpiry());
            entry.addMeta(CDBLogMetaType::LMT_NewAutomaticTrashCleanupInterval, interval);
        }
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        if (!CDBAPI().updateSpaceValueInt(m_SpaceID, QStringLiteral("TrashExpiry"), static_cast<qint32>(interval)))
            return false;
        if (log && !entry.insert())
            return false;
        if (!transaction.commit())
            return false;
        d->m_TrashExpiry = static_cast<qint32>(interval);
    }
    if (log)
        emit doSpaceModified(m_SpaceID);
    if (interval != 0)
        scheduleSynchronizerAsap();
    return true;
}

qint64 CSpace::getLastTrashTaskTime() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_Statistics.get<qint64>(CSpaceStatistics::LastTrashTaskTime, 0);
}

bool CSpace::setLastTrashTaskTime(qint64 time)
{
    if (time == getLastTrashTaskTime())
        return true;
    KL_SPACE_LOCK(LK_DatabaseWrite);
    // Memory follows only a successful write.
    CSpaceStatistics statistics = d->m_Statistics;
    if (!statistics.set(CSpaceStatistics::LastTrashTaskTime, time, true, false))
        return false;
    d->m_Statistics = statistics;
    return true;
}

// ---- Data retention ------------------------------------------------------------------------------

bool CSpace::getAgeRuleTime(QDateTime& now) const
{
    const CServerClock::State state = CServerClock::judge(getEncodedServerString(), &now);
    const int previous = m_AgeRuleClockState.exchange(static_cast<int>(state));
    if (previous != static_cast<int>(state)) {
        if (state == CServerClock::Known)
            KL_INFO << "the server's clock is known again, the rules by age go on" << getSpaceID();
        else
            KL_WARNING << "the rules by age wait for the server's clock:"
                       << (state == CServerClock::Differs ? "this computer's clock differs from it" : "not known")
                       << getSpaceID();
        const_cast<CSpace*>(this)->signalSpaceModified();
    }
    return state == CServerClock::Known;
}

bool CSpace::hasExceededDataRetentionPeriod(const CDBFile& file) const
{
    quint32 period = 0;
    DataRetentionType type = DR_Legal;
    {
        KL_SPACE_LOCK(LK_Read);
        period = d->m_DataRetentionPeriod;
        type = d->m_DataRetentionType;
    }
    if (period == 0)
        return true;
    if (file.isDirectory())
        return true;
    if (type != DR_Legal)
        return false;
    // A document without a known date has no period that could have passed.
    if (file.getDocumentYear() == 0 || file.getDocumentMonth() < 1 || file.getDocumentMonth() > 12)
        return false;
    QDateTime now;
    if (!getAgeRuleTime(now))
        return false;
    const QDate today = now.toLocalTime().date();
    if (period > 11) {
        // Whole years only; a period that is no whole number of years counts
        // as the next whole year, so a document is never released early.
        const qint64 years = (qint64(period) + 11) / 12;
        return qint64(file.getDocumentYear()) < qint64(today.year()) - years;
    }
    const qint64 fileMonths = qint64(file.getDocumentYear()) * 12 + file.getDocumentMonth();
    const qint64 currentMonths = qint64(today.year()) * 12 + today.month();
    return fileMonths < currentMonths - qint64(period);
}

// ---- A deleted Space ------------------------------------------------------------------------------

bool CSpace::spaceDataDeleted(bool clearStatistics)
{
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        const QDateTime now = CDBAPI::nowDateTime();
        for (auto it = d->m_Users.begin(); it != d->m_Users.end();) {
            CSpaceUser* user = it.value();
            const quint32 userID = it.key();
            if (user && (userID == d->m_SpaceCreator || userID == d->m_LocalUser)) {
                user->deleteAllDevices();
                user->setUserDetails(user->getUserID(), user->getSpaceID(), user->getAddressID(),
                                     user->getUserName(), CSpaceUser::U_INACTIVE, user->getStoredRights(), now);
                ++it;
            } else {
                delete user;
                it = d->m_Users.erase(it);
            }
        }
        d->m_DeviceMap.clear();
        if (clearStatistics)
            d->m_Statistics.clear();
        m_ModNo.store(0);
        m_SoftLocks->reset();
        d->m_LastReadConfirmationRemoteID = 0;
        d->m_ReadConfirmationMaxAge = 0;
        d->m_ReadConfirmationStartTime = QDateTime();
        d->m_ReadConfirmationMode = RM_Automatic;
    }
    signalSpaceModified();
    return true;
}
