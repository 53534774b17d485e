// The action validators' view of the real Spaces: each Space the manager
// holds (or loads) answers as a CValidatedSpace. File, version and inbox
// answers stay empty until the item cache and the user manager give them.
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
    CValidatedFile getFile(quint32) override { return {}; }
    CValidatedVersion getVersion(quint32) override { return {}; }
    CValidatedVersion getNewestVersion(quint32, bool* ok) override
    {
        if (ok)
            *ok = false;
        return {};
    }
    // Asks the user manager only when it exists: asking must not make it.
    bool iAmInboxUser() override;
};
