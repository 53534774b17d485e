// A printer of the test's own: a private cupsd (configuration, spool, logs
// and its Unix socket in a temporary folder; no TCP port; the machine's
// CUPS configuration neither read for queues nor touched) whose default
// queue "kl-pdf" keeps each job's PDF as a file. The queue uses the cups-pdf
// driver's description, told to take PDF as it comes, and a device of ours
// in place of cups-pdf's (which writes where the machine's configuration
// says).
//
// The socket is the one CUPS_SERVER names (socketPath()); CDisplaySession
// sets that variable for every display program, so that Qt never reaches
// the machine's printers and finds this queue as soon as it runs. Needs
// root (cupsd starts its devices as root only); elsewhere start() fails
// with the reason, for the print tests to skip with it.
#pragma once

#include "CChildProcess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class CPrintQueue
{
public:
    CPrintQueue();
    ~CPrintQueue();
    CPrintQueue(const CPrintQueue&) = delete;
    CPrintQueue& operator=(const CPrintQueue&) = delete;

    static QString queueName() { return QStringLiteral("kl-pdf"); }
    // $CUPS_SERVER when it names a socket path, else one in the runtime folder.
    static QString socketPath();

    // Starts cupsd on socketPath() and waits until it names its queue as
    // the default destination; false with the reason in errorString().
    bool start(int timeoutMs = 20000);
    void stop();
    bool isRunning() const;
    qint64 processId() const { return m_Server.processId(); }
    QString errorString() const { return m_Error; }

    // The PDF files of the jobs done so far, oldest first.
    QStringList printedFiles() const;
    // Waits, serving the event loop, until count jobs were done; their files.
    QStringList waitForPrinted(int count, int timeoutMs = 20000) const;

    // What the tools of poppler-utils and zbar-tools read in a printed PDF:
    // its text (pdftotext -layout), its pages as PNG files written beside
    // it (pdftoppm -r dpi), the codes on one picture (zbarimg -q --raw).
    static QString pdfText(const QString& pdf, bool* ok = nullptr);
    static QStringList pdfPages(const QString& pdf, int dpi = 100);
    static QStringList barcodes(const QString& picture);

private:
    bool writeConfiguration();

    QTemporaryDir m_Dir;
    CChildProcess m_Server;
    QString m_Error;
};
