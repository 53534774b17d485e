#include "transfer/CDavLogMessage.h"

#include "kernel/CGlobal.h"

#include <QList>

QByteArray CDavLogMessage::serialize(const QByteArray& globalID, const QByteArray& data)
{
    if (data.isEmpty()) {
        KL_CRITICAL << "data is empty";
        return QByteArray();
    }
    if (globalID.size() < 30) {
        KL_CRITICAL << "globalID.size() < 30";
        return QByteArray();
    }
    return QByteArrayLiteral("1.0") + ',' + QByteArrayLiteral("XX") + ',' + globalID + ';' + data;
}

bool CDavLogMessage::fill(const QByteArray& raw, unsigned int position, bool report)
{
    if (raw.isEmpty()) {
        if (report)
            KL_CRITICAL << "corrupted log: empty message" << position;
        return false;
    }
    const int i = raw.indexOf(';');
    if (!(i > 0 && i < raw.size() - 1)) {
        if (report)
            KL_CRITICAL << "corrupted log: invalid message" << i << raw.size() << position;
        return false;
    }
    const QList<QByteArray> parts = raw.left(i).split(',');
    if (parts.size() != 3) {
        if (report)
            KL_CRITICAL << "corrupted log: invalid header" << ("(" + parts.join(", ") + ")") << position;
        return false;
    }
    // Without an ID nothing can be stored under it: such a file is no
    // message, and its slot is passed like any other unreadable one.
    if (parts.at(2).isEmpty()) {
        if (report)
            KL_CRITICAL << "corrupted log: empty message ID" << position;
        return false;
    }
    m_Version = parts.at(0);
    m_Reserved = parts.at(1);
    m_GlobalID = parts.at(2);
    m_Data = raw.mid(i + 1);
    return true;
}
