// A window's answers for a test that drives the real program from outside:
// linked into the program built for the tests only (never into the one that
// ships). When the variable KL_TEST_PROBE names a socket path, the program
// listens there on its main thread and answers one JSON line per request
// line, read from what the window shows at that moment:
//
//   {"op": "screen"}                         -> {"screen": <the screen manager's current screen>}
//   {"op": "item", "name": N, "props": [..]} -> the first item named N that is
//       shown (else the first of that name): "found", "visible", "enabled",
//       "activeFocus", its place on the screen "x", "y", "width", "height",
//       and the properties asked for
//   {"op": "names", "prefix": P}             -> {"names": [...]}, the shown items
//       whose object names start with P, in the order of the item tree
//
// Only the test's own user reaches the socket (QLocalServer::UserAccessOption).
#include "gui/CScreenManager.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

#include <chrono>
#include <functional>
#include <thread>

#include <dlfcn.h>

namespace {

void probeCollect(QQuickItem* item, const std::function<bool(QQuickItem*)>& visit)
{
    if (!visit(item))
        return;
    for (QQuickItem* child : item->childItems())
        probeCollect(child, visit);
}

// Every item of the program's windows, the popups' too (they live in the
// window's overlay).
void probeEachItem(const std::function<bool(QQuickItem*)>& visit)
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(window))
            probeCollect(quick->contentItem(), visit);
}

QJsonValue probeValue(const QVariant& value)
{
    if (auto* object = value.value<QObject*>())
        return object->objectName();
    return QJsonValue::fromVariant(value);
}

QJsonObject probeItem(const QString& name, const QJsonArray& props)
{
    QQuickItem* found = nullptr;
    probeEachItem([&](QQuickItem* item) {
        if (item->objectName() == name && (!found || (!found->isVisible() && item->isVisible())))
            found = item;
        return true;
    });
    QJsonObject answer{{QStringLiteral("found"), found != nullptr}};
    if (!found)
        return answer;
    const QPointF corner = found->mapToGlobal(QPointF(0, 0));
    answer.insert(QStringLiteral("visible"), found->isVisible() && found->window() && found->window()->isVisible());
    answer.insert(QStringLiteral("enabled"), found->isEnabled());
    answer.insert(QStringLiteral("activeFocus"), found->hasActiveFocus());
    answer.insert(QStringLiteral("x"), qRound(corner.x()));
    answer.insert(QStringLiteral("y"), qRound(corner.y()));
    answer.insert(QStringLiteral("width"), qRound(found->width()));
    answer.insert(QStringLiteral("height"), qRound(found->height()));
    for (const QJsonValue& prop : props) {
        const QByteArray key = prop.toString().toLatin1();
        answer.insert(prop.toString(), probeValue(found->property(key.constData())));
    }
    return answer;
}

QJsonObject probeNames(const QString& prefix)
{
    QJsonArray names;
    probeEachItem([&](QQuickItem* item) {
        if (!item->isVisible())
            return false;
        if (!item->objectName().isEmpty() && item->objectName().startsWith(prefix))
            names.append(item->objectName());
        return true;
    });
    return QJsonObject{{QStringLiteral("names"), names}};
}

QJsonObject probeAnswer(const QJsonObject& request)
{
    const QString op = request.value(QStringLiteral("op")).toString();
    if (op == QLatin1String("screen"))
        return QJsonObject{{QStringLiteral("screen"), CScreenManager::exists() && !CScreenManager::isDestroyed()
                                                          ? CScreenManager::instance()->currentScreen()
                                                          : QString()}};
    if (op == QLatin1String("item"))
        return probeItem(request.value(QStringLiteral("name")).toString(),
                         request.value(QStringLiteral("props")).toArray());
    if (op == QLatin1String("names"))
        return probeNames(request.value(QStringLiteral("prefix")).toString());
    return QJsonObject{{QStringLiteral("error"), QStringLiteral("unknown request")}};
}

void probeServe(QLocalSocket* socket)
{
    while (socket->canReadLine()) {
        const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
        socket->write(QJsonDocument(probeAnswer(request)).toJson(QJsonDocument::Compact) + '\n');
    }
}

void listenProgramProbe()
{
    const QString path = qEnvironmentVariable("KL_TEST_PROBE");
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    auto* server = new QLocalServer(QCoreApplication::instance());
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A later start of the program (handing its wish to this one) finds
    // the path taken and goes without a probe.
    if (!server->listen(path)) {
        delete server;
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] { probeServe(socket); });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            probeServe(socket);
        }
    });
}

// Runs while the application object is being made: the probe listens from
// the first turn of its event loop, when the object is whole.
void startProgramProbe()
{
    if (qEnvironmentVariableIsEmpty("KL_TEST_PROBE"))
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { listenProgramProbe(); }, Qt::QueuedConnection);
}

// When KL_TEST_XLIB_THREAD names a display, a thread of its own keeps an
// Xlib connection to it busy with round trips: when that display goes, this
// thread may meet the broken connection before the main thread does, and
// Xlib's I/O error handler (the process's one, installed by Qt) then runs
// here, as it does on a render thread. Xlib is looked up at run time, so the
// program needs no link to it.
void startXlibThread()
{
    const QByteArray display = qgetenv("KL_TEST_XLIB_THREAD");
    if (display.isEmpty())
        return;
    std::thread([display] {
        void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        if (!xlib)
            return;
        using OpenDisplay = void* (*)(const char*);
        using Sync = int (*)(void*, int);
        const auto openDisplay = reinterpret_cast<OpenDisplay>(::dlsym(xlib, "XOpenDisplay"));
        const auto sync = reinterpret_cast<Sync>(::dlsym(xlib, "XSync"));
        void* connection = openDisplay && sync ? openDisplay(display.constData()) : nullptr;
        if (!connection)
            return;
        for (;;) {
            sync(connection, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }).detach();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProgramProbe)
Q_COREAPP_STARTUP_FUNCTION(startXlibThread)
