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
