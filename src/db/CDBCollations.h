// The collations the schema names besides SQLite's own BINARY. Their order
// fixes the order of the indices on disk: never change it without a REINDEX.
//  - "UTF16":   exact; UTF-16 code units compared as unsigned numbers.
//  - "UTF16CI": without letter case; QString::compare(Qt::CaseInsensitive),
//               i.e. code units after Unicode simple case folding, then length.
#pragma once

struct sqlite3;

namespace CDBCollations {

// Registers both collations on an open SQLite handle; true on success.
bool registerOn(sqlite3* handle);

// The comparison functions themselves (UTF-16 in native byte order).
int compareUtf16(int lengthA, const void* a, int lengthB, const void* b);
int compareUtf16CI(int lengthA, const void* a, int lengthB, const void* b);

} // namespace CDBCollations
