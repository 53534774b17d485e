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
};
Q_DECLARE_OPERATORS_FOR_FLAGS(CRightMap::ERightFlags)
