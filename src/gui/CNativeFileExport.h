// The process-wide object through which the window hands file versions to
// other places. For now it carries only the read confirmations that follow
// from the file lists and answers that no export target is offered; the
// export entries and the read-confirmation dialog join it later.
#pragma once

#include "kernel/CSingleton.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

class CNativeFileExport : public QObject
{
    Q_OBJECT
    // Made on the first call; null once destroyed at exit.
    KL_DECLARE_SINGLETON(CNativeFileExport)

public:
    enum ExportTarget { NoExportTarget = 0 };
    Q_ENUM(ExportTarget)

    // No target is offered for any file yet.
    Q_INVOKABLE int supportedExportTargets(const QString& fileName, long long size) const;

    // Versions waiting for their read confirmation, in the order added,
    // each once.
    void addVersionsToBeReadConfirmed(const QList<unsigned int>& versionIDs);
    QList<unsigned int> versionsToBeReadConfirmed() const { return m_ToBeReadConfirmed; }
    // Handles the waiting versions: without a question each is marked as
    // read, as a first open marks it (on FETCH); with a question they stay
    // waiting for the dialog that asks. Nothing happens when none wait.
    void setReadConfirmations(bool askUser);

    // What the lists' "confirm read" does: the versions join the waiting
    // ones and are confirmed without a question. An empty list is reported.
    static void confirmReadWithoutQuestion(const QList<unsigned int>& versionIDs);
    // The version IDs of a QML list; when one element is no number the list
    // is reported with the given text and nothing is taken.
    static QList<unsigned int> versionIDsOf(const QVariantList& versionIDs, const char* refusal);

protected:
    // In the application object's thread, wherever it is first asked for.
    CNativeFileExport();
    ~CNativeFileExport() override;

private:
    QList<unsigned int> m_ToBeReadConfirmed;
};
