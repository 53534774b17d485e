// The schema's partial indices over tbl_file and tbl_version: their names and
// conditions. Without statistics SQLite cannot tell that such an index holds
// a few rows where the full one holds the whole Space, so a statement that
// should use one names it ("INDEXED BY") and holds its condition, which it
// takes from here; SQLite refuses to prepare it otherwise. Each statement
// adds the condition where its other terms already imply it: the rows it
// selects stay the same.
#pragma once

#include <QString>

class CDBIndexTerms
{
public:
    // A file (no folder) whose current version is not the one on disk: the
    // few rows the offline-available task has to place, however large the
    // Space.
    static QString fileNotInFSIndex() { return QStringLiteral("IndFileSpaceIDNotInFS"); }
    static QString fileNotInFS(const QString& alias = QString())
    {
        return QStringLiteral("%1CurrentVersionIDInFS != %1CurrentVersionID AND (%1Flags & 1) = 0").arg(prefix(alias));
    }

    // A file (no folder) on disk that the folder should not hold: it is
    // virtual or not offline-available (flag bits 32 and 128).
    static QString fileToPurgeIndex() { return QStringLiteral("IndFileSpaceIDToPurge"); }
    static QString fileToPurge(const QString& alias = QString())
    {
        return QStringLiteral("%1CurrentVersionIDInFS != 0 AND (%1Flags & 161) != 128 AND (%1Flags & 1) = 0")
            .arg(prefix(alias));
    }

    // A folder row.
    static QString folderIndex() { return QStringLiteral("IndFileSpaceIDPathNameFolder"); }
    static QString folder(const QString& alias = QString())
    {
        return QStringLiteral("(%1Flags & 1) != 0").arg(prefix(alias));
    }

    // A version that is offline-available, temporarily pinned or in the
    // offline cache (flag bits 16, 256 and 64).
    static QString offlineVersionIndex() { return QStringLiteral("IndVersionSpaceIDOffline"); }
    static QString offlineVersion(const QString& alias = QString())
    {
        return QStringLiteral("(%1Flags & 336) != 0").arg(prefix(alias));
    }

    // "tbl_file f INDEXED BY <index>"
    static QString tableUsing(const QString& table, const QString& alias, const QString& index)
    {
        return QStringLiteral("%1 %2 INDEXED BY %3").arg(table, alias, index);
    }

private:
    static QString prefix(const QString& alias) { return alias.isEmpty() ? QString() : alias + QLatin1Char('.'); }
};
