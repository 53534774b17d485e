#include "support/LoopbackServerStart.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

bool startLoopbackServer(QProcess& process, const CLoopbackServerStart& start, quint16& port, QString& error)
{
    const int attempts = start.m_Port ? 1 : 3;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (start.m_Port) {
            port = start.m_Port;
        } else {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
            probe.close();
        }

        const QStringList command = start.m_Prepare(port);
        if (command.isEmpty())
            return false;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(command.first(), command.mid(1));
        if (!process.waitForStarted(10000)) {
            error = start.m_Name + QStringLiteral(" did not start");
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            if (process.state() == QProcess::NotRunning) {
                error = start.m_Name + QStringLiteral(" ended: ") + QString::fromLocal8Bit(process.readAll()) +
                        QString::fromLocal8Bit(start.m_ErrorLog());
                if (error.contains(QLatin1String("Address already in use")) && attempt < attempts - 1)
                    break;
                return false;
            }
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(500))
                return true;
            QThread::msleep(50);
        }
        if (process.state() != QProcess::NotRunning)
            break;
    }
    error = start.m_Name + QStringLiteral(" did not listen");
    return false;
}
