#include "kernel/CContext.h"

#include "kernel/CGlobal.h"

#include <QStack>

namespace {

// One stack per thread, reached only by its own thread, so it needs no lock
// and cannot be confused with another thread's.
QStack<CContextInfo>& threadStack()
{
    thread_local QStack<CContextInfo> stack;
    return stack;
}

} // namespace

CContext::CContext(const char* file, const char* function, int line)
    : m_Info{file, function, line}
{
    push();
}

CContext::~CContext()
{
    pop();
}

void CContext::push()
{
    if (m_Info.isEmpty())
        return;
    threadStack().push(m_Info);
}

void CContext::pop()
{
    if (m_Info.isEmpty())
        return;
    // Steps nest by scope, so the top entry is the one this object pushed.
    QStack<CContextInfo>& stack = threadStack();
    if (!stack.isEmpty())
        stack.pop();
}

QStringList CContext::getStack()
{
    QStringList entries;
    const QStack<CContextInfo>& stack = threadStack();
    for (const CContextInfo& info : stack) {
        if (info.isEmpty())
            continue;
        // Named like the location of a log line: file name without folders
        // and extension.
        entries.prepend(QStringLiteral("%1:%2:%3").arg(getSourceFileName(info.file),
                                                       QString::fromLatin1(info.function ? info.function : ""),
                                                       QString::number(info.line)));
    }
    return entries;
}
