#include "RegServerCom/CRegRepository.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistration.h"
#include "core/CBackup.h"
#include "core/CGlobalIDGenerator.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "cryptography/CStaticKeyCrypter.h"
#include "cryptography/CXmlStreamWriter.h"
#include "db/CDBAPI.h"
#include "kernel/CGlobal.h"

#include <QDomElement>
#include <QMutexLocker>
#include <QXmlStreamReader>

#include <atomic>

namespace {

std::atomic<CRegRepository*> s_Repository{nullptr};
std::atomic<CRegRepository*> s_ClientRepository{nullptr};

const char c_Root[] = "regrepo";

CRegServer* client()
{
    return CRegServer::exists() && !CRegServer::isDestroyed() ? CKernel::sRegServer() : nullptr;
}

// The Space's backup element, as a parcel carries it.
QByteArray spaceElement(const QByteArray& globalID)
{
    if (!CKernel::isSpaceManagerInitialized())
        return QByteArray();
    CSpaceManager* manager = CKernel::sSpaceManager();
    quint32 spaceID = 0;
    if (!manager->getSpaceIDByGlobalID(QString::fromLatin1(globalID), spaceID) || spaceID == 0)
        return QByteArray();
    const QSharedPointer<CSpace> space = manager->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (!space)
        return QByteArray();
    QString xml;
    CXmlStreamWriter writer(&xml);
    writer.writeStartElement(QStringLiteral("Space"));
    space->exportSpaceToXml(writer);
    writer.writeEndElement();
    return xml.toUtf8();
}

// Whether the text is one element named "Space" and nothing else: what an
// opened parcel must be before anyone reads it as a Space.
bool isSpaceElement(const QByteArray& xml)
{
    QDomDocument document;
    if (!document.setContent(xml))
        return false;
    return document.documentElement().tagName() == QLatin1String("Space");
}

} // namespace

const QString CRegRepository::c_SpaceKeyType = QStringLiteral("space-key");

CRegRepository* CRegRepository::current()
{
    if (CRegRepository* installed = s_Repository.load())
        return installed;
    return s_ClientRepository.load();
}

void CRegRepository::install(CRegRepository* repository)
{
    s_Repository.store(repository);
}

void CRegRepository::setClientRepository(CRegRepository* repository)
{
    s_ClientRepository.store(repository);
}

// ---- The to-do list ---------------------------------------------------------------------------

void CRegRepository::setParcelChange(QString globalID, ParcelAction action, ParcelStatus status, bool flag)
{
    if (globalID.isEmpty()) {
        klPrintAssert("!globalID.isEmpty()", __FILE__, __LINE__);
        return;
    }
    {
        QMutexLocker lock(&m_Mutex);
        // A pending full synchronisation takes every Space up anyway.
        if (m_FullSync)
            return;
        auto found = m_Changes.find(globalID);
        if (found == m_Changes.end()) {
            SParcelChange change;
            change.action = action;
            change.status = status;
            change.flag = flag;
            m_Changes.insert(globalID, change);
        } else {
            found->action = action;
            if (status != PS_Unchanged)
                found->status = status;
            found->flag = found->flag || flag;
        }
    }
    saveAndSchedule();
}

QMap<QString, CRegRepository::SParcelChange> CRegRepository::pendingChanges() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Changes;
}

bool CRegRepository::isFullSyncPending() const
{
    QMutexLocker lock(&m_Mutex);
    return m_FullSync;
}

void CRegRepository::requestFullSync()
{
    {
        QMutexLocker lock(&m_Mutex);
        m_FullSync = true;
        m_Changes.clear();
    }
    saveAndSchedule();
}

bool CRegRepository::isRegRepoEnabled() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Switch >= 0 ? m_Switch == 1 : m_Enabled;
}

void CRegRepository::enabledRegRepo(bool on)
{
    {
        QMutexLocker lock(&m_Mutex);
        m_Switch = on == m_Enabled ? -1 : int(on);
    }
    saveAndSchedule();
}

bool CRegRepository::isRegRepoWorkDone() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Changes.isEmpty() && !m_FullSync && m_Switch < 0;
}

QByteArray CRegRepository::regRepoData() const
{
    QMutexLocker lock(&m_Mutex);
    return regRepoDataLocked();
}

QByteArray CRegRepository::regRepoDataLocked() const
{
    QString xml;
    CXmlStreamWriter writer(&xml);
    writer.writeStartElement(QLatin1String(c_Root));
    writer.writeAttribute(QStringLiteral("enabled"), m_Enabled ? QStringLiteral("1") : QStringLiteral("0"));
    writer.writeAttribute(QStringLiteral("switch"), QString::number(m_Switch));
    writer.writeAttribute(QStringLiteral("fullsync"), m_FullSync ? QStringLiteral("1") : QStringLiteral("0"));
    for (auto it = m_Changes.cbegin(); it != m_Changes.cend(); ++it) {
        writer.writeStartElement(QStringLiteral("change"));
        writer.writeAttribute(QStringLiteral("globalid"), it.key());
        writer.writeAttribute(QStringLiteral("action"), QString::number(it->action));
        writer.writeAttribute(QStringLiteral("status"), QString::number(it->status));
        writer.writeAttribute(QStringLiteral("flag"), it->flag ? QStringLiteral("1") : QStringLiteral("0"));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    return xml.toUtf8();
}

void CRegRepository::regDataLoaded(const QByteArray& data)
{
    QMap<QString, SParcelChange> changes;
    bool enabled = false;
    int pendingSwitch = -1;
    bool fullSync = false;
    if (!data.isEmpty()) {
        QXmlStreamReader reader(data);
        bool rootSeen = false;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes a = reader.attributes();
            if (!rootSeen) {
                if (reader.name() != QLatin1String(c_Root))
                    break;
                rootSeen = true;
                enabled = a.value(QStringLiteral("enabled")) == QLatin1String("1");
                pendingSwitch = qBound(-1, a.value(QStringLiteral("switch")).toInt(), 1);
                fullSync = a.value(QStringLiteral("fullsync")) == QLatin1String("1");
            } else if (reader.name() == QLatin1String("change")) {
                const QString id = a.value(QStringLiteral("globalid")).toString();
                SParcelChange change;
                change.action = qBound(0, a.value(QStringLiteral("action")).toInt(), int(PA_UpdateSpaceData));
                change.status = qBound(0, a.value(QStringLiteral("status")).toInt(), int(PS_Left));
                change.flag = a.value(QStringLiteral("flag")) == QLatin1String("1");
                if (!id.isEmpty())
                    changes.insert(id, change);
            }
        }
        if (reader.hasError() || !rootSeen) {
            KL_CRITICAL << "Key repository data unreadable, no pending work restored";
            changes.clear();
            enabled = false;
            pendingSwitch = -1;
            fullSync = false;
        }
    }
    QMutexLocker lock(&m_Mutex);
    m_Changes = changes;
    m_Enabled = enabled;
    m_Switch = pendingSwitch;
    m_FullSync = fullSync;
}

void CRegRepository::saveAndSchedule()
{
    if (!saveRegRepoData(regRepoData()))
        KL_CRITICAL << "Unable to save the key repository's pending work";
    scheduleTask();
}

bool CRegRepository::saveRegRepoData(const QByteArray& data)
{
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    const quint32 registration = account ? account->getRegistrationID() : 0;
    if (registration == 0)
        return true;
    return CDBAPI().updateRegRepoData(registration, data);
}

void CRegRepository::scheduleTask()
{
    if (CRegServer* regServer = client())
        regServer->scheduleRegRepoAsap();
}

void CRegRepository::workDone()
{
    if (CRegServer* regServer = client())
        emit regServer->regRepoWorkDone();
}

// ---- Wire forms -------------------------------------------------------------------------------

QByteArray CRegRepository::sealContents(const QByteArray& plain, const CKeyAES& secret)
{
    if (secret.isEmpty())
        return QByteArray();
    CStaticKeyCrypter crypter(secret);
    QByteArray sealed;
    if (!crypter.encrypt(CTask::isApplicationRunning, plain, sealed))
        return QByteArray();
    return sealed;
}

bool CRegRepository::openContents(const QByteArray& sealed, const CKeyAES& secret, QByteArray& plain)
{
    if (secret.isEmpty() || sealed.isEmpty())
        return false;
    CStaticKeyCrypter crypter(secret);
    return crypter.decrypt(CTask::isApplicationRunning, sealed, plain);
}

QByteArray CRegRepository::parcelQuery(const QString& type, const QList<int>& statuses, const QStringList& globalIDs)
{
    QByteArray body;
    CRegistration::openTag(body, QStringLiteral("parcelquery"));
    if (!type.isEmpty())
        CRegistration::dataTag(body, QStringLiteral("type"), type);
    for (int status : statuses)
        CRegistration::intTag(body, QStringLiteral("pstatus"), status);
    for (const QString& id : globalIDs)
        CRegistration::dataTag(body, QStringLiteral("globalid"), id);
    CRegistration::closeTag(body, QStringLiteral("parcelquery"));
    return body;
}

CParcelList CRegRepository::readParcels(CXMLReader& reader)
{
    CParcelList parcels;
    const QDomNodeList items = reader.getDocument().elementsByTagName(QStringLiteral("parcel"));
    for (int i = 0; i < items.size(); ++i) {
        const QDomElement parcel = items.at(i).toElement();
        const auto text = [&parcel](const char* name) {
            return parcel.firstChildElement(QLatin1String(name)).text();
        };
        parcels.append(CParcel(text("type"), text("globalid"), text("pstatus").toInt(),
                               QByteArray::fromBase64(text("contents").toLatin1())));
    }
    return parcels;
}

// ---- Server work ------------------------------------------------------------------------------

bool CRegRepository::getSpaceParcels(std::function<bool()> isRunning, CParcelList& parcels, bool& disabled,
                                     QList<ParcelStatus> statuses)
{
    parcels.clear();
    disabled = false;
    CRegServer* regServer = client();
    if (!regServer)
        return false;
    QList<int> numbers;
    for (ParcelStatus status : statuses)
        numbers.append(int(status));
    CRegistration registration(static_cast<CRegistrationData*>(regServer));
    CXMLReader reader;
    const CRegResult::Code code = registration.getParcels(parcelQuery(c_SpaceKeyType, numbers, {}), &reader);
    if (code == CRegResult::eRegKeyRepositoryDisabled || code == CRegResult::eRegNotSupported) {
        disabled = true;
        return false;
    }
    if (code != CRegResult::eRegOK) {
        KL_WARNING << "Key repository parcels not fetched:" << int(code);
        return false;
    }
    const CKeyAES secret = regServer->getUserSharedSecret();
    const CKeyAES altSecret = regServer->getAltUserSecret();
    for (CParcel parcel : readParcels(reader)) {
        if (isRunning && !isRunning())
            return false;
        if (parcel.getType() != c_SpaceKeyType)
            continue;
        // Only what this account sealed is believed: anything else from the
        // server would become a Space with an address and a key.
        QByteArray plain;
        if (!openContents(parcel.getContents(), secret, plain) &&
            !openContents(parcel.getContents(), altSecret, plain)) {
            KL_WARNING << "Key repository parcel" << parcel.getGlobalID() << "does not open, skipped";
            continue;
        }
        if (!isSpaceElement(plain)) {
            KL_WARNING << "Key repository parcel" << parcel.getGlobalID() << "holds no Space, skipped";
            continue;
        }
        parcels.append(CParcel(parcel.getType(), parcel.getGlobalID(), parcel.getStatus(), plain));
    }
    return true;
}

bool CRegRepository::applySwitch()
{
    int pendingSwitch = -1;
    {
        QMutexLocker lock(&m_Mutex);
        pendingSwitch = m_Switch;
    }
    CRegServer* regServer = client();
    if (!regServer)
        return false;
    // Without a switch the account's bits are only read: another device may
    // have switched the repository.
    if (pendingSwitch == 0 && !backupBeforeDisabling())
        return false;
    const QString action = pendingSwitch < 0 ? QStringLiteral("get")
                                             : pendingSwitch == 1 ? QStringLiteral("set") : QStringLiteral("unset");
    CRegistration registration(static_cast<CRegistrationData*>(regServer));
    quint64 capability = 0;
    const CRegResult::Code code = registration.queryCapability(action, c_CapabilityBit, &capability, nullptr);
    if (code != CRegResult::eRegOK) {
        KL_WARNING << "Key repository state not asked:" << int(code);
        return false;
    }
    const bool enabled = (capability & c_CapabilityBit) != 0;
    {
        QMutexLocker lock(&m_Mutex);
        // Switched on here or elsewhere: every Space of this device goes up.
        if (enabled && !m_Enabled) {
            m_FullSync = true;
            m_Changes.clear();
        }
        m_Enabled = enabled;
        if (m_Switch == pendingSwitch)
            m_Switch = -1;
    }
    if (!saveRegRepoData(regRepoData()))
        KL_CRITICAL << "Unable to save the key repository's pending work";
    return true;
}

bool CRegRepository::backupBeforeDisabling()
{
    // The server forgets the parcels once the repository is off: the Spaces
    // they name go into a backup file first, and without it nothing is
    // switched.
    CParcelList parcels;
    bool disabled = false;
    if (!getSpaceParcels(CTask::isApplicationRunning, parcels, disabled, {PS_Active, PS_Kept, PS_Left}) && !disabled)
        return false;
    CPath written;
    if (!CBackup().backupSpacesAndServers(false, parcels, &written)) {
        KL_CRITICAL << "Key repository not switched off: the backup of its Spaces failed";
        return false;
    }
    KL_INFO << "Backup of the key repository's Spaces written before switching it off";
    return true;
}

void CRegRepository::recordAllSpaces()
{
    QMap<QString, SParcelChange> all;
    if (CKernel::isSpaceManagerInitialized()) {
        CSpaceManager* manager = CKernel::sSpaceManager();
        CSpaceIterator spaces = manager->getSpaceIterator(QList<quint32>());
        QSharedPointer<CSpace> space;
        while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
            SParcelChange change;
            change.action = PA_Add;
            change.status = PS_Active;
            all.insert(QString::fromLatin1(space->getGlobalSpaceID()), change);
        }
    }
    QMutexLocker lock(&m_Mutex);
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        m_Changes.insert(it.key(), it.value());
    m_FullSync = false;
}

bool CRegRepository::uploadChanges(std::function<bool()> isRunning)
{
    const QMap<QString, SParcelChange> changes = pendingChanges();
    if (changes.isEmpty())
        return true;
    CRegServer* regServer = client();
    if (!regServer)
        return false;
    const CKeyAES secret = regServer->getUserSharedSecret();
    if (secret.isEmpty()) {
        KL_WARNING << "Key repository waits for the account's secret";
        return false;
    }
    CRegistration registration(static_cast<CRegistrationData*>(regServer));

    // Status changes of Spaces this device no longer has keep the contents
    // the server holds.
    QStringList missing;
    QMap<QString, QByteArray> elements;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (it->action == PA_Remove)
            continue;
        const QByteArray element = spaceElement(it.key().toLatin1());
        if (element.isEmpty())
            missing.append(it.key());
        else
            elements.insert(it.key(), element);
    }
    QMap<QString, QByteArray> storedContents;
    if (!missing.isEmpty()) {
        CXMLReader reader;
        const CRegResult::Code code =
            registration.getParcels(parcelQuery(c_SpaceKeyType, {}, missing), &reader);
        if (code != CRegResult::eRegOK) {
            KL_WARNING << "Key repository parcels not fetched:" << int(code);
            return false;
        }
        for (const CParcel& parcel : readParcels(reader))
            storedContents.insert(parcel.getGlobalID(), parcel.getContents());
    }

    QByteArray body;
    CRegistration::openTag(body, QStringLiteral("parcels"));
    QStringList sent;
    QStringList dropped;
    bool flagged = false;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (isRunning && !isRunning())
            return false;
        // Global IDs come from other members: only the plain 32-character
        // form goes into a list.
        if (!CGlobalIDGenerator::isNameForm(it.key().toLatin1())) {
            KL_WARNING << "Key repository change of an ID that is no global ID dropped";
            dropped.append(it.key());
            continue;
        }
        QByteArray contents;
        if (it->action != PA_Remove) {
            if (elements.contains(it.key())) {
                contents = sealContents(elements.value(it.key()), secret);
                if (contents.isEmpty())
                    return false;
            } else if (storedContents.contains(it.key())) {
                contents = storedContents.value(it.key());
            } else {
                // Neither here nor at the server: nothing to keep a status of.
                dropped.append(it.key());
                continue;
            }
        }
        CRegistration::openTag(body, QStringLiteral("parcel"));
        CRegistration::dataTag(body, QStringLiteral("globalid"), it.key());
        CRegistration::dataTag(body, QStringLiteral("type"), c_SpaceKeyType);
        if (it->action == PA_Remove) {
            CRegistration::booleanTag(body, QStringLiteral("delete"), true);
        } else {
            CRegistration::intTag(body, QStringLiteral("pstatus"), it->status == PS_Unchanged ? int(PS_Active)
                                                                                             : it->status);
            CRegistration::dataTagBase64(body, QStringLiteral("contents"), contents);
        }
        CRegistration::closeTag(body, QStringLiteral("parcel"));
        sent.append(it.key());
        flagged = flagged || it->flag;
    }
    CRegistration::closeTag(body, QStringLiteral("parcels"));

    if (!sent.isEmpty()) {
        CXMLReader reply;
        const CRegResult::Code code = registration.setParcels(body, &reply);
        if (code != CRegResult::eRegOK) {
            KL_WARNING << "Key repository parcels not stored:" << int(code);
            return false;
        }
    }
    // Only what went up unchanged leaves the list: a change recorded
    // meanwhile stays for the next run.
    {
        QMutexLocker lock(&m_Mutex);
        for (const QString& id : sent + dropped) {
            auto found = m_Changes.find(id);
            if (found != m_Changes.end() && *found == changes.value(id))
                m_Changes.erase(found);
        }
    }
    if (!saveRegRepoData(regRepoData()))
        KL_CRITICAL << "Unable to save the key repository's pending work";
    if (flagged) {
        // The account's other devices fetch what changed.
        QString version;
        const CRegResult::Code told = registration.send(regServer->getRegUserName(), QStringLiteral("parcel-changed"),
                                                        "send", QString(), QStringLiteral("parcel-changed"), version);
        if (told != CRegResult::eRegOK)
            KL_WARNING << "Own devices not told of the changed parcels:" << int(told);
    }
    return true;
}

bool CRegRepository::runRepositoryTask(std::function<bool()> isRunning)
{
    if (!applySwitch())
        return false;
    if (!isRegRepoEnabled()) {
        // Off: nothing is kept at the server, nothing waits.
        {
            QMutexLocker lock(&m_Mutex);
            m_Changes.clear();
            m_FullSync = false;
        }
        saveRegRepoData(regRepoData());
        workDone();
        return true;
    }
    if (isFullSyncPending())
        recordAllSpaces();
    if (!uploadChanges(isRunning))
        return false;
    if (!importMissingSpaces(isRunning))
        return false;
    if (isRegRepoWorkDone())
        workDone();
    return true;
}

bool CRegRepository::importMissingSpaces(std::function<bool()> isRunning)
{
    CParcelList parcels;
    bool disabled = false;
    if (!getSpaceParcels(isRunning, parcels, disabled, {PS_Active}))
        return disabled;
    // Only the Spaces this device lacks: a known one is left as it is, and
    // one the user deleted here stays deleted.
    CParcelList missing;
    CSpaceManager* manager = CKernel::isSpaceManagerInitialized() ? CKernel::sSpaceManager() : nullptr;
    for (const CParcel& parcel : parcels) {
        quint32 spaceID = 0;
        if (manager && manager->getSpaceIDByGlobalID(parcel.getGlobalID(), spaceID) && spaceID != 0)
            continue;
        missing.append(parcel);
    }
    if (missing.isEmpty())
        return true;
    int count = 0;
    QStringList errors;
    CBackup backup;
    if (!backup.importSpaces(backup.getSpacesFromParcels(missing), true, count, isRunning, &errors)) {
        // A Space that cannot be made here would fail the same way at every
        // run; the parcels stay at the server for the user's own import.
        KL_WARNING << "Key repository Spaces not all imported:" << count << "of" << missing.size() << errors;
        return !isRunning || isRunning();
    }
    KL_INFO << "Key repository Spaces imported:" << count;
    return true;
}
