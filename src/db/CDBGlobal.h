// SQL helpers shared by the database layer: the one form in which SQL errors
// are logged, and LIKE/GLOB patterns and conditions for search texts.
#pragma once

#include <QString>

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
