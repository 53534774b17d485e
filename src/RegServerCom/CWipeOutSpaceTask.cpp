#include "RegServerCom/CWipeOutSpaceTask.h"

#include "RegServerCom/CWipeOutTask.h"
#include "core/CSpace.h"
#include "kernel/CGlobal.h"

namespace {

// A folder that resisted is tried again after this long.
constexpr quint64 c_RetryMs = 10000;

} // namespace

CWipeOutSpaceTask::CWipeOutSpaceTask(quint32 spaceID)
    : CSpaceTask(CTask::T_WipeOutSpace, spaceID, QStringLiteral("CWipeOutSpaceTask"),
                 QStringLiteral("Removes a Space's data when the device is wiped out"), -1)
{
}

void CWipeOutSpaceTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    // The account's wipe-out may have taken the Space already.
    if (!m_TaskSpace || !m_TaskSpace->isWipeOutSpaceRunnable())
        return;
    if (!CWipeOutTask::removeSpaceLocalData(m_TaskSpace->getSpaceID(), m_TaskSpace->getGlobalSpaceID(),
                                            m_TaskSpace->getSpaceRoot(), m_TaskSpace)) {
        m_TaskSpace->scheduleWipeOut(c_RetryMs);
        return;
    }
    bool changed = false;
    if (!m_TaskSpace->setPhase(CSpace::P_WIPED_OUT, changed))
        KL_CRITICAL << "Space" << m_TaskSpace->getSpaceID() << "not marked as wiped out";
}
