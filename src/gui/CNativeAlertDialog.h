// A message with buttons and, by its style, up to two input fields, shown
// as a window of its own over the application window. Each show() makes the
// window anew from "qrc:/qml/Controls/AlertDialog.qml"; a press or the
// window's close button ends the dialog and deletes the window. Titles and
// texts are shown as plain text: they carry file names and server phrases,
// and only an owner that writes the markup itself turns on richText.
#pragma once

#include "gui/CNativeButtonDialog.h"

#include <QHash>
#include <QString>

class CNativeAlertDialogPrivate;

class CNativeAlertDialog : public CNativeButtonDialog
{
    Q_OBJECT
    Q_PROPERTY(Style style READ style WRITE setStyle)
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(bool richText READ richText WRITE setRichText)

public:
    enum TextField
    {
        PlainText = 0,
        UserName = 1,
        Password = 2
    };
    Q_ENUM(TextField)

    enum Style
    {
        Default = 0,
        // The name the requests used before the input styles came.
        Information = Default,
        PlainTextInput = 1,
        PasswordInput = 2,
        UserNamePasswordInput = 3
    };
    Q_ENUM(Style)

    explicit CNativeAlertDialog(QQuickItem* parent = nullptr);
    CNativeAlertDialog(const QString& title, const QString& text, Style style, QQuickItem* parent = nullptr);
    ~CNativeAlertDialog() override;

    Style style() const;
    void setStyle(Style style);
    QString title() const;
    void setTitle(const QString& title);
    QString text() const;
    void setText(const QString& text);
    bool richText() const;
    void setRichText(bool richText);

    // The initial texts of the style's fields; after a press, what the user
    // left in them.
    Q_INVOKABLE void setTextField(TextField textField, const QString& text);
    Q_INVOKABLE QString textField(TextField textField) const;
    void setTextFields(const QHash<TextField, QString>& textFields);
    QHash<TextField, QString> textFields() const;

    // The window of the current show(), or null.
    QObject* component() const;

public slots:
    void clear() override;
    // Ends as a cancel (rejected(), finished()) when no window can be shown,
    // so that whoever waits for the answer is not kept waiting.
    void show() override;

private:
    CNativeAlertDialogPrivate* d_func() const;
};
