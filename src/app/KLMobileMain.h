// The window's QML engine and the embedded browser, prepared on the main
// thread by the entry before the window shows and before KERN gets work.
#pragma once

#include <QString>
#include <QUrl>

class QQmlApplicationEngine;

// Announces the web-engine helper "libexecs/QtWebEngineProcess" beside the
// program, then initialises Qt WebEngine in every case.
void initWebEngine();
// The step of initWebEngine() that sets QTWEBENGINEPROCESS_PATH to
// applicationDir/libexecs/QtWebEngineProcess when that file exists; false
// (the variable unchanged) when it does not.
bool announceWebEngineProcess(const QString& applicationDir);

// Creates the engine with the program's types and context objects and loads
// the main QML file. Null when the file gives no root object; a root that is
// not a window ends the process. The caller owns the engine.
QQmlApplicationEngine* setupQmlEngine();
// The same with another main file (the program's is kMainQmlFile).
QQmlApplicationEngine* setupQmlEngineWith(const QUrl& mainFile);

extern const char kMainQmlFile[];
