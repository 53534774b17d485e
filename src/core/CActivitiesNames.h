// The short names under which log types and meta types leave the program:
// in the activity JSON of the API, the "Type" and "Metas_JSON" columns of the
// activity CSV export, and as the text of an entry of an unknown type.
// Free functions without state; any thread.
#pragma once

#include "db/CDBLogMeta.h"
#include "db/CDBLogType.h"

#include <QMultiMap>
#include <QString>

// The key without "LT_", first letter lower-cased: LT_FileAdded -> "fileAdded".
// A value without a key is "none", after an assertion.
QString logTypeToString(CDBLogType::LogType type);
// The same for "LMT_", with every later "ID" written "Id":
// LMT_ConflictedFileID -> "conflictedFileId".
QString logMetaTypeToString(CDBLogMetaType::LogMetaType type);
// [ { "fileId": 12 }, { "versionId": 34 } ] in the map's order; empty for
// no metas. Names are plain keys and values unsigned numbers, so nothing
// needs escaping.
QString logMetasToJSON(const QMultiMap<CDBLogMetaType::LogMetaType, CDBLogMeta>& metas);
