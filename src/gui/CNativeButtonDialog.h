// The base of the program's dialogs with buttons (the alert dialog and the
// choice). It keeps the buttons sorted by the part they play, gives each an
// ID, orders them for a platform's layout and, when one is pressed, records
// it and says how the dialog ended. Its enumerations are the vocabulary of
// every answer of the user: the alert and choice requests carry them, and
// QML reaches them through the registered dialogs.
#pragma once

#include <QList>
#include <QQuickItem>
#include <QString>

class CNativeButton;
class CNativeButtonDialogPrivate;

class CNativeButtonDialog : public QQuickItem
{
    Q_OBJECT

public:
    enum StandardButton
    {
        NoButton = 0x0,
        Ok = 0x1,
        Apply = 0x2,
        Accept = 0x4,
        Open = 0x8,
        Load = 0x10,
        Save = 0x20,
        SaveAs = 0x40,
        Retry = 0x80,
        Continue = 0x100,
        Yes = 0x200,
        YesToAll = 0x400,
        No = 0x800,
        NoToAll = 0x1000,
        DontShowAgain = 0x10000,
        Dismiss = 0x100000,
        Discard = 0x200000,
        Decline = 0x400000,
        Reject = 0x800000,
        Remove = 0x1000000,
        Delete = 0x2000000,
        Cancel = 0x10000000,
        Abort = 0x20000000,
        Close = 0x40000000
    };
    // Named as an enumeration too, so QML can pass one to addButton().
    Q_ENUM(StandardButton)
    Q_DECLARE_FLAGS(StandardButtons, StandardButton)
    Q_FLAG(StandardButtons)

    enum ButtonRole
    {
        InvalidRole = -1,
        NonDestructiveRole = 0,
        DestructiveRole = 1,
        AcceptRole = 2,
        RejectRole = 3,
        DefaultRole = NonDestructiveRole
    };
    Q_ENUM(ButtonRole)

    enum ButtonLayout
    {
        NoLayout = -1,
        IosHorizontalLayout = 0,
        IosVerticalLayout = 1,
        AndroidHorizontalLayout = 2,
        AndroidVerticalLayout = 3,
        WindowsHorizontalLayout = 4,
        WindowsVerticalLayout = 5,
        MacHorizontalLayout = 6,
        MacVerticalLayout = 7,
        KdeHorizontalLayout = 8,
        KdeVerticalLayout = 9,
        GnomeHorizontalLayout = 10,
        GnomeVerticalLayout = 11
    };
    Q_ENUM(ButtonLayout)

    enum DialogCode
    {
        Rejected = 0,
        Accepted = 1,
        FinishedNonDestructive = 2,
        FinishedDestructive = 3
    };
    Q_ENUM(DialogCode)

    ~CNativeButtonDialog() override;

    // Adds each standard button set in buttons, lowest bit first, with an
    // automatic ID; the buttons already there stay.
    Q_INVOKABLE void setStandardButtons(StandardButtons buttons);
    // Moves a button (of this dialog or another) to the end of the role's
    // list with the given ID, or an automatic one for -1; a standard kind it
    // had is dropped.
    Q_INVOKABLE void addButton(CNativeButton* button, ButtonRole role, int id = -1);
    Q_INVOKABLE CNativeButton* addButton(StandardButton button, int id = -1);
    Q_INVOKABLE CNativeButton* addButton(const QString& text, ButtonRole role, int id = -1,
                                         const QString& toolTip = QString());
    // Hands the button back to the caller, without parent.
    Q_INVOKABLE void removeButton(CNativeButton* button);

    CNativeButton* button(StandardButton which) const;
    CNativeButton* button(int id) const;
    ButtonRole buttonRole(CNativeButton* button) const;
    ButtonRole buttonRole(int id) const;
    StandardButton standardButton(CNativeButton* button) const;
    StandardButton standardButton(int id) const;
    // -1 for a button not in the dialog.
    int id(CNativeButton* button) const;
    QList<CNativeButton*> buttons(ButtonLayout layout) const;

    // The label, translated; empty for a value that names no single button.
    static QString standardButtonText(StandardButton which);
    // The role a standard button gets; InvalidRole for a value that names no
    // single button.
    static ButtonRole standardButtonRole(StandardButton which);

    int limitForRole(ButtonRole role) const;
    void setLimitForRole(ButtonRole role, int limit);

    int lastButtonID() const;
    ButtonRole lastButtonRole() const;
    StandardButton lastStandardButton() const;
    DialogCode lastDialogCode() const;

    void retranslate();

signals:
    void clicked(CNativeButton* button);
    void clicked(int id);
    void accepted();
    void rejected();
    void finishedDestructive();
    void finishedNonDestructive();
    void finished();

public slots:
    virtual void clear();
    virtual void show() = 0;

protected:
    CNativeButtonDialog(CNativeButtonDialogPrivate& dd, QQuickItem* parent);
    bool event(QEvent* event) override;
    // Forget what the last press recorded; the dialogs call it as they show.
    void resetLastButton();

    CNativeButtonDialogPrivate* const d_ptr;

private slots:
    void _q_handleButtonDestroyed();
    void _q_handleButtonClicked();

private:
    friend class CNativeButtonDialogPrivate;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(CNativeButtonDialog::StandardButtons)
