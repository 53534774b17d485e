#include "CLogCapture.h"

#include "kernel/CContext.h"

#include <QDateTime>

#include <atomic>

namespace {
std::atomic<CLogCapture*> s_Current{nullptr};

// Held while a message is added to the current capture and while a capture
// stops being current: a thread that logs as a test ends never adds to a
// capture that is gone.
QMutex& captureSwitch()
{
    static QMutex mutex;
    return mutex;
}
}

CLogCapture::CLogCapture()
{
    QMutexLocker locker(&captureSwitch());
    m_PreviousCapture = s_Current.exchange(this);
    m_PreviousHandler = qInstallMessageHandler(&CLogCapture::handler);
}

CLogCapture::CLogCapture(CLog::_Log_Level_ level)
    : CLogCapture()
{
    m_RestoreLevel = true;
    m_PreviousLevel = CLog::instance()->setLogLevel(level);
}

CLogCapture::~CLogCapture()
{
    {
        QMutexLocker locker(&captureSwitch());
        qInstallMessageHandler(m_PreviousHandler);
        s_Current = m_PreviousCapture;
    }
    if (m_RestoreLevel)
        CLog::instance()->setLogLevel(m_PreviousLevel);
}

void CLogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (!s_Current.load())
        return;
    CCapturedRecord record{type, CLogContext(), text, QString()};
    record.context = CLogContext::fromQtMessage(type, context, record.message);
    // Without the time, which no test can know; the format puts it first.
    const QString line = CLogContext::formatLine(QDateTime::currentDateTime(), record.context, record.message,
                                                 CContext::getStack(), false, false);
    record.line = line.mid(line.indexOf(QLatin1Char(' '), line.indexOf(QLatin1Char(' ')) + 1) + 1);
    QMutexLocker current(&captureSwitch());
    CLogCapture* capture = s_Current.load();
    if (!capture)
        return;
    QMutexLocker locker(&capture->m_Mutex);
    capture->m_Records.append(record);
}

QList<CCapturedRecord> CLogCapture::records() const
{
    QMutexLocker locker(&m_Mutex);
    return m_Records;
}

QList<CCapturedRecord> CLogCapture::withTag(const QString& tag) const
{
    QList<CCapturedRecord> found;
    for (const CCapturedRecord& record : records())
        if (record.context.getCategory() == tag)
            found.append(record);
    return found;
}

QList<CCapturedRecord> CLogCapture::containing(const QString& text) const
{
    QList<CCapturedRecord> found;
    for (const CCapturedRecord& record : records())
        if (record.message.contains(text))
            found.append(record);
    return found;
}

int CLogCapture::count(const QString& fragment) const
{
    return containing(fragment).size();
}

int CLogCapture::qmlErrors() const
{
    int found = 0;
    for (const QString& text : qmlErrorTexts())
        found += count(text);
    return found;
}

QStringList CLogCapture::qmlErrorTexts()
{
    return {QStringLiteral("ReferenceError"), QStringLiteral("TypeError"), QStringLiteral("Binding loop"),
            QStringLiteral("Cannot read property"), QStringLiteral("Unable to assign")};
}

int CLogCapture::assertions(const QString& condition) const
{
    return count(QStringLiteral("ASSERT: \"%1\"").arg(condition));
}

int CLogCapture::assertions() const
{
    return count(QStringLiteral("ASSERT: \""));
}

QStringList CLogCapture::messages() const
{
    QStringList texts;
    for (const CCapturedRecord& record : records())
        texts.append(record.message);
    return texts;
}

void CLogCapture::clear()
{
    QMutexLocker locker(&m_Mutex);
    m_Records.clear();
}
