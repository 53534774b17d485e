#include "CDesktopProgram.h"

#include "CDesktopActions.h"
#include "CLogCapture.h"
#include "CScreenshot.h"
#include "DesktopWait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>
#include <iostream>

#include <sys/types.h>

namespace {

// The program's window title.
const QString kDesktopProgramTitle = QStringLiteral("Moravelle");
// How often a wait asks the window again.
const int kDesktopProgramPollMs = 50;
// How long an item must stay in one place before it is clicked: the window
// grows to its screens' size after the login, and a click aimed at where a
// button was a moment before lands beside it.
const int kDesktopProgramSettleMs = 200;
// How long a question to the probe waits for its answer.
const int kDesktopProgramProbeAnswerMs = 20000;

} // namespace

CDesktopProgram::CDesktopProgram(CKeldarineWorld& world)
    : m_World(world)
    , m_ProbePath(world.homeFile(QStringLiteral("kl-probe")))
{
}

CDesktopProgram::~CDesktopProgram()
{
    // The world ends a program still running when it goes.
    if (m_Process && m_Process->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_Process->processId()), SIGTERM);
        m_World.waitForEnd(m_Process, 30000);
    }
}

QString CDesktopProgram::missingTools()
{
    return CDesktopActions::missingTools(
        {QStringLiteral("xdotool"), QStringLiteral("xwininfo"), QStringLiteral("import"), QStringLiteral("trayer")});
}

bool CDesktopProgram::fail(const QString& what)
{
    const bool running = m_Process && m_Process->state() == QProcess::Running;
    // What the screen showed when the step failed.
    if (running)
        CScreenshot::saveRoot(QStringLiteral("failure-%1").arg(++m_Failures));
    // Stacks taken while the probe was silent during the step, before the
    // question below may find the main thread going again.
    QString stacks = m_SilentStacks;
    const bool silentBefore = !stacks.isEmpty();
    const QString shown = running ? screen() : QStringLiteral("-");
    // A running program whose probe is silent has its main thread held up:
    // where it stands comes first, the other threads' stacks last.
    if (running && shown.isEmpty() && !silentBefore)
        stacks = CKeldarineWorld::threadStacks(m_Process);
    const QString mainThread = mainThreadFrames(stacks);
    m_SilentStacks.clear();
    const QString said = m_Process ? output() : QString();
    m_Error = what;
    if (!mainThread.isEmpty())
        m_Error += silentBefore
                       ? QStringLiteral("\n(the probe fell silent during the step; the main thread stood in %1)")
                             .arg(mainThread)
                       : QStringLiteral("\n(the probe is silent; the main thread stands in %1)").arg(mainThread);
    m_Error += QStringLiteral("\n(screen \"%1\"; the program's output ends:\n%2)").arg(shown, said.right(12000));
    if (!stacks.isEmpty())
        m_Error += QStringLiteral("\n(the program's threads:\n%1)").arg(stacks.right(40000));
    return false;
}

QString CDesktopProgram::mainThreadFrames(const QString& stacks)
{
    // gdb numbers the main thread 1; its frames follow "Thread 1 (...)"
    // up to the next blank line. Only the functions, innermost first.
    QStringList frames;
    bool inMain = false;
    for (const QString& line : stacks.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Thread 1 "))) {
            inMain = true;
            continue;
        }
        if (!inMain)
            continue;
        if (line.trimmed().isEmpty())
            break;
        if (!line.startsWith(QLatin1Char('#')))
            continue;
        const int in = line.indexOf(QLatin1String(" in "));
        const int from = in >= 0 ? in + 4 : line.indexOf(QLatin1Char(' ')) + 1;
        const int paren = line.indexOf(QLatin1String(" ("), from);
        frames << line.mid(from, paren > from ? paren - from : -1).trimmed();
        if (frames.size() == 14)
            break;
    }
    return frames.join(QLatin1String(" < "));
}

bool CDesktopProgram::start(const QStringList& arguments, bool withTray)
{
    m_Error.clear();
    QString reason;
    if (!m_World.useDesktop(withTray, &reason))
        return fail(reason);
    QFile::remove(m_ProbePath);
    m_World.setEnvironmentValue(QStringLiteral("KL_TEST_PROBE"), m_ProbePath);
    // Mesa's interpreting rasteriser: the JIT of llvmpipe and the
    // sanitizer's exact stacks lock each other up on the render thread.
    m_World.setEnvironmentValue(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    m_World.setEnvironmentValue(QStringLiteral("GALLIUM_DRIVER"), QStringLiteral("softpipe"));
    m_Process = m_World.start(arguments);
    if (!m_World.waitUntil([this] { return QFile::exists(m_ProbePath) || m_Process->state() == QProcess::NotRunning; },
                           180000) ||
        m_Process->state() == QProcess::NotRunning)
        return fail(QStringLiteral("the program did not come up with its probe"));
    m_Window = CDesktopActions::waitForWindow(kDesktopProgramTitle, 60000);
    if (m_Window == 0)
        return fail(QStringLiteral("the program's window did not appear"));
    return true;
}

bool CDesktopProgram::stop(int timeoutMs)
{
    if (!m_Process)
        return true;
    if (m_Process->state() != QProcess::NotRunning)
        ::kill(pid_t(m_Process->processId()), SIGTERM);
    if (!m_World.waitForEnd(m_Process, timeoutMs))
        return fail(QStringLiteral("the program did not end after TERM"));
    if (m_Process->exitStatus() != QProcess::NormalExit || m_Process->exitCode() != 0)
        return fail(QStringLiteral("the program ended with status %1, code %2")
                        .arg(int(m_Process->exitStatus()))
                        .arg(m_Process->exitCode()));
    return true;
}

QJsonObject CDesktopProgram::ask(const QJsonObject& request)
{
    if (!m_Process || m_Process->state() != QProcess::Running)
        return {};
    // The answer is awaited with this process's event loop running: the
    // program may be asking this process's X client something meanwhile
    // (a selection it owns), and a blocked wait here would stall both.
    QLocalSocket socket;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop, &QEventLoop::quit);
    deadline.start(kDesktopProgramProbeAnswerMs);
    socket.connectToServer(m_ProbePath);
    while (socket.state() == QLocalSocket::ConnectingState && deadline.isActive())
        loop.exec();
    if (socket.state() != QLocalSocket::ConnectedState)
        return {};
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState && deadline.isActive())
        loop.exec();
    if (!socket.canReadLine()) {
        // The program's main thread serves the probe: where it is held up
        // is taken now, while it still is.
        if (!m_Silent.isValid() && m_Process->state() == QProcess::Running) {
            m_Silent.start();
            m_SilentStacks = CKeldarineWorld::threadStacks(m_Process);
        }
        return {};
    }
    if (m_Silent.isValid()) {
        // Said also when the step goes on: a held-up window is worth
        // knowing of in a run that passes.
        const QString frames = mainThreadFrames(m_SilentStacks);
        const qint64 silentSeconds = (m_Silent.elapsed() + kDesktopProgramProbeAnswerMs) / 1000;
        const QString where = frames.isEmpty() ? QString() : QStringLiteral("; its main thread stood in ") + frames;
        std::cerr << "the program's probe was silent for about " << silentSeconds << " s" << where.toStdString()
                  << std::endl;
        m_Silent.invalidate();
        m_SilentStacks.clear();
    }
    return QJsonDocument::fromJson(socket.readLine()).object();
}

QString CDesktopProgram::screen()
{
    return ask({{QStringLiteral("op"), QStringLiteral("screen")}}).value(QStringLiteral("screen")).toString();
}

CDesktopProgram::CItem CDesktopProgram::item(const QString& name, const QStringList& properties)
{
    const QJsonObject answer = ask({{QStringLiteral("op"), QStringLiteral("item")},
                                    {QStringLiteral("name"), name},
                                    {QStringLiteral("props"), QJsonArray::fromStringList(properties)}});
    CItem item;
    item.found = answer.value(QStringLiteral("found")).toBool();
    item.visible = answer.value(QStringLiteral("visible")).toBool();
    item.enabled = answer.value(QStringLiteral("enabled")).toBool();
    item.activeFocus = answer.value(QStringLiteral("activeFocus")).toBool();
    item.rect = QRect(answer.value(QStringLiteral("x")).toInt(), answer.value(QStringLiteral("y")).toInt(),
                      answer.value(QStringLiteral("width")).toInt(), answer.value(QStringLiteral("height")).toInt());
    for (const QString& property : properties)
        item.values.insert(property, answer.value(property));
    return item;
}

QStringList CDesktopProgram::names(const QString& prefix)
{
    QStringList names;
    const QJsonArray found = ask({{QStringLiteral("op"), QStringLiteral("names")}, {QStringLiteral("prefix"), prefix}})
                                 .value(QStringLiteral("names"))
                                 .toArray();
    for (const QJsonValue& name : found)
        names << name.toString();
    return names;
}

bool CDesktopProgram::waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    bool met = false;
    desktopWaitUntil(
        [&] {
            met = condition();
            return met || !m_Process || m_Process->state() != QProcess::Running;
        },
        timeoutMs, kDesktopProgramPollMs);
    return met;
}

bool CDesktopProgram::waitForScreen(const QString& wanted, int timeoutMs)
{
    QString seen;
    if (waitUntil([&] { return (seen = screen()) == wanted; }, timeoutMs))
        return true;
    return fail(QStringLiteral("the window did not reach the screen \"%1\" (last seen \"%2\")").arg(wanted, seen));
}

bool CDesktopProgram::waitForItem(const QString& name, const CItemCondition& condition, int timeoutMs, CItem* seen,
                                  const QStringList& properties)
{
    CItem last;
    const auto holds = [&] {
        last = item(name, properties);
        return condition ? last.found && condition(last) : last.usable();
    };
    const bool met = waitUntil(holds, timeoutMs);
    if (seen)
        *seen = last;
    if (met)
        return true;
    return fail(QStringLiteral("the item \"%1\" did not come as awaited (found %2, visible %3, enabled %4, at %5,%6 "
                               "%7x%8, values %9)")
                    .arg(name)
                    .arg(last.found)
                    .arg(last.visible)
                    .arg(last.enabled)
                    .arg(last.rect.x())
                    .arg(last.rect.y())
                    .arg(last.rect.width())
                    .arg(last.rect.height())
                    .arg(QString::fromUtf8(QJsonDocument(last.values).toJson(QJsonDocument::Compact))));
}

bool CDesktopProgram::waitForValue(const QString& name, const QString& property, const QString& value, int timeoutMs)
{
    return waitForItem(
        name,
        [&](const CItem& item) {
            return item.visible && item.values.value(property).toVariant().toString() == value;
        },
        timeoutMs, nullptr, {property});
}

bool CDesktopProgram::click(const QString& name, int timeoutMs)
{
    CItem target;
    QRect previous;
    QElapsedTimer still;
    const auto settled = [&](const CItem& item) {
        if (!item.usable() || item.rect != previous) {
            previous = item.usable() ? item.rect : QRect();
            still.start();
            return false;
        }
        return still.elapsed() >= kDesktopProgramSettleMs;
    };
    if (!waitForItem(name, settled, timeoutMs, &target))
        return false;
    if (!CDesktopActions::click(target.centre()))
        return fail(QStringLiteral("xdotool could not click \"%1\"").arg(name));
    return true;
}

bool CDesktopProgram::key(const QString& keys)
{
    if (!CDesktopActions::key(keys, m_Window))
        return fail(QStringLiteral("xdotool could not press %1").arg(keys));
    return true;
}

bool CDesktopProgram::type(const QString& text)
{
    if (!CDesktopActions::type(text, m_Window))
        return fail(QStringLiteral("xdotool could not type into the window"));
    return true;
}

bool CDesktopProgram::typeInto(const QString& field, const QString& text)
{
    return type(text) && waitForValue(field, QStringLiteral("text"), text, 20000);
}

bool CDesktopProgram::keyUntilFocused(const QString& keys, const QString& name, int maxPresses)
{
    for (int press = 0; press <= maxPresses; ++press) {
        if (item(name).activeFocus)
            return true;
        if (press < maxPresses && !key(keys))
            return false;
    }
    return fail(QStringLiteral("%1 pressed %2 times did not bring the focus to \"%3\"").arg(keys).arg(maxPresses).arg(name));
}

bool CDesktopProgram::fillInTabOrder(const QList<QPair<QString, QString>>& fields)
{
    for (const QPair<QString, QString>& field : fields) {
        if (!keyUntilFocused(QStringLiteral("Tab"), field.first) || !typeInto(field.first, field.second))
            return false;
    }
    return true;
}

bool CDesktopProgram::enterDavServer(const QString& name, const QString& url, const QString& user,
                                     const QString& password, const QString& shotName)
{
    const auto focused = [](const CItem& item) { return item.visible && item.activeFocus; };
    if (!click(QStringLiteral("nav_settings")) || !click(QStringLiteral("addServerButton")) ||
        !waitForItem(QStringLiteral("serverNameField"), focused) ||
        !fillInTabOrder({{QStringLiteral("serverNameField"), name},
                         {QStringLiteral("serverUrlField"), url},
                         {QStringLiteral("serverUserField"), user},
                         {QStringLiteral("serverPasswordField"), password}}))
        return false;
    shot(shotName);
    return key(QStringLiteral("Return"));
}

QString CDesktopProgram::shot(const QString& name)
{
    QString reason;
    QImage picture;
    const QString path = CScreenshot::saveRoot(name, &picture, &reason);
    if (path.isEmpty())
        fail(QStringLiteral("no picture \"%1\": %2").arg(name, reason));
    return path;
}

QString CDesktopProgram::output() const
{
    return m_Process ? m_World.output(m_Process) + CKeldarineWorld::logText(m_World.dataFile(QStringLiteral("logs")))
                     : QString();
}

QStringList CDesktopProgram::qmlErrors() const
{
    QStringList found;
    const QStringList texts = CLogCapture::qmlErrorTexts();
    for (const QString& line : output().split(QLatin1Char('\n')))
        for (const QString& text : texts)
            if (line.contains(text)) {
                found << line;
                break;
            }
    return found;
}

int CDesktopProgram::completedStarts() const
{
    // The start's log line once it is complete after a login, in the
    // language the window speaks.
    const QString out = output();
    return out.count(QLatin1String("Complete...")) + out.count(QStringLiteral("Fertig \u2026"));
}

bool CDesktopProgram::logIn(const QString& user, const QString& password, const QString& shotPrefix)
{
    m_Error.clear();
    const int startsCompleted = completedStarts();
    const auto picture = [&](const char* page) {
        return shotPrefix.isEmpty() || !shot(shotPrefix + QLatin1String(page)).isEmpty();
    };
    const auto focused = [](const CItem& item) { return item.visible && item.activeFocus; };
    // The first page the dialog shows: the licence on an installation that
    // asks for it, else the login page. A first start may greet with the
    // introduction before.
    CItem licence;
    bool greeted = false;
    const auto firstPage = [&] {
        licence = item(QStringLiteral("kl_eula_accept"));
        if (licence.visible && licence.activeFocus)
            return true;
        if (item(QStringLiteral("kl_login_panel"), {QStringLiteral("shown")}).values.value(QStringLiteral("shown")).toBool())
            return true;
        if (!greeted && item(QStringLiteral("introScreenButton")).usable()) {
            greeted = true;
            picture("intro");
            click(QStringLiteral("introScreenButton"));
        }
        return false;
    };
    if (!waitUntil(firstPage, 120000))
        return fail(QStringLiteral("the login dialog showed neither the licence nor the login page"));
    if (licence.visible) {
        if (!picture("eula") || !key(QStringLiteral("Return")))
            return false;
        // The dialog goes on to the login page, or to the registration,
        // which a person with an account leaves for the login page.
        bool registration = false;
        if (!waitUntil([&] {
                registration = focused(item(QStringLiteral("kl_reg_user_name")));
                return registration || focused(item(QStringLiteral("kl_login_user_name")));
            }))
            return fail(QStringLiteral("after the licence neither the registration nor the login page came"));
        if (registration && (!picture("registration") ||
                             !keyUntilFocused(QStringLiteral("Tab"), QStringLiteral("kl_reg_login")) ||
                             !key(QStringLiteral("Return"))))
            return false;
    }
    if (!waitForItem(QStringLiteral("kl_login_user_name"), focused) || !picture("login"))
        return false;
    // The page may still be filled in by the dialog while the person types
    // (its pre-login ends, the stored name comes): what was typed is looked
    // at, and typed again when it went.
    const auto text = [this](const char* field) {
        return item(QLatin1String(field), {QStringLiteral("text")}).values.value(QStringLiteral("text")).toString();
    };
    bool typed = false;
    for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
        if (!item(QStringLiteral("kl_login_user_name")).activeFocus && !click(QStringLiteral("kl_login_user_name")))
            return false;
        if (!key(QStringLiteral("ctrl+a")) || !type(user) ||
            !waitUntil([&] { return text("kl_login_user_name") == user; }, 10000))
            continue;
        if (!keyUntilFocused(QStringLiteral("Tab"), QStringLiteral("kl_login_password")) || !key(QStringLiteral("ctrl+a")) ||
            !type(password) || !waitUntil([&] { return text("kl_login_password").size() == password.size(); }, 10000))
            continue;
        typed = text("kl_login_user_name") == user && item(QStringLiteral("kl_login_password")).activeFocus;
    }
    if (!typed)
        return fail(QStringLiteral("the user name and password did not stay in their fields"));
    m_Error.clear();
    if (!picture("typed") || !key(QStringLiteral("Return")))
        return false;
    // The dialog ends on the Spaces at once, while the start goes on behind
    // them; once it is complete (its log says so) a first start puts the
    // tutorial over the Spaces. The screen counts only from then on.
    QString shown;
    if (!waitUntil(
            [&] {
                if (completedStarts() <= startsCompleted)
                    return false;
                shown = screen();
                return shown == QLatin1String("spaces") || shown == QLatin1String("tutorial");
            },
            180000))
        return fail(QStringLiteral("the login did not end on the Spaces (last seen \"%1\")").arg(shown));
    if (shown == QLatin1String("tutorial") &&
        (!picture("tutorial") || !click(QStringLiteral("tutorialScreenButton")) ||
         !waitForScreen(QStringLiteral("spaces"))))
        return false;
    return waitForItem(QStringLiteral("spaceList")) && picture("spaces");
}

QList<QRect> CDesktopProgram::windowPlaces()
{
    const QByteArray tree = CDesktopActions::run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    static const QRegularExpression line(
        QStringLiteral("\\(\"keldarine\" \"[^\"]*\"\\)\\s+(\\d+)x(\\d+)[+-]-?\\d+[+-]-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
    QList<QRect> places;
    auto matches = line.globalMatch(QString::fromLatin1(tree));
    while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        places.append(QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt()));
    }
    return places;
}

QRect CDesktopProgram::trayIcon()
{
    for (const QRect& place : windowPlaces())
        if (place.top() >= 0 && place.top() < 40 && place.width() > 4 && place.width() <= 40)
            return place;
    return {};
}

bool CDesktopProgram::trayMenuShown()
{
    for (const QRect& place : windowPlaces())
        if (place.right() > 1600 && place.height() > 100 && place.top() < 400)
            return true;
    return false;
}
