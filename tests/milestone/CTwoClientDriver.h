// One client of the two-client test, run as a process of its own (the
// services are process-wide singletons): it boots the start-up object as
// web-GUI mode does, in a home of its own whose signed distributor file
// points at the registration stand-in, and then serves one JSON command per
// line on standard input with one JSON answer per line on standard output.
// Answers start with kAnswerMarker so that nothing else the process prints
// is taken for one.
//
// Commands ("cmd"): register, login, status, addServer, createSpace, invite,
// poll, invitations, accept, pump, members, spaceKey, dump, quit. Every
// answer carries "ok"; a failed one carries "error". With the environment
// variable KL_TWO_CLIENT_LOGS naming a folder, the engine's logs of the
// process are copied there (a folder per process ID) when it ends.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

class CTwoClientDriver : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* kAnswerMarker = "@@KL ";

    CTwoClientDriver() = default;

    // Runs one command; the answer is what the process prints.
    QJsonObject handle(const QJsonObject& command);
    // The first line of the process once the start-up object has started.
    QJsonObject readyAnswer() const;
    bool quitRequested() const { return m_Quit; }

private:
    QJsonObject registerUser(const QJsonObject& command);
    QJsonObject login(const QJsonObject& command);
    QJsonObject status() const;
    QJsonObject addServer(const QJsonObject& command);
    QJsonObject createSpace(const QJsonObject& command);
    QJsonObject invite(const QJsonObject& command);
    QJsonObject poll(const QJsonObject& command);
    QJsonObject invitations() const;
    QJsonObject accept(const QJsonObject& command);
    QJsonObject pump(const QJsonObject& command);
    QJsonObject members(const QJsonObject& command) const;
    QJsonObject spaceKey(const QJsonObject& command) const;
    QJsonObject dump() const;

    // Every task of every Space scheduled at once.
    void scheduleSpaceTasks() const;
    // Until no queue that runs at once holds a task and no worker performs
    // one; false at the deadline.
    bool waitForIdleQueues(qint64 deadline) const;
    // What each queue's workers perform and what waits in the queues that
    // run at once: why a pump found no idle moment.
    QJsonArray busyReport() const;
    // A Space task waits in the timed queue to run within `withinMs`.
    bool spaceTaskDueSoon(qint64 withinMs, QStringList* names) const;
    // Rows of the tables of pending work (events, transfers, inbox), by table.
    QJsonObject pendingWork(int* total) const;
    // A digest of the Spaces' rows, files, versions, members and folders.
    QByteArray fingerprint() const;

    bool m_Quit = false;
    // The last busyReport() of a wait that ran into its deadline.
    mutable QJsonArray m_Busy;
};
