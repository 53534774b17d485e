// What a Space has named to the person already, so that an entry that
// cannot be synchronised is named once while its cause lasts instead of at
// every look: the scans (entries never synchronised) and the archiver
// (entries it may not read) note here, on their own threads. Each caller
// keeps its keys apart from the others' by a prefix of its own.
#pragma once

#include <QMutex>
#include <QSet>
#include <QString>

class CNamedEntries
{
public:
    // True when the key was not held and now is: the caller names the entry.
    bool note(const QString& key);
    // The entry is named again at its next note.
    void forget(const QString& key);
    void clear();

private:
    // Guards m_Keys; taken alone, never around another lock.
    QMutex m_Guard;
    QSet<QString> m_Keys;
};
