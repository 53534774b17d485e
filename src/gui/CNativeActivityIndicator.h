// The busy spinner of the window: screens put one over their content while
// something runs, and the login dialog starts and stops one by name. The
// item holds the state; "qrc:/qml/Controls/ActivityIndicator.qml" draws it.
#pragma once

#include "gui/CNativeView.h"

#include <QColor>

class CNativeActivityIndicatorPrivate;

class CNativeActivityIndicator : public CNativeView
{
    Q_OBJECT
    Q_PROPERTY(Style style READ style WRITE setStyle NOTIFY styleChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

public:
    enum Style
    {
        Normal = 0,
        Large = 1
    };
    Q_ENUM(Style)

    explicit CNativeActivityIndicator(QQuickItem* parent = nullptr);
    ~CNativeActivityIndicator() override;

    Style style() const;
    void setStyle(Style style);
    QColor color() const;
    // An invalid colour paints the spinner white.
    void setColor(const QColor& color);
    bool running() const;
    void setRunning(bool running);

    // The drawn component, once made.
    QObject* component() const;

signals:
    void styleChanged();
    void colorChanged();
    void started();
    void stopped();
    void runningChanged();

public slots:
    void start();
    void stop();

private slots:
    void update();

private:
    friend class CNativeActivityIndicatorPrivate;
    CNativeActivityIndicatorPrivate* d_func() const;
};
