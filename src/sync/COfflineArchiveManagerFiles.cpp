// Where the offline copy of a version lies, and copying it out. The folder
// names come from global IDs and the file name from a row that other
// members may have named, so both are checked before they become a path.
#include "sync/COfflineArchiveManager.h"

#include "core/CGlobalIDGenerator.h"
#include "core/CSpaceManager.h"
#include "cryptography/CEncryptedFile.h"
#include "fs/CDir.h"
#include "kernel/CGlobal.h"

namespace {


bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !CPath::isFileNameInvalid(name, false);
}

} // namespace

CPath COfflineArchiveManager::getOfflineArchiveFile(unsigned int spaceID, const QByteArray& versionGlobalID,
                                                    const QString& fileName, bool create) const
{
    if (versionGlobalID.isEmpty()) {
        klPrintAssert("!versionGlobalID.isEmpty()", __FILE__, __LINE__);
        return CPath();
    }
    if (!CGlobalIDGenerator::isNameForm(versionGlobalID) || !isPlainName(fileName)) {
        klPrintAssert("CGlobalIDGenerator::isNameForm(versionGlobalID) && isPlainName(fileName)", __FILE__, __LINE__);
        return CPath();
    }
    CSpaceManager* spaces = CSpaceManager::instance();
    bool found = false;
    const QByteArray spaceGlobalID = spaces ? spaces->getGlobalIDForSpace(spaceID, &found) : QByteArray();
    if (!found || !CGlobalIDGenerator::isNameForm(spaceGlobalID)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return CPath();
    }
    const QByteArray upper = versionGlobalID.toUpper();
    CPath folder = getLocalOfflineArchivePath();
    if (folder.isEmpty())
        return CPath();
    folder.append(CPath(QStringList{QString::fromLatin1(spaceGlobalID.toUpper()),
                                    QString::fromLatin1(upper.left(2)), QString::fromLatin1(upper)}));
    if (create && !CDir().mkpath(folder))
        return CPath();
    folder.append(CPath(QStringList{fileName}));
    return folder;
}

bool COfflineArchiveManager::copyFromOfflineArchive(const CDBVersion& version, const QString& fileName,
                                                    const CPath& target)
{
    if (!version.getFlags().testFlag(CDBVersionFlag::OfflineArchived))
        return false;
    const CPath source = getOfflineArchiveFile(version.getSpaceID(), version.getGlobalID(), fileName, false);
    if (source.isEmpty())
        return false;
    CEncryptedFile file(source);
    return file.copy(target, true);
}
