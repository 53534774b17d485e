// How records load from an executed SELECT: one record, or every valid
// record of the rows. The record template and the activity-log records,
// which are values of their own, read rows the same way.
#pragma once

#include "db/CDBQuery.h"
#include "kernel/CGlobal.h"

#include <QList>

namespace CDBRowReader {

// The single record of the query: no row gives a fresh empty record with ok
// true; a failed statement or more rows give the empty record with ok false.
// fill(record, query) loads the current row.
template <class Record, class Fill>
Record getEntry(CDBQuery& query, bool* ok, const Record& empty, Fill fill)
{
    bool localOk = false;
    bool& result = ok ? *ok : localOk;
    result = false;
    if (!query.isActive() || !query.isSelect()) {
        klPrintAssert("(*ok)", __FILE__, __LINE__);
        return empty;
    }
    result = query.checkRows(CDBQuery::ZeroOrOne);
    if (!result) {
        klPrintAssert("(*ok)", __FILE__, __LINE__);
        return empty;
    }
    Record entry;
    if (query.first())
        result = fill(entry, query);
    return entry;
}

// Hands every valid record of the query to add(record). A row that does not
// load or loads into an invalid record is left out, so one bad row does not
// hide the others. The record's isValid() writes the one log line of a
// skipped row, with the record's text; the skip itself adds none.
// ok is false only for a failed statement.
template <class Record, class Fill, class Add>
void forEachRow(CDBQuery& query, bool* ok, Fill fill, Add add)
{
    bool localOk = false;
    bool& result = ok ? *ok : localOk;
    result = false;
    if (!query.isActive() || !query.isSelect()) {
        klPrintAssert("(*ok)", __FILE__, __LINE__);
        return;
    }
    result = true;
    while (query.next()) {
        Record entry;
        if (!fill(entry, query))
            continue;
        if (!entry.isValid(true))
            continue;
        add(entry);
    }
}

// The valid records of the rows, in row order (see forEachRow).
template <class Record, class Fill>
QList<Record> getList(CDBQuery& query, bool* ok, Fill fill)
{
    QList<Record> list;
    if (query.isActive() && query.isSelect())
        list.reserve(qMax(0, query.getRows()));
    forEachRow<Record>(query, ok, fill, [&list](const Record& entry) { list.append(entry); });
    return list;
}

} // namespace CDBRowReader
