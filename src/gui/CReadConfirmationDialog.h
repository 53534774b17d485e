// Gathers versions whose reading the user is to confirm, asks "Confirm
// read" about each through the alert manager (one question at a time, the
// file's name as plain text), stores the open time of every confirmed
// version in one transaction on FETCH and starts the read-confirmation
// task of each Space concerned. It can also confirm all gathered versions
// without asking.
//
// Two kinds of owner: the follow-up of an opening makes one that deletes
// itself once finished; the file export keeps one for its whole life and
// hands it versions as they are exported. Lives and is used on the GUI
// thread; only copies of its lists go to FETCH.
#pragma once

#include "gui/CAlertRequest.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <functional>

class CReadConfirmationDialog : public QObject
{
    Q_OBJECT

public:
    // With deleteWhenFinished the object goes through the event loop once
    // finished() has been delivered.
    CReadConfirmationDialog(QObject* parent, bool deleteWhenFinished);
    ~CReadConfirmationDialog() override;

    // Appended once each, in order; 0 is refused.
    void addVersion(unsigned int versionID);
    void addVersions(const QList<quint32>& versionIDs);

    QList<quint32> versionsToAsk() const { return m_VersionsToAsk; }
    // Answered Yes (or confirmed without asking) and not stored yet; a
    // failed store puts its versions back here for the next process().
    QList<quint32> confirmedVersions() const { return m_ConfirmedVersions; }

    // Where "now" comes from when open times are stored, here and by a
    // first opening (any thread); null puts the system's UTC clock back.
    // Returns the previous one.
    using Clock = std::function<QDateTime()>;
    static Clock setClock(Clock clock);
    static QDateTime now();

public slots:
    // With askUser one question per gathered version, else all of them are
    // confirmed; nothing at all happens when nothing waits.
    void process(bool askUser = true);

signals:
    // The work is over: stored, nothing to store, a failed store, or the
    // program is quitting.
    void finished();

private slots:
    void onShow();
    void onFinished();
    void onResponse(CAlertResponse response);

private:
    void queue(const char* member);
    static void appendOnce(QList<quint32>& list, quint32 versionID);

    QList<quint32> m_VersionsToAsk;
    QList<quint32> m_ConfirmedVersions;
};
