// Which waiting event a run of the synchroniser takes next.
//
// The user's own actions (GUI and API events) go first. While incoming
// events (other members' changes and the device's own events read back)
// wait as well, the two take turns in stretches: a member that keeps
// uploading still takes in everybody else's changes, and its own folder
// follows its uploads, however long the uploads last. Stretches rather than
// single turns keep the moves of either source together in one batch.
//
// Turns by count alone let the incoming events fall behind when the user's
// own events keep coming: while the oldest incoming event has waited longer
// than the patience (the caller tells, as "overdue"), the incoming events
// take kOverdueStretch turns for each one of the user's own, so that what
// another member changed arrives within about that time however long the
// uploads last, and an upload waits only a little longer for its answer
// (the uploads, a few at a time, go on at nearly their pace instead of
// waiting for the whole backlog).
//
// A run ends at its time slice whatever waits, once it has taken at least
// one event, and comes back at once: new incoming rows are read then, and
// the other Spaces' tasks get their turn.
#pragma once

class CSynchronizerShare
{
public:
    enum Source { S_None, S_Gui, S_Stored };

    // Events taken from one source in a row while the other waits too.
    static constexpr int kStretch = 50;
    // How long the oldest incoming event may wait before the incoming
    // events go first (ms).
    static constexpr long long kIncomingPatienceMs = 10000;
    // Incoming events taken for each of the user's own while they are overdue.
    static constexpr int kOverdueStretch = 10;

    // The source of the next event, or S_None when the run is to end.
    Source next(bool guiWaiting, bool storedWaiting, bool sliceOver, bool storedOverdue = false)
    {
        if (!guiWaiting && !storedWaiting)
            return S_None;
        if (sliceOver && m_Taken > 0)
            return S_None;
        Source source = guiWaiting ? S_Gui : S_Stored;
        if (guiWaiting && storedWaiting && storedOverdue) {
            source = (m_Current == S_Stored && m_InStretch >= kOverdueStretch) ? S_Gui : S_Stored;
        } else if (guiWaiting && storedWaiting) {
            source = m_Current;
            if (m_InStretch >= kStretch)
                source = (m_Current == S_Gui) ? S_Stored : S_Gui;
        }
        if (source != m_Current) {
            m_Current = source;
            m_InStretch = 0;
        }
        ++m_InStretch;
        ++m_Taken;
        return source;
    }
    int taken() const { return m_Taken; }

private:
    Source m_Current = S_Gui;
    int m_InStretch = 0;
    int m_Taken = 0;
};
