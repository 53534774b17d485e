// The test's end of one CTwoClientDriver process: starts it (as a helper of
// this program, or as a helper of another program that has the driver),
// sends one JSON command per line and reads the answer that carries the
// driver's marker; the rest of what the process prints is passed over. Its
// standard error goes to a file of its own, whose end a failed step prints.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class CRegStandIn;

class CDriverProcess
{
public:
    explicit CDriverProcess(const QString& name);
    // Asks the driver to quit and waits for it; kills it after a minute.
    ~CDriverProcess();
    CDriverProcess(const CDriverProcess&) = delete;
    CDriverProcess& operator=(const CDriverProcess&) = delete;

    // Starts the driver against the stand-in and waits for its "ready"
    // answer; `program` empty: this program.
    bool start(const CRegStandIn& server, const QString& program = QString());
    QJsonObject ready() const { return m_Ready; }

    // One command and its answer; an answer with "ok" false when the
    // process ended or stayed silent past the time-out.
    QJsonObject send(const QJsonObject& command, int timeoutMs = 240000);
    QJsonObject send(const QString& cmd, QJsonObject fields = QJsonObject(), int timeoutMs = 240000);

    // A command whose answer is taken later with takeAnswer: two drivers
    // work at the same time.
    void post(const QString& cmd, QJsonObject fields = QJsonObject());
    // The answer of the posted command if it came within `waitMs`; an
    // answer with "ok" false once the process ended.
    bool takeAnswer(QJsonObject& answer, int waitMs);

    // The end of what the process wrote to standard error.
    QString stderrTail(int bytes = 6000) const;
    QString name() const { return m_Name; }

    static bool ok(const QJsonObject& answer) { return answer.value(QStringLiteral("ok")).toBool(); }
    static QString text(const QJsonObject& object);

private:
    QJsonObject readAnswer(int timeoutMs);

    QString m_Name;
    QTemporaryDir m_Folder;
    QProcess m_Process;
    QJsonObject m_Ready;
};
