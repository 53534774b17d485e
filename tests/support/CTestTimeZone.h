// Sets the process's time zone for a scope, e.g. "Pacific/Chatham" (UTC+13:45
// in its summer), where local and UTC days differ for much of the day.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

class CTimeZone
{
public:
    explicit CTimeZone(const char* zone) : m_Old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~CTimeZone()
    {
        if (m_Old.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_Old);
        tzset();
    }
    CTimeZone(const CTimeZone&) = delete;
    CTimeZone& operator=(const CTimeZone&) = delete;

private:
    QByteArray m_Old;
};
