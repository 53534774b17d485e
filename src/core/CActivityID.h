// The name of an activity of the feed, and of one log entry inside it. The
// feed gathers the entries of the activity log into activities: the entries
// of one Space, one log type and one UTC day, and for most types of one
// actor. An ID names such an activity (log ID 0) or one of its entries (the
// entry's row ID); it travels as a value between the activity caches and the
// list model, and as text "type_space_day_address_user_log" through the JSON
// API and the web GUI, which hand it back unchanged.
#pragma once

#include "db/CDBLogType.h"

#include <QDebug>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QMultiMap>
#include <QPair>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

class CDBLog;

// A range of UTC Julian days, first and last inclusive; (0, 0) is no range.
// The same declaration as the switchboard's, which carries it in signals.
typedef QPair<qint64, qint64> JulianDayRange;

// Where the entries of one log type and one Space fall into activities: the
// day, then the actor's address ID and user ID (both 0 for types not grouped
// by actor). Ordered as pairs are.
typedef QPair<long long, QPair<unsigned int, unsigned int>> ActivityGroupKey;

// What every ID of one activity shares: the activity and its detail IDs
// differ only in their log ID, so they hold one block between them.
class CActivityGroupIDData : public QSharedData
{
public:
    CDBLogType::LogType m_Type = CDBLogType::LT_None;
    unsigned int m_SpaceID = 0;
    qint64 m_JulianDay = 0;
    unsigned int m_AddressID = 0;
    unsigned int m_UserID = 0;
};

class CActivityID
{
public:
    // The null ID: every field 0.
    CActivityID();
    // The ID of the text form; the null ID (with one assertion logged) when
    // the text is not one.
    explicit CActivityID(const QString& text);
    CActivityID(CDBLogType::LogType type, unsigned int spaceID, qint64 julianDay, unsigned int addressID,
                unsigned int userID, unsigned int logID = 0);

    // The activity an entry of the log belongs to (log ID 0): its type and
    // Space, the UTC day of its time stamp, and its actor when the type is
    // grouped by actor.
    static CActivityID activityOf(const CDBLog& entry);
    // The ID of one entry of this activity, sharing its group block.
    CActivityID detail(unsigned int logID) const;
    // The activity this ID names or belongs to (log ID 0).
    CActivityID activity() const { return detail(0); }

    // "%1_%2_%3_%4_%5_%6": type, Space ID, day, address ID, user ID, log ID.
    QString toString() const;
    // Reads five or six parts separated by "_" (a missing sixth is log ID 0).
    // Each field takes its value as soon as its part is read; the first part
    // that does not read fails with one assertion and false.
    static bool splitActivityID(const QString& id, CDBLogType::LogType& type, unsigned int& spaceID,
                                qint64& julianDay, unsigned int& addressID, unsigned int& userID,
                                unsigned int& logID);

    CDBLogType::LogType getType() const { return d->m_Type; }
    unsigned int getSpaceID() const { return d->m_SpaceID; }
    qint64 getJulianDay() const { return d->m_JulianDay; }
    unsigned int getAddressID() const { return d->m_AddressID; }
    unsigned int getUserID() const { return d->m_UserID; }
    unsigned int getLogID() const { return m_LogID; }
    ActivityGroupKey getGroupKey() const { return {d->m_JulianDay, {d->m_AddressID, d->m_UserID}}; }

    // Setting a group field leaves the other IDs of the activity as they are.
    void setType(CDBLogType::LogType type) { d->m_Type = type; }
    void setSpaceID(unsigned int spaceID) { d->m_SpaceID = spaceID; }
    void setJulianDay(qint64 julianDay) { d->m_JulianDay = julianDay; }
    void setAddressID(unsigned int addressID) { d->m_AddressID = addressID; }
    void setUserID(unsigned int userID) { d->m_UserID = userID; }
    void setLogID(unsigned int logID) { m_LogID = logID; }

    // A known log type (0 to 86) and a day other than 0.
    bool isValid() const;

    // By type, Space, day, address, user, log ID: an activity sorts directly
    // before its own entries.
    bool operator<(const CActivityID& other) const;
    bool operator==(const CActivityID& other) const;
    bool operator!=(const CActivityID& other) const { return !(*this == other); }

    // Makes a QVariant of an ID sort, compare and print as its text. Once
    // per process; later calls do nothing.
    static void registerMetaType();

private:
    QSharedDataPointer<CActivityGroupIDData> d;
    unsigned int m_LogID = 0;
};

Q_DECLARE_METATYPE(CActivityID)

uint qHash(const CActivityID& id);
QDebug operator<<(QDebug debug, const CActivityID& id);

// One activity of the cache: its ID (log ID 0) and its entries by time of
// day (milliseconds since the start of the UTC day) in ascending order; of
// entries of the same millisecond the one added last comes first.
//
// A folder moved or taken in at once makes one group of thousands of
// entries, so whether the group holds an entry is answered from an index
// by log ID, not by walking the entries. `details` is read freely; entries
// come and go only through the members below, which keep the index with it.
struct ActivityGroup
{
    CActivityID id;
    QMultiMap<int, unsigned int> details;

    // Adds the entry unless the group holds it already; false then.
    bool addDetail(int timeOfDay, unsigned int logID);
    // False when the group does not hold the entry.
    bool removeDetail(unsigned int logID);
    // Takes out the entry at the position; the position after it.
    QMultiMap<int, unsigned int>::iterator eraseDetail(QMultiMap<int, unsigned int>::iterator position);
    bool containsDetail(unsigned int logID) const { return m_TimeOfDay.contains(logID); }

private:
    // Log ID -> its time of day: the key it sits under in `details`.
    QHash<unsigned int, int> m_TimeOfDay;
};

// Whether the entries of a log type form one activity per actor (types 6 to
// 86) or one per Space and day whoever acted (1 to 5). Any other value is
// not a log type: an assertion and false.
bool groupActivityByUser(CDBLogType::LogType type);

// The range that covers all given ones; (0, 0) ranges count for nothing
// unless the first one is all there is.
JulianDayRange maxJulianDayRange(const QList<QPair<long long, long long>>& ranges);

// The UTC day of an entry (what tbl_log.Date stores) and its time of day in
// milliseconds since the start of that day; an unreadable time gives 0.
qint64 activityJulianDay(const CDBLog& entry);
int activityTimeOfDay(const CDBLog& entry);
