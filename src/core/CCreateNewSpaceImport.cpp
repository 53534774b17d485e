// Bringing the "Space" elements of a backup (a file, an upload or the key
// repository's parcels) into this client: each one becomes an archived
// Space the user can restore later (on a web-portal agent for an inbox user
// a joined Space). A Space the client already has is left alone, and, when
// asked, so is one the user deleted.
#include "core/CCreateNewSpace.h"

#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "core/ASpaceImporter.h"
#include "core/CSpaceCreatorAccount.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"

#include <QCoreApplication>

namespace {

QString importSpaceText(const char* text)
{
    return QCoreApplication::translate("QObject", text, "SPACEFOLDER");
}

// The global ID as the Space manager files it: the text up to its first
// zero byte.
QString importGlobalIDText(const QByteArray& globalID)
{
    const int zero = globalID.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? globalID : globalID.left(zero));
}

// The imported Space is in the client now: an invitation to it that still
// waits is spent.
void dropSpentInvitation(const QByteArray& globalSpaceID)
{
    if (!CRegServer::exists() || CRegServer::isDestroyed())
        return;
    CRegServer* regServer = CKernel::sRegServer();
    QSharedPointer<CInvitation> invitation;
    if (!regServer->getInvitationBySpaceID(globalSpaceID, invitation) || !invitation)
        return;
    if (!regServer->removeInvitation(invitation->getID(), true))
        KL_WARNING << "Invitation to an imported Space not removed" << invitation->getID();
}

} // namespace

bool CCreateNewSpace::importSpaces(const QList<QDomElement>& spaceElements, bool skipDeleted, int& count,
                                   std::function<bool()> shouldContinue, QStringList* errors)
{
    count = 0;
    if (spaceElements.isEmpty())
        return true;
    bool result = true;
    // Loaded at most once per run, and only when a Space is not known.
    COptional<QSet<QByteArray>> deletedSpaces;
    for (const QDomElement& element : spaceElements) {
        if (!shouldContinue || !shouldContinue())
            return false;
        CreateSpaceData data;
        data.init(element);
        quint32 spaceID = 0;
        if (importSpaceInternal(data, deletedSpaces, skipDeleted, spaceID)) {
            ++count;
            continue;
        }
        result = false;
        if (errors)
            errors->append(importSpaceText("Failed to import Space \"%2\": %1").arg(m_ErrorMsg, data.spaceName));
        KL_CRITICAL << "Failed to import Space:" << m_ErrorMsg << data.globalSpaceID << data.spaceName;
    }
    return result;
}

bool CCreateNewSpace::importSpace(const QDomElement& spaceElement, bool skipDeleted, quint32& spaceID)
{
    CreateSpaceData data;
    data.init(spaceElement);
    COptional<QSet<QByteArray>> deletedSpaces;
    return importSpaceInternal(data, deletedSpaces, skipDeleted, spaceID);
}

bool CCreateNewSpace::importSpaceInternal(CreateSpaceData& data, COptional<QSet<QByteArray>>& deletedSpaces,
                                          bool skipDeleted, quint32& spaceID)
{
    spaceID = 0;
    quint32 knownID = 0;
    CSpaceManager* manager = CKernel::sSpaceManager();
    if (manager && manager->getSpaceIDByGlobalID(importGlobalIDText(data.globalSpaceID), knownID) && knownID != 0)
        return true;
    if (skipDeleted) {
        if (!deletedSpaces)
            deletedSpaces.reset(getDeletedSpaceGlobalIDs());
        if (deletedSpaces->contains(data.globalSpaceID))
            return true;
    }
    const bool created = createSpace(data, spaceID, nullptr);
    if (created)
        dropSpentInvitation(data.globalSpaceID);
    return created;
}

QSet<QByteArray> CCreateNewSpace::getDeletedSpaceGlobalIDs() const
{
    return CDBAPI().getDeletedSpaceGlobalIDs(CSpaceCreatorAccount::registrationID());
}

// ---- The backup's importer ----------------------------------------------------------------

bool CSpaceCreatorImporter::importSpaces(const QList<QDomElement>& spaceElements, bool skipDeleted, int& count,
                                         std::function<bool()> shouldContinue, QStringList* errors)
{
    CCreateNewSpace creator;
    return creator.importSpaces(spaceElements, skipDeleted, count, std::move(shouldContinue), errors);
}
