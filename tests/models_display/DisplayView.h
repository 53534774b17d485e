// What every display test does around its own checks: showing a QML file
// of the fixture folder in a real window, finding the items it drew, and
// keeping the picture for review. (Waiting with the event loop running is
// modelsWaitUntil, in support/CTestDataModels.h.)
#pragma once

#include <QImage>
#include <QString>

class QQuickItem;
class QQuickView;

// Loads fixture/<fileName> into the view, shows it and waits until its first
// frame is on the screen; false with the reason in `error` otherwise.
bool showDisplayFixture(QQuickView& view, const QString& fileName, QString& error);

// The item of that object name in the visual tree under root (delegates hang
// there only, not among QObject children), or null.
QQuickItem* displayItem(QQuickItem* root, const QString& name);

// Saves the picture as <name> in the build tree's folder of screenshots.
bool keepDisplayShot(const QImage& image, const QString& name);
