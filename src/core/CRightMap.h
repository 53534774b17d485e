// The rights of a member of a Space: twelve bits, stored and sent whole as
// an unsigned number, and the process-wide catalogue that names masks: six
// standard rights, the custom rights (roles) kept in the setting
// "custom-user-rights", the short names of member lists and the permission
// words of the local API.
//
// The standard map never changes after construction; the custom map is
// guarded by m_CustomMutex, which is taken alone (nothing else is locked
// while it is held), so any thread may ask or add a role.
#pragma once

#include "misc/cont/COptional.h"

#include <QFlags>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

class CRightMap
{
    Q_GADGET

public:
    enum ERightFlag : uint {
        eMemberVisible = 0x001,
        eMemberInvite = 0x002,
        eMemberDelete = 0x004,
        eMemberChangeRights = 0x008,
        // Granted with Superuser; no operation tests it alone.
        eReserved10 = 0x010,
        eSpaceDeleteFinally = 0x020,
        eFilePublishVersion = 0x040,
        eFileDeleteFinally = 0x080,
        // Granted with Read/Write and Superuser; no operation tests them alone.
        eReserved100 = 0x100,
        eReserved200 = 0x200,
        eFileChange = 0x400,
        // Held only by the Space's master user; events that grant it need
        // feature level 1 from their readers.
        eMasterUser = 0x800
    };
    Q_DECLARE_FLAGS(ERightFlags, ERightFlag)
    Q_FLAG(ERightFlags)

    // The standard masks; each contains every bit of the one before it.
    static constexpr uint s_ReadAnonymousRights = 0x000;
    static constexpr uint s_ReadRights = 0x001;
    static constexpr uint s_ReadWriteRights = 0x541;
    static constexpr uint s_SuperuserRights = 0x753;
    static constexpr uint s_AdministratorRights = 0x7FF;
    static constexpr uint s_MasterUserRights = 0xFFF;

    // Reads the custom rights from the settings service (none without one).
    CRightMap();
    // Reads the custom rights from this stored form instead.
    explicit CRightMap(const QString& storedCustomRights);
    CRightMap(const CRightMap&) = delete;
    CRightMap& operator=(const CRightMap&) = delete;

    // The process-wide map, made on first call; null after process exit.
    static CRightMap* instance();
    static bool exists();
    static bool isDestroyed();

    // ---- Tests on masks (a mask contains another when it has all its bits) --------
    static bool containsMask(uint mask, uint bits) { return (mask & bits) == bits; }
    static bool isAdmin(ERightFlags rights) { return containsMask(uint(rights), s_AdministratorRights); }
    static bool isSuperuser(ERightFlags rights) { return containsMask(uint(rights), s_SuperuserRights); }
    static bool isReadWrite(ERightFlags rights) { return containsMask(uint(rights), s_ReadWriteRights); }
    static bool isMasterUser(ERightFlags rights) { return containsMask(uint(rights), s_MasterUserRights); }
    // For masks held as plain numbers (rows, events).
    static bool isAdmin(uint rights) { return containsMask(rights, s_AdministratorRights); }
    static bool isMasterUser(uint rights) { return containsMask(rights, s_MasterUserRights); }
    static bool isReadOnlyAnonymous(ERightFlags rights) { return (uint(rights) & eMemberVisible) == 0; }
    // May a member holding mask grant subMask? Never a master-user mask.
    static bool isSubOrEqualMask(ERightFlags mask, ERightFlags subMask)
    {
        return !isMasterUser(subMask) && containsMask(uint(mask), uint(subMask));
    }

    // ---- Names and masks ----------------------------------------------------------
    // Standard entries, then custom ones (a custom name equal to a standard
    // one would win).
    QMap<QString, ERightFlags> allRights() const;
    // 0 for an unknown name (which is also Read (Anonymous): test contains()).
    ERightFlags getFlags(const QString& name) const;
    bool contains(const QString& name) const;
    bool isStandardRight(const QString& name) const;
    int getRightCount() const;
    // The first name (in name order) of exactly this mask; a mask without one
    // gets the next free "Custom Role N", kept in memory only.
    QString getRightNameByFlags(ERightFlags mask);
    QString getShortNameForFlags(ERightFlags mask) const;
    QStringList getAllRightNames(bool sorted) const;
    QStringList getAllRightNamesSubOrEqualMask(ERightFlags mask, bool sorted) const;
    QList<ERightFlags> getAllRightsSubOrEqualMask(ERightFlags mask, bool sorted) const;
    // The standard masks, each before every mask that contains it.
    QList<ERightFlags> getDefaultRightFlags() const;

    // ---- Custom rights ------------------------------------------------------------
    void addCustomRight(const QString& name, ERightFlags mask);
    bool deleteCustomRight(const QString& name);
    // The stored form of the custom rights: "name: 0541, other: 0001".
    QString customRightsToString() const;
    // Stores customRightsToString() in "custom-user-rights".
    bool writeRightSettings() const;

    // ---- Permission levels of the local API --------------------------------------
    // Only the six standard masks have a word; any other asserts and gives "".
    static QString rightFlagsToPermissionLevel(ERightFlags mask);
    // Case-sensitive; absent for an unknown word.
    static COptional<ERightFlags> permissionLevelToRightFlags(const QString& word);

private:
    // The standard roles under the names of the language now in use: made
    // on each call, so that a change of language shows at once.
    static QMap<QString, ERightFlags> standardRights();
    void readCustomRights(const QString& stored);
    // Callers hold m_CustomMutex.
    QMap<QString, ERightFlags> allRightsLocked() const;
    QStringList getAllRightNamesLocked() const;

    mutable QMutex m_CustomMutex;
    QMap<QString, ERightFlags> m_CustomRights;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(CRightMap::ERightFlags)

// Orders right names by their masks in the process-wide map, highest first.
bool sortRightsByFlagsDesc(const QString& a, const QString& b);
