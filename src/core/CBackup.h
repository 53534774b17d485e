// The backup file of a client: its host servers, its Spaces with their keys
// and its address book in one XML document, stored encrypted in the backup
// folder, so that a reinstalled client or a new device gets them back.
//
// A CBackup holds nothing of its own; make one on the stack for each use.
// Writers (and the re-encryption of the files) are serialised, as they
// share the name of the last file and the files themselves.
//
// Readers take plain XML only when asked (allowPlain): anyone who can put a
// file into the backup folder or upload one could otherwise bring in
// servers, Space keys and contacts. Only an import of files the user chose
// and confirmed passes true.
#pragma once

#include "core/ABackupWriter.h"
#include "core/CParcel.h"
#include "misc/CPath.h"

#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// What an import of a backup file did, for the person who asked for it.
struct CBackupImport
{
    int servers = 0; // servers stored anew (a known one keeps its ID and row)
    int spaces = 0;  // Spaces of the file now here, those known already included
    int users = 0;   // contacts added to the address book
    // One text for each server, Space or contact that could not be imported.
    QStringList errors;

    // Nothing of the file was taken in, and something failed.
    bool failed() const { return servers == 0 && spaces == 0 && users == 0 && !errors.isEmpty(); }
};

class CBackup : public ABackupWriter
{
public:
    CBackup() = default;
    ~CBackup() override = default;

    // Makes CBackup the Space manager's backup writer and re-encrypts the
    // backup files whenever the local encryption changes.
    static void installServices();

    // The automatic writer: a new file, no parcels.
    void backupSpacesAndServers() override;
    // With rewriteLast the last file named by this process is written again
    // (its extension following the current key). On success *path, when
    // given, receives the file's path.
    bool backupSpacesAndServers(bool rewriteLast, const CParcelList& parcels, CPath* path = nullptr);

    // Gives the path's last component the extension, renaming an existing
    // file along.
    static void setExtension(CPath& path, const QString& extension);

    // One file component made of a display name: separators, NUL and control
    // characters become "_", leading dots and blanks go, and the name is cut
    // so that with a 23-character tail it stays within 255 bytes. Empty
    // falls back to fallback (made safe the same way), then to "backup".
    static QString safeFileNameComponent(const QString& displayName, const QString& fallback);
    // The name the files of this account begin with.
    static QString currentFileNamePrefix();

    bool getServerSpacesUserListsFromFile(const CPath& file, QList<QDomElement>& servers,
                                          QList<QDomElement>& spaces, QList<QDomElement>& users,
                                          QString* error = nullptr, bool allowPlain = false);
    bool getServerSpacesUserListsFromFiles(const QList<CPath>& files, QList<QDomElement>& servers,
                                           QList<QDomElement>& spaces, QList<QDomElement>& users,
                                           QStringList* errors = nullptr, bool allowPlain = false);
    // False when the file cannot be read; individual imports may still fail,
    // and *report (when given) names each of them.
    bool importSpacesAndServers(const CPath& file, bool writeBackupAfter, int& count, bool allowPlain = false,
                                CBackupImport* report = nullptr);
    bool importServers(const QList<QDomElement>& servers, int& count, QStringList* errors = nullptr);
    bool importSpaces(const QList<QDomElement>& spaces, bool skipDeleted, int& count,
                      std::function<bool()> shouldContinue, QStringList* errors = nullptr);
    bool importUsers(const QList<QDomElement>& users, int& count, QStringList* errors = nullptr);
    QList<QDomElement> getSpacesFromParcels(const CParcelList& parcels);

    // Re-encrypts every backup file with the current key; other files of the
    // folder are left alone.
    void recryptBackupFiles();

    // Backups hold every Space key and server password, and without a super
    // PIN their key comes from the account's name: their modes are what
    // protects them. An existing backup folder becomes the user's alone
    // (0700) and so do the backup files in it (0600), as earlier releases
    // left them open to every local user. Other files keep their modes; a
    // missing folder is not made.
    static void makeBackupsPrivate();

    // The last file named by this process; empty at start.
    static CPath lastBackup();
    // Forgets it (a new process, as far as the names go).
    static void resetLastBackup();

private:
    static CPath g_LastBackup;
};
