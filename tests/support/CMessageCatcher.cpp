#include "support/CMessageCatcher.h"

#include <atomic>

namespace {
std::atomic<CMessageCatcher*> s_Active{nullptr};
}

CMessageCatcher::CMessageCatcher()
{
    s_Active.store(this);
    m_Previous = qInstallMessageHandler(&CMessageCatcher::handler);
}

CMessageCatcher::~CMessageCatcher()
{
    qInstallMessageHandler(m_Previous);
    s_Active.store(nullptr);
}

void CMessageCatcher::handler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    CMessageCatcher* catcher = s_Active.load();
    if (!catcher)
        return;
    QMutexLocker lock(&catcher->m_Mutex);
    catcher->m_Messages.append(Message{type, text});
}

QList<CMessageCatcher::Message> CMessageCatcher::messages() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Messages;
}

QStringList CMessageCatcher::texts() const
{
    QStringList result;
    for (const Message& message : messages())
        result.append(message.text);
    return result;
}

int CMessageCatcher::count(const QString& fragment) const
{
    int n = 0;
    for (const Message& message : messages()) {
        if (message.text.contains(fragment))
            ++n;
    }
    return n;
}

int CMessageCatcher::assertions(const QString& condition) const
{
    return count(QStringLiteral("ASSERT: \"%1\"").arg(condition));
}

int CMessageCatcher::assertions() const
{
    return count(QStringLiteral("ASSERT: \""));
}

void CMessageCatcher::clear()
{
    QMutexLocker lock(&m_Mutex);
    m_Messages.clear();
}
