// What a button dialog keeps: its buttons by role, their kinds and IDs, and
// what the last press or cancel recorded. The dialogs' own private parts
// derive from it.
#pragma once

#include "gui/CNativeButtonDialog.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantList>

class QQmlContext;
class QQmlEngine;
class QQuickWindow;

// Where a dialog's QML component is made: the engine, the application
// window (the engine's first root object) and the creation context.
struct CNativeComponentPlace
{
    QQmlEngine* engine = nullptr;
    QQuickWindow* appWindow = nullptr;
    QQmlContext* context = nullptr;
};

class CNativeButtonDialogPrivate : public QObject
{
    Q_OBJECT

public:
    CNativeButtonDialogPrivate() = default;
    ~CNativeButtonDialogPrivate() override = default;

    // Finishing without a button: the role's signal, then finished().
    void accept();
    void reject();
    void finishDestructive();
    void finishNonDestructive();

    void addButton(CNativeButton* button, CNativeButtonDialog::ButtonRole role, int id);
    bool limitReached(CNativeButtonDialog::ButtonRole role) const;
    int nextAutomaticID() const;
    void handleButtonClicked(CNativeButton* button);
    void handleButtonDestroyed(QObject* object);

    static bool holdsButtons(int role) { return role >= 0 && role < 4; }

    // The dialog's own engine when it is an application engine, else the
    // window's; null, asserted as "engine", when there is none.
    QQmlEngine* componentEngine() const;
    // The engine's first root object as a window; null, asserted as
    // "appWindow", otherwise.
    static QQuickWindow* applicationWindow(QQmlEngine* engine);
    // Engine, window, "theme" and context in turn; false at the first one
    // missing, with its assertion.
    bool findComponentPlace(CNativeComponentPlace& place) const;
    // The buttons in the layout's order as the components' button model.
    QVariantList buttonModel(CNativeButtonDialog::ButtonLayout layout) const;
    // Writes a property the component must have; false, asserted with the
    // given text, when it has not.
    static bool writeComponentProperty(QObject* component, const char* name, const QVariant& value,
                                       const char* assertion);

    // Makes the component at url anew in the place found, lets the dialog
    // fill it in before it completes, and turns on its showing property;
    // a failure at any step ends the dialog as a cancel, so that whoever
    // waits for the answer is not kept waiting. what names the component in
    // the warning, showAssertion is asserted when the property is missing.
    void showComponent(const char* url, const char* what, const char* showProperty, const char* showAssertion);
    // The dialog's own steps of showComponent(): fill in m_QmlComponent
    // before it completes, and drop it without a word to anybody. A dialog
    // without a component of its own has nothing to fill in or drop.
    virtual bool initComponent(const CNativeComponentPlace& place)
    {
        Q_UNUSED(place)
        return false;
    }
    virtual void discardComponent() {}

    CNativeButtonDialog* q_ptr = nullptr;
    int m_LastButtonID = -1;
    CNativeButtonDialog::ButtonRole m_LastButtonRole = CNativeButtonDialog::InvalidRole;
    CNativeButtonDialog::StandardButton m_LastStandardButton = CNativeButtonDialog::NoButton;
    bool m_RemovingDestroyedButton = false;
    QList<CNativeButton*> m_Buttons[4];
    int m_Limits[4] = {-1, -1, -1, -1};
    QHash<CNativeButton*, CNativeButtonDialog::StandardButton> m_StandardButtons;
    QHash<CNativeButton*, int> m_IDs;
    // The component of the current show(), or null.
    QPointer<QObject> m_QmlComponent;

private:
    void finish(CNativeButtonDialog::ButtonRole role);
};
