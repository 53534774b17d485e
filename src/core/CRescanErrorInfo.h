// A path of a Space whose file-system state did not match an event being
// applied, with the event's hash and the task that met it; and the Space's
// list of them, newest first, at most one entry per path and task.
#pragma once

#include "misc/CPath.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class CTask;

class CRescanErrorInfo
{
    Q_GADGET

public:
    enum Error {
        None = 0,
        NotADirectory = 1,
        NotAFile = 2,
        FileExists = 3,
        FileDoesNotExist = 4,
        DirectoryExists = 5,
        DirectoryDoesNotExist = 6,
        NotIdenticDir = 7,
        NotIdenticFile = 8
    };
    Q_ENUM(Error)

    CRescanErrorInfo() = default;
    // The task is compared by identity only, never used.
    CRescanErrorInfo(const CPath& pathAndName, const QByteArray& eventMD5, Error error, CTask* task);

    bool operator==(const CRescanErrorInfo& other) const;
    bool operator!=(const CRescanErrorInfo& other) const { return !(*this == other); }
    bool isNull() const;
    QString toString() const;

    const CPath& getPathAndName() const { return m_PathAndName; }
    const QByteArray& getEventMD5() const { return m_EventMD5; }
    Error getError() const { return m_Error; }
    const CTask* getTask() const { return m_Task; }

private:
    CPath m_PathAndName;
    QByteArray m_EventMD5;
    Error m_Error = None;
    CTask* m_Task = nullptr;
};

class CRescanErrorList
{
public:
    void reset() { m_Entries.clear(); }
    bool isEmpty() const { return m_Entries.isEmpty(); }
    int size() const { return m_Entries.size(); }
    const QList<CRescanErrorInfo>& entries() const { return m_Entries; }

    bool contains(const CTask* task) const;
    bool contains(const CPath& pathAndName) const;
    bool contains(const CTask* task, const QByteArray& eventMD5) const;
    // Replaces the entry of the same path and task, or puts the info first.
    // A null info is refused.
    bool set(const CRescanErrorInfo& info);
    void unset(const CTask* task, const QByteArray& eventMD5);
    void unset(const CTask* task);
    void unset(const CTask* task, const QString& pathAndName);

private:
    template <class Match>
    void removeIf(Match match);

    QList<CRescanErrorInfo> m_Entries;
};
