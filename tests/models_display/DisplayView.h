// What every display test does around its own checks: showing a QML file
// of the fixture folder in a real window and finding the items it drew.
// (Pictures for review are CScreenshot's; waiting with the event loop
// running is modelsWaitUntil, in support/CTestDataModels.h.)
#pragma once

#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QImage>
#include <QString>

#include <memory>

class QQuickItem;
class QQuickView;
class QUrl;

// Loads fixture/<fileName> into the view, shows it and waits until its first
// frame is on the screen; false with the reason in `error` otherwise.
bool showDisplayFixture(QQuickView& view, const QString& fileName, QString& error);
// The same for a QML file of the program's own resources.
bool showDisplayUrl(QQuickView& view, const QUrl& url, QString& error);

// The item of that object name in the visual tree under root (delegates hang
// there only, not among QObject children), or null.
QQuickItem* displayItem(QQuickItem* root, const QString& name);

// The world most display tests draw: Spaces 1 "Holiday photos" and 2
// "Tax 2026" in a test database, with the data models started.
class CDisplaySpaces
{
public:
    CDisplaySpaces();
    bool isValid() const { return m_Valid; }
    CTestSpaces& world() { return m_World; }

private:
    const CTestSettings m_Settings;
    CTestSpaces m_World;
    bool m_Valid = false;
    std::unique_ptr<const CTestDataModels> m_Started;
};
