#include "api/CFindOrSearchUser.h"

#include "RegServerCom/CRegServer.h"
#include "core/CUserManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSwitchBoard.h"

int CFindOrSearchUser::s_WaitLimitMs = 120 * 1000;

Cont<CFindOrSearchUser::Result> CFindOrSearchUser::search(const QString& query, QObject* guard)
{
    return Cont<Result>(guard, [query](const Cont<Result>::Callback& next) {
        // The object owns itself: it goes once it has answered.
        new CFindOrSearchUser(query, [next](const Result& result) { next(result); });
    });
}

CFindOrSearchUser::CFindOrSearchUser(const QString& query, Callback callback)
    : m_Query(query.trimmed())
    , m_Callback(std::move(callback))
{
    // A blank query is refused by the handlers before they search; should
    // one come here all the same, it finds nobody rather than never answer.
    if (m_Query.isEmpty()) {
        answer(Result());
        return;
    }
    if (!CUserAddress::isEmailAddress(m_Query)) {
        CUserManager* users = CUserManager::exists() && !CUserManager::isDestroyed() ? CUserManager::instance() : nullptr;
        const CUserAddress known = users ? users->getAddress(m_Query) : CUserAddress();
        if (known.getID() != 0 && !known.getRegEmail().isEmpty()) {
            Result result;
            result.m_Addresses.append(known);
            answer(result);
            return;
        }
    }
    CSwitchBoard* board = CSwitchBoard::instance();
    const bool connected =
        board && connect(board, &CSwitchBoard::doInviteUserSearchDone, this, &CFindOrSearchUser::onInviteUserSearchDone);
    if (!connected)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    m_Limit.setSingleShot(true);
    connect(&m_Limit, &QTimer::timeout, this, [this]() {
        KL_WARNING << "User search without answer from the registration server";
        Result result;
        result.m_TimedOut = true;
        answer(result);
    });
    m_Limit.start(s_WaitLimitMs);
    CRegServer* account = CRegServer::exists() && !CRegServer::isDestroyed() ? CRegServer::instance() : nullptr;
    if (account)
        account->addSearchValue(m_Query);
}

CFindOrSearchUser::~CFindOrSearchUser()
{
    if (m_Callback) {
        const Callback callback = std::move(m_Callback);
        m_Callback = nullptr;
        callback(Result());
    }
}

void CFindOrSearchUser::onInviteUserSearchDone(const QString& value, const CPhrase& phrase,
                                               const CInviteMemberList& members)
{
    // Every waiting search hears every report; only the one for this query
    // is its answer.
    if (!m_Callback || value.trimmed() != m_Query)
        return;
    Result result;
    result.m_Phrase = phrase;
    for (const CInviteMember& member : members) {
        CUserAddress address;
        const CUserAddress::AFlags flags = member.m_AddressFlags;
        address.setAddressDetails(0, member.m_UserName, member.m_RegServerName, member.m_EMail, QString(), &flags);
        result.m_Addresses.append(address);
    }
    answer(result);
}

void CFindOrSearchUser::answer(const Result& result)
{
    m_Limit.stop();
    // Later reports of the same value reach nobody.
    if (CSwitchBoard* board = CSwitchBoard::instance())
        QObject::disconnect(board, nullptr, this, nullptr);
    deleteLater();
    if (!m_Callback)
        return;
    const Callback callback = std::move(m_Callback);
    m_Callback = nullptr;
    callback(result);
}
