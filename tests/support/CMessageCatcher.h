// Collects the Qt messages emitted while it lives (log records and assertion
// reports travel as Qt messages) instead of printing them, so a test can
// check what was reported. One catcher at a time; it restores the previous
// handler when it goes.
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class CMessageCatcher
{
public:
    struct Message
    {
        QtMsgType type;
        QString text;
    };

    CMessageCatcher();
    ~CMessageCatcher();
    CMessageCatcher(const CMessageCatcher&) = delete;
    CMessageCatcher& operator=(const CMessageCatcher&) = delete;

    QList<Message> messages() const;
    QStringList texts() const;
    // Number of messages whose text contains the fragment.
    int count(const QString& fragment) const;
    // Number of assertion reports naming this condition text.
    int assertions(const QString& condition) const;
    // Number of assertion reports of any condition.
    int assertions() const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);

    mutable QMutex m_Mutex;
    QList<Message> m_Messages;
    QtMessageHandler m_Previous = nullptr;
};
