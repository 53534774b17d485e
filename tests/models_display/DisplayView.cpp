#include "DisplayView.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

bool showDisplayFixture(QQuickView& view, const QString& fileName, QString& error)
{
    view.setSource(QUrl::fromLocalFile(QDir(QStringLiteral(KL_MODELS_DISPLAY_FIXTURES)).filePath(fileName)));
    if (view.status() != QQuickView::Ready) {
        error = QStringLiteral("%1 did not load").arg(fileName);
        return false;
    }
    QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view, 10000)) {
        error = QStringLiteral("the window of %1 was never exposed").arg(fileName);
        return false;
    }
    if (swapped.count() == 0 && !swapped.wait(10000)) {
        error = QStringLiteral("the window of %1 drew no frame").arg(fileName);
        return false;
    }
    return true;
}

QQuickItem* displayItem(QQuickItem* root, const QString& name)
{
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = displayItem(child, name))
            return found;
    }
    return nullptr;
}
