#include "models/CInvitationModelDataFetcher.h"

#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "core/CSpace.h"
#include "core/CUserAddress.h"
#include "core/CUserManager.h"
#include "kernel/CGlobal.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CStringHelper.h"
#include "models/CInvitationListModel.h"

namespace {

// The owner as the address book names him; nothing for a generated name,
// which would tell the user nothing.
QString invitationOwnerDisplayName(const QString& ownerName)
{
    if (ownerName.isEmpty() || CUserManager::isDestroyed())
        return QString();
    const QString name = CUserManager::instance()->getUserDisplayName(ownerName, QString());
    return CUserAddress::isMagicName(name) ? QString() : name;
}

int invitationWebAccess(CInvitation::InvitationFlags flags)
{
    if (uint(flags) & CInvitation::s_WebAccessEnabled)
        return CSpace::WA_Enabled;
    if (uint(flags) & CInvitation::s_WebAccessDisabled)
        return CSpace::WA_Disabled;
    return CSpace::WA_Default;
}

} // namespace

CInvitationModelDataFetcher::CInvitationModelDataFetcher(QObject* parent) : CModelDataFetcher(Stack, parent) {}

CInvitationModelDataFetcher::~CInvitationModelDataFetcher() = default;

CFetchResult CInvitationModelDataFetcher::fetch(CFetchRequest fetchRequest)
{
    CFetchResult result(static_cast<const CFetchInfo&>(fetchRequest));
    CRegServer* regServer = CKernel::sRegServer();
    if (!regServer)
        return CFetchResult();

    switch (fetchRequest.fetchType()) {
    case CFetchInfo::FullFetch: {
        CModelDataList rows;
        const QList<unsigned int> ids = regServer->getInvitationIds();
        for (unsigned int id : ids) {
            // Gone since the IDs were read: accepted, declined or replaced.
            const QSharedPointer<CInvitation> invitation = regServer->getInvitationByID(id);
            if (invitation)
                rows.append(invitationToModelData(invitation));
        }
        result.setFullFetchResult(rows);
        break;
    }
    case CFetchInfo::PartialFetch: {
        QMap<QVariant, CModelData> rows;
        const QList<QVariant> ids = fetchRequest.partialFetchIDs();
        for (const QVariant& requested : ids) {
            bool ok = false;
            const uint id = requested.toUInt(&ok);
            if (!ok) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return CFetchResult();
            }
            // No longer pending: the empty row takes the row out.
            rows.insert(QVariant(id), invitationToModelData(regServer->getInvitationByID(id)));
        }
        result.setPartialFetchResult(rows);
        break;
    }
    default:
        break;
    }
    return result;
}

CModelData CInvitationModelDataFetcher::invitationToModelData(const QSharedPointer<CInvitation>& invitation)
{
    CModelData row;
    if (!invitation)
        return row;
    const QString inviter = invitation->getInvitorDisplayName();
    const QDateTime invited = invitation->getInvitationTime();
    const uint flags = uint(invitation->getFlags());
    row.insert(CInvitationListModel::InvitationID, QVariant(uint(invitation->getID())));
    row.insert(CInvitationListModel::SpaceName, invitation->getSpaceName());
    // Both values in one pass: an inviter's name holding "%2" stays as it is.
    row.insert(CInvitationListModel::SubTitle,
               QStringLiteral("%1 - %2").arg(inviter, CDateTimeHelper::dateTimeToGuiString(invited)));
    row.insert(CInvitationListModel::Inviter, inviter);
    row.insert(CInvitationListModel::Owner, invitation->getOwnerName());
    row.insert(CInvitationListModel::OwnerDisplayName, invitationOwnerDisplayName(invitation->getOwnerName()));
    row.insert(CInvitationListModel::Comment, invitation->getComment());
    row.insert(CInvitationListModel::Encrypted, invitation->getType() == CInvitation::INV_TYPE_INVITE_ENCRYPTED);
    row.insert(CInvitationListModel::InvitationTime, invited);
    row.insert(CInvitationListModel::TotalSize,
               CStringHelper::bytesToTextRepresentation(qint64(invitation->getSize()), 0, 'f', 1, QLatin1Char(' ')));
    row.insert(CInvitationListModel::TotalFileCount, QVariant(quint64(invitation->getFileCount())));
    row.insert(CInvitationListModel::ServerMessageID, QVariant(uint(invitation->getServerMessageID())));
    row.insert(CInvitationListModel::State, int(CInvitationListModel::Pending));
    row.insert(CInvitationListModel::WasRead, (flags & CInvitation::IF_Read) != 0);
    row.insert(CInvitationListModel::WebAccess, invitationWebAccess(invitation->getFlags()));
    row.insert(CInvitationListModel::DefaultJoinMode, invitation->getDefaultJoinMode());
    return row;
}
