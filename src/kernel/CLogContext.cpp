#include "kernel/CLogContext.h"

#include "kernel/CGlobal.h"

#include <QLoggingCategory>

const char CLogContext::s_RecordCategory[] = "default";

CLogContext::CLogContext()
    : m_ThreadID(QString::number(getCurrentThreadIDLow32()))
    , m_ThreadName(getCurrentThreadName())
    , m_ThreadInfo(getCurrentThreadInfo().toString())
    , m_File(QLatin1String(""))
    , m_Function(QLatin1String(""))
    , m_Line(QLatin1String(""))
    , m_Category(QLatin1String(""))
{
}

CLogContext::CLogContext(const char* file, const char* function, unsigned int line, const QString& category)
    : CLogContext()
{
    m_File = getSourceFileName(file);
    m_Function = QString::fromLatin1(function ? function : "");
    m_Line = QString::number(line);
    m_Category = category;
}

CLogContext::CLogContext(const QString& file, const QString& function, const QString& line,
                         const QString& category)
    : CLogContext()
{
    m_File = file;
    m_Function = function;
    m_Line = line;
    m_Category = category;
}

QString CLogContext::qtMsgTypeToString(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("[QDebug]");
    case QtWarningMsg:
        return QStringLiteral("[QWarning]");
    case QtCriticalMsg:
        return QStringLiteral("[QCritical]");
    case QtFatalMsg:
        return QStringLiteral("[QFatal]");
    default:
        return QStringLiteral("[Qt]");
    }
}

QString CLogContext::toLogString(bool minimalOutput, bool perThreadLogging) const
{
    const QString location = m_File.isEmpty() && m_Function.isEmpty() && m_Line.isEmpty()
                                 ? QString(QLatin1String(""))
                                 : QStringLiteral("%1:%2(%3)").arg(m_File, m_Function, m_Line);
    const QString tag = m_Category.leftJustified(10, QLatin1Char(' '));

    if (minimalOutput)
        return QStringLiteral("%1 %2").arg(tag, location);
    if (perThreadLogging) {
        // Each thread has a file of its own, so its name is left out.
        if (m_ThreadInfo.isEmpty())
            return QStringLiteral("%1 %2").arg(tag, location);
        return QStringLiteral("%1 %2 %3").arg(tag, m_ThreadInfo, location);
    }
    if (m_ThreadInfo.isEmpty())
        return QStringLiteral("%1 %2 %3").arg(tag, m_ThreadName, location);
    return QStringLiteral("%1 %2 %3 %4").arg(tag, m_ThreadName, m_ThreadInfo, location);
}

CLogContext CLogContext::fromMessage(QString& text, QtMsgType type)
{
    if (text.isEmpty())
        return CLogContext();

    static const QString open = QStringLiteral("<@[");
    static const QString close = QStringLiteral("]@>");
    if (text.startsWith(open)) {
        const int end = text.indexOf(close);
        if (end >= 0) {
            const QStringList parts = text.mid(open.size(), end - open.size()).split(QLatin1Char('|'));
            if (parts.size() == 4) {
                // Skips "]@>" and the one character after it, normally the
                // blank the stream put behind the prefix.
                text = text.mid(end + close.size() + 1).trimmed();
                const QString category = parts.at(0).isEmpty() ? qtMsgTypeToString(type) : parts.at(0);
                return CLogContext(parts.at(1), parts.at(2), parts.at(3), category);
            }
        }
    }
    CLogContext context;
    context.m_Category = qtMsgTypeToString(type);
    return context;
}

bool CLogContext::isOwnRecord(const QMessageLogContext& context)
{
    return context.category == s_RecordCategory;
}

CLogContext CLogContext::fromQtMessage(QtMsgType type, const QMessageLogContext& context, QString& text)
{
    text = text.trimmed();
    if (isOwnRecord(context))
        return fromMessage(text, type);
    CLogContext result;
    result.m_Category = qtMsgTypeToString(type);
    return result;
}

QString CLogContext::escapeLineBreaks(const QString& text)
{
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString escaped = text;
    escaped.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return escaped;
}

QString CLogContext::formatLine(const QDateTime& time, const CLogContext& context, const QString& message,
                                const QStringList& contextStack, bool minimalOutput, bool perThreadLogging)
{
    const QString timeText =
        time.toString(minimalOutput ? QStringLiteral("mm:ss.zzz") : QStringLiteral("yy-MM-dd hh:mm:ss.zzz"));
    const QString contextText = context.toLogString(minimalOutput, perThreadLogging);
    // The whole line is escaped: thread info is free-form text too.
    if (contextStack.isEmpty())
        return escapeLineBreaks(QStringLiteral("%1 %2 %3").arg(timeText, contextText, message));
    return escapeLineBreaks(QStringLiteral("%1 %2 %3 Stack: %4")
                                .arg(timeText, contextText, message, contextStack.join(QLatin1Char(';'))));
}
