// Starting the database during the boot: the connection options, the
// database service, the schema created or upgraded with the data
// conversions each older version needs, Spaces put up for repair where a
// conversion found damage, the indices, and a database too old to upgrade
// re-created with the newest automatic backup of the account imported.
//
// The services of later subsystems that the start calls (the backup
// import, the conversion of old incoming transfers, the folder decoration
// of a Space, the registration data) are virtual, so that the start-up
// object can supply them and tests can record them.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class CCreateDatabase;
class CStartUp;

class CDataBaseStart
{
public:
    explicit CDataBaseStart(CStartUp* startUp);
    virtual ~CDataBaseStart();

    // Starts the database once; on failure error receives "<title>: <detail>."
    // and the database service is stopped again.
    bool startDataBase(QString& error);
    static bool isStarted();
    // What the recovery of the database said at this process's start
    // ("perform-db-recovery"), empty when none ran; take... forgets it.
    static QString recoveryText();
    // How the person asks for that recovery, said where damage is said.
    static QString recoveryOffer();
    static QString takeRecoveryText();
    // Stops the database if it was started.
    static void stopDatabase();

    // Imports the newest non-empty automatic backup of the account, going on
    // with the next older one when an import fails.
    bool importPreviousBackup();
    // Puts the Spaces into a recovery phase in one transaction; all or none.
    virtual bool handleSpacesToBeRepaired(int version, const QSet<unsigned int>& spaceIDs, bool recover);
    // Removes the folder decoration of the local folders of the Spaces.
    bool disconnectSpaceFolders();
    // In a home copied from another machine or data folder: every Space of
    // every account in a phase that sends in its member device's name is
    // put up to be taken anew, so that it sends nothing as the original's
    // device and joins again as one of its own after the login; one being
    // left only goes here, its folder kept, without a leave.
    bool takeCopiedSpacesAnew();

protected:
    // The backup import of the Space and server lists; count receives the
    // number of entries imported.
    virtual bool importSpacesAndServers(const QString& path, int& count);
    // Converts the rows of the old incoming-transfer table; the Spaces it
    // could not convert go into spaceIDs for repair.
    virtual bool convertFromOldTransferIn(QSet<unsigned int>& spaceIDs);
    virtual bool disconnectSpaceFolder(const QString& folder);
    // The current registration's row ID once the registration is booted,
    // else 0; and its registration user name.
    virtual unsigned int currentRegistrationID();
    virtual QString currentRegUserName();

private:
    // After a recovery that lost rows of the tables that tie files to their
    // Spaces, puts every working Space with a folder up to be taken anew,
    // and says so with the recovery's words.
    bool retakeSpacesAfterLoss(const QStringList& lostTables);
    bool upgrade(CCreateDatabase& create, int version, QString& detail);
    void showMessage(const QString& text);
    // The old database files set aside while a re-created one gets its
    // backup; put back when the start fails.
    bool moveOldFilesAside();
    void restoreOldFiles();
    void removeOldFiles();

    CStartUp* m_StartUp = nullptr;
    bool m_OldFilesAside = false;
};
