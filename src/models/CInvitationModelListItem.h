// One person on the invite-new-member list: the person and look-up state of
// the shared invitation item, plus the rights the person will be invited
// with, whether the user may change them, a tool tip that says why, and how
// the look-up went (0 running, 1 completed, 2 failed).
#pragma once

#include "core/CInvitationList.h"
#include "core/CRightMap.h"

#include <QString>

class CInviteNewMemberModelDataFetcher;

class CInvitationModelListItem : public CInvitationListItem
{
    Q_OBJECT

public:
    enum SearchState { SearchRunning = 0, SearchDone = 1, SearchFailed = 2 };

    // Works out the rights once, here, from the fetcher's Space: a later
    // change of the Space, the member or the address does not redo it.
    CInvitationModelListItem(CInviteNewMemberModelDataFetcher* fetcher, const QString& text,
                             const CUserAddress& address);
    ~CInvitationModelListItem() override;

    CRightMap::ERightFlags userRights() const { return m_UserRights; }
    // Refused (and reported) when the rights may not be changed.
    void setUserRights(CRightMap::ERightFlags rights);
    bool getUserRightsCanBeChanged() const { return m_UserRightsCanBeChanged; }
    QString getUserRightsToolTip() const { return m_UserRightsToolTip; }
    int getSearchCompletionState() const { return m_SearchCompletionState; }

    void searchCompleted(bool success) override;

    // The most a member holding localRights may hand out: the rights asked
    // for when they lie within, else the largest named right that does.
    static CRightMap::ERightFlags cappedRights(CRightMap::ERightFlags wanted, CRightMap::ERightFlags localRights);

private:
    void evaluateRights();

    CInviteNewMemberModelDataFetcher* m_Fetcher;
    CRightMap::ERightFlags m_UserRights;
    bool m_UserRightsCanBeChanged = true;
    QString m_UserRightsToolTip;
    int m_SearchCompletionState = SearchRunning;
};
