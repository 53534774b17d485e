// The process-wide holder of a dialog manager (made on first use, in the
// application object's thread; released by the entry or at the latest with
// the process's static objects) and the one-shot answer a presenter gets.
#pragma once

#include <QAtomicInt>
#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

#include <functional>
#include <memory>

template <class Manager, class Holder>
class CDialogManagerHolder
{
public:
    ~CDialogManagerHolder() { release(); }

    Manager* instance()
    {
        QMutexLocker lock(&m_Mutex);
        if (m_State == State::NotMade) {
            m_Object = new Holder();
            if (QCoreApplication* app = QCoreApplication::instance())
                m_Object->moveToThread(app->thread());
            m_State = State::Alive;
        }
        return m_Object;
    }
    bool exists()
    {
        QMutexLocker lock(&m_Mutex);
        return m_State == State::Alive;
    }
    bool isDestroyed()
    {
        QMutexLocker lock(&m_Mutex);
        return m_State == State::Released;
    }
    void release()
    {
        Holder* object = nullptr;
        {
            QMutexLocker lock(&m_Mutex);
            if (m_State == State::NotMade)
                return;
            object = m_Object;
            m_Object = nullptr;
            m_State = State::Released;
        }
        delete object;
    }

private:
    enum class State { NotMade, Alive, Released };
    QMutex m_Mutex;
    Holder* m_Object = nullptr;
    State m_State = State::NotMade;
};

// The presenter's answer to showing number serial: taken once, from any
// thread, and handed to the manager's thread while the manager lives.
template <class Response, class Manager>
std::function<void(const Response&)> dialogManagerAnswer(Manager* manager, quint64 serial,
                                                         void (Manager::*done)(quint64, const Response&))
{
    QPointer<Manager> self(manager);
    auto answered = std::make_shared<QAtomicInt>(0);
    return [self, serial, answered, done](const Response& response) {
        if (!answered->testAndSetOrdered(0, 1) || !self)
            return;
        QMetaObject::invokeMethod(
            self.data(), [self, serial, response, done] { if (self) (self.data()->*done)(serial, response); },
            Qt::QueuedConnection);
    };
}
