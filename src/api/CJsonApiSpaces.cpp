// The requests that describe Spaces: one Space, the ids, the local list of
// the shell extension, every Space with the pending invitations, and the
// statistics of one.
#include "api/CJsonApi.h"

#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegRepository.h"
#include "RegServerCom/CRegServer.h"
#include "api/CVariantConverter.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTimer>

int CJsonApi::s_RegRepoWaitLimitMs = 120 * 1000;

namespace {

// An entry of a list that failed builds its error object, which marks the
// answer as an error; the list itself is still the reply and goes out with
// 200, so the error state of the answer is kept as it was before.
class CJsonApiListErrorScope
{
public:
    CJsonApiListErrorScope(bool& hasError, quint32& statusCode)
        : m_HasError(hasError)
        , m_StatusCode(statusCode)
        , m_SavedHasError(hasError)
        , m_SavedStatusCode(statusCode)
    {
    }
    ~CJsonApiListErrorScope()
    {
        m_HasError = m_SavedHasError;
        m_StatusCode = m_SavedStatusCode;
    }
    CJsonApiListErrorScope(const CJsonApiListErrorScope&) = delete;
    CJsonApiListErrorScope& operator=(const CJsonApiListErrorScope&) = delete;

private:
    bool& m_HasError;
    quint32& m_StatusCode;
    bool m_SavedHasError;
    quint32 m_SavedStatusCode;
};

QSet<quint32> jsonApiSpacesAllSpaceIds()
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    return spaces ? spaces->getAllSpaceIDs() : QSet<quint32>();
}

// The Spaces this member was removed from, listed after the others until
// the person dismisses them (deleteSpace), with their state in words.
QList<quint32> jsonApiSpacesRemovedSpaceIds()
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    return spaces ? spaces->getRemovedSpaceIDs() : QList<quint32>();
}

QList<unsigned int> jsonApiSpacesInvitationIds()
{
    CRegServer* account = CKernel::sRegServer();
    return account ? account->getInvitationIds() : QList<unsigned int>();
}

// Whether "getSpaces" with "sync" still has to wait for the key repository:
// only while it runs, is switched on and has work left.
bool jsonApiSpacesRepositoryBusy()
{
    CRegServer* account = CKernel::sRegServer();
    CRegRepository* repository = CRegRepository::current();
    return account && repository && account->isRegRepoRunnable() && repository->isRegRepoEnabled() &&
           !repository->isRegRepoWorkDone();
}

} // namespace

QVariant CJsonApi::spaceToVariant(unsigned int id)
{
    if (id & c_InvitationIdBit) {
        CRegServer* account = CKernel::sRegServer();
        const QSharedPointer<CInvitation> invitation =
            account ? account->getInvitationByID(id & ~c_InvitationIdBit) : QSharedPointer<CInvitation>();
        if (!invitation)
            return jsonError(UnknownSpace, tr("Unknown Space: %1", "SPACEFOLDER").arg(id));
        return invitationToVariant(*invitation, m_ApiType == WebApi);
    }
    const bool withLocalDetails = m_ApiType != WebApi;
    return getSpaceNoLockByID(id, [withLocalDetails](const QSharedPointer<CSpace>& space) {
        return CVariantConverter::spaceToVariant(space, withLocalDetails);
    });
}

QVariant CJsonApi::getSpace_()
{
    const COptional<unsigned int> id = getParameter<unsigned int>(QStringLiteral("id"));
    return spaceToVariant(id ? *id : 0u);
}

QVariant CJsonApi::getSpaceIds()
{
    QSet<quint32> ids = jsonApiSpacesAllSpaceIds();
    for (const quint32 removed : jsonApiSpacesRemovedSpaceIds())
        ids.insert(removed);
    for (const unsigned int invitation : jsonApiSpacesInvitationIds())
        ids.insert(invitation | c_InvitationIdBit);
    QList<quint32> sorted = ids.values();
    std::sort(sorted.begin(), sorted.end());
    QVariantList list;
    for (const quint32 id : sorted)
        list.append(id);
    return list;
}

QVariant CJsonApi::getSpaceList()
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    const QList<quint32> ids = spaces ? spaces->getActiveSpaces(true, false) : QList<quint32>();
    QVariantList list;
    CJsonApiListErrorScope keepStatus(m_HasError, m_ErrorStatusCode);
    for (const quint32 id : ids) {
        list.append(getSpaceNoLockByID(id, [](const QSharedPointer<CSpace>& space) -> QVariant {
            QVariantMap entry;
            entry.insert(QStringLiteral("id"), space->getSpaceID());
            entry.insert(QStringLiteral("spaceRoot"), space->getSpaceRoot().toNative(false));
            return entry;
        }));
    }
    return list;
}

Cont<QVariant> CJsonApi::getSpaces()
{
    const COptional<bool> sync = getBoolParameter(QStringLiteral("sync"));
    QPointer<CJsonApi> self(this);
    const auto buildList = [self]() -> QVariant {
        QVariantList list;
        CJsonApiListErrorScope keepStatus(self->m_HasError, self->m_ErrorStatusCode);
        for (const quint32 id : jsonApiSpacesAllSpaceIds())
            list.append(self->spaceToVariant(id));
        for (const quint32 id : jsonApiSpacesRemovedSpaceIds())
            list.append(self->spaceToVariant(id));
        for (const unsigned int invitation : jsonApiSpacesInvitationIds())
            list.append(self->spaceToVariant(invitation | c_InvitationIdBit));
        return list;
    };
    if (!(sync && *sync) || !jsonApiSpacesRepositoryBusy())
        return pure<Cont>(buildList());

    // The repository tells when its work is done. Its task may also fail or
    // be switched off without telling, so the state is looked at again now
    // and then, and the client is never kept waiting beyond the limit.
    const int limitMs = s_RegRepoWaitLimitMs;
    const Cont<bool> waited(this, [self, limitMs](const Cont<bool>::Callback& done) {
        QObject* context = new QObject();
        auto finish = [context, done](bool workDone) {
            context->disconnect();
            context->deleteLater();
            done(workDone);
        };
        CRegServer* account = CKernel::sRegServer();
        const bool ok = account && QObject::connect(account, &CRegServer::regRepoWorkDone, context,
                                                    [finish]() { finish(true); });
        if (!ok)
            klPrintAssert("ok", __FILE__, __LINE__);
        QObject::connect(self.data(), &QObject::destroyed, context, [context]() { context->deleteLater(); });
        auto* poll = new QTimer(context);
        auto elapsed = std::make_shared<QElapsedTimer>();
        elapsed->start();
        QObject::connect(poll, &QTimer::timeout, context, [finish, elapsed, limitMs]() {
            if (!jsonApiSpacesRepositoryBusy())
                finish(true);
            else if (elapsed->elapsed() >= limitMs)
                finish(false);
        });
        poll->start(qMin(1000, qMax(10, limitMs / 4)));
    });
    return waited >>= [self, buildList](bool workDone) {
        if (!self)
            return stopCont<QVariant>();
        if (!workDone)
            return self->jsonErrorCont<QVariant>(TemporarilyUnavailable, QString());
        return pure<Cont>(buildList());
    };
}

QVariant CJsonApi::getSpaceStatistics()
{
    const COptional<unsigned int> given = getParameter<unsigned int>(QStringLiteral("id"));
    const unsigned int id = given ? *given : 0u;
    if (id & c_InvitationIdBit) {
        CRegServer* account = CKernel::sRegServer();
        const QSharedPointer<CInvitation> invitation =
            account ? account->getInvitationByID(id & ~c_InvitationIdBit) : QSharedPointer<CInvitation>();
        if (!invitation)
            return jsonError(UnknownSpace, tr("Unknown Space: %1", "SPACEFOLDER").arg(id));
        return invitationStatisticsToVariant(*invitation);
    }
    const bool webApi = m_ApiType == WebApi;
    return getSpaceNoLockByID(id, [webApi](const QSharedPointer<CSpace>& space) -> QVariant {
        return spaceStatisticsToVariant(space, webApi);
    });
}
