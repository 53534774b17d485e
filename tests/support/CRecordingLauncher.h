// A desktop launcher that only writes down how it was started: "xdg-open"
// first on the executable path, appending one line per start to a file
// with its arguments separated by tabs. Openings of local files go to it
// instead of the desktop while it lives.
//
//   CRecordingLauncher launcher;
//   ASSERT_TRUE(launcher.isValid());
//   ...
//   EXPECT_EQ(launcher.waitForLaunches(1), QList<QStringList>{{url}});
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

class CRecordingLauncher
{
public:
    CRecordingLauncher()
    {
        if (!m_Dir.isValid())
            return;
        m_Record = m_Dir.filePath(QStringLiteral("record"));
        QFile script(m_Dir.filePath(QStringLiteral("xdg-open")));
        if (!script.open(QIODevice::WriteOnly))
            return;
        script.write("#!/bin/sh\n{ first=1; for a in \"$@\"; do [ $first = 1 ] || printf '\\t'; first=0; "
                     "printf '%s' \"$a\"; done; printf '\\n'; } >> '" +
                     QFile::encodeName(m_Record) + "'\n");
        script.close();
        m_Valid = script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_OldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_Dir.path()) + ':' + m_OldPath);
    }
    ~CRecordingLauncher()
    {
        if (m_Valid)
            qputenv("PATH", m_OldPath);
    }
    CRecordingLauncher(const CRecordingLauncher&) = delete;
    CRecordingLauncher& operator=(const CRecordingLauncher&) = delete;

    bool isValid() const { return m_Valid; }

    // The arguments of each start so far.
    QList<QStringList> launches() const
    {
        QFile file(m_Record);
        QList<QStringList> result;
        if (!file.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                result.append(QString::fromUtf8(line).split(QLatin1Char('\t')));
        }
        return result;
    }
    // Launchers run detached: waits until count starts were written down.
    QList<QStringList> waitForLaunches(int count, int timeoutMs = 10000) const
    {
        QDeadlineTimer deadline(timeoutMs);
        while (launches().size() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return launches();
    }

private:
    QTemporaryDir m_Dir;
    QString m_Record;
    QByteArray m_OldPath;
    bool m_Valid = false;
};
