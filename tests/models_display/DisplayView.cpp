#include "DisplayView.h"

#include "models/CSpaceListModel.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

bool showDisplayFixture(QQuickView& view, const QString& fileName, QString& error)
{
    return showDisplayUrl(
        view, QUrl::fromLocalFile(QDir(QStringLiteral(KL_MODELS_DISPLAY_FIXTURES)).filePath(fileName)), error);
}

bool showDisplayUrl(QQuickView& view, const QUrl& url, QString& error)
{
    const QString fileName = url.fileName();
    view.setSource(url);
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

CDisplaySpaces::CDisplaySpaces()
{
    registerSpaceFilterData();
    m_Valid = m_World.isValid() &&
              m_World.addSpace(1, {{QStringLiteral("OriginalName"), QStringLiteral("Holiday photos")}}) &&
              m_World.addSpace(2, {{QStringLiteral("OriginalName"), QStringLiteral("Tax 2026")}});
    m_World.reload();
    m_Started = std::make_unique<const CTestDataModels>();
}
