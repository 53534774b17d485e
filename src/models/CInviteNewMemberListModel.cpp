#include "models/CInviteNewMemberListModel.h"

#include "core/CSpaceManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "models/CInviteNewMemberModelDataFetcher.h"
#include "models/CModelDataFetcherController.h"

#include <QPointer>

namespace {

CModelDataFetcher* mkInviteNewMemberFetcher()
{
    return CModelDataFetcherController::registerFetcher(new CInviteNewMemberModelDataFetcher());
}

} // namespace

CInviteNewMemberListModel::CInviteNewMemberListModel(CAbstractListModel::SortSettingsID sortSettingsID,
                                                     const QString& scope, QObject* parent)
    : CDataListModel(scope, mkRoles<CInviteNewMemberListModel>("Role", scope), mkInviteNewMemberFetcher(),
                     AlphabeticalAsc, sortSettingsID, QVariant(), parent)
{
    qRegisterMetaType<CAlertResponse>("CAlertResponse");
    CInviteNewMemberModelDataFetcher* fetcher = inviteFetcher();
    bool connect_result = true;
    if (fetcher)
        connect_result = bool(connect(fetcher, &CInviteNewMemberModelDataFetcher::fetchNewData, this,
                                      &CDataListModel::fetchNewData));
    connect_result &= bool(connect(CSwitchBoard::instance(), &CSwitchBoard::doInvitationFailed, this,
                                   &CInviteNewMemberListModel::onInvitationFailed));
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

// The items go with the fetcher. Nothing is posted from here: a posted
// step would meet a model already half destroyed.
CInviteNewMemberListModel::~CInviteNewMemberListModel() = default;

CInviteNewMemberModelDataFetcher* CInviteNewMemberListModel::inviteFetcher() const
{
    return qobject_cast<CInviteNewMemberModelDataFetcher*>(m_Fetcher);
}

void CInviteNewMemberListModel::setPassword(const QString& password)
{
    m_Password = password;
    emit passwordChanged();
}

void CInviteNewMemberListModel::resetAfterEmptied()
{
    m_Password.clear();
    emit passwordChanged();
    refresh();
}

int CInviteNewMemberListModel::sortRole() const
{
    return m_SortType == AlphabeticalAsc || m_SortType == AlphabeticalDesc ? int(DisplayName) : int(Invalid);
}

bool CInviteNewMemberListModel::isNaturalStrCompareRole(int role) const
{
    return role >= DisplayName && role <= Email;
}

bool CInviteNewMemberListModel::isNaturalStrCompareRole(const QString& roleName) const
{
    return roleName == QLatin1String("DisplayName") || roleName == QLatin1String("Initials") ||
           roleName == QLatin1String("UserName") || roleName == QLatin1String("Email");
}

bool CInviteNewMemberListModel::onNewData(CFetchResult fetchResult)
{
    if (!CDataListModel::onNewData(fetchResult))
        return false;
    const bool old = m_SearchesCompletedSuccessfully;
    bool all = true;
    for (int row = 0; all && row < getCount(); ++row) {
        const QVariant state = getModelData(row).value(SearchCompleted);
        all = state.isValid() && state.toInt() == 1;
    }
    m_SearchesCompletedSuccessfully = all;
    if (all != old)
        emit searchesCompletedSuccessfullyChanged(all);
    return true;
}

void CInviteNewMemberListModel::requestPassword()
{
    CAlertRequest request;
    request.setStyle(CNativeAlertDialog::PasswordInput);
    request.setTitle(tr("Invitation password"));
    request.setButtons(CNativeButtonDialog::Ok | CNativeButtonDialog::Cancel);
    const QPointer<CInviteNewMemberListModel> self(this);
    request.setContinuation([self](const CAlertResponse& response) {
        if (self)
            self->onRequestPasswordDone(response);
    });
    CNativeAlertManager::instance()->showAlert(request);
}

void CInviteNewMemberListModel::onRequestPasswordDone(const CAlertResponse& response)
{
    if (response.button() != CNativeButtonDialog::Ok)
        return;
    setPassword(response.textFields().value(CNativeAlertDialog::Password));
}

void CInviteNewMemberListModel::setSpaceID(quint32 spaceID)
{
    CInviteNewMemberModelDataFetcher* fetcher = inviteFetcher();
    if (!fetcher) {
        klPrintAssert("fetcher", __FILE__, __LINE__);
        return;
    }
    // A guard of the base type: FETCH only hands it back, and the model is
    // reached through it on the GUI thread alone.
    const QPointer<QObject> self(this);
    const QPointer<CInviteNewMemberModelDataFetcher> guardedFetcher(fetcher);
    CModelDataFetcherController::execAsync(this, [self, guardedFetcher, spaceID]() {
        if (!guardedFetcher || guardedFetcher->spaceID() == spaceID)
            return;
        guardedFetcher->setSpaceID(spaceID);
        guardedFetcher->clear();
        CModelDataFetcherController::execCallback(self, [self]() {
            if (auto* model = qobject_cast<CInviteNewMemberListModel*>(self.data()))
                model->resetAfterEmptied();
        });
    });
}

void CInviteNewMemberListModel::clear()
{
    CInviteNewMemberModelDataFetcher* fetcher = inviteFetcher();
    if (!fetcher)
        return;
    // A guard of the base type: FETCH only hands it back, and the model is
    // reached through it on the GUI thread alone.
    const QPointer<QObject> self(this);
    const QPointer<CInviteNewMemberModelDataFetcher> guardedFetcher(fetcher);
    CModelDataFetcherController::execAsync(this, [self, guardedFetcher]() {
        if (!guardedFetcher)
            return;
        guardedFetcher->clear();
        CModelDataFetcherController::execCallback(self, [self]() {
            if (auto* model = qobject_cast<CInviteNewMemberListModel*>(self.data()))
                model->resetAfterEmptied();
        });
    });
}

void CInviteNewMemberListModel::add(const QString& email)
{
    const QPointer<CInviteNewMemberModelDataFetcher> fetcher(inviteFetcher());
    CModelDataFetcherController::execAsync(this, [fetcher, email]() {
        if (fetcher)
            fetcher->add(email);
    });
}

void CInviteNewMemberListModel::addAllSpaceMembers()
{
    CInviteNewMemberModelDataFetcher* fetcher = inviteFetcher();
    if (!fetcher) {
        klPrintAssert("fetcher", __FILE__, __LINE__);
        return;
    }
    const QPointer<CInviteNewMemberModelDataFetcher> guardedFetcher(fetcher);
    CModelDataFetcherController::execAsync(this, [guardedFetcher]() {
        if (!guardedFetcher)
            return;
        if (guardedFetcher->spaceID() == 0) {
            klPrintAssert("fetcher->spaceID()", __FILE__, __LINE__);
            return;
        }
        guardedFetcher->addAllSpaceMembers();
    });
}

void CInviteNewMemberListModel::sendCommentAsEmail(quint32 fileID, quint32 versionID, quint32 commentID,
                                                   const QString& comment)
{
    CInviteNewMemberModelDataFetcher* fetcher = inviteFetcher();
    if (!fetcher) {
        klPrintAssert("fetcher", __FILE__, __LINE__);
        return;
    }
    const QPointer<CInviteNewMemberModelDataFetcher> guardedFetcher(fetcher);
    CModelDataFetcherController::execAsync(this, [guardedFetcher, fileID, versionID, commentID, comment]() {
        if (!guardedFetcher)
            return;
        // The Space ID belongs to FETCH, so it is checked there.
        if (guardedFetcher->spaceID() == 0) {
            klPrintAssert("fetcher->spaceID()", __FILE__, __LINE__);
            return;
        }
        if (comment.isEmpty()) {
            klPrintAssert("!comment.isEmpty()", __FILE__, __LINE__);
            return;
        }
        guardedFetcher->sendCommentAsEmail(fileID, versionID, commentID, comment);
    });
}

void CInviteNewMemberListModel::removeMember(const QString& id)
{
    const QPointer<CInviteNewMemberModelDataFetcher> fetcher(inviteFetcher());
    CModelDataFetcherController::execAsync(this, [fetcher, id]() {
        if (fetcher)
            fetcher->removeMember(id);
    });
}

void CInviteNewMemberListModel::changeMemberRights(const QString& id)
{
    const QPointer<CInviteNewMemberModelDataFetcher> fetcher(inviteFetcher());
    CModelDataFetcherController::execAsync(this, [fetcher, id]() {
        if (fetcher)
            fetcher->changeMemberRights(id);
    });
}

void CInviteNewMemberListModel::inviteNow(const QString& message)
{
    // The password as it is now; one entered later belongs to the next
    // invitations.
    const QString password = m_Password;
    const QPointer<CInviteNewMemberModelDataFetcher> fetcher(inviteFetcher());
    CModelDataFetcherController::execAsync(this, [fetcher, message, password]() {
        if (fetcher)
            fetcher->inviteNow(message, password);
    });
}

void CInviteNewMemberListModel::onInvitationFailed(quint32 spaceID, const QString& identity, const QString& message)
{
    CModelDataFetcherController::execAsync(this, [spaceID, identity, message]() {
        CSpaceManager* spaces =
            CSpaceManager::exists() && !CSpaceManager::isDestroyed() ? CSpaceManager::instance() : nullptr;
        bool ok = false;
        const QString spaceName = spaces ? spaces->getSpaceNameForSpace(spaceID, &ok) : QString();
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return;
        }
        CAlertRequest alert;
        alert.setTitle(tr("Error"));
        alert.setText(tr("Error inviting %1 to Space %2:\n%3", "SPACEFOLDER")
                          .arg(identity, spaceName, message));
        alert.setButtons(CNativeButtonDialog::Ok);
        CNativeAlertManager::instance()->showAlert(alert);
    });
}
