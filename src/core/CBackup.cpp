#include "core/CBackup.h"

#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/CRegServer.h"
#include "core/ASpaceImporter.h"
#include "core/AUserManager.h"
#include "core/CServer.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePhaseUtils.h"
#include "core/CTask.h"
#include "core/CUserAddress.h"
#include "cryptography/CEncryptedXMLReader.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/CSuperPinCrypter.h"
#include "fs/CFile.h"
#include "fs/CPrivateDataFolder.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QXmlStreamReader>

CPath CBackup::g_LastBackup;

namespace
{
// Writers and the re-encryption share g_LastBackup and the files.
QMutex s_WriteMutex;

const QLatin1String kPlainExtension("klbk");
const QLatin1String kSuperPinExtension("eklbk");
// "_yy-MM-dd+hh-mm-ss.klbk"
const int kNameTailLength = 23;
const int kMaxNameBytes = 255;

QString chooseExtension(CSuperPinCrypter& crypter)
{
    return crypter.useSuperPin() ? QString(kSuperPinExtension) : QString(kPlainExtension);
}

CPath backupFolder()
{
    CSettings* settings = CSettings::instance();
    return settings ? settings->getSettingAsCPath(CSetting::BackupPath) : CPath();
}

// The phases whose Spaces a backup carries: every Space the user still has
// or may restore; deleted, wiped and server-less ones stay out.
bool isBackupFileName(const QString& name)
{
    return name.endsWith(QLatin1String(".klbk")) || name.endsWith(QLatin1String(".eklbk"));
}

bool isBackedUp(CSpace::Phase phase)
{
    return CSpacePhaseUtils::hasLiveFolder(phase);
}

QString qualifiedName(const QString& name, const QString& email)
{
    if (email.isEmpty() || email == name)
        return name;
    return QStringLiteral("%1 <%2>").arg(name, email);
}

} // namespace

void CBackup::installServices()
{
    CBackupWriterService::install(std::make_shared<CBackup>());
    if (CSuperPIN* pin = CSuperPIN::instance()) {
        pin->setReencryptHook(CSuperPIN::RH_BackupFiles, [](bool) {
            CBackup().recryptBackupFiles();
            // A file that cannot be read stays as it was and is no reason to
            // stop the re-encryption of the other stores.
            return true;
        });
    }
}

CPath CBackup::lastBackup()
{
    QMutexLocker lock(&s_WriteMutex);
    return g_LastBackup;
}

void CBackup::resetLastBackup()
{
    QMutexLocker lock(&s_WriteMutex);
    g_LastBackup = CPath();
}

// ---- Names ------------------------------------------------------------------------------

QString CBackup::safeFileNameComponent(const QString& displayName, const QString& fallback)
{
    QString name;
    name.reserve(displayName.size());
    for (const QChar c : displayName) {
        const ushort u = c.unicode();
        if (u == '/' || u == '\\' || u < 0x20 || u == 0x7F || c.category() == QChar::Other_Control)
            name.append(QLatin1Char('_'));
        else
            name.append(c);
    }
    int start = 0;
    while (start < name.size() && (name.at(start) == QLatin1Char('.') || name.at(start).isSpace()))
        ++start;
    name = name.mid(start);
    // Cut whole characters (never half a surrogate pair) until the name and
    // its tail fit one file-name component.
    while (!name.isEmpty() && name.toUtf8().size() + kNameTailLength > kMaxNameBytes) {
        name.chop(1);
        if (!name.isEmpty() && name.at(name.size() - 1).isHighSurrogate())
            name.chop(1);
    }
    if (name.isEmpty() && !fallback.isEmpty() && fallback != displayName)
        return safeFileNameComponent(fallback, QString());
    return name.isEmpty() ? QStringLiteral("backup") : name;
}

QString CBackup::currentFileNamePrefix()
{
    const QString loginName = ALoginAccount::current()->getRegUserName();
    QString displayName = loginName;
    // Asked only when it lives: making the registration client here would
    // change the account under the caller's feet.
    CRegServer* regServer = CRegServer::exists() ? CRegServer::instance() : nullptr;
    if (regServer && regServer->isRegistrationBooted())
        displayName = regServer->getDisplayName(false);
    return safeFileNameComponent(displayName, loginName);
}

void CBackup::setExtension(CPath& path, const QString& extension)
{
    const QString suffix = path.suffix();
    if (suffix == extension || path.isEmpty())
        return;
    const CPath old = path;
    QString last = path.name();
    last.chop(suffix.size());
    if (suffix.isEmpty() && !last.endsWith(QLatin1Char('.')))
        last.append(QLatin1Char('.'));
    path.setLast(last + extension);
    const QString oldName = old.absolutePathAndName();
    if (QFileInfo::exists(oldName))
        QFile::rename(oldName, path.absolutePathAndName());
}

// ---- Writing ----------------------------------------------------------------------------

void CBackup::backupSpacesAndServers()
{
    backupSpacesAndServers(false, CParcelList(), nullptr);
}

bool CBackup::backupSpacesAndServers(bool rewriteLast, const CParcelList& parcels, CPath* outPath)
{
    CEncryptedXMLWriter writer;
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("document"));

    CSpaceManager* manager = CKernel::sSpaceManager();
    writer.writeStartElement(QStringLiteral("ServerList"));
    if (manager) {
        CServerIterator servers = manager->getServerIterator(false);
        QSharedPointer<CServer> server;
        while (servers.next(server)) {
            if (!server->isRegServerDepot()) {
                writer.writeStartElement(QStringLiteral("Server"));
                server->exportServerToXml(writer);
                writer.writeEndElement();
            }
            server->unlockServer();
        }
    }
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("SpaceList"));
    QSet<QByteArray> written;
    if (manager) {
        CSpaceIterator spaces = manager->getSpaceIterator(QList<quint32>());
        QSharedPointer<CSpace> space;
        while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
            const QByteArray globalID = space->getGlobalSpaceID();
            if (!isBackedUp(space->getPhase()) || written.contains(globalID))
                continue;
            written.insert(globalID);
            writer.writeStartElement(QStringLiteral("Space"));
            space->exportSpaceToXml(writer);
            writer.writeEndElement();
        }
    }
    for (const CParcel& parcel : parcels) {
        if (parcel.getType() != QLatin1String("space-key"))
            continue;
        const QByteArray globalID = parcel.getGlobalID().toLatin1();
        if (written.contains(globalID))
            continue;
        written.insert(globalID);
        QXmlStreamReader reader(parcel.getContents());
        writer.writeXMLDocument(reader);
    }
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("UserList"));
    std::shared_ptr<AUserManager> users = CUserManagerService::current();
    for (quint32 id : users->getAllAddressIDs()) {
        const CUserAddress address = users->getAddress(id);
        writer.writeStartElement(QStringLiteral("User"));
        writer.writeTextElement(QStringLiteral("UserName"), address.getUserRegName());
        writer.writeTextElement(QStringLiteral("RegServerName"), address.getRegServerName());
        writer.writeTextElement(QStringLiteral("UserEmail"), address.getRegEmail());
        writer.writeUIntElement(QStringLiteral("AddressFlags"), static_cast<unsigned int>(address.getFlags()));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();

    CSuperPinCrypter crypter;
    const QString extension = chooseExtension(crypter);

    QMutexLocker lock(&s_WriteMutex);
    if (!rewriteLast || g_LastBackup.isEmpty()) {
        const CPath folder = backupFolder();
        // The file holds every Space key and server password: its folder is
        // the user's alone, so no one else can read it or watch it appear.
        if (folder.isEmpty() || !CPrivateDataFolder::make(folder))
            return false;
        const QString name = currentFileNamePrefix() +
                             QStringLiteral("_%1.%2").arg(
                                 QDateTime::currentDateTime().toString(QStringLiteral("yy-MM-dd+hh-mm-ss")),
                                 extension);
        CPath target = folder;
        target.append(CPath(QStringList() << name));
        // The name is one component of the folder, whatever the account's
        // display name held.
        if (target.parent() != folder || target.name() != name) {
            KL_CRITICAL << "Failed to encrypt and save backup" << target.absolutePathAndName();
            return false;
        }
        g_LastBackup = target;
    }
    setExtension(g_LastBackup, extension);
    // The file is written beside its target and renamed over it, so a reader
    // never meets half a backup.
    if (!writer.writeEncrypted(CTask::isApplicationRunning, g_LastBackup, crypter)) {
        KL_CRITICAL << "Failed to encrypt and save backup" << g_LastBackup.absolutePathAndName();
        return false;
    }
    // Where the file system keeps no default rights the file came with the
    // process's umask.
    CPrivateDataFolder::keepPrivate(g_LastBackup);
    if (outPath)
        *outPath = g_LastBackup;
    return true;
}

// ---- Reading ----------------------------------------------------------------------------

bool CBackup::getServerSpacesUserListsFromFile(const CPath& file, QList<QDomElement>& servers,
                                               QList<QDomElement>& spaces, QList<QDomElement>& users,
                                               QString* error, bool allowPlain)
{
    CEncryptedXMLReader reader;
    CSuperPinCrypter crypter;
    CFile input(file);
    if (!reader.readEncrypted(CTask::isApplicationRunning, input, crypter, true, allowPlain)) {
        if (error)
            *error = QCoreApplication::translate("CBackup", "Failed to decrypt file: %1")
                         .arg(file.absolutePathAndName());
        return false;
    }
    const QDomElement root = reader.getDocument().documentElement();
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QString name = node.nodeName();
        QList<QDomElement>* target = nullptr;
        if (name == QLatin1String("ServerList"))
            target = &servers;
        else if (name == QLatin1String("SpaceList"))
            target = &spaces;
        else if (name == QLatin1String("UserList"))
            target = &users;
        if (!target)
            continue;
        for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
            if (child.isElement())
                target->append(child.toElement());
        }
    }
    return true;
}

bool CBackup::getServerSpacesUserListsFromFiles(const QList<CPath>& files, QList<QDomElement>& servers,
                                                QList<QDomElement>& spaces, QList<QDomElement>& users,
                                                QStringList* errors, bool allowPlain)
{
    bool result = true;
    for (const CPath& file : files) {
        QString error;
        if (!getServerSpacesUserListsFromFile(file, servers, spaces, users, &error, allowPlain)) {
            if (errors)
                errors->append(error);
            result = false;
        }
    }
    return result;
}

// ---- Importing --------------------------------------------------------------------------

bool CBackup::importServers(const QList<QDomElement>& servers, int& count, QStringList* errors)
{
    count = 0;
    bool result = true;
    CSpaceManager* manager = CKernel::sSpaceManager();
    for (const QDomElement& element : servers) {
        QString error;
        bool created = false;
        if (manager && manager->createServerFromXml(element, error, false, &created)) {
            if (created)
                ++count;
            continue;
        }
        if (errors)
            errors->append(QCoreApplication::translate("CBackup", "Failed to import server: %1").arg(error));
        KL_CRITICAL << "Failed to import server" << error;
        result = false;
    }
    return result;
}

bool CBackup::importSpaces(const QList<QDomElement>& spaces, bool skipDeleted, int& count,
                           std::function<bool()> shouldContinue, QStringList* errors)
{
    const bool result =
        CSpaceImporterService::current()->importSpaces(spaces, skipDeleted, count, shouldContinue, errors);
    if (result && count > 0) {
        if (CSpaceManager* manager = CKernel::sSpaceManager())
            manager->schedulePhaseTaskAsap();
    }
    return result;
}

bool CBackup::importUsers(const QList<QDomElement>& users, int& count, QStringList* errors)
{
    count = 0;
    bool result = true;
    std::shared_ptr<AUserManager> manager = CUserManagerService::current();
    for (const QDomElement& element : users) {
        const QString userName = element.firstChildElement(QStringLiteral("UserName")).text();
        const QString regServer = element.firstChildElement(QStringLiteral("RegServerName")).text();
        const QString email = element.firstChildElement(QStringLiteral("UserEmail")).text();
        bool ok = true;
        const QDomElement flagsElement = element.firstChildElement(QStringLiteral("AddressFlags"));
        unsigned int flags = flagsElement.isNull() ? 0 : flagsElement.text().toUInt(&ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            flags = 0;
        }
        if (manager->getAddressBook(userName, email) != 0)
            continue;
        // A contact hidden before comes back hidden; the other marks are the
        // address book's own business.
        const int policy = (flags & CUserAddress::A_Invisible) ? 3 : 2;
        quint32 id = 0;
        bool changed = false;
        if (manager->updateAddressBook(userName, regServer, email, QString(), policy, id, changed)) {
            ++count;
            KL_INFO << "Imported user:" << userName << regServer << email;
            continue;
        }
        if (errors)
            errors->append(QCoreApplication::translate("CBackup", "Failed to import user: %1")
                               .arg(qualifiedName(userName, email)));
        KL_CRITICAL << "Failed to import user:" << userName << regServer << email;
        result = false;
    }
    return result;
}

bool CBackup::importSpacesAndServers(const CPath& file, bool writeBackupAfter, int& count, bool allowPlain,
                                     CBackupImport* report)
{
    CBackupImport own;
    CBackupImport& result = report ? *report : own;
    result = CBackupImport();
    QList<QDomElement> servers;
    QList<QDomElement> spaces;
    QList<QDomElement> users;
    QString error;
    if (!getServerSpacesUserListsFromFile(file, servers, spaces, users, &error, allowPlain)) {
        result.errors.append(error);
        return false;
    }
    // Each list is taken on its own: a server or a Space that fails stops
    // none of the others, and says why.
    importServers(servers, result.servers, &result.errors);
    importSpaces(spaces, false, count, CTask::isApplicationRunning, &result.errors);
    result.spaces = count;
    importUsers(users, result.users, &result.errors);
    if (!result.errors.isEmpty())
        KL_WARNING << "Backup imported in part:" << file << result.servers << result.spaces << result.users
                   << result.errors;
    if (writeBackupAfter && (result.servers > 0 || count > 0)) {
        if (CSpaceManager* manager = CKernel::sSpaceManager())
            manager->writeBackupFile();
    }
    return true;
}

QList<QDomElement> CBackup::getSpacesFromParcels(const CParcelList& parcels)
{
    QList<QDomElement> result;
    if (parcels.isEmpty()) {
        klPrintAssert("!parcels.isEmpty()", __FILE__, __LINE__);
        return result;
    }
    for (const CParcel& parcel : parcels) {
        if (parcel.getType() != QLatin1String("space-key"))
            continue;
        QDomDocument document;
        if (!document.setContent(parcel.getContents())) {
            KL_CRITICAL << "Unable to parse parcel contents" << parcel.getType() << parcel.getStatus()
                        << parcel.getGlobalID();
            continue;
        }
        const QDomElement space = document.documentElement().tagName() == QLatin1String("Space")
                                      ? document.documentElement()
                                      : document.elementsByTagName(QStringLiteral("Space")).item(0).toElement();
        if (space.isNull()) {
            KL_CRITICAL << "Parcel XML does not contain Space element" << parcel.getType() << parcel.getStatus()
                        << parcel.getGlobalID();
            continue;
        }
        result.append(space);
    }
    return result;
}

// ---- Re-encryption ----------------------------------------------------------------------

void CBackup::recryptBackupFiles()
{
    const CPath folder = backupFolder();
    CSuperPinCrypter crypter;
    const QString extension = chooseExtension(crypter);
    if (folder.isEmpty())
        return;
    QMutexLocker lock(&s_WriteMutex);
    const QFileInfoList files =
        QDir(folder.absolutePathAndName()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
    for (const QFileInfo& info : files) {
        const QString name = info.fileName();
        if (!isBackupFileName(name))
            continue;
        CPath path(info.absoluteFilePath());
        QByteArray plain;
        {
            CFile input(path);
            if (!input.readFile(CTask::isApplicationRunning, plain, crypter))
                continue;
        }
        // Written beside the file and renamed over it: a failed write leaves
        // the old file whole.
        CFile output(path);
        if (!output.writeFile(CTask::isApplicationRunning, plain, crypter))
            continue;
        CPrivateDataFolder::keepPrivate(path);
        setExtension(path, extension);
    }
}

void CBackup::makeBackupsPrivate()
{
    const CPath folder = backupFolder();
    if (folder.isEmpty() || !QFileInfo(folder.absolutePathAndName()).isDir())
        return;
    QMutexLocker lock(&s_WriteMutex);
    if (!CPrivateDataFolder::make(folder))
        return;
    QStringList names;
    for (const QString& name : QDir(folder.absolutePathAndName()).entryList(QDir::Files | QDir::Hidden)) {
        if (isBackupFileName(name))
            names.append(name);
    }
    CPrivateDataFolder::tighten(folder, names);
}

// ---- The Space import until the Space creator takes it ------------------------------------

bool CNoSpaceImporter::importSpaces(const QList<QDomElement>& spaceElements, bool, int& count,
                                    std::function<bool()>, QStringList* errors)
{
    count = 0;
    KL_CRITICAL << "Spaces cannot be imported from a backup:" << spaceElements.size() << "Space elements left out";
    if (errors && !spaceElements.isEmpty())
        errors->append(QCoreApplication::translate("CBackup", "Spaces cannot be imported yet."));
    return false;
}
