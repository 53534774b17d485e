#include "gui/CNativeView.h"

#include "gui/CNativeViewPrivate.h"

CNativeView::CNativeView(CNativeViewPrivate& dd, QQuickItem* parent) : QQuickItem(parent), d_ptr(&dd)
{
    d_ptr->q_ptr = this;
}

// A subclass whose finalize() speaks through its own signals runs it in its
// own destructor; here it must find nothing left to do.
CNativeView::~CNativeView()
{
    d_ptr->finalize();
    delete d_ptr;
}

void CNativeView::resize() {}

void CNativeView::initialize()
{
    d_ptr->initialize();
}

void CNativeView::componentComplete()
{
    QQuickItem::componentComplete();
    d_ptr->initialize();
}

void CNativeView::itemChange(ItemChange change, const ItemChangeData& data)
{
    Q_UNUSED(data)
    if (change == ItemVisibleHasChanged)
        d_ptr->updateVisibility();
}
