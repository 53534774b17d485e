// The KL2 protocol of the host servers. For now its log position, which the
// host-server protocol v3 and the older protocol share.
#pragma once

#include "transfer/ATransferProtocol.h"

class CKL2Protocol
{
public:
    // A host-server log position, written "%1_%2" (page, offset) and
    // optionally followed by ":%1", a third number the server keeps for
    // itself. Empty or unreadable parts count as 0.
    class CKL2LogPos : public ATransferProtocol::CLogPos
    {
    public:
        CKL2LogPos() = default;
        explicit CKL2LogPos(const QString& text);

        bool hasExtra() const { return m_HasExtra; }
        qint64 getExtra() const { return m_Extra; }

        QString toString() const override;

    private:
        qint64 m_Extra = 0;
        bool m_HasExtra = false;
    };
};
