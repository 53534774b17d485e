// A host server of Spaces. For now it names the flags that tbl_server keeps.
#pragma once

#include <QFlags>
#include <QObject>

class CServer
{
    Q_GADGET

public:
    // Stored whole in tbl_server.ServerFlags.
    enum FlagsEnum : unsigned int { None = 0, UseHttpsForPublish = 4, HttpsUsedByClients = 8, PITSnapshots = 16 };
    Q_ENUM(FlagsEnum)
    Q_DECLARE_FLAGS(Flags, FlagsEnum)
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CServer::Flags)
