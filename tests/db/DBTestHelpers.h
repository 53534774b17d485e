// Small checks on captured log records shared by the database tests.
#pragma once

#include "support/CLogCapture.h"

inline bool logged(const CLogCapture& log, const QString& text) { return !log.containing(text).isEmpty(); }

inline int loggedCount(const CLogCapture& log, const QString& text) { return log.containing(text).size(); }

inline bool loggedAt(const CLogCapture& log, QtMsgType type, const QString& text)
{
    for (const CCapturedRecord& record : log.containing(text)) {
        if (record.type == type)
            return true;
    }
    return false;
}
