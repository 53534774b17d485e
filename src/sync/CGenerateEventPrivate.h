// What the action files of the event generator share: the gate every action
// passes first, the Space look-up and the text forms of folder paths.
#pragma once

#include "RegServerCom/ALoginAccount.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "db/CDBFile.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

namespace GenerateEventPrivate {

inline bool isApplicationRunning()
{
    return CTask::s_AppState.load() == 0;
}

// Application running and device not wiped out.
inline bool gate()
{
    return isApplicationRunning() && !ALoginAccount::currentDeviceWipedOut();
}

inline QSharedPointer<CSpace> spaceOf(unsigned int spaceID, CSpace::LockType lock = CSpace::LK_None)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    return spaces && spaceID ? spaces->debug_getSpace(spaceID, lock, __FILE__, __LINE__) : QSharedPointer<CSpace>();
}

inline bool hasRight(const CSpace& space, unsigned int right)
{
    return (static_cast<unsigned int>(space.getLocalUserRights(true)) & right) != 0;
}

// Whether the local user holds `right`; asserts when not, since the GUI
// offers no action the user may not take and reaching one is a fault above.
inline bool checkRight(const CSpace& space, unsigned int right, const char* rightName)
{
    if (hasRight(space, right))
        return true;
    const QByteArray condition = QByteArrayLiteral("(space->getLocalUserRights() & ") + rightName + ')';
    klPrintAssert(condition.constData(), __FILE__, __LINE__);
    return false;
}

// The stored form of the folder's own path, which its entries carry as
// their Path: "/" for the Space root, else "/a/b/".
inline QString folderPathOf(const CDBFile& folder)
{
    if (folder.getPath().isEmpty() && folder.getName() == QLatin1String("/"))
        return QStringLiteral("/");
    return CPath(folder.getPath() + folder.getName()).dbPathAndName();
}

// The text a device ID becomes in an event: the device's global ID in the
// Space.
inline QByteArray deviceGlobalIDOf(const CSpace& space, quint32 deviceID)
{
    return space.getDeviceGlobalIDByDeviceID(deviceID).toLatin1();
}

} // namespace GenerateEventPrivate
