// Global IDs name objects so that every device of every member of a Space
// can refer to them: 32 characters of the program's own base-32 alphabet,
// encoding 20 bytes of random value, device ID, time and counter.
#pragma once

#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

class CGlobalIDGenerator : private CKernel
{
    KL_DECLARE_SINGLETON(CGlobalIDGenerator)

public:
    // A new ID, 32 Latin-1 characters; empty only if the text came out at
    // another length, which the fixed 20 bytes never give.
    QByteArray createGlobalID();

    // The 4 bytes of value, most significant first.
    static QByteArray toBytes(unsigned int value);
    // Every 5 bytes become 8 characters of the alphabet, most significant bits
    // first; a short last group is filled up with zero bytes.
    static QString toBase32(const QByteArray& bits);

    // The 20 bytes behind an ID: random value, low 32 bits of the device ID,
    // time (milliseconds since the epoch times 1000, as 64 bits) and counter,
    // each big-endian.
    static QByteArray composeIDBytes(quint32 random, quint64 deviceID, qint64 msecsSinceEpoch, quint32 counter);

    // Whether an ID may name a file or folder: 32 ASCII letters or digits,
    // either case. IDs arrive in other members' events; nothing else may
    // become part of a local path.
    static bool isNameForm(const QByteArray& id);

protected:
    CGlobalIDGenerator() = default;
    virtual ~CGlobalIDGenerator() = default;

private:
    // Held for the making of one whole ID; nothing under it may make another.
    QMutex m_Mutex;
    quint32 m_Counter = 0;
};
