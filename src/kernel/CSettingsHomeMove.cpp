// Switching the default home folder between the installations of different
// registration servers: the active installation is parked in a subfolder
// named after its server, the one of the distributor's server is brought in.
#include "kernel/CSettings.h"

#include "IniFile/CIniFile.h"
#include "core/CTask.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CEncryptedXMLReader.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"

namespace {

// The files and folders that make up one installation, in the order they
// are moved (and moved back).
QStringList installationEntries()
{
    const QString db = CSettings::getSQLiteFileName();
    const QString registration = CSettings::getRegistrationFileName();
    return {QStringLiteral("media"),
            // The key store's file, under the name the registration client
            // imports it by.
            QStringLiteral("DUDE.Keys"),
            QStringLiteral("reg-server-list.ini"),
            QStringLiteral("transferIn"),
            QStringLiteral("transferOut"),
            QStringLiteral("versionCache"),
            QStringLiteral("sqltemp"),
            db,
            db + QStringLiteral("-shm"),
            db + QStringLiteral("-wal"),
            CSettings::getUserSettingsFileName(),
            registration + QStringLiteral("-tmp"),
            registration,
            CSettings::getSuperPinFileName()};
}

CPath homeChild(const CPath& folder, const QString& name)
{
    CPath path(folder);
    path.append(CPath(name));
    return path;
}

// The first registration file name present in the folder; empty when none.
CPath findRegistration(const CPath& folder)
{
    const QString registration = CSettings::getRegistrationFileName();
    for (const QString& name : {registration, registration + QStringLiteral("-tmp")}) {
        const CPath path = homeChild(folder, name);
        if (CFile::exists(path))
            return path;
    }
    return CPath();
}

// The registration server an installation's registration file (the account
// record, kept encrypted with the master key) belongs to.
QString registrationServerName(const CPath& file, bool& readable)
{
    CEncryptedXMLReader reader;
    CStaticMasterCrypter crypter;
    readable = reader.readEncrypted(&CTask::isApplicationRunning, file, crypter);
    return readable ? reader.getStringValue(QStringLiteral("RegServerName"), QStringLiteral("")) : QString();
}

} // namespace

void CSettings::moveDefaultHome()
{
    const CPath home = getDefaultKeldarineHome();
    QString server;
    {
        QMutexLocker lock(&m_StateMutex);
        // An unsigned distributor file names no server to switch to.
        if (!m_DistributorFile || m_DistributorFile->verificationResult() != 1) {
            KL_LOG << "No verified DISTRIBUTOR file, home folder left as it is";
            return;
        }
        m_DistributorFile->endGroup();
        server = m_DistributorFile->getValue(QStringLiteral("reg-server-name"), QStringLiteral(""));
    }
    // Both names become folder names inside the home folder: nothing but
    // one plain name is accepted.
    const QString R = safeName(server);
    if (R.isEmpty()) {
        klPrintAssert("!reg_server_name.isEmpty()", __FILE__, __LINE__);
        return;
    }
    const CPath alternative = homeChild(home, R);
    if (!CFile::exists(alternative))
        return;
    KL_INFO << "Found alternative installation:" << alternative;
    const CPath alternativeRegistration = findRegistration(alternative);
    if (alternativeRegistration.isEmpty()) {
        KL_WARNING << "Alternative registration file not found:" << homeChild(alternative, getRegistrationFileName());
        return;
    }
    KL_INFO << "Found alternative registration file:" << alternativeRegistration;

    const QStringList entries = installationEntries();
    const CPath defaultRegistration = findRegistration(home);
    int parked = 0;
    int broughtIn = 0;
    CPath parkFolder;
    bool failed = false;

    if (!defaultRegistration.isEmpty()) {
        KL_INFO << "Default registration found:" << defaultRegistration;
        bool readable = false;
        const QString other = registrationServerName(defaultRegistration, readable);
        if (!readable)
            return;
        const QString R2 = safeName(other);
        if (R2.isEmpty()) {
            KL_WARNING << "Default registration does not contain Reg Server Name";
            return;
        }
        if (R2.compare(R, Qt::CaseInsensitive) == 0) {
            KL_WARNING << "Installations use the same Reg Server" << R;
            return;
        }
        KL_INFO << "Copying default registration to:" << R2;
        parkFolder = homeChild(home, R2);
        if (!CFile::exists(parkFolder) && !CDir().mkdir(parkFolder)) {
            KL_WARNING << "Failed to created directory" << parkFolder;
            return;
        }
        for (const QString& entry : entries) {
            const CPath from = homeChild(home, entry);
            if (CFile::exists(from) && !CDir().rename(from, homeChild(parkFolder, entry))) {
                KL_WARNING << "Failed to move file" << from;
                failed = true;
                break;
            }
            ++parked;
        }
    } else {
        KL_WARNING << "Default registration not found:" << homeChild(home, getRegistrationFileName());
        for (const QString& entry : entries) {
            if (CFile::exists(homeChild(home, entry))) {
                KL_CRITICAL << "Cannot copy installation, file in the way:" << home << entry;
                return;
            }
        }
        KL_INFO << "Default Keldarine home is empty";
    }

    if (!failed) {
        KL_INFO << "Copying alternative registration to default:" << alternative;
        for (const QString& entry : entries) {
            const CPath from = homeChild(alternative, entry);
            if (CFile::exists(from) && !CDir().rename(from, homeChild(home, entry))) {
                KL_WARNING << "Failed to move file" << from;
                failed = true;
                break;
            }
            ++broughtIn;
        }
        if (!failed) {
            KL_INFO << "Starting alternative registration in default home";
            return;
        }
    }

    KL_INFO << "UNDOING...";
    for (int i = 0; i < broughtIn; ++i) {
        const CPath at = homeChild(home, entries.at(i));
        if (CFile::exists(at) && !CDir().rename(at, homeChild(alternative, entries.at(i))))
            KL_WARNING << "Restore failed move back out file" << at;
    }
    for (int i = 0; i < parked; ++i) {
        const CPath at = homeChild(parkFolder, entries.at(i));
        if (CFile::exists(at) && !CDir().rename(at, homeChild(home, entries.at(i))))
            KL_WARNING << "Restore failed to move back in file" << at;
    }
}
