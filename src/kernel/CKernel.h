// Registry of the process-wide services. A class that needs services derives
// from CKernel (after its Qt base, publicly or privately) and calls the
// accessors as if they were its own. Each accessor returns the service's
// instance(), creating it on first use, and null once it has been destroyed
// at process exit.
//
// The accessors live in CKernel.cpp so that this header pulls in no service
// headers; an accessor is added here when its service exists.
#pragma once

class CFSFilter;
class CLog;
class CNetworkState;
class CSettings;
class CSpaceManager;
class CTaskManager;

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
    // The Space manager exists (asking does not create it).
    static bool isSpaceManagerInitialized();
};
