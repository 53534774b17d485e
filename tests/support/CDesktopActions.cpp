#include "CDesktopActions.h"

#include "DesktopWait.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

const char* packageOf(const QString& tool)
{
    if (tool == QLatin1String("xwininfo") || tool == QLatin1String("xprop") || tool == QLatin1String("xdpyinfo"))
        return "x11-utils";
    if (tool == QLatin1String("import") || tool == QLatin1String("compare"))
        return "imagemagick";
    // Tools whose package bears their name.
    for (const char* own : {"xclip", "wmctrl", "openbox"})
        if (tool == QLatin1String(own))
            return own;
    return "xdotool";
}

bool focus(quintptr window)
{
    bool ok = false;
    if (window)
        CDesktopActions::run(QStringLiteral("xdotool"),
                             {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}, &ok);
    return !window || ok;
}

} // namespace

QString CDesktopActions::missingTools(const QStringList& tools)
{
    QStringList missing;
    for (const QString& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing << QStringLiteral("%1 is not installed (package %2)").arg(tool, QLatin1String(packageOf(tool)));
    }
    return missing.join(QStringLiteral("; "));
}

QByteArray CDesktopActions::run(const QString& tool, const QStringList& arguments, bool* ok, int timeoutMs,
                                QByteArray* standardError)
{
    if (ok)
        *ok = false;
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return {};
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    if (!desktopWaitUntil([&process]() { return process.state() == QProcess::NotRunning; }, timeoutMs, 10)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    if (standardError)
        *standardError = process.readAllStandardError();
    if (ok)
        *ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

quintptr CDesktopActions::waitForWindow(const QString& title, int timeoutMs)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return 0;
    // --sync waits for the window itself; the deadline ends the search. A
    // window that goes away while xdotool walks the tree (a splash, a
    // helper window of a starting program) ends its search with an X error
    // (BadWindow): the search begins again until the deadline.
    const QDeadlineTimer deadline(timeoutMs);
    do {
        bool ok = false;
        const QByteArray found = run(QStringLiteral("xdotool"),
                                     {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--name"),
                                      QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')},
                                     &ok, int(qMax<qint64>(1, deadline.remainingTime())));
        if (ok)
            return quintptr(found.split('\n').value(0).trimmed().toULongLong());
        desktopWaitUntil([] { return false; }, 50);
    } while (!deadline.hasExpired());
    return 0;
}

QRect CDesktopActions::windowGeometry(quintptr window)
{
    bool ok = false;
    const QByteArray info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)}, &ok);
    if (!ok)
        return {};
    auto value = [&info](const char* label) {
        const int at = info.indexOf(label);
        if (at < 0)
            return -1;
        const int start = at + int(qstrlen(label));
        return info.mid(start, info.indexOf('\n', start) - start).trimmed().toInt();
    };
    return QRect(value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:"));
}

bool CDesktopActions::moveMouse(const QPoint& at)
{
    bool ok = false;
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y())}, &ok);
    return ok;
}

bool CDesktopActions::click(const QPoint& at, int button)
{
    // "mousemove --sync" waits for the pointer to move, which it never does
    // when it is there already (two buttons in one place, one after the
    // other): then the click goes where it is.
    bool ok = false;
    const QByteArray location =
        run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")}, &ok);
    const bool there = ok && location.contains("X=" + QByteArray::number(at.x()) + '\n') &&
                       location.contains("Y=" + QByteArray::number(at.y()) + '\n');
    QStringList arguments;
    if (!there)
        arguments << QStringLiteral("mousemove") << QStringLiteral("--sync") << QString::number(at.x())
                  << QString::number(at.y());
    arguments << QStringLiteral("click") << QString::number(button);
    run(QStringLiteral("xdotool"), arguments, &ok);
    return ok;
}

bool CDesktopActions::key(const QString& keys, quintptr window)
{
    bool ok = false;
    if (!focus(window))
        return false;
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys}, &ok);
    return ok;
}

bool CDesktopActions::type(const QString& text, quintptr window)
{
    bool ok = false;
    if (!focus(window))
        return false;
    run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}, &ok);
    return ok;
}

QByteArray CDesktopActions::clipboardText(bool* ok)
{
    return run(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")},
               ok);
}

QByteArray CDesktopActions::clipboardTarget(const QString& target, bool* ok)
{
    return run(QStringLiteral("xclip"),
               {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target},
               ok);
}

qint64 CDesktopActions::differingPixels(const QString& first, const QString& second, int fuzzPercent)
{
    // Of two sizes, compare would look for the smaller inside the larger.
    const QImage a(first);
    const QImage b(second);
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return -1;
    // compare prints the count on standard error.
    QByteArray count;
    run(QStringLiteral("compare"),
        {QStringLiteral("-fuzz"), QString::number(fuzzPercent) + QLatin1Char('%'), QStringLiteral("-metric"),
         QStringLiteral("AE"), first, second, QStringLiteral("null:")},
        nullptr, 30000, &count);
    // Large counts come in exponent form ("2.0736e+06").
    bool number = false;
    const double pixels = count.trimmed().split(' ').value(0).toDouble(&number);
    return number ? qint64(pixels + 0.5) : -1;
}
