// An application object that is also the single instance of its identifier:
// CSingleInstanceApplication<QApplication> for the window mode,
// CSingleInstanceApplication<QCoreApplication> (or QGuiApplication) for modes
// without widgets. Messages from later processes arrive as the signal
// messageReceived(QString) of singleInstance():
//
//   CSingleInstanceApplication<QApplication> app(label, argc, argv);
//   if (app.isRunning())
//       return app.sendMessage("WAKE_UP", 500) ? 0 : 1;
//   QObject::connect(app.singleInstance(), &CSingleInstance::messageReceived, receiver, &CReceiver::onMessage);
#pragma once

#include "platform/singleapp/CSingleInstance.h"

template <class TApplication>
class CSingleInstanceApplication : public TApplication
{
public:
    // `argc` and `argv` must outlive the application object, as for every
    // Qt application.
    CSingleInstanceApplication(const QString& identifier, int& argc, char** argv)
        : TApplication(argc, argv)
        , m_Instance(identifier)
    {
    }

    QString identifier() const { return m_Instance.identifier(); }
    bool isRunning() { return m_Instance.isRunning(); }
    bool sendMessage(const QString& message, int timeoutMs = 5000) { return m_Instance.sendMessage(message, timeoutMs); }
    CSingleInstance* singleInstance() { return &m_Instance; }

private:
    // Made after the application object and gone before it, so its socket
    // notifiers always have an event dispatcher.
    CSingleInstance m_Instance;
};
