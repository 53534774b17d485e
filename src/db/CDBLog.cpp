#include "db/CDBLog.h"

#include "core/CActivities.h"
#include "core/CNotificationManager.h"
#include "db/CDBAPI.h"
#include "db/CDBRecordHelper.h"
#include "db/CDBRowReader.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QTime>

#include <cmath>

namespace {

constexpr qint64 kMsecsPerDay = 86400000;
// The Julian day number of 1970-01-01.
constexpr qint64 kJulianDayOfEpoch = 2440588;

// The stored form of a time stamp: the Julian day of its UTC date and the
// milliseconds since UTC midnight of that day.
void splitTimestamp(double timestamp, qint64& julianDay, unsigned int& msecsOfDay)
{
    const qint64 ms = static_cast<qint64>(std::trunc(timestamp));
    qint64 days = ms / kMsecsPerDay;
    qint64 rest = ms % kMsecsPerDay;
    if (rest < 0) {
        rest += kMsecsPerDay;
        --days;
    }
    julianDay = days + kJulianDayOfEpoch;
    msecsOfDay = static_cast<unsigned int>(rest);
}

} // namespace

// ---- Data ----------------------------------------------------------------------------

CDBLogData::CDBLogData() { m_GivenTimestamp.setTimeSpec(Qt::UTC); }

bool CDBLogData::operator==(const CDBLogData& other) const
{
    if (!(m_ID == other.m_ID && m_SpaceID == other.m_SpaceID && m_UserID == other.m_UserID &&
          m_DeviceID == other.m_DeviceID && m_AddressID == other.m_AddressID && m_Type == other.m_Type &&
          m_Flags == other.m_Flags && m_Timestamp == other.m_Timestamp &&
          m_GivenTimestamp == other.m_GivenTimestamp && m_ParentLogID == other.m_ParentLogID &&
          m_RemoteID == other.m_RemoteID && m_Details == other.m_Details &&
          m_DetailsComplete == other.m_DetailsComplete && m_MetasLoaded == other.m_MetasLoaded &&
          m_Metas.size() == other.m_Metas.size()))
        return false;
    for (auto a = m_Metas.cbegin(), b = other.m_Metas.cbegin(); a != m_Metas.cend(); ++a, ++b) {
        if (a.key() != b.key() || a.value() != b.value())
            return false;
    }
    return true;
}

// ---- Values ------------------------------------------------------------------------------

const CDBLog CDBLog::s_Empty;

CDBLog::CDBLog() : d(new CDBLogData) {}

QDateTime CDBLog::getTimestamp() const
{
    return CDBRecordHelper::readTime(d->m_Timestamp, d->m_GivenTimestamp, CDBRecordHelper::ZeroIsEpoch);
}

CDBLogDetail CDBLog::getDetail(unsigned int index) const
{
    return index < d->m_Details.size() ? d->m_Details[index] : CDBLogDetail();
}

void CDBLog::setID(unsigned int id)
{
    d->m_ID = id;
    for (auto it = d->m_Metas.begin(); it != d->m_Metas.end(); ++it)
        it.value().setLogID(id);
}

void CDBLog::setSpaceID(unsigned int spaceID)
{
    d->m_SpaceID = spaceID;
    for (CDBLogDetail& detail : d->m_Details) {
        if (!detail.isEmpty())
            detail.setSpaceID(spaceID);
    }
}

void CDBLog::setTimestamp(const QDateTime& time)
{
    CDBRecordHelper::setTime(d->m_Timestamp, d->m_GivenTimestamp, time);
}

void CDBLog::setTimestampDouble(double ms)
{
    CDBRecordHelper::setTimeDouble(d->m_Timestamp, d->m_GivenTimestamp, ms);
}

bool CDBLog::setDetailString(unsigned int index, const QString& text)
{
    if (index >= d->m_Details.size()) {
        klPrintAssert("index < 4", __FILE__, __LINE__);
        return false;
    }
    CDBLogDetail& slot = d->m_Details[index];
    slot.setDetail(text);
    if (!text.isEmpty())
        slot.setSpaceID(d->m_SpaceID);
    return true;
}

void CDBLog::setDetails(const CDBLogDetail& d1, const CDBLogDetail& d2, const CDBLogDetail& d3,
                        const CDBLogDetail& d4)
{
    const CDBLogDetail* given[4] = {&d1, &d2, &d3, &d4};
    bool complete = true;
    for (int i = 0; i < 4; ++i) {
        if (given[i]->isEmpty())
            continue;
        d->m_Details[i] = *given[i];
        complete = complete && given[i]->isValid(true);
    }
    d->m_DetailsComplete = complete;
}

void CDBLog::addMeta(CDBLogMetaType::LogMetaType type, quint64 value)
{
    d->m_Metas.insert(type, CDBLogMeta(0, d->m_SpaceID, d->m_ID, type, value));
}

void CDBLog::setMetas(const Metas& metas)
{
    d->m_Metas = metas;
    d->m_MetasLoaded = true;
}

bool CDBLog::hasDetails(bool* complete) const
{
    if (complete)
        *complete = d->m_DetailsComplete;
    for (const CDBLogDetail& detail : d->m_Details) {
        if (!detail.isEmpty())
            return true;
    }
    return false;
}

bool CDBLog::hasMetas(bool* loaded) const
{
    if (loaded)
        *loaded = d->m_MetasLoaded;
    return !d->m_Metas.isEmpty();
}

bool CDBLog::isEmpty() const { return d.constData() == s_Empty.d.constData() || *d == *s_Empty.d; }

bool CDBLog::isValid(bool strict) const
{
    if (isEmpty())
        return false;
    const bool valid = d->m_Type != CDBLogType::LT_None && d->m_Timestamp != 0.0 && (!strict || d->m_ID != 0);
    if (!valid)
        KL_CRITICAL.noquote() << toString();
    return valid;
}

QString CDBLog::toString() const
{
    if (isEmpty())
        return QStringLiteral("empty CDBLog");
    QString text = QStringLiteral("ID: %1 SpaceID: %2 UserID: %3 DeviceID: %4 AddressID: %5 Type: %6 Flags: %7 "
                                  "Timestamp: %8")
                       .arg(QString::number(d->m_ID), QString::number(d->m_SpaceID), QString::number(d->m_UserID),
                            QString::number(d->m_DeviceID), QString::number(d->m_AddressID),
                            QString::number(int(d->m_Type)), QString::number(unsigned(int(d->m_Flags))),
                            CDBRecordHelper::dateTime(getTimestamp()));
    QStringList ids, hashes, texts;
    for (int i = 0; i < 4; ++i) {
        const CDBLogDetail& detail = d->m_Details[i];
        ids.append(QStringLiteral("ID%1: %2").arg(i + 1).arg(detail.getID()));
        hashes.append(QStringLiteral("Hash%1: %2").arg(i + 1).arg(detail.getHash()));
        texts.append(QStringLiteral("Detail%1: %2").arg(i + 1).arg(detail.getDetail()));
    }
    text += QLatin1Char(' ') + ids.join(QLatin1Char(' '));
    if (hasDetails())
        text += QLatin1Char(' ') + hashes.join(QLatin1Char(' ')) + QLatin1Char(' ') + texts.join(QLatin1Char(' '));
    return text;
}

bool CDBLog::operator==(const CDBLog& other) const
{
    return d.constData() == other.d.constData() || *d == *other.d;
}

// ---- Reading ------------------------------------------------------------------------------

bool CDBLog::fromQuery(const CDBQuery& query, bool full)
{
    if (!query.isActive()) {
        klPrintAssert("query.isActive()", __FILE__, __LINE__);
        return false;
    }
    if (!query.isValid()) {
        klPrintAssert("query.isValid()", __FILE__, __LINE__);
        return false;
    }
    setID(query.valueAsUInt(QStringLiteral("ID"), nullptr, true));
    setSpaceID(query.valueAsUInt(QStringLiteral("SpaceID"), nullptr, true));
    d->m_UserID = query.valueAsUInt(QStringLiteral("UserID"), nullptr, true);
    d->m_DeviceID = query.valueAsUInt(QStringLiteral("DeviceID"), nullptr, true);
    d->m_AddressID = query.valueAsUInt(QStringLiteral("AddressID"), nullptr, true);
    d->m_Type = static_cast<CDBLogType::LogType>(query.valueAsUInt(QStringLiteral("Type"), nullptr, true));
    d->m_Flags = CDBLogFlags::LogFlags(QFlag(int(query.valueAsUInt(QStringLiteral("Flags"), nullptr, true))));

    const int msecsOfDay = query.valueAsInt(QStringLiteral("Time"), nullptr, true);
    const QDate date = QDate::fromJulianDay(query.valueAsLongLong(QStringLiteral("Date"), nullptr, true));
    // A day outside the valid dates gives no time stamp.
    setTimestamp(date.isValid() ? QDateTime(date, QTime::fromMSecsSinceStartOfDay(msecsOfDay), Qt::UTC)
                                : QDateTime());

    d->m_ParentLogID = query.valueAsUInt(QStringLiteral("ParentLogID"), nullptr, true);
    // Host-server IDs reach beyond 32 bits.
    d->m_RemoteID = query.valueAsULongLong(QStringLiteral("RemoteID"), nullptr, true);

    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        const unsigned int detailID = query.valueAsUInt(QStringLiteral("DetailID") + n, nullptr, true);
        CDBLogDetail& slot = d->m_Details[i];
        if (full) {
            slot.set(detailID, d->m_SpaceID, query.valueAsUInt(QStringLiteral("DetailHash") + n, nullptr, true),
                     query.valueAsString(QStringLiteral("Detail") + n, nullptr, true));
        } else {
            slot.setID(detailID);
            slot.setSpaceID(d->m_SpaceID);
        }
    }
    if (full)
        d->m_DetailsComplete = true;
    return true;
}

CDBLog CDBLog::getEntry(CDBQuery& query, bool full, bool* ok)
{
    return CDBRowReader::getEntry<CDBLog>(query, ok, s_Empty,
                                          [full](CDBLog& entry, const CDBQuery& q) { return entry.fromQuery(q, full); });
}

QList<CDBLog> CDBLog::getList(CDBQuery& query, bool full, bool* ok)
{
    return CDBRowReader::getList<CDBLog>(
        query, ok, [full](CDBLog& entry, const CDBQuery& q) { return entry.fromQuery(q, full); });
}

CDBLog CDBLog::getEntryByID(unsigned int id, bool full, bool* ok)
{
    CDBQuery query = CDBAPI().getLogByIDs(QList<unsigned int>{id}, full);
    bool entryOk = false;
    CDBLog entry = getEntry(query, full, &entryOk);
    if (full && entryOk && entry.getID() != 0) {
        bool metasOk = false;
        entry.setMetas(CDBLogMeta::getEntriesByLogID(id, &metasOk));
        entryOk = metasOk;
    }
    if (ok)
        *ok = entryOk;
    return entry;
}

QList<CDBLog> CDBLog::getEntriesByIDOrParentID(unsigned int id, bool* ok)
{
    CDBQuery query = CDBAPI().getLogByIDOrParentID(id);
    return getList(query, false, ok);
}

bool CDBLog::fetchFullDetails()
{
    if (hasDetails() && hasMetas())
        return true;
    bool ok = false;
    const CDBLog loaded = getEntryByID(d->m_ID, true, &ok);
    if (ok)
        d = loaded.d;
    return ok;
}

// ---- Inserting ---------------------------------------------------------------------------

bool CDBLog::insert(CDBLogFlags::LogFlags flags)
{
    if (!isValid(false)) {
        klPrintAssert("isValid(false)", __FILE__, __LINE__);
        return false;
    }
    if (d->m_ID != 0) {
        klPrintAssert("!getID()", __FILE__, __LINE__);
        return false;
    }
    CDBTransactionGuard guard;

    QSet<unsigned int> hashes;
    for (const CDBLogDetail& slot : qAsConst(d->m_Details)) {
        if (slot.isValid(false) && slot.getID() == 0)
            hashes.insert(slot.getHash());
    }
    if (!guard.begin())
        return false;

    // Texts the Space has stored already are shared, compared as whole
    // texts: an equal hash alone proves nothing.
    const QList<CDBLogDetail> stored = CDBLogDetail::getEntriesByHashes(d->m_SpaceID, hashes, nullptr);
    for (const CDBLogDetail& known : stored) {
        for (CDBLogDetail& slot : d->m_Details) {
            if (!slot.isEmpty() && slot.getID() == 0 && slot.getDetail() == known.getDetail())
                slot.setID(known.getID());
        }
    }

    unsigned int ids[4];
    for (int i = 0; i < 4; ++i)
        ids[i] = d->m_Details[i].getID();
    QHash<QString, unsigned int> storedNow;
    for (int i = 0; i < 4; ++i) {
        const CDBLogDetail& slot = d->m_Details[i];
        if (ids[i] != 0 || slot.getDetail().isEmpty())
            continue;
        auto earlier = storedNow.constFind(slot.getDetail());
        if (earlier != storedNow.cend()) {
            ids[i] = earlier.value();
            continue;
        }
        if (!CDBAPI().insertLogDetail(d->m_SpaceID, slot.getDetail(), slot.getHash(), ids[i]))
            return false;
        storedNow.insert(slot.getDetail(), ids[i]);
    }

    // An entry nobody wants to be told about is stored as told already.
    CDBLogFlags::LogFlags rowFlags = d->m_Flags;
    rowFlags.setFlag(CDBLogFlags::LF_NotificationShown,
                     CNotificationManager::ignoreNotification(d->m_SpaceID, d->m_Type));
    rowFlags.setFlag(CDBLogFlags::LF_ImmediateNotificationEmailSent,
                     CNotificationManager::ignoreImmediateEmailNotification(d->m_SpaceID, d->m_Type));
    rowFlags.setFlag(CDBLogFlags::LF_DailyNotificationEmailSent,
                     CNotificationManager::ignoreDailyEmailNotification(d->m_SpaceID, d->m_Type));
    rowFlags |= flags;

    qint64 julianDay = 0;
    unsigned int msecsOfDay = 0;
    splitTimestamp(d->m_Timestamp, julianDay, msecsOfDay);
    unsigned int newID = 0;
    if (!CDBAPI().insertLog(d->m_SpaceID, d->m_UserID, d->m_DeviceID, d->m_AddressID, d->m_Type, rowFlags,
                            julianDay, msecsOfDay, d->m_ParentLogID, ids[0], ids[1], ids[2], ids[3], newID))
        return false;
    if (d->m_RemoteID != 0 && !CDBAPI().updateLogRemoteID(newID, d->m_RemoteID))
        return false;

    Metas metas = d->m_Metas;
    for (auto it = metas.begin(); it != metas.end(); ++it) {
        CDBLogMeta& meta = it.value();
        meta.setLogID(newID);
        meta.setSpaceID(d->m_SpaceID);
        unsigned int metaID = 0;
        if (!CDBAPI().insertLogMeta(d->m_SpaceID, newID, meta.getType(), meta.getValue(), metaID))
            return false;
        meta.setID(metaID);
    }

    if (!guard.commit())
        return false;

    for (int i = 0; i < 4; ++i) {
        if (ids[i] == 0)
            continue;
        d->m_Details[i].setID(ids[i]);
        d->m_Details[i].setSpaceID(d->m_SpaceID);
    }
    d->m_DetailsComplete = true;
    if (!metas.isEmpty()) {
        d->m_Metas = metas;
        d->m_MetasLoaded = true;
    }
    d->m_ID = newID;

    CActivityFeedService::current()->accumulateAddedActivity(d->m_SpaceID, julianDay, newID);
    return true;
}

QDebug operator<<(QDebug debug, const CDBLog& entry) { return CDBRecordHelper::write(debug, entry.toString()); }
