#include "transfer/CLogPoller.h"

#include "core/CSpace.h"
#include "core/CTask.h"
#include "kernel/CGlobal.h"
#include "transfer/CLogPollerSources.h"

#include <algorithm>

CLogPoller::CLogPoller(const QSharedPointer<CSpace>& space, CTask* task, CTransferTypes::Type type, bool zoda3Allowed)
    : QObject(nullptr)
    , m_Space(space)
    , m_Task(task)
    , m_Type(type)
    , m_ZODa3Allowed(zoda3Allowed)
{
}

bool CLogPoller::isRunnable()
{
    if (m_Task)
        return m_Task->isRunnable(false, true);
    if (m_Space)
        return m_Space->isLogPollerRunnable();
    KL_ASSERT(m_Space);
    return false;
}

bool CLogPoller::process(int passes)
{
    if (m_Space.isNull()) {
        KL_ASSERT(!m_Space.isNull());
        return false;
    }
    if (!m_Task) {
        KL_ASSERT(m_Task);
        return false;
    }
    const std::shared_ptr<ALogPollerSources> sources = CLogPollerSourcesService::current();
    const qint64 pollInterval = m_Space->getPollInterval();
    m_ReachedEndOfLog = false;
    m_NextPollInterval = pollInterval;
    m_LastResult = ATransfer();

    const qint64 pollStarted = sources->nowMs();
    int done = 0;
    ALogPollerSources::CPass last;
    bool any = false;
    int passesWithoutMessages = 0;
    // One of those passes moved past slots that no listing named.
    bool unlistedPassed = false;
    bool bounded = false;
    bool paused = false;
    for (;;) {
        if (!isRunnable())
            return false;
        if (passes >= 0 && done == passes)
            break;

        const qint64 started = sources->nowMs();
        const ALogPollerSources::CPass pass =
            sources->getLog(m_Space, m_Space->getLogPositionText(m_Type), m_Space->getSpaceURL(),
                            m_Space->getTransferInPath(QString()), m_Type, m_Space->getSpaceID(), m_ZODa3Allowed);
        m_LastResult = pass.m_Result;
        const bool failed = pass.m_Result.hasError();
        const qint64 elapsed = failed ? sources->nowMs() - started : 0;
        m_Space->printDebugResult(m_LastResult);
        bool updated = false;
        m_Space->setLastResult(m_LastResult, updated, CSpace::SST_Log, CSpace::E_OFFLINE_LOG);

        if (!failed) {
            ++done;
            last = pass;
            any = true;
            if (pass.m_ThroughZODa3) {
                if (pass.m_PositionChanged)
                    continue;
                break;
            }
            if (!pass.m_HasProtocol) {
                m_ReachedEndOfLog = true;
                m_NextPollInterval = pollInterval;
                return true;
            }
            if (pass.m_ValidMessagesFound) {
                if (!pass.m_OnlyUnreadablePassed) {
                    passesWithoutMessages = 0;
                    unlistedPassed = false;
                    continue;
                }
                ++passesWithoutMessages;
                unlistedPassed = unlistedPassed || !pass.m_PassedListedSlots;
                if (unlistedPassed && passesWithoutMessages >= s_MaxPassesWithoutMessages) {
                    KL_WARNING << "log of Space" << m_Space->getSpaceID() << "passed" << passesWithoutMessages
                               << "pages of slots without messages in a row; reading on at the next poll";
                    bounded = true;
                } else if (!unlistedPassed && sources->nowMs() - pollStarted >= s_ListedRunMs) {
                    KL_LOG << "log of Space" << m_Space->getSpaceID() << "passed" << passesWithoutMessages
                           << "pages of listed slots without messages in a row; reading on after a pause";
                    paused = true;
                } else {
                    continue;
                }
            }
            break;
        }
        // A restore on the server moved the Space: read again from there.
        if (updated)
            continue;
        m_ReachedEndOfLog = false;
        qint64 base = std::min(pollInterval, s_MaxErrorIntervalMs);
        if (m_LastResult.isNetworkError())
            base = m_Type == CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE ? s_SnapshotNetworkErrorIntervalMs
                                                                          : s_NetworkErrorIntervalMs;
        m_NextPollInterval = std::max(base, 2 * elapsed);
        return false;
    }

    if (bounded) {
        m_ReachedEndOfLog = false;
        m_NextPollInterval = pollInterval;
    } else if (paused) {
        m_ReachedEndOfLog = false;
        m_NextPollInterval = std::min(pollInterval, s_PauseAfterListedSlotsMs);
    } else if (any && last.m_ThroughZODa3) {
        m_ReachedEndOfLog = !last.m_PositionChanged;
        m_NextPollInterval = last.m_PositionChanged ? 0 : pollInterval;
    } else if (any && last.m_ValidMessagesFound) {
        m_ReachedEndOfLog = false;
        m_NextPollInterval = 0;
    } else {
        m_ReachedEndOfLog = true;
        m_NextPollInterval = pollInterval;
    }
    return true;
}
