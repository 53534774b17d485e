#include "kernel/CCallStack.h"

#include "kernel/CGlobal.h"

#include <execinfo.h>

#include <cstdlib>

// Not inlined, so that frame 0 is always this constructor.
Q_NEVER_INLINE CCallStack::CCallStack(int depth)
{
    for (void*& frame : m_Frames)
        frame = nullptr;
    const int captured = backtrace(m_Frames, s_MaxFrames);
    m_Count = (depth > 0 && depth < captured) ? depth : captured;
}

QStringList CCallStack::getStack() const
{
    QStringList lines;
    char** symbols = m_Count > 0 ? backtrace_symbols(m_Frames, m_Count) : nullptr;
    for (int i = 0; i < m_Count; ++i) {
        // Without symbol texts (no memory for them) the bare address still
        // helps whoever reads the log.
        const QString symbol = symbols ? QString::fromLatin1(symbols[i])
                                       : QStringLiteral("[0x%1]").arg(quintptr(m_Frames[i]), 0, 16);
        lines << QStringLiteral("[bt] %1 %2").arg(i, 3).arg(symbol);
    }
    std::free(symbols);
    return lines;
}

QDebug operator<<(QDebug debug, const CCallStack& stack)
{
    const QString text = QStringLiteral("Callstack for \"%1\"(%2):\n%3")
                             .arg(getCurrentThreadName(), QString::number(getCurrentThreadIDLow32()),
                                  stack.getStack().join(QLatin1Char('\n')));
    debug.nospace().noquote() << text;
    debug.space();
    return debug;
}
