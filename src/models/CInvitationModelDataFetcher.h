// The rows of the invitation list, computed on FETCH from the invitations
// the registration client holds pending: all of them, or some by ID.
#pragma once

#include "models/CModelDataFetcher.h"

#include <QSharedPointer>

class CInvitation;

class CInvitationModelDataFetcher : public CModelDataFetcher
{
    Q_OBJECT

public:
    // Newest request first.
    explicit CInvitationModelDataFetcher(QObject* parent = nullptr);
    ~CInvitationModelDataFetcher() override;

    CFetchResult fetch(CFetchRequest fetchRequest) override;

    // The row of one invitation; empty for none.
    static CModelData invitationToModelData(const QSharedPointer<CInvitation>& invitation);
};
