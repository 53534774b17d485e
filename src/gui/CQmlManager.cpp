#include "gui/CQmlManager.h"

#include "gui/CScreenManager.h"
#include "kernel/CGlobal.h"

#include <QMetaMethod>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlApplicationEngine>
#include <QThread>

namespace {

enum class QmlManagerHolderState { NotMade, Alive, Released };

QMutex g_QmlManagerHolderMutex;
CQmlManager* g_QmlManagerHolderObject = nullptr;
QmlManagerHolderState g_QmlManagerHolderState = QmlManagerHolderState::NotMade;

// A manager never released by the entry (a test program, an early exit)
// goes with the process's static objects.
struct CQmlManagerHolderReaper
{
    ~CQmlManagerHolderReaper() { CQmlManager::releaseInstance(); }
} g_QmlManagerHolderReaper;

} // namespace

CQmlManager* CQmlManager::instance()
{
    QMutexLocker lock(&g_QmlManagerHolderMutex);
    if (g_QmlManagerHolderState == QmlManagerHolderState::NotMade) {
        g_QmlManagerHolderObject = new CQmlManagerSingleton();
        g_QmlManagerHolderState = QmlManagerHolderState::Alive;
    }
    return g_QmlManagerHolderObject;
}

bool CQmlManager::exists()
{
    QMutexLocker lock(&g_QmlManagerHolderMutex);
    return g_QmlManagerHolderState == QmlManagerHolderState::Alive;
}

bool CQmlManager::isDestroyed()
{
    QMutexLocker lock(&g_QmlManagerHolderMutex);
    return g_QmlManagerHolderState == QmlManagerHolderState::Released;
}

void CQmlManager::releaseInstance()
{
    CQmlManager* manager = nullptr;
    {
        QMutexLocker lock(&g_QmlManagerHolderMutex);
        if (g_QmlManagerHolderState == QmlManagerHolderState::NotMade)
            return;
        manager = g_QmlManagerHolderObject;
        g_QmlManagerHolderObject = nullptr;
        g_QmlManagerHolderState = QmlManagerHolderState::Released;
    }
    delete manager;
}

CQmlManager::CQmlManager()
{
    // Without the screen manager's slot the manager still finds and drives
    // QML objects; only showScreen() has no effect.
    const bool connect_result = connect(this, SIGNAL(signalShowScreen(QString)), CScreenManager::instance(),
                                        SLOT(setCurrentScreen(QString)), Qt::AutoConnection);
    KL_ASSERT(connect_result);
}

void CQmlManager::setQmlApplicationEngine(QQmlApplicationEngine* engine)
{
    m_Engine = engine;
}

QQmlApplicationEngine* CQmlManager::getEngine() const
{
    return m_Engine;
}

void CQmlManager::showScreen(QString screenName)
{
    if (thread() == QThread::currentThread()) {
        emit signalShowScreen(screenName);
        return;
    }
    QMetaObject::invokeMethod(this, "showScreen", Qt::QueuedConnection, Q_ARG(QString, screenName));
}

QObject* CQmlManager::rootLayout() const
{
    if (!m_Engine || m_Engine->rootObjects().isEmpty()) {
        klPrintAssert("m_Engine && !m_Engine->rootObjects().isEmpty()", __FILE__, __LINE__);
        return nullptr;
    }
    return m_Engine->rootObjects().first();
}

bool CQmlManager::rootLayoutOnThisThread() const
{
    QObject* root = rootLayout();
    if (!root || root->thread() != QThread::currentThread()) {
        klPrintAssert("rootLayout() && (rootLayout()->thread() == QThread::currentThread())", __FILE__, __LINE__);
        return false;
    }
    return true;
}

QObject* CQmlManager::getQmlView(QString objectName)
{
    QObject* result = nullptr;
    if (thread() == QThread::currentThread())
        getQmlViewPrivate(objectName, &result);
    else
        QMetaObject::invokeMethod(this, "getQmlViewPrivate", Qt::BlockingQueuedConnection,
                                  Q_ARG(QString, objectName), Q_ARG(QObject**, &result));
    return result;
}

bool CQmlManager::setQmlProperty(QString objectName, QString property, QVariant const& value)
{
    bool result = false;
    if (thread() == QThread::currentThread())
        setQmlPropertyPrivate(objectName, property, value, &result);
    else
        QMetaObject::invokeMethod(this, "setQmlPropertyPrivate", Qt::BlockingQueuedConnection,
                                  Q_ARG(QString, objectName), Q_ARG(QString, property), Q_ARG(QVariant, value),
                                  Q_ARG(bool*, &result));
    return result;
}

QVariant CQmlManager::getQmlProperty(QString objectName, QString property)
{
    QVariant result;
    if (thread() == QThread::currentThread())
        getQmlPropertyPrivate(objectName, property, &result);
    else
        QMetaObject::invokeMethod(this, "getQmlPropertyPrivate", Qt::BlockingQueuedConnection,
                                  Q_ARG(QString, objectName), Q_ARG(QString, property), Q_ARG(QVariant*, &result));
    return result;
}

void CQmlManager::callQmlMethod(QString objectName, char const* method, QString& result, QString argument)
{
    QObject* object = CQmlManager::instance()->getQmlView(objectName);
    if (!object) {
        result.clear();
        return;
    }
    const Qt::ConnectionType type =
        thread() == QThread::currentThread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
    QMetaObject::invokeMethod(object, method, type, Q_RETURN_ARG(QString, result), Q_ARG(QString, argument));
}

void CQmlManager::callQmlMethod(QString objectName, char const* method, QVariant* result, QVariant argument)
{
    QObject* object = CQmlManager::instance()->getQmlView(objectName);
    if (!object) {
        if (result)
            *result = QVariant();
        return;
    }
    const Qt::ConnectionType type =
        thread() == QThread::currentThread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
    QVariant returned;
    // A caller that only wants a function run passes nothing: "start()" of
    // a QML item takes no argument.
    const bool withArgument = argument.isValid() && !argument.isNull();
    // A QML function takes and gives QVariant; a method of a C++ item (the
    // web view's clearCache() or elementsUrl()) has its own types, and Qt
    // refuses a call whose types differ from the declared ones.
    const QMetaMethod declared = qmlMethodOf(object, method, withArgument ? 1 : 0);
    if (!declared.isValid()) {
        KL_WARNING << QStringLiteral("Qml item %1 has no method %2").arg(objectName, QLatin1String(method));
        if (result)
            *result = QVariant();
        return;
    }
    const int returnType = declared.returnType();
    if (returnType != QMetaType::Void && returnType != QMetaType::QVariant)
        returned = QVariant(returnType, nullptr);
    QGenericReturnArgument returnArgument;
    if (returnType == QMetaType::QVariant)
        returnArgument = Q_RETURN_ARG(QVariant, returned);
    else if (returnType != QMetaType::Void)
        returnArgument = QGenericReturnArgument(declared.typeName(), returned.data());
    QVariant passed = argument;
    const QByteArray parameterName = withArgument ? declared.parameterTypes().at(0) : QByteArray();
    QGenericArgument argumentPassed;
    if (withArgument) {
        const int parameterType = declared.parameterType(0);
        if (parameterType == QMetaType::QVariant) {
            argumentPassed = Q_ARG(QVariant, passed);
        } else {
            if (!passed.convert(parameterType)) {
                KL_WARNING << QStringLiteral("Qml method %1 of %2 does not take the argument given")
                                  .arg(QLatin1String(method), objectName);
                if (result)
                    *result = QVariant();
                return;
            }
            argumentPassed = QGenericArgument(parameterName.constData(), passed.constData());
        }
    }
    if (!declared.invoke(object, type, returnArgument, argumentPassed))
        returned = QVariant();
    if (result)
        *result = returnType == QMetaType::Void ? QVariant() : returned;
}

QMetaMethod CQmlManager::qmlMethodOf(const QObject* object, const char* method, int parameters)
{
    // The meta-object is fixed data of the item's type: reading it on any
    // thread touches nothing the GUI thread changes. The most derived
    // declaration wins, as with QMetaObject::invokeMethod.
    const QMetaObject* meta = object->metaObject();
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod candidate = meta->method(i);
        if (candidate.parameterCount() == parameters && candidate.name() == method)
            return candidate;
    }
    return QMetaMethod();
}

void CQmlManager::getQmlViewPrivate(QString objectName, QObject** result)
{
    *result = nullptr;
    if (!rootLayoutOnThisThread())
        return;
    if (objectName.isEmpty()) {
        klPrintAssert("!objectName.isEmpty()", __FILE__, __LINE__);
        return;
    }
    const QList<QObject*> found = rootLayout()->findChildren<QObject*>(objectName, Qt::FindChildrenRecursively);
    if (found.isEmpty()) {
        KL_WARNING << "Unable to find qml item with name " + objectName;
        return;
    }
    if (found.size() > 1)
        KL_WARNING << "Found multiple qml items with name " + objectName;
    *result = found.first();
}

void CQmlManager::setQmlPropertyPrivate(QString objectName, QString property, QVariant value, bool* result)
{
    *result = false;
    if (!rootLayoutOnThisThread())
        return;
    if (QObject* object = getQmlView(objectName))
        *result = object->setProperty(property.toUtf8().constData(), value);
}

void CQmlManager::getQmlPropertyPrivate(QString objectName, QString property, QVariant* returnVal)
{
    *returnVal = QVariant();
    if (!rootLayoutOnThisThread())
        return;
    if (QObject* object = getQmlView(objectName))
        *returnVal = object->property(property.toUtf8().constData());
}
