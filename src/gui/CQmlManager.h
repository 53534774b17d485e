// The way from native code to the objects of the loaded QML scene, by object
// name: find one, set or read a property, call a function, switch screens.
// The scene belongs to the main thread; a caller on any other thread (the
// login dialog runs on KERN) waits until the main thread has done the work.
#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QVariant>

class QQmlApplicationEngine;

class CQmlManager : public QObject
{
    Q_OBJECT

public:
    // Made on the first call, on the calling thread (the main thread: the
    // QML set-up asks for it at the latest). Null once released.
    static CQmlManager* instance();
    static bool exists();
    static bool isDestroyed();
    // The entry releases the manager after the QML engine and before the
    // application object; instance() is null from then on.
    static void releaseInstance();

    // Not owned. Set once, after the main QML file has loaded.
    void setQmlApplicationEngine(QQmlApplicationEngine* engine);
    QQmlApplicationEngine* getEngine() const;

    // The application window: the engine's first root object, or null.
    QObject* rootLayout() const;

    QObject* getQmlView(QString objectName);
    bool setQmlProperty(QString objectName, QString property, QVariant const& value);
    QVariant getQmlProperty(QString objectName, QString property);

    // method(QString) -> QString; a missing object leaves `result` empty.
    void callQmlMethod(QString objectName, char const* method, QString& result, QString argument);
    // method(QVariant) -> QVariant, or method() when `argument` is null;
    // `result` may be null when the value is not wanted. A method of a C++
    // item is called with its own types: the argument converted to its
    // parameter's, its result (if any) returned as a variant.
    void callQmlMethod(QString objectName, char const* method, QVariant* result, QVariant argument);

signals:
    void signalShowScreen(QString screenName);

public slots:
    // Never waits: from another thread the call is queued to the manager's.
    void showScreen(QString screenName);

protected:
    CQmlManager();

private slots:
    void getQmlViewPrivate(QString objectName, QObject** result);
    void setQmlPropertyPrivate(QString objectName, QString property, QVariant value, bool* result);
    void getQmlPropertyPrivate(QString objectName, QString property, QVariant* returnVal);

private:
    bool rootLayoutOnThisThread() const;
    // The object's method of that name and parameter count, invalid if none.
    static QMetaMethod qmlMethodOf(const QObject* object, const char* method, int parameters);

    QQmlApplicationEngine* m_Engine = nullptr;
};

// The class the process-wide holder makes.
class CQmlManagerSingleton : public CQmlManager
{
    Q_OBJECT

public:
    CQmlManagerSingleton() = default;
};
