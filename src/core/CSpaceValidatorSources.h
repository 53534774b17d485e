// The action validators' view of the real Spaces: each Space the manager
// holds (or loads) answers as a CValidatedSpace; file and version records
// come from the item cache.
#pragma once

#include "core/CSpace.h"
#include "kernel/CActionValidatorSources.h"

#include <QSharedPointer>

class CValidatedSpaceAdapter : public CValidatedSpace
{
public:
    explicit CValidatedSpaceAdapter(const QSharedPointer<CSpace>& space) : m_Space(space) {}

    int getPhase() const override;
    quint32 getSpaceStatus(int type) const override;
    quint32 getSpaceErrors() const override;
    quint32 getLocalUserRights(bool ownerAsAdmin) const override;
    COptional<CValidatedMember> getUser(quint32 memberID) const override;
    quint32 getLocalUser() const override;
    quint32 getLocalDeviceID() const override;
    quint32 getSpaceOwner() const override;
    bool getTransferEnabled(bool withSyncState) const override;
    bool isScannerRunnable() const override;
    bool isArchiverRunnable() const override;
    bool isDownloaderRunnable() const override;
    bool isDataRetentionEnabled() const override;
    bool isDataRetentionDeleteGuardEnabled() const override;
    int getSpaceUrlLogicalProtocol() const override;

    QSharedPointer<CSpace> space() const { return m_Space; }

private:
    QSharedPointer<CSpace> m_Space;
};

class CSpaceValidatorSources : public CActionValidatorSources
{
public:
    QSharedPointer<CValidatedSpace> getSpace(KLSpaceID spaceID) override;
    // Through the item cache, read from the database on a miss.
    CValidatedFile getFile(quint32 fileID) override;
    CValidatedVersion getVersion(quint32 versionID) override;
    // The file's recent version: the one in the local folder, else the
    // current one, else the newest; ok is false without a file or version.
    CValidatedVersion getNewestVersion(quint32 fileID, bool* ok) override;
    // Asks the user manager only when it exists: asking must not make it.
    bool iAmInboxUser() override;
};
