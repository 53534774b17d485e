// The world of the statement catalogue tests: a schema-51 database file, a
// clock that stands still where the test puts it, and readers of what a
// statement ran (its final text and bound values).
#pragma once

#include "RecordTestSupport.h"
#include "db/CDBAPI.h"
#include "support/CLogCapture.h"

#include <QVariantList>

class CCatalogueTest : public CRecordTest
{
protected:
    void SetUp() override
    {
        CRecordTest::SetUp();
        setNow(QDateTime(QDate(2024, 6, 15), QTime(12, 0), Qt::UTC));
    }
    void TearDown() override
    {
        CDBAPI::setClock(nullptr);
        CRecordTest::TearDown();
    }

    // Every statement that binds "now" sees this time until the next call.
    static void setNow(const QDateTime& time)
    {
        s_Now = time.toMSecsSinceEpoch();
        CDBAPI::setClock([] { return s_Now; });
    }
    static qint64 nowMs() { return s_Now; }

    // Rows changed by the last statement on this thread's connection.
    static int changes() { return scalar(QStringLiteral("SELECT changes()")).toInt(); }

    static inline qint64 s_Now = 0;
};

// The values bound to a query, in placeholder order.
inline QVariantList boundValues(const CDBQuery& query)
{
    QVariantList values;
    const int count = query.boundValues().size();
    for (int i = 0; i < count; ++i)
        values.append(query.boundValue(i));
    return values;
}

// The first column of every row, as unsigned numbers.
inline QList<unsigned int> firstColumn(CDBQuery query)
{
    QList<unsigned int> values;
    while (query.next())
        values.append(query.valueAsUInt(0, nullptr, true));
    return values;
}

inline bool asserted(const CLogCapture& log, const QString& condition)
{
    for (const CCapturedRecord& record : log.withTag(QStringLiteral("[Assert]"))) {
        if (record.message.contains(condition))
            return true;
    }
    return false;
}

// Inserts a row with the columns given (values bound as they are) and
// returns its ID, 0 on failure.
inline unsigned int insertRow(const QString& table, const QVariantMap& columns)
{
    QStringList names;
    QStringList marks;
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        names.append(it.key());
        marks.append(QStringLiteral("?"));
    }
    bool ok = false;
    CDBQuery query = CDBQuery::mkPrepared(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(", "), marks.join(", ")), &ok);
    if (!ok)
        return 0;
    int i = 0;
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        query.bindValue(i++, it.value());
    unsigned int id = 0;
    return query.executeAndGetLastInsertID(id) ? id : 0;
}

// An entry of tbl_file; flags as stored, more columns may be added.
inline unsigned int addFile(unsigned int space, const QString& path, const QString& name, unsigned int flags,
                            QVariantMap more = QVariantMap())
{
    more.insert(QStringLiteral("SpaceID"), space);
    more.insert(QStringLiteral("Path"), path);
    more.insert(QStringLiteral("Name"), name);
    more.insert(QStringLiteral("Flags"), flags);
    if (!more.contains(QStringLiteral("CreatorID")))
        more.insert(QStringLiteral("CreatorID"), 1);
    if (!more.contains(QStringLiteral("CreateTime")))
        more.insert(QStringLiteral("CreateTime"), 1.0);
    if (!more.contains(QStringLiteral("GlobalID")))
        more.insert(QStringLiteral("GlobalID"), QByteArray("f-") + QByteArray::number(space) + path.toUtf8() + name.toUtf8());
    return insertRow(QStringLiteral("tbl_file"), more);
}

// A version of tbl_version; more columns may be added.
inline unsigned int addVersion(unsigned int space, unsigned int fileID, unsigned int flags,
                               QVariantMap more = QVariantMap())
{
    static int counter = 0;
    more.insert(QStringLiteral("SpaceID"), space);
    more.insert(QStringLiteral("FileID"), fileID);
    more.insert(QStringLiteral("Flags"), flags);
    if (!more.contains(QStringLiteral("CreatorID")))
        more.insert(QStringLiteral("CreatorID"), 1);
    if (!more.contains(QStringLiteral("CreateTime")))
        more.insert(QStringLiteral("CreateTime"), 1.0);
    if (!more.contains(QStringLiteral("GlobalID")))
        more.insert(QStringLiteral("GlobalID"), QByteArray("v-") + QByteArray::number(++counter));
    return insertRow(QStringLiteral("tbl_version"), more);
}

// Stored flag values of entries.
constexpr unsigned int VisibleFile = 4;         // Visible
constexpr unsigned int VisibleFolder = 5;       // Directory | Visible
constexpr unsigned int TrashedFile = 6;         // Trashed | Visible
constexpr unsigned int TrashedFolder = 7;       // Directory | Trashed | Visible
