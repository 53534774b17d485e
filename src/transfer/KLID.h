// Whom a host-server request is about: a local Space (kind 1, the number is
// the local Space id) or a pending invitation (kind 8, the invitation id).
// The ZODa3 client maps every Space entry of a reply back to one of these to
// find the key that authenticates it.
#pragma once

#include <QtGlobal>

class KLID
{
public:
    enum Kind : quint32 { eNone = 0, eSpace = 1, eInvitation = 8 };

    KLID() = default;
    KLID(quint32 kind, quint32 number) : m_Kind(kind), m_Number(number) {}

    quint32 kind() const { return m_Kind; }
    quint32 number() const { return m_Number; }

    bool operator==(const KLID& other) const { return m_Kind == other.m_Kind && m_Number == other.m_Number; }
    bool operator!=(const KLID& other) const { return !(*this == other); }

private:
    quint32 m_Kind = eNone;
    quint32 m_Number = 0;
};
