// The version cache: the local store of the packages that hold the contents
// of file versions, one per Space. For now it names the states of a package
// (the rows of tbl_package keep them) and is opened and closed with its
// Space; the store itself comes with the version archive.
#pragma once

#include <QObject>

#include <atomic>

class CVersionCache
{
    Q_GADGET

public:
    // Stored in tbl_package.Status: the numbers must stay.
    enum Status : int {
        S_UNUSED = 0,             // no version refers to the package
        S_CURRENT_AND_IN_FS = 1,  // current versions of files in the Space folder
        S_OLD_OR_TRASHED = 2,     // older versions or versions of trashed files
        S_META = 3,               // versions of virtual files or files with invalid names
        S_UPLOADED = 4,           // made here and uploaded
        S_NEW = 5,                // made here, not uploaded yet
        S_DOWNLOADED = 6,         // downloaded from the server
        S_OFFLINE_AVAILABLE = 7,  // needed by files kept available offline
        S_ON_SERVER = 8           // content only on the server
    };
    Q_ENUM(Status)

    // Stored in tbl_package.ErrorStatus.
    enum ErrorStatus : int { ES_None = 0, ES_ResourceNotFound = 1, ES_DecryptionFailed = 2 };
    Q_ENUM(ErrorStatus)

    explicit CVersionCache(quint32 spaceID = 0) : m_SpaceID(spaceID) {}

    quint32 getSpaceID() const { return m_SpaceID; }
    bool initVersionCache()
    {
        m_Open.store(true);
        return true;
    }
    void closeCache() { m_Open.store(false); }
    bool isOpen() const { return m_Open.load(); }

private:
    quint32 m_SpaceID;
    std::atomic<bool> m_Open{false};
};
