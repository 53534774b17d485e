// The base of the window's native controls: an item whose behaviour is its
// own class and whose look is a QML component it makes at run time and
// keeps as its child. The private part carries the hooks run when the item
// is complete, when it goes and when its visibility changes.
#pragma once

#include <QQuickItem>

class CNativeViewPrivate;

class CNativeView : public QQuickItem
{
    Q_OBJECT

public:
    ~CNativeView() override;

public slots:
    void resize();
    // For an item made in code: QML calls componentComplete() itself.
    void initialize();

protected:
    CNativeView(CNativeViewPrivate& dd, QQuickItem* parent);
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

    CNativeViewPrivate* const d_ptr;
};
