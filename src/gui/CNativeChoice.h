// A list of answers at the bottom of the main window, everything above it
// dimmed: the user picks one, or cancels by clicking the dim area or with
// Back or Escape. Each show() makes "qrc:/qml/Controls/Choice.qml" anew as
// an item of the window's content and deletes it once the choice ends. The
// title is plain text (it carries clash names and other outside text) unless
// richText is set.
#pragma once

#include "gui/CNativeButtonDialog.h"

#include <QRectF>
#include <QString>

class CNativeChoicePrivate;

class CNativeChoice : public CNativeButtonDialog
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(QRectF origin READ origin WRITE setOrigin)
    Q_PROPERTY(QQuickItem* originItem READ originItem WRITE setOriginItem)
    Q_PROPERTY(Style style READ style WRITE setStyle)
    Q_PROPERTY(bool richText READ richText WRITE setRichText)

public:
    enum Style
    {
        Default = 0,
        BlackTranslucent = 1,
        BlackOpaque = 2
    };
    Q_ENUM(Style)

    explicit CNativeChoice(QQuickItem* parent = nullptr);
    explicit CNativeChoice(const QString& title, QQuickItem* parent = nullptr);
    ~CNativeChoice() override;

    QString title() const;
    void setTitle(const QString& title);
    // Origin, origin item and style are kept for the screens that set them;
    // the choice looks the same whatever they say.
    QRectF origin() const;
    void setOrigin(const QRectF& origin);
    // Null once the item is destroyed.
    QQuickItem* originItem() const;
    void setOriginItem(QQuickItem* item);
    Style style() const;
    void setStyle(Style style);
    bool richText() const;
    void setRichText(bool richText);

    // The item of the current show(), or null.
    QObject* component() const;

public slots:
    // Ends as a cancel (rejected(), finished()) when nothing can be shown,
    // so that whoever waits for the answer is not kept waiting.
    void show() override;

private:
    CNativeChoicePrivate* d_func() const;
};
