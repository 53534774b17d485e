#include "CPrintQueue.h"

#include "CDesktopActions.h"
#include "DesktopWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {

const char c_CupsPdfDescription[] = "/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd";

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

CPrintQueue::CPrintQueue() = default;

CPrintQueue::~CPrintQueue()
{
    stop();
}

QString CPrintQueue::socketPath()
{
    const QString server = QString::fromLocal8Bit(qgetenv("CUPS_SERVER"));
    if (server.startsWith(QLatin1Char('/')))
        return server;
    return QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) + QStringLiteral("/cups.sock");
}

bool CPrintQueue::writeConfiguration()
{
    const QString root = m_Dir.path();
    for (const char* folder : {"etc/ppd", "bin/backend", "spool", "tmp", "cache", "state", "log", "out"}) {
        if (!QDir(root).mkpath(QLatin1String(folder)))
            return false;
    }
    // The scheduler's own programs stay the machine's; only the device is ours.
    for (const char* folder : {"cgi-bin", "daemon", "filter", "monitor", "notifier"}) {
        if (!QFile::link(QStringLiteral("/usr/lib/cups/") + QLatin1String(folder),
                         root + QStringLiteral("/bin/") + QLatin1String(folder)))
            return false;
    }
    // cupsd runs a device as root only when no one else may write or run it.
    const QString backend = root + QStringLiteral("/bin/backend/klpdf");
    if (!QFile::copy(QStringLiteral(KL_PRINT_BACKEND_SCRIPT), backend) ||
        !QFile::setPermissions(backend, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;

    QFile description{QString::fromLatin1(c_CupsPdfDescription)};
    if (!description.open(QIODevice::ReadOnly))
        return false;
    // PDF in, PDF out, no filter: the job's document reaches the device as Qt wrote it.
    QByteArray ppd = description.readAll();
    ppd.replace("*% cupsFilter:", "*cupsFilter2: \"application/pdf application/pdf 0 -\"\n*% cupsFilter:");

    const QByteArray server = QFile::encodeName(socketPath());
    const QByteArray dir = QFile::encodeName(root);
    return writeFile(root + QStringLiteral("/etc/ppd/kl-pdf.ppd"), ppd) &&
           writeFile(root + QStringLiteral("/etc/cupsd.conf"),
                     "Listen " + server +
                         "\nBrowsing Off\nWebInterface No\nLogLevel warn\n"
                         "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n") &&
           writeFile(root + QStringLiteral("/etc/cups-files.conf"),
                     "ServerRoot " + dir + "/etc\nServerBin " + dir + "/bin\nRequestRoot " + dir +
                         "/spool\nTempDir " + dir + "/tmp\nCacheDir " + dir + "/cache\nStateDir " + dir +
                         "/state\nErrorLog " + dir + "/log/error_log\nAccessLog " + dir +
                         "/log/access_log\nPageLog " + dir + "/log/page_log\nPrintcap " + dir +
                         "/state/printcap\n") &&
           writeFile(root + QStringLiteral("/etc/printers.conf"),
                     "<DefaultPrinter kl-pdf>\nInfo Private PDF queue\nDeviceURI klpdf:" + dir +
                         "/out\nState Idle\nAccepting Yes\nShared No\nJobSheets none none\n</DefaultPrinter>\n");
}

bool CPrintQueue::start(int timeoutMs)
{
    const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin")});
    if (cupsd.isEmpty() || !QFile::exists(QLatin1String(c_CupsPdfDescription))) {
        m_Error = QStringLiteral("No private printer: cupsd or the cups-pdf driver is not installed "
                                 "(packages cups, printer-driver-cups-pdf)");
        return false;
    }
    if (::geteuid() != 0) {
        m_Error = QStringLiteral("No private printer: a private cupsd runs its devices only when started as root");
        return false;
    }
    if (!m_Dir.isValid() || !writeConfiguration()) {
        m_Error = QStringLiteral("No private printer: cannot write its configuration in %1").arg(m_Dir.path());
        return false;
    }
    const QString socket = socketPath();
    QFile::remove(socket);
    qputenv("CUPS_SERVER", QFile::encodeName(socket));
    m_Server.setProcessChannelMode(QProcess::MergedChannels);
    m_Server.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), m_Dir.filePath(QStringLiteral("etc/cupsd.conf")),
                           QStringLiteral("-s"), m_Dir.filePath(QStringLiteral("etc/cups-files.conf"))});
    if (!m_Server.waitForStarted(10000)) {
        m_Error = QStringLiteral("No private printer: cupsd did not start: %1").arg(m_Server.errorString());
        return false;
    }
    const bool ready = desktopWaitUntil(
        [&]() {
            if (m_Server.state() == QProcess::NotRunning || !QFileInfo(socket).exists())
                return false;
            bool ok = false;
            const QByteArray answer =
                CDesktopActions::run(QStringLiteral("lpstat"), {QStringLiteral("-h"), socket, QStringLiteral("-d")}, &ok);
            return ok && answer.contains(queueName().toUtf8());
        },
        timeoutMs, 50);
    if (!ready) {
        QFile log(m_Dir.filePath(QStringLiteral("log/error_log")));
        log.open(QIODevice::ReadOnly);
        m_Error = QStringLiteral("No private printer: cupsd did not serve its queue within %1 ms: %2 %3")
                      .arg(timeoutMs)
                      .arg(QString::fromLocal8Bit(m_Server.readAll()), QString::fromLocal8Bit(log.readAll()));
        m_Server.stop();
        return false;
    }
    return true;
}

void CPrintQueue::stop()
{
    m_Server.stop();
}

bool CPrintQueue::isRunning() const
{
    return m_Server.state() == QProcess::Running;
}

QStringList CPrintQueue::printedFiles() const
{
    QDir out(m_Dir.filePath(QStringLiteral("out")));
    QStringList files;
    const QFileInfoList found = out.entryInfoList({QStringLiteral("job-*.pdf")}, QDir::Files);
    for (const QFileInfo& file : found)
        files << file.absoluteFilePath();
    // Job numbers, not names, give the order: job-10 came after job-9.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        auto number = [](const QString& path) { return QFileInfo(path).baseName().mid(4).toInt(); };
        return number(a) < number(b);
    });
    return files;
}

QStringList CPrintQueue::waitForPrinted(int count, int timeoutMs) const
{
    desktopWaitUntil([&]() { return printedFiles().size() >= count; }, timeoutMs, 50);
    return printedFiles();
}

QString CPrintQueue::pdfText(const QString& pdf, bool* ok)
{
    return QString::fromUtf8(
        CDesktopActions::run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}, ok, 30000));
}

QStringList CPrintQueue::pdfPages(const QString& pdf, int dpi)
{
    const QFileInfo info(pdf);
    const QString prefix = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("-page");
    bool ok = false;
    CDesktopActions::run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), pdf, prefix},
                         &ok, 60000);
    if (!ok)
        return {};
    QStringList pages;
    const QFileInfoList found = QDir(info.absolutePath())
                                    .entryInfoList({info.completeBaseName() + QStringLiteral("-page-*.png")},
                                                   QDir::Files, QDir::Name);
    for (const QFileInfo& page : found)
        pages << page.absoluteFilePath();
    return pages;
}

QStringList CPrintQueue::barcodes(const QString& picture)
{
    const QByteArray codes =
        CDesktopActions::run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), picture}, nullptr, 30000);
    QStringList result;
    for (const QByteArray& line : codes.split('\n')) {
        if (!line.isEmpty())
            result << QString::fromUtf8(line);
    }
    return result;
}
