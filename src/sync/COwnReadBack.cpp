#include "sync/COwnReadBack.h"

#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "db/CDBLogMeta.h"
#include "db/CDBVersion.h"
#include "events/CEvent.h"
#include "kernel/CGlobal.h"

namespace {

// Whether the entry may be confirmed by this event (see the header).
bool isConfirmable(CSpace* space, CEvent& event, const CDBLog& entry)
{
    if (entry.getFlags().testFlag(CDBLogFlags::LF_Synchronized))
        return false;
    if (entry.getDeviceID() == 0 || entry.getDeviceID() != space->getLocalDeviceID())
        return false;
    const QByteArray versionGlobalID = event.get(CEventAttributeBase::AK_VersionGlobalID).toByteArray();
    if (versionGlobalID.isEmpty())
        return true;
    bool ok = false;
    const CDBVersion version = CDBVersion::getEntryByGlobalID(versionGlobalID, &ok);
    if (!ok || !version.isValid(false) || version.getID() == 0)
        return false;
    // Its metas alone tell which version it stands for.
    const CDBLog::Metas metas = CDBLogMeta::getEntriesByLogID(entry.getID(), &ok);
    if (!ok)
        return false;
    for (auto it = metas.constFind(CDBLogMetaType::LMT_VersionID);
         it != metas.constEnd() && it.key() == CDBLogMetaType::LMT_VersionID; ++it) {
        if (it.value().getValue() == version.getID())
            return true;
    }
    return false;
}

} // namespace

bool confirmOwnReadBack(CSpace* space, CEvent& event, QSet<qint64>& changedDays)
{
    if (!space) {
        klPrintAssert("space", __FILE__, __LINE__);
        return false;
    }
    if (!event.m_Header.isOwnReadBackEvent(space->getSpaceID()))
        return true;
    const unsigned int logID = event.m_Header.getLogID();
    if (logID == 0)
        return true;

    // Read before anything changes: the former days are reported below.
    bool ok = false;
    const QList<CDBLog> entries = CDBLog::getEntriesByIDOrParentID(logID, &ok);
    if (!ok)
        return false;
    const CDBLog* own = nullptr;
    for (const CDBLog& entry : entries) {
        if (entry.getID() == logID)
            own = &entry;
    }
    if (!own || !isConfirmable(space, event, *own)) {
        KL_WARNING << "not confirming activity entry" << logID << "of event" << event.toString();
        return true;
    }

    const QDateTime time = event.m_Header.getEventTimeStamp();
    const QDateTime utc = time.toUTC();
    const qint64 date = time.isValid() ? utc.date().toJulianDay() : 0;
    const unsigned int timeOfDay = time.isValid() ? unsigned(utc.time().msecsSinceStartOfDay()) : 0u;
    if (!CDBAPI().updateLogSynchronized(logID, date, timeOfDay))
        return false;
    for (const CDBLog& entry : entries) {
        const QDateTime former = entry.getTimestamp();
        if (!former.isValid())
            continue;
        const qint64 formerDay = former.toUTC().date().toJulianDay();
        if (formerDay != date)
            changedDays.insert(formerDay);
    }
    return true;
}
