// A claim on one transfer resource: the upload, the downloader, the message
// builder, the clean-up and the start-up sweep of the working cache each
// work on a resource's files only while they hold its claim. A claim is
// granted at once or refused at once; the refused caller leaves the
// resource alone for this run.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QSet>

class CResourceReservation
{
public:
    explicit CResourceReservation(const QByteArray& resourceID);
    virtual ~CResourceReservation();
    CResourceReservation(const CResourceReservation&) = delete;
    CResourceReservation& operator=(const CResourceReservation&) = delete;

    bool isConfirmed() const { return m_Confirmed; }
    // Gives the claim back before the object goes; the ID is freed once.
    void release();

    // Whether some object holds the claim now.
    static bool isReserved(const QByteArray& resourceID);

private:
    QByteArray m_ResourceID;
    bool m_Confirmed = false;

    // Held for the set operation alone, never while another lock is taken.
    static QMutex s_Mutex;
    static QSet<QByteArray> s_Reservations;
};
