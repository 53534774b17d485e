// What a button dialog keeps: its buttons by role, their kinds and IDs, and
// what the last press or cancel recorded. The dialogs' own private parts
// derive from it.
#pragma once

#include "gui/CNativeButtonDialog.h"

#include <QHash>
#include <QObject>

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

    CNativeButtonDialog* q_ptr = nullptr;
    int m_LastButtonID = -1;
    CNativeButtonDialog::ButtonRole m_LastButtonRole = CNativeButtonDialog::InvalidRole;
    CNativeButtonDialog::StandardButton m_LastStandardButton = CNativeButtonDialog::NoButton;
    bool m_RemovingDestroyedButton = false;
    QList<CNativeButton*> m_Buttons[4];
    int m_Limits[4] = {-1, -1, -1, -1};
    QHash<CNativeButton*, CNativeButtonDialog::StandardButton> m_StandardButtons;
    QHash<CNativeButton*, int> m_IDs;

private:
    void finish(CNativeButtonDialog::ButtonRole role);
};
