// SQL helpers shared by the database layer: the one form in which SQL errors
// are logged, and LIKE/GLOB patterns and conditions for search texts.
#pragma once

#include <QString>

#include <functional>

class QSqlError;

class CDBGlobal
{
public:
    // The row count of a list statement; 0 means no LIMIT clause.
    enum Limit { LIMIT_None = 0, LIMIT_One = 1, LIMIT_1000 = 1000, LIMIT_2000 = 2000, LIMIT_4000 = 4000 };
    // Where a search text must occur in a value.
    enum Location : int { LOC_Exact = 0, LOC_AtStart = 1, LOC_AtEnd = 2, LOC_Anywhere = 3 };

    // True when the error object holds no error; otherwise logs it at
    // critical level and returns false.
    static bool checkSqlError(const QSqlError& error);

    // A database file that SQLite finds damaged ("database disk image is
    // malformed", "file is not a database") stays so until the program is
    // started on a mended file: the first such error of any statement is
    // kept for the whole process, so that the Spaces and the start can say
    // why nothing moves instead of showing "OK". The hook runs once, on the
    // thread of the failed statement (which may hold the database lock): it
    // must only hand the news on.
    static void noteDatabaseDamage(const QSqlError& error);
    static bool isDatabaseDamaged();
    // Whether the error is one of a damaged file (not of the statement).
    static bool isDamage(const QSqlError& error);
    static QString databaseDamageText();
    static void setDatabaseDamageHook(std::function<void(const QString&)> hook);
    // For tests only: forgets a damage seen.
    static void resetDatabaseDamage();

    // LIKE pattern with "^" as escape character. With bound false the text is
    // meant to be written between single quotes, so quotes are doubled.
    static QString escapeForLike(QString text, Location location, bool bound);
    // GLOB pattern; special characters become one-character classes.
    static QString escapeForGlob(QString text, Location location, bool bound);
    // GLOB for case-sensitive searches, LIKE otherwise.
    static QString escapeLikePattern(const QString& text, Location location, bool bound, Qt::CaseSensitivity cs);

    // A condition with a "?" placeholder for the pattern of escapeLikePattern.
    static QString makeBindedLike(const QString& column, bool negate, Qt::CaseSensitivity cs);
    // A condition with the pattern written into it. Only for texts that are
    // code constants: outside text goes through makeBindedLike.
    static QString makeUnbindedLike(const QString& column, const QString& text, Location location, bool negate,
                                    Qt::CaseSensitivity cs);
};
