// The rights of a member of a Space: twelve bits, stored and sent whole as
// an unsigned number. The catalogue of named rights completes this class.
#pragma once

#include <QFlags>
#include <QObject>

class CRightMap
{
    Q_GADGET

public:
    enum ERightFlag : uint {
        eMemberVisible = 0x001,
        eMemberInvite = 0x002,
        eMemberDelete = 0x004,
        eMemberChangeRights = 0x008,
        eSpaceDeleteFinally = 0x020,
        eFilePublishVersion = 0x040,
        eFileDeleteFinally = 0x080,
        eFileChange = 0x400,
        // Held only by the Space's master user; events that grant it need
        // feature level 1 from their readers.
        eMasterUser = 0x800
    };
    Q_DECLARE_FLAGS(ERightFlags, ERightFlag)
    Q_FLAG(ERightFlags)

    // The rights of a plain member who reads and writes, of an
    // administrator (all eleven member rights) and of the master user.
    static constexpr uint s_ReadWriteRights = 0x541;
    static constexpr uint s_AdministratorRights = 0x7FF;
    static constexpr uint s_MasterUserRights = 0xFFF;

    static bool isAdmin(ERightFlags rights)
    {
        return (uint(rights) & s_AdministratorRights) == s_AdministratorRights;
    }
    static bool isMasterUser(ERightFlags rights)
    {
        return (uint(rights) & s_MasterUserRights) == s_MasterUserRights;
    }
};
Q_DECLARE_OPERATORS_FOR_FLAGS(CRightMap::ERightFlags)
