#include "core/CActivityID.h"

#include "db/CDBLog.h"
#include "kernel/CGlobal.h"

#include <QStringList>

#include <mutex>

namespace {

// The highest log type; everything indexed by type has one slot more.
constexpr unsigned int kLastLogType = CDBLogType::LT_DefaultJoinModeChanged;

bool knownLogType(int type) { return static_cast<unsigned int>(type) <= kLastLogType; }

} // namespace

CActivityID::CActivityID()
    : d(new CActivityGroupIDData)
{
}

CActivityID::CActivityID(const QString& text)
    : d(new CActivityGroupIDData)
{
    CDBLogType::LogType type = CDBLogType::LT_None;
    unsigned int spaceID = 0;
    qint64 julianDay = 0;
    unsigned int addressID = 0;
    unsigned int userID = 0;
    unsigned int logID = 0;
    if (!splitActivityID(text, type, spaceID, julianDay, addressID, userID, logID))
        return;
    d->m_Type = type;
    d->m_SpaceID = spaceID;
    d->m_JulianDay = julianDay;
    d->m_AddressID = addressID;
    d->m_UserID = userID;
    m_LogID = logID;
}

CActivityID::CActivityID(CDBLogType::LogType type, unsigned int spaceID, qint64 julianDay, unsigned int addressID,
                         unsigned int userID, unsigned int logID)
    : d(new CActivityGroupIDData)
    , m_LogID(logID)
{
    d->m_Type = type;
    d->m_SpaceID = spaceID;
    d->m_JulianDay = julianDay;
    d->m_AddressID = addressID;
    d->m_UserID = userID;
}

CActivityID CActivityID::activityOf(const CDBLog& entry)
{
    const CDBLogType::LogType type = entry.getType();
    const bool byActor = groupActivityByUser(type);
    return CActivityID(type, entry.getSpaceID(), activityJulianDay(entry), byActor ? entry.getAddressID() : 0,
                       byActor ? entry.getUserID() : 0);
}

CActivityID CActivityID::detail(unsigned int logID) const
{
    CActivityID id(*this);
    id.m_LogID = logID;
    return id;
}

QString CActivityID::toString() const
{
    return QStringLiteral("%1_%2_%3_%4_%5_%6")
        .arg(static_cast<int>(d->m_Type))
        .arg(d->m_SpaceID)
        .arg(d->m_JulianDay)
        .arg(d->m_AddressID)
        .arg(d->m_UserID)
        .arg(m_LogID);
}

bool CActivityID::splitActivityID(const QString& id, CDBLogType::LogType& type, unsigned int& spaceID,
                                  qint64& julianDay, unsigned int& addressID, unsigned int& userID,
                                  unsigned int& logID)
{
    if (id.isEmpty()) {
        klPrintAssert("!id.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const QStringList idList = id.split(QLatin1Char('_'));
    if (idList.length() != 5 && idList.length() != 6) {
        klPrintAssert("(idList.length() == 5) || (idList.length() == 6)", __FILE__, __LINE__);
        return false;
    }
    bool ok = false;
    const int typeValue = idList.at(0).toInt(&ok, 10);
    if (!ok || !knownLogType(typeValue)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    type = static_cast<CDBLogType::LogType>(typeValue);
    // The remaining parts in order, each stored as soon as it reads.
    const auto readUInt = [&](int part, unsigned int& field) {
        const unsigned int value = idList.at(part).toUInt(&ok, 10);
        if (ok)
            field = value;
        else
            klPrintAssert("ok", __FILE__, __LINE__);
        return ok;
    };
    if (!readUInt(1, spaceID))
        return false;
    const qint64 day = idList.at(2).toLongLong(&ok, 10);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    julianDay = day;
    if (!readUInt(3, addressID) || !readUInt(4, userID))
        return false;
    if (idList.length() == 6)
        return readUInt(5, logID);
    logID = 0;
    return true;
}

bool CActivityID::isValid() const { return knownLogType(d->m_Type) && d->m_JulianDay != 0; }

bool CActivityID::operator<(const CActivityID& other) const
{
    if (d->m_Type != other.d->m_Type)
        return d->m_Type < other.d->m_Type;
    if (d->m_SpaceID != other.d->m_SpaceID)
        return d->m_SpaceID < other.d->m_SpaceID;
    if (d->m_JulianDay != other.d->m_JulianDay)
        return d->m_JulianDay < other.d->m_JulianDay;
    if (d->m_AddressID != other.d->m_AddressID)
        return d->m_AddressID < other.d->m_AddressID;
    if (d->m_UserID != other.d->m_UserID)
        return d->m_UserID < other.d->m_UserID;
    return m_LogID < other.m_LogID;
}

bool CActivityID::operator==(const CActivityID& other) const
{
    if (m_LogID != other.m_LogID)
        return false;
    if (d.constData() == other.d.constData())
        return true;
    return d->m_Type == other.d->m_Type && d->m_SpaceID == other.d->m_SpaceID &&
           d->m_JulianDay == other.d->m_JulianDay && d->m_AddressID == other.d->m_AddressID &&
           d->m_UserID == other.d->m_UserID;
}

void CActivityID::registerMetaType()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<CActivityID>("CActivityID");
        bool ok = QMetaType::registerComparators<CActivityID>();
        if (!ok)
            klPrintAssert("ok", __FILE__, __LINE__);
        // Qt takes the converter back when the process ends.
        ok = QMetaType::registerConverter<CActivityID, QString>(&CActivityID::toString);
        if (!ok)
            klPrintAssert("ok", __FILE__, __LINE__);
        ok = QMetaType::registerDebugStreamOperator<CActivityID>();
        if (!ok)
            klPrintAssert("ok", __FILE__, __LINE__);
    });
}

uint qHash(const CActivityID& id)
{
    const quint64 day = static_cast<quint64>(id.getJulianDay());
    return id.getSpaceID() ^ static_cast<uint>(id.getType()) ^ id.getAddressID() ^ id.getUserID() ^ id.getLogID() ^
           static_cast<uint>(day) ^ static_cast<uint>(day >> 31);
}

QDebug operator<<(QDebug debug, const CActivityID& id)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << id.toString();
    return debug;
}

bool ActivityGroup::addDetail(int timeOfDay, unsigned int logID)
{
    if (containsDetail(logID))
        return false;
    details.insert(timeOfDay, logID);
    m_TimeOfDay.insert(logID, timeOfDay);
    return true;
}

bool ActivityGroup::removeDetail(unsigned int logID)
{
    const auto known = m_TimeOfDay.find(logID);
    if (known == m_TimeOfDay.end())
        return false;
    // Only the entries of its millisecond are looked at.
    const auto last = details.upperBound(known.value());
    for (auto it = details.lowerBound(known.value()); it != last; ++it) {
        if (it.value() == logID) {
            details.erase(it);
            break;
        }
    }
    m_TimeOfDay.erase(known);
    return true;
}

QMultiMap<int, unsigned int>::iterator ActivityGroup::eraseDetail(QMultiMap<int, unsigned int>::iterator position)
{
    m_TimeOfDay.remove(position.value());
    return details.erase(position);
}

bool groupActivityByUser(CDBLogType::LogType type)
{
    const int value = type;
    if (value <= CDBLogType::LT_None || !knownLogType(value)) {
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }
    return value > CDBLogType::LT_UserRightsChanged;
}

JulianDayRange maxJulianDayRange(const QList<QPair<long long, long long>>& ranges)
{
    const JulianDayRange none(0, 0);
    if (ranges.isEmpty())
        return none;
    JulianDayRange result(ranges.first().first, ranges.first().second);
    for (int i = 1; i < ranges.size(); ++i) {
        const JulianDayRange range(ranges.at(i).first, ranges.at(i).second);
        if (range == none)
            continue;
        if (result == none) {
            result = range;
            continue;
        }
        result.first = qMin(result.first, range.first);
        result.second = qMax(result.second, range.second);
    }
    return result;
}

qint64 activityJulianDay(const CDBLog& entry)
{
    const QDate day = entry.getTimestamp().toUTC().date();
    return day.isValid() ? day.toJulianDay() : 0;
}

int activityTimeOfDay(const CDBLog& entry)
{
    const QTime time = entry.getTimestamp().toUTC().time();
    return time.isValid() ? time.msecsSinceStartOfDay() : 0;
}
