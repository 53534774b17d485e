// One button of a native dialog: a label, a tool tip and a click. The dialog
// that holds it decides its role, its ID and what a click means.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>

class CNativeButtonPrivate;

class CNativeButton : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)

public:
    explicit CNativeButton(QObject* parent = nullptr);
    CNativeButton(const QString& text, QObject* parent, const QString& toolTip = QString());
    ~CNativeButton() override;

    QString text() const;
    // Emits nothing: a shown dialog takes its labels when it is shown.
    void setText(const QString& text);
    QString toolTip() const;
    void setToolTip(const QString& toolTip);

signals:
    void clicked();

public slots:
    void click();

private:
    std::unique_ptr<CNativeButtonPrivate> d;
};
Q_DECLARE_METATYPE(CNativeButton*)
