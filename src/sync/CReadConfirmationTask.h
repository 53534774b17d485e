// Keeps a Space's read confirmations in step with its host server and its
// read-confirmation setting: fetches the confirmations of the other members
// (meta entries of the type ReadConfirmations, each the Space-key-encrypted
// text "<version global ID> <registration name>"), sends those of the local
// user, forgets confirmations and open times older than the maximum age and
// wipes them all when the setting is switched off or restarted.
//
// Runs on the ASAP and SCHED threads without the Space's task coordinator;
// the Space is locked only while the pending setting is taken.
#pragma once

#include "core/CKLPv3SpaceMeta.h"
#include "core/CSpaceTask.h"
#include "kernel/CSwitchBoard.h"
#include "misc/cont/COptional.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

class CReadConfirmationTask : public QObject, public CSpaceTask
{
    Q_OBJECT

public:
    // Server reads are paged by this many entries.
    static constexpr int c_PageSize = 1000;

    explicit CReadConfirmationTask(quint32 spaceID);

    void performTask() override;
    bool isRunnable(bool checkExpiry, bool fromPerform) override;

    // The work of one run; false when anything failed.
    bool process();
    // Reads the confirmations after lastRemoteID from the server.
    bool getList(quint64& lastRemoteID, bool& changed);
    // Sends the local user's confirmations of versions opened in the window.
    bool pushList(const QDateTime& from, const QDateTime& to, bool& changed);

    // The plain text of an entry and its id on the server: upper-case hex MD5
    // of the text's UTF-8 bytes.
    static QByteArray entryText(const QByteArray& versionGlobalID, const QString& userName);
    static QString entryID(const QByteArray& plainText);

signals:
    void readConfirmationsChanged(quint32 spaceID, const CVersionIDList& versionIDs);

private:
    // The Space's gate, with the setting this run took out of the Space
    // counted as still pending: a Space switched on for the first time has
    // neither its flag nor a stored setting while its first run fetches.
    bool spaceRunnableWithTakenSetting() const;

    COptional<CKLPv3SpaceSetting> m_ToProcess;
};
