// The choice's item while it is shown, and what it fills in.
#pragma once

#include "gui/CNativeButtonDialogPrivate.h"
#include "gui/CNativeChoice.h"

#include <QPointer>
#include <QQuickItem>

class CNativeChoicePrivate : public CNativeButtonDialogPrivate
{
    Q_OBJECT

public:
    void show();
    bool initComponent(const CNativeComponentPlace& place) override;
    void finalize();
    // Drops the item of an earlier show() without a word to anybody.
    void discardComponent() override;

    QString m_Title;
    QRectF m_Origin;
    QPointer<QQuickItem> m_OriginItem;
    int m_Style = CNativeChoice::Default;
    bool m_RichText = false;

public slots:
    void onButtonClicked(int id);
    void onCanceled();
};
