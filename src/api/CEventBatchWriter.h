// The writing half of an event server's slices (CEventQueue): what the events
// of a slice built waits here as the pending batch; when no batch is being
// written, the pending one starts out to the clients there are then, and is
// written client after client until the slice's deadline, going on in the
// next slices where there are many clients. Nothing new starts before every
// client of a batch has it, so each client gets the batches in their order,
// and what waits to be written is never more than one slice's worth beside
// what is being built.
//
// The WebSocket event server and the "/sse" hub (one writer per group) both
// write through it: a batch is whatever the server builds (messages, frames)
// and a client whatever it holds its clients by; the server's write function
// decides what one client gets of a batch, and checks that it may have it.
#pragma once

#include <QDeadlineTimer>
#include <QList>

template <typename Batch, typename Client>
class CEventBatchWriter
{
public:
    // Where the events being handled build their part of the next batch.
    Batch& pending() { return m_Pending; }
    const Batch& pending() const { return m_Pending; }
    // Some clients of the batch being written are still to get it.
    bool isWriting() const { return m_Next < m_Clients.size(); }

    // Starts writing the pending batch to these clients, unless a batch is
    // being written or nothing is pending; whether it started. The list is
    // copied: a client whose end comes while the batch is written leaves the
    // server's list on the way, and one that comes meanwhile is not among
    // them, since nothing of this batch was announced after it came.
    bool start(const QList<Client>& clients)
    {
        if (isWriting() || m_Pending.isEmpty())
            return false;
        m_Batch = m_Pending;
        m_Pending = Batch();
        m_Clients = clients;
        m_Next = 0;
        if (m_Clients.isEmpty())
            m_Batch = Batch();
        return true;
    }

    // Writes the batch to client after client until the deadline has passed,
    // at least one client a call however late it comes (wrote tells whether
    // this or an earlier call of the slice wrote); true once every client has
    // it. write(client, batch) must not start or clear this writer.
    template <typename Write>
    bool writeUntil(const QDeadlineTimer& deadline, bool& wrote, Write write)
    {
        while (isWriting()) {
            if (wrote && deadline.hasExpired())
                return false;
            const Client client = m_Clients.at(m_Next++);
            write(client, m_Batch);
            wrote = true;
        }
        release();
        return true;
    }

    // Writes the rest of the batch being written now.
    template <typename Write>
    void finish(Write write)
    {
        while (isWriting()) {
            const Client client = m_Clients.at(m_Next++);
            write(client, m_Batch);
        }
        release();
    }

    // Forgets the pending batch and the one being written.
    void clear()
    {
        m_Pending = Batch();
        release();
    }

private:
    void release()
    {
        m_Batch = Batch();
        m_Clients.clear();
        m_Next = 0;
    }

    Batch m_Pending;
    Batch m_Batch;
    QList<Client> m_Clients;
    int m_Next = 0;
};
