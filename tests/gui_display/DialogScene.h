// The application window the native dialogs show over: a Window with the
// "theme" object, loaded into an application engine that the QML manager
// hands out, shown on the test's display. Helpers find the items a dialog
// drew and press them as a user would.
#pragma once

#include "gui/CQmlManager.h"
#include "support/DesktopWait.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

class CDialogScene
{
public:
    CDialogScene()
    {
        m_Engine.loadData(R"(
import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    objectName: "appWindow"
    width: 420; height: 560; visible: true; color: "#f4f4f4"; title: "Keldarine"
    QtObject { objectName: "theme"; property int margin: 12 }
    Text { anchors.centerIn: parent; text: "Spaces" }
}
)");
        if (!m_Engine.rootObjects().isEmpty())
            m_Window = qobject_cast<QQuickWindow*>(m_Engine.rootObjects().first());
        CQmlManager::instance()->setQmlApplicationEngine(&m_Engine);
    }
    ~CDialogScene() { CQmlManager::instance()->setQmlApplicationEngine(nullptr); }

    bool ready() { return m_Window && QTest::qWaitForWindowExposed(m_Window, 10000); }
    QQuickWindow* window() const { return m_Window; }
    QQmlApplicationEngine& engine() { return m_Engine; }

    // The item of that object name drawn under root (delegates hang in the
    // visual tree only), or null.
    static QQuickItem* item(QQuickItem* root, const QString& name)
    {
        if (!root)
            return nullptr;
        if (root->objectName() == name)
            return root;
        const QList<QQuickItem*> children = root->childItems();
        for (QQuickItem* child : children) {
            if (QQuickItem* found = item(child, name))
                return found;
        }
        return nullptr;
    }

    // Waits until the item is drawn and laid out, then clicks its centre.
    static bool click(QQuickWindow* window, const QString& name)
    {
        QQuickItem* target = nullptr;
        if (!desktopWaitUntil([&] {
                target = item(window->contentItem(), name);
                return target && target->isVisible() && target->width() > 0;
            }))
            return false;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        return true;
    }

private:
    QQmlApplicationEngine m_Engine;
    QQuickWindow* m_Window = nullptr;
};
