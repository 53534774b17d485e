// Starting a server program of the tests (apache2, nginx, lighttpd, rclone)
// on a loopback port named in its own configuration.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

struct CLoopbackServerStart
{
    QString m_Name;                                  // for the error texts
    std::function<QStringList(quint16)> m_Prepare;   // program and arguments for a port; empty: it could not (it says why)
    std::function<QByteArray()> m_ErrorLog;          // what the program logged besides its output
    quint16 m_Port = 0;                              // this port only (a server started again); 0: a free one
};

// Prepares the program for a port that was free a moment ago, starts it and
// waits until it accepts connections there. Another program may take the
// port before the server binds it: it then starts again on another one, up
// to three times. With a port given, only that one is tried. False with the
// reason in error.
bool startLoopbackServer(QProcess& process, const CLoopbackServerStart& start, quint16& port, QString& error);
