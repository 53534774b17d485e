// The machine call stack of the calling thread, captured at construction and
// rendered as "[bt]" text lines for the log.
#pragma once

#include <QDebug>
#include <QStringList>

class CCallStack
{
public:
    // Keeps at most depth frames; 0 or less keeps all captured (up to 63).
    // Frame 0 is this constructor.
    explicit CCallStack(int depth = 0);

    int getDepth() const { return m_Count; }
    QStringList getStack() const;

private:
    static constexpr int s_MaxFrames = 63;
    void* m_Frames[s_MaxFrames];
    int m_Count = 0;
};

// Writes "Callstack for "<thread>"(<id>):" and the frame lines.
QDebug operator<<(QDebug debug, const CCallStack& stack);
