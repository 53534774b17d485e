// What the action validators read of Spaces, members, file and version
// records and the user manager, as the classes that hold them will offer it.
// Those classes implement CValidatedSpace and install a CActionValidatorSources
// when they exist; until then there are no Spaces and no records, and every
// check that needs one says no.
#pragma once

#include "misc/cont/COptional.h"

#include <QSharedPointer>

#include <memory>

typedef quint32 KLSpaceID;

// A member of a Space as the rights checks see it.
struct CValidatedMember
{
    quint32 memberID = 0;
    // The member's stored rights (twelve right bits).
    quint32 rights = 0;
    // The member's address-book entry is the inbox user and no Master-User.
    bool isInboxUser = false;
};

// The Space's answers the checks combine.
class CValidatedSpace
{
public:
    virtual ~CValidatedSpace() = default;

    virtual int getPhase() const = 0;
    // Type 0 or 1 for one of the two host-server status words, 2 for both
    // OR-ed together.
    virtual quint32 getSpaceStatus(int type) const = 0;
    virtual quint32 getSpaceErrors() const = 0;
    // 0x541 for the inbox user; with ownerAsAdmin 0x7FF for an owner without
    // Master-User rights; else the member's rights; 0 for no member.
    virtual quint32 getLocalUserRights(bool ownerAsAdmin) const = 0;
    // Reads the member under the Space's read lock.
    virtual COptional<CValidatedMember> getUser(quint32 memberID) const = 0;
    virtual quint32 getLocalUser() const = 0;
    virtual quint32 getLocalDeviceID() const = 0;
    virtual quint32 getSpaceOwner() const = 0;
    virtual bool getTransferEnabled(bool withSyncState) const = 0;
    virtual bool isScannerRunnable() const = 0;
    virtual bool isArchiverRunnable() const = 0;
    virtual bool isDownloaderRunnable() const = 0;
    virtual bool isDataRetentionEnabled() const = 0;
    virtual bool isDataRetentionDeleteGuardEnabled() const = 0;
    // The logical protocol of the Space's URL (2: WebDAV).
    virtual int getSpaceUrlLogicalProtocol() const = 0;
};

// The fields of a file record the checks read.
struct CValidatedFile
{
    enum Flag : quint32 {
        Directory = 0x1,
        Trashed = 0x2,
        Virtual = 0x20,
    };
    bool valid = false;
    quint32 fileID = 0;
    quint32 currentVersionID = 0;
    quint32 currentVersionIDInFS = 0;
    quint32 flags = 0;
};

// The fields of a version record the checks read.
struct CValidatedVersion
{
    enum Flag : quint32 {
        Deleted = 0x1,
        Archived = 0x4,
        Conflicted = 0x8,
    };
    bool valid = false;
    quint32 versionID = 0;
    quint32 flags = 0;
};

class CActionValidatorSources
{
public:
    virtual ~CActionValidatorSources() = default;

    // The Space, loaded when not in memory, not locked; null for ID 0 or an
    // unknown Space.
    virtual QSharedPointer<CValidatedSpace> getSpace(KLSpaceID spaceID) = 0;
    // From the item cache, read from the database on a miss; an invalid
    // record when there is none. A record whose validity check fails logs
    // why.
    virtual CValidatedFile getFile(quint32 fileID) = 0;
    virtual CValidatedVersion getVersion(quint32 versionID) = 0;
    virtual CValidatedVersion getNewestVersion(quint32 fileID, bool* ok) = 0;
    // The user manager exists (is not created by asking) and says the
    // logged-in user is the inbox user.
    virtual bool iAmInboxUser() = 0;

    // The sources in use; never null.
    static std::shared_ptr<CActionValidatorSources> current();
    // Null goes back to having no sources.
    static void install(std::shared_ptr<CActionValidatorSources> sources);
};
