// The writing side of an invitation: the elements that describe the Space,
// its server, owner and creator and the inviting user, with the Space's URL,
// key and rights encrypted under the invitation password when one is given.
#include "RegServerCom/CRegServer.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CTask.h"
#include "cryptography/CStaticKeyCrypter.h"
#include "cryptography/CStaticPasswordCrypter.h"
#include "db/CQDateTimeConverter.h"
#include "kernel/CGlobal.h"

#include <QMutex>
#include <QMutexLocker>
#include <QXmlStreamWriter>

namespace {

QMutex s_DocumentHookMutex;
CRegServer::InvitationDocumentHook s_DocumentHook;

QString hexOf(CBasicCrypter& crypter, const QString& value)
{
    QByteArray encrypted;
    if (!crypter.encrypt(CTask::isApplicationRunning, value.toUtf8(), encrypted))
        return QString();
    return QString::fromLatin1(encrypted.toHex());
}

} // namespace

QString CRegServer::conditionalEncrypt(bool useSharedSecret, const QString& password, const QString& value) const
{
    if (useSharedSecret) {
        const CKeyAES secret = getUserSharedSecret();
        if (secret.isEmpty())
            return QString();
        if (!password.isEmpty())
            klPrintAssert("password.isEmpty()", __FILE__, __LINE__);
        CStaticKeyCrypter crypter(secret);
        return hexOf(crypter, value);
    }
    if (!password.isEmpty()) {
        CStaticPasswordCrypter crypter(password);
        return hexOf(crypter, value);
    }
    return value;
}

bool CRegServer::prepareInvitationMessages(unsigned spaceID, const QDateTime& inviteTime, const QString& password,
                                           const QString& comment, CRightMap::ERightFlags rights,
                                           bool useOriginalName, QString& document)
{
    CSpaceManager* manager = CKernel::sSpaceManager();
    QSharedPointer<CSpace> unlocked =
        manager ? manager->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
    if (!unlocked) {
        KL_CRITICAL << "unable to get SpaceEntry for space" << spaceID;
        return false;
    }
    // The totals are counted before the read lock is taken.
    quint64 fileCount = 0;
    quint64 size = 0;
    if (unlocked->refreshTotalFileCountAndSize()) {
        fileCount = quint64(qMax<qint64>(0, unlocked->getTotalFileCount()));
        size = quint64(qMax<qint64>(0, unlocked->getTotalSize()));
    } else {
        KL_WARNING << "Unable to get total file count and size" << spaceID;
    }
    unlocked.reset();

    const CSpaceUnlockingPointer space(manager->debug_getSpace(spaceID, CSpace::LK_Read, __FILE__, __LINE__));
    if (!space) {
        KL_CRITICAL << "unable to get SpaceEntry for space" << spaceID;
        return false;
    }
    QString ownerName = getRegUserName();
    QString ownerServer = getRegServerName();
    if (CSpaceUser* owner = space->getUser(space->getSpaceOwner())) {
        ownerName = owner->getUserName();
        ownerServer = owner->getRegServerName();
    }
    QString creatorName;
    QString creatorServer;
    if (CSpaceUser* creator = space->getUser(space->getSpaceCreator())) {
        creatorName = creator->getUserName();
        creatorServer = creator->getRegServerName();
    }
    const QString spaceKey = conditionalEncrypt(false, password, space->getSpaceKeyAscii());

    QString elements;
    QXmlStreamWriter writer(&elements);
    auto text = [&writer](const char* name, const QString& value) {
        writer.writeTextElement(QLatin1String(name), value);
    };
    auto number = [&text](const char* name, quint64 value) { text(name, QString::number(value)); };
    number("Command", password.isEmpty() ? 100 : 101);
    text("UserName", getRegUserName());
    text("UserDisplayName", getDisplayName(false));
    text("RegServerName", getRegServerName());
    text("GlobalSpaceID", QString::fromLatin1(space->getGlobalSpaceID()));
    text("SpaceName", useOriginalName ? space->getOrignalName() : space->getSpaceName());
    text("OriginalName", space->getOrignalName());
    text("Comment", comment);
    number("FileCount", fileCount);
    number("FileSystemSize", size);
    number("TotalFileCount", fileCount);
    number("TotalSize", size);
    number("InviteTime", quint64(CQDateTimeConverter::convertQDateTimeToInt64(inviteTime)));
    text("SpaceURL", conditionalEncrypt(false, password, space->getCompleteLogicalURL()));
    text("SpaceKey", spaceKey);
    text("SpaceRights", conditionalEncrypt(false, password, QString::number(quint32(rights))));
    number("VersionCount", space->getServerVersionCount());
    text("OwnerRegUserName", ownerName);
    text("OwnerRegServerName", ownerServer);
    number("LogPageSize", space->getLogPageSize());
    number("CreationTime", quint64(CQDateTimeConverter::convertQDateTimeToInt64(space->getCreationTime())));
    text("GlobalServerID", QString::fromLatin1(space->getGlobalServerID()));
    text("CreatorUserName", creatorName);
    text("CreatorRegServer", creatorServer);
    number("ServerFlags", quint32(space->getSpaceServerFlags()));
    createInvitationDocument(elements, document);
    return true;
}

void CRegServer::setInvitationDocumentHook(InvitationDocumentHook hook)
{
    QMutexLocker lock(&s_DocumentHookMutex);
    s_DocumentHook = std::move(hook);
}

void CRegServer::createInvitationDocument(const QString& xml, QString& document)
{
    InvitationDocumentHook hook;
    {
        QMutexLocker lock(&s_DocumentHookMutex);
        hook = s_DocumentHook;
    }
    if (hook) {
        hook(xml, document);
        return;
    }
    document = armourInvitation(xml);
}
