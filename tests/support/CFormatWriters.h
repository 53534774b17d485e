// Threads that write sizes, durations, month counts, dates and today's times
// with the engine's helpers, over and over, as the engine's workers do
// during a sync, until the object goes. A test changes the language
// meanwhile; the writers keep every size that is in neither the English
// ("1.2 MB") nor the German ("1,2 MB") form.
#pragma once

#include "misc/CDateTimeHelper.h"
#include "misc/CStringHelper.h"

#include <QDateTime>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class CFormatWriters
{
public:
    explicit CFormatWriters(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_Threads.emplace_back([this] { write(); });
    }
    ~CFormatWriters()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stop = true;
        }
        for (std::thread& thread : m_Threads)
            thread.join();
    }
    CFormatWriters(const CFormatWriters&) = delete;
    CFormatWriters& operator=(const CFormatWriters&) = delete;

    // Waits until the writers together have written `rounds` more rounds
    // than when called; false when they did not within the limit.
    bool waitForMoreRounds(long rounds, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        const long target = m_Rounds + rounds;
        return m_Wake.wait_for(lock, limit, [&] { return m_Rounds >= target; });
    }
    QStringList straySizes() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Stray;
    }

private:
    void write()
    {
        const QDateTime past(QDate(2026, 3, 7), QTime(18, 6));
        for (;;) {
            const QString size = CStringHelper::bytesToTextRepresentation(1258291);
            CStringHelper::bytesToTextRepresentation(1023);
            CStringHelper::msecToTextRepresentation(90LL * 60000);
            CDateTimeHelper::monthsAsString(18, CDateTimeHelper::Years);
            CDateTimeHelper::dateTimeToGuiString(QDateTime::currentDateTime());
            CDateTimeHelper::dateTimeToGuiString(past);
            CDateTimeHelper::dateToGuiString(past.date(), QLocale::LongFormat);
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (size != QLatin1String("1.2 MB") && size != QLatin1String("1,2 MB"))
                m_Stray.append(size);
            ++m_Rounds;
            m_Wake.notify_all();
            if (m_Stop)
                return;
        }
    }

    mutable std::mutex m_Mutex;
    std::condition_variable m_Wake;
    long m_Rounds = 0;
    bool m_Stop = false;
    QStringList m_Stray;
    std::vector<std::thread> m_Threads;
};
