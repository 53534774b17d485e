#include "WebGuiStage.h"

#include "support/CLoopbackResponder.h"
#include "support/CTestSigning.h"

#include "kernel/CSettings.h"
#include "kernel/KLLabel.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonObject>
#include <QTimer>

#include <iostream>

bool CWebGuiStage::start()
{
    // The stage's own settings are read as a program's are, from a program
    // folder with a distributor file signed by the test key that names a
    // registration server (the stand-in's name): without one the load logs
    // an error line into the console of scripts/try-two-clients.sh, which
    // reads as a fault on a sound start.
    if (!m_Settings.writeDistributor("code=acme\nreg-server-name=" + CRegStandIn::COptions().name.toUtf8() + "\n") ||
        !m_Settings.load()) {
        m_Error = QStringLiteral("the settings did not load");
        return false;
    }
    if (!m_Registration.start()) {
        m_Error = m_Registration.errorString();
        return false;
    }
    return true;
}

bool CWebGuiStage::addAccount(const QString& user, const QString& password)
{
    // The account holds the password digest the program sends at its login.
    const QByteArray salt = CSettings::instance()->getSettingAsString(CSetting::PasswordHashSalt).toUtf8();
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(password.toUtf8() + salt, QCryptographicHash::Md5).toHex());
    int status = 0;
    m_Registration.control("POST", QStringLiteral("accounts"),
                           {{QStringLiteral("username"), user},
                            {QStringLiteral("md5password"), digest},
                            {QStringLiteral("email"), user + QStringLiteral("@example.org")},
                            {QStringLiteral("activated"), true}},
                           &status);
    if (status != 200)
        m_Error = QStringLiteral("the stand-in refused the account %1: %2").arg(user).arg(status);
    return status == 200;
}

bool CWebGuiStage::startDav(const QByteArray& user, const QByteArray& password)
{
    if (!CApacheDav::isInstalled()) {
        m_Error = QStringLiteral("apache2 is not installed");
        return false;
    }
    if (!m_Dav.start(user, password)) {
        m_Error = m_Dav.error();
        return false;
    }
    return true;
}

bool CWebGuiStage::startHost(const QString& version, const QString& serverPassword)
{
    CHostStandIn::COptions options;
    options.version = version;
    options.klpPassword = serverPassword;
    options.tls = true;
    if (!m_Host.start(options)) {
        m_Error = m_Host.errorString();
        return false;
    }
    // The server's statistics set how often its Spaces are polled: the
    // shortest interval a program takes, as for the registration server.
    int status = 0;
    m_Host.control("POST", QStringLiteral("statistics"),
                   {{QStringLiteral("host"), QJsonObject{{QStringLiteral("pfreq"), QStringLiteral("20")}}}}, &status);
    if (status != 200)
        m_Error = QStringLiteral("the host stand-in refused the poll interval: %1").arg(status);
    return status == 200;
}

namespace {

// What a program logs once its API and event servers listen and its
// background tasks start.
const QString c_Started = QStringLiteral("Starting background tasks");

} // namespace

QProcess* CWebGuiStage::startProgram(CKeldarineWorld& world, quint16& port, const QStringList& arguments)
{
    QProcess* program = launchProgram(world, port, arguments);
    return program && awaitProgram(world, program, port) ? program : nullptr;
}

QProcess* CWebGuiStage::launchProgram(CKeldarineWorld& world, quint16& port, const QStringList& arguments)
{
    const QByteArray distributor = this->distributor();
    // The pair of a program launched a moment ago may not be bound yet: a
    // pair that overlaps one handed out before is not taken.
    const auto taken = [this](quint16 first) {
        return m_LaunchedPorts.contains(first) || m_LaunchedPorts.contains(quint16(first - 1)) ||
               m_LaunchedPorts.contains(quint16(first + 1));
    };
    port = CLoopbackResponder::freePortPair();
    for (int attempt = 0; port != 0 && taken(port) && attempt < 20; ++attempt)
        port = CLoopbackResponder::freePortPair();
    if (port != 0 && taken(port))
        port = 0;
    if (!world.isValid() || !world.useOwnProgramFolder(CTestSigning::signedText(distributor)) || port == 0) {
        m_Error = QStringLiteral("no world or no free port for the program");
        return nullptr;
    }
    m_LaunchedPorts.insert(port);
    const int startsBefore = CKeldarineWorld::logText(world.dataFile(QStringLiteral("logs"))).count(c_Started);
    QProcess* program = world.start(QStringList{QStringLiteral("webgui"),
                                                QStringLiteral("--http-api-port=127.0.0.1:%1").arg(port)} +
                                    arguments);
    m_StartsBefore.insert(program, startsBefore);
    m_Arguments.insert(program, arguments);
    return program;
}

bool CWebGuiStage::awaitProgram(CKeldarineWorld& world, QProcess*& program, quint16& port)
{
    const QString logs = world.dataFile(QStringLiteral("logs"));
    for (int attempt = 0;; ++attempt) {
        const int startsBefore = m_StartsBefore.value(program);
        const auto started = [&] { return CKeldarineWorld::logText(logs).count(c_Started) > startsBefore; };
        const auto portTaken = [&] { return world.output(program).contains(QLatin1String("Failed to listen")); };
        world.waitUntil([&] { return started() || portTaken() || program->state() == QProcess::NotRunning; });
        if (started())
            return true;
        if (!portTaken() || attempt == 2)
            break;
        program->kill();
        world.waitForEnd(program);
        program = launchProgram(world, port, m_Arguments.value(program));
        if (!program)
            return false;
    }
    m_Error = QStringLiteral("the program did not start:\n") + world.output(program);
    return false;
}

QProcessEnvironment CWebGuiStage::scriptEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The sanitizers' settings are the programs', not python's or a browser's.
    environment.remove(QStringLiteral("LD_PRELOAD"));
    environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    // The pages carry the name the program's window carries.
    environment.insert(QStringLiteral("KL_WEBGUI_BRAND"), klLabel(KLT_ProductLabel));
    return environment;
}

CWebGuiStage::CScriptRun CWebGuiStage::runScript(const QString& script, const QProcessEnvironment& environment,
                                                 int timeoutMs)
{
    return runScript(script, environment, timeoutMs, CAnswer());
}

CWebGuiStage::CScriptRun CWebGuiStage::runScript(const QString& script, const QProcessEnvironment& environment,
                                                 int timeoutMs, const CAnswer& answer)
{
    CScriptRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop loop;
    QString partial;
    QStringList commands;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&]() {
        const QString text = QString::fromUtf8(process.readAllStandardOutput());
        run.output += text;
        std::cout << text.toStdString() << std::flush;
        if (!answer)
            return;
        partial += text;
        int end = -1;
        while ((end = partial.indexOf(QLatin1Char('\n'))) >= 0) {
            const QString line = partial.left(end);
            partial.remove(0, end + 1);
            if (line.startsWith(QLatin1String("@@ "))) {
                commands << line.mid(3).trimmed();
                loop.quit();
            }
        }
    });
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-B"), script});
    if (!process.waitForStarted(30000)) {
        run.output = QStringLiteral("python3 did not start: ") + process.errorString();
        return run;
    }
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    while (process.state() != QProcess::NotRunning && deadline.isActive()) {
        if (commands.isEmpty())
            loop.exec();
        while (!commands.isEmpty() && process.state() != QProcess::NotRunning) {
            const QByteArray reply = answer(commands.takeFirst());
            process.write(QByteArray(reply).replace('\n', ' ') + '\n');
        }
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
        run.output += QString::fromUtf8(process.readAllStandardOutput());
        return run;
    }
    run.output += QString::fromUtf8(process.readAllStandardOutput());
    run.finished = true;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

QString CWebGuiStage::complaints(CKeldarineWorld& world, QProcess* program)
{
    QStringList said;
    for (const QString& line : world.output(program).split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("[Warning]")) || line.contains(QLatin1String("[Error]")) ||
            line.contains(QLatin1String("[Critical]")))
            said << line;
    const QStringList logged = CKeldarineWorld::logText(world.dataFile(QStringLiteral("logs"))).split(QLatin1Char('\n'));
    return QStringLiteral("the program warned:\n") + said.mid(qMax(0, said.size() - 200)).join(QLatin1Char('\n')) +
           QStringLiteral("\nand its log ends:\n") + logged.mid(qMax(0, logged.size() - 300)).join(QLatin1Char('\n'));
}
