// Registry of the process-wide services. A class that needs services derives
// from CKernel (after its Qt base, publicly or privately) and calls the
// accessors as if they were its own. Each accessor returns the service's
// instance(), creating it on first use, and null once it has been destroyed
// at process exit.
//
// The accessors live in CKernel.cpp so that this header pulls in no service
// headers; an accessor is added here when its service exists.
#pragma once

class CDiskFreeSpaceCheck;
class CAppDataManager;
class CArchiveManager;
class CFSFilter;
class CLog;
class CNetworkState;
class COfflineArchiveManager;
class CRegServer;
class CSettings;
class CSpaceFileCacheManager;
class CSpaceManager;
class CSpacePathLockManager;
class CTaskManager;
class CUserManager;
class CWorkingCacheManager;

class CKernel
{
public:
    // No data, no virtual operations: deriving from it costs nothing.
    static CLog* sLogger();
    static CSettings* sSettings();
    static CFSFilter* sFsFilter();
    static CNetworkState* sNetworkState();
    static CTaskManager* sTaskManager();
    static CSpaceManager* sSpaceManager();
    static CArchiveManager* sArchiveManager();
    static COfflineArchiveManager* sOfflineArchiveManager();
    static CWorkingCacheManager* sWorkingCacheManager();
    static CUserManager* sUserManager();
    static CAppDataManager* sAppDataManager();
    static CSpaceFileCacheManager* sSpaceFileCacheManager();
    // The registration client with the current account.
    static CRegServer* sRegServer();
    // The Space manager exists (asking does not create it).
    static bool isSpaceManagerInitialized();
    // The same for the user manager and the working-cache manager: for code
    // that may run before they are made or after they are gone.
    static bool isUserManagerInitialized();
    static bool isWorkingCacheManagerInitialized();
    static CSpacePathLockManager* sSpacePathLockManager();
    static CDiskFreeSpaceCheck* sDiskFreeSpaceCheck();
};
