// The context of one log record: who emitted it (thread ID, name and info)
// and where (source file, function, line), with its tag such as "[Warning]".
//
// A record travels as a Qt message whose text starts with the prefix
// "<@[tag|file|function|line]@>" that getLogMessageTemplate writes. The
// prefix is parsed back only for messages our own statements made; text from
// elsewhere that merely starts with "<@[" is logged as it is.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QMessageLogContext;

class CLogContext
{
public:
    // The category our own logging statements give their messages. Its text
    // is Qt's "default", so Qt's own output shows nothing extra for it; the
    // address is what marks a record as ours.
    static const char s_RecordCategory[];

    CLogContext();
    CLogContext(const char* file, const char* function, unsigned int line, const QString& category);
    CLogContext(const QString& file, const QString& function, const QString& line, const QString& category);
    virtual ~CLogContext() = default;

    CLogContext(const CLogContext&) = default;
    CLogContext& operator=(const CLogContext&) = default;

    QString getThreadID() const { return m_ThreadID; }
    QString getThreadName() const { return m_ThreadName; }
    QString getThreadInfo() const { return m_ThreadInfo; }
    QString getFile() const { return m_File; }
    QString getFunction() const { return m_Function; }
    QString getLine() const { return m_Line; }
    QString getCategory() const { return m_Category; }

    // The tag of a message that carries no record prefix.
    static QString qtMsgTypeToString(QtMsgType type);

    // The context part of a log line.
    QString toLogString(bool minimalOutput, bool perThreadLogging) const;

    // Parses the record prefix at the start of text, strips it from text and
    // returns the context. Text without a well-formed prefix stays unchanged
    // and gets the tag of its message type. Meant for our own records only.
    static CLogContext fromMessage(QString& text, QtMsgType type);

    // What the message handler does with every message: trims the text and,
    // for our own records only, parses and strips the prefix.
    static CLogContext fromQtMessage(QtMsgType type, const QMessageLogContext& context, QString& text);
    static bool isOwnRecord(const QMessageLogContext& context);

    // One log line: time, context part and message, and the open processing
    // steps of the thread after " Stack: ". Line breaks are written as \r
    // and \n, so a text from outside can never start a line of its own.
    static QString formatLine(const QDateTime& time, const CLogContext& context, const QString& message,
                              const QStringList& contextStack, bool minimalOutput, bool perThreadLogging);
    static QString escapeLineBreaks(const QString& text);

private:
    QString m_ThreadID;
    QString m_ThreadName;
    QString m_ThreadInfo;
    QString m_File;
    QString m_Function;
    QString m_Line;
    QString m_Category;
};
