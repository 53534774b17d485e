// Captures the log records emitted while it lives, on any thread, instead of
// writing them out. Tests assert on what a reader of the log would see:
//
//   CLogCapture log(CLog::LL_Debug);          // level for this scope
//   doSomething();
//   ASSERT_EQ(log.withTag("[Warning]").size(), 1);
//   EXPECT_EQ(log.records().first().message, "cannot open file");
//
// Every Qt message counts, log records and assertion reports alike, and Qt's
// own warnings too. Records are parsed as the logger parses them; the line is
// the one the logger would write. Captures nest: the innermost one takes the
// records while it lives, and the previous message handler, capture and
// level come back when it ends.
#pragma once

#include "kernel/CLog.h"
#include "kernel/CLogContext.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

struct CCapturedRecord
{
    QtMsgType type;
    CLogContext context;  // thread, location and tag
    QString message;      // text after the record prefix
    QString line;         // the log line, without its time
};

class CLogCapture
{
public:
    CLogCapture();
    explicit CLogCapture(CLog::_Log_Level_ level);
    ~CLogCapture();

    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    QList<CCapturedRecord> records() const;
    QList<CCapturedRecord> withTag(const QString& tag) const;
    QStringList messages() const;
    // Records whose message contains text.
    QList<CCapturedRecord> containing(const QString& text) const;
    // Number of records whose message contains the fragment.
    int count(const QString& fragment) const;
    // Number of errors QML reported: a name or property that is not there,
    // a wrong type, a binding loop.
    int qmlErrors() const;
    // The texts by which those errors are known, for logs read elsewhere
    // (a program's output).
    static QStringList qmlErrorTexts();
    // Number of assertion reports naming this condition text.
    int assertions(const QString& condition) const;
    // Number of assertion reports of any condition.
    int assertions() const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);

    mutable QMutex m_Mutex;
    QList<CCapturedRecord> m_Records;
    QtMessageHandler m_PreviousHandler = nullptr;
    CLogCapture* m_PreviousCapture = nullptr;
    bool m_RestoreLevel = false;
    CLog::_Log_Level_ m_PreviousLevel = CLog::LL_Warning;
};
