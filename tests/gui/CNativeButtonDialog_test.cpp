// The button dialog: automatic IDs that never read as "no button", the
// display orders of the layouts, what a press records and says, buttons
// moved, removed and deleted from outside, and labels that follow the
// language.
#include "gui/CNativeButton.h"
#include "gui/CNativeButtonDialog.h"
#include "gui/CNativeButtonDialogPrivate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

// The base with a show() that does nothing; the private part's finishing
// operations are reached through it.
class CBareButtonDialog : public CNativeButtonDialog
{
public:
    CBareButtonDialog() : CNativeButtonDialog(*new CNativeButtonDialogPrivate, nullptr) {}
    void show() override { resetLastButton(); }
    CNativeButtonDialogPrivate* privatePart() const { return d_ptr; }
};

QStringList buttonTexts(const QList<CNativeButton*>& buttons)
{
    QStringList texts;
    for (CNativeButton* button : buttons)
        texts << button->text();
    return texts;
}

} // namespace

TEST(NativeButtonDialog, automaticIdsCountDownBelowTheSmallestAndNeverGiveMinusOne)
{
    struct Case
    {
        QList<int> explicitIDs;
        QList<int> automaticIDs;
    };
    const QList<Case> cases = {
        {{}, {-2, -3}},
        {{1, 2, 3}, {0, -2}},
        // -1 means "not in the dialog" and "closed without a choice".
        {{0}, {-2, -3}},
        {{5, -7}, {-8}},
        {{INT_MIN}, {-2, -3}},
    };
    for (const Case& c : cases) {
        CBareButtonDialog dialog;
        for (int id : c.explicitIDs)
            dialog.addButton(QString::number(id), CNativeButtonDialog::AcceptRole, id);
        QList<int> got;
        for (int i = 0; i < c.automaticIDs.size(); ++i)
            got << dialog.id(dialog.addButton(QStringLiteral("auto"), CNativeButtonDialog::AcceptRole));
        EXPECT_EQ(got, c.automaticIDs) << c.explicitIDs.size();
    }
}

TEST(NativeButtonDialog, layoutsOrderTheRolesAsThePlatformsDo)
{
    CBareButtonDialog dialog;
    dialog.setStandardButtons(CNativeButtonDialog::Ok | CNativeButtonDialog::Cancel);
    EXPECT_EQ(dialog.id(dialog.button(CNativeButtonDialog::Ok)), -2);
    EXPECT_EQ(dialog.id(dialog.button(CNativeButtonDialog::Cancel)), -3);
    EXPECT_EQ(buttonTexts(dialog.buttons(CNativeButtonDialog::GnomeHorizontalLayout)), QStringList({"Cancel", "OK"}));
    EXPECT_EQ(buttonTexts(dialog.buttons(CNativeButtonDialog::WindowsHorizontalLayout)),
              QStringList({"OK", "Cancel"}));
    // With no destructive button the reject button leads on iOS and Android.
    EXPECT_EQ(buttonTexts(dialog.buttons(CNativeButtonDialog::IosHorizontalLayout)), QStringList({"Cancel", "OK"}));

    dialog.addButton(QStringLiteral("n"), CNativeButtonDialog::DefaultRole, 10);
    dialog.addButton(CNativeButtonDialog::Delete, 11);
    const QList<QPair<CNativeButtonDialog::ButtonLayout, QStringList>> orders = {
        {CNativeButtonDialog::NoLayout, {"n", "Delete", "OK", "Cancel"}},
        {CNativeButtonDialog::IosHorizontalLayout, {"Delete", "OK", "n", "Cancel"}},
        {CNativeButtonDialog::AndroidVerticalLayout, {"Delete", "OK", "n", "Cancel"}},
        {CNativeButtonDialog::WindowsHorizontalLayout, {"OK", "Delete", "Cancel", "n"}},
        {CNativeButtonDialog::MacHorizontalLayout, {"n", "Delete", "Cancel", "OK"}},
        {CNativeButtonDialog::GnomeVerticalLayout, {"OK", "Delete", "n", "Cancel"}},
        {CNativeButtonDialog::KdeVerticalLayout, {"OK", "n", "Delete", "Cancel"}},
        {CNativeButtonDialog::ButtonLayout(12), {}},
    };
    for (const auto& order : orders)
        EXPECT_EQ(buttonTexts(dialog.buttons(order.first)), order.second) << order.first;
}

TEST(NativeButtonDialog, aPressRecordsTheButtonAndSignalsItsRole)
{
    struct Case
    {
        CNativeButtonDialog::StandardButton button;
        const char* roleSignal;
        CNativeButtonDialog::DialogCode code;
    };
    const QList<Case> cases = {
        {CNativeButtonDialog::DontShowAgain, SIGNAL(finishedNonDestructive()),
         CNativeButtonDialog::FinishedNonDestructive},
        {CNativeButtonDialog::No, SIGNAL(accepted()), CNativeButtonDialog::Accepted},
        {CNativeButtonDialog::Discard, SIGNAL(finishedDestructive()), CNativeButtonDialog::FinishedDestructive},
        {CNativeButtonDialog::Close, SIGNAL(rejected()), CNativeButtonDialog::Rejected},
    };
    for (const Case& c : cases) {
        CBareButtonDialog dialog;
        CNativeButton* button = dialog.addButton(c.button, 4);
        ASSERT_NE(button, nullptr);
        QStringList order;
        QObject::connect(&dialog, qOverload<CNativeButton*>(&CNativeButtonDialog::clicked),
                         [&](CNativeButton* b) { order << (b == button ? "button" : "other"); });
        QObject::connect(&dialog, qOverload<int>(&CNativeButtonDialog::clicked),
                         [&](int id) { order << QString::number(id); });
        QSignalSpy role(&dialog, c.roleSignal);
        QObject::connect(&dialog, &CNativeButtonDialog::finished, [&] { order << QString::number(role.count()); });
        button->click();
        EXPECT_EQ(order, QStringList({"button", "4", "1"})) << c.button;
        EXPECT_EQ(dialog.lastDialogCode(), c.code) << c.button;
        EXPECT_EQ(dialog.lastStandardButton(), c.button);
        EXPECT_EQ(dialog.lastButtonID(), 4);
        dialog.show();
        EXPECT_EQ(dialog.lastButtonID(), -1);
        EXPECT_EQ(dialog.lastButtonRole(), CNativeButtonDialog::InvalidRole);
    }

    // A cancel without a button.
    CBareButtonDialog dialog;
    dialog.addButton(CNativeButtonDialog::Cancel, 0);
    QSignalSpy rejected(&dialog, &CNativeButtonDialog::rejected);
    QSignalSpy finished(&dialog, &CNativeButtonDialog::finished);
    dialog.privatePart()->reject();
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(dialog.lastButtonID(), -1);
    EXPECT_EQ(dialog.lastStandardButton(), CNativeButtonDialog::NoButton);
    EXPECT_EQ(dialog.lastDialogCode(), CNativeButtonDialog::Rejected);
}

TEST(NativeButtonDialog, buttonsMovedRemovedOrDeletedFromOutsideLeaveTheDialogSound)
{
    CBareButtonDialog dialog;
    CNativeButton* ok = dialog.addButton(CNativeButtonDialog::Ok);
    CNativeButton* text = dialog.addButton(QStringLiteral("Later"), CNativeButtonDialog::RejectRole, 7);

    // Re-adding moves it to the end of its new role and drops its kind.
    dialog.addButton(ok, CNativeButtonDialog::RejectRole, 3);
    EXPECT_EQ(dialog.buttons(CNativeButtonDialog::NoLayout), QList<CNativeButton*>({text, ok}));
    EXPECT_EQ(dialog.id(ok), 3);
    EXPECT_EQ(dialog.standardButton(ok), CNativeButtonDialog::NoButton);
    EXPECT_EQ(dialog.buttonRole(3), CNativeButtonDialog::RejectRole);

    // Removed: alive, without parent, gone from every look-up and deaf.
    CNativeButton* cancel = dialog.addButton(CNativeButtonDialog::Cancel);
    dialog.removeButton(cancel);
    EXPECT_EQ(cancel->parent(), nullptr);
    EXPECT_EQ(dialog.button(CNativeButtonDialog::Cancel), nullptr);
    EXPECT_EQ(dialog.id(cancel), -1);
    QSignalSpy finished(&dialog, &CNativeButtonDialog::finished);
    cancel->click();
    EXPECT_EQ(finished.count(), 0);
    delete cancel;

    // Deleted from outside: taken out; another press still works.
    delete ok;
    EXPECT_EQ(dialog.buttons(CNativeButtonDialog::NoLayout), QList<CNativeButton*>({text}));
    EXPECT_EQ(dialog.button(3), nullptr);
    text->click();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(dialog.lastButtonID(), 7);

    // Values that name no single button never join a role.
    EXPECT_EQ(dialog.addButton(CNativeButtonDialog::StandardButton(0x2000), 1), nullptr);
    EXPECT_EQ(dialog.addButton(CNativeButtonDialog::StandardButton(CNativeButtonDialog::Ok + CNativeButtonDialog::No)),
              nullptr);
    EXPECT_EQ(dialog.addButton(QStringLiteral("x"), CNativeButtonDialog::InvalidRole), nullptr);
    EXPECT_EQ(dialog.buttons(CNativeButtonDialog::NoLayout).size(), 1);

    // clear() deletes what the dialog holds.
    QPointer<CNativeButton> held(text);
    dialog.clear();
    EXPECT_TRUE(held.isNull());
    EXPECT_TRUE(dialog.buttons(CNativeButtonDialog::NoLayout).isEmpty());
}

TEST(NativeButtonDialog, roleLimitsRefuseAndTrimButtons)
{
    CBareButtonDialog dialog;
    CNativeButton* first = dialog.addButton(QStringLiteral("1"), CNativeButtonDialog::AcceptRole);
    CNativeButton* second = dialog.addButton(QStringLiteral("2"), CNativeButtonDialog::AcceptRole);
    dialog.setLimitForRole(CNativeButtonDialog::AcceptRole, 1);
    EXPECT_EQ(dialog.buttons(CNativeButtonDialog::NoLayout), QList<CNativeButton*>({first}));
    EXPECT_EQ(second->parent(), nullptr);
    delete second;
    EXPECT_EQ(dialog.addButton(CNativeButtonDialog::Ok), nullptr);
    EXPECT_NE(dialog.addButton(CNativeButtonDialog::Cancel), nullptr);
    dialog.setLimitForRole(CNativeButtonDialog::AcceptRole, -5);
    EXPECT_EQ(dialog.limitForRole(CNativeButtonDialog::AcceptRole), -1);
    EXPECT_NE(dialog.addButton(CNativeButtonDialog::Ok), nullptr);
}

TEST(NativeButtonDialog, aLanguageChangeRelabelsStandardButtonsOnly)
{
    QTranslator german;
    ASSERT_TRUE(german.load(QStringLiteral(":/translations/Translations/application_de.qm")));
    CBareButtonDialog dialog;
    CNativeButton* cancel = dialog.addButton(CNativeButtonDialog::Cancel);
    CNativeButton* own = dialog.addButton(QStringLiteral("Cancel"), CNativeButtonDialog::AcceptRole);
    ASSERT_TRUE(QCoreApplication::installTranslator(&german));
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&dialog, &change);
    QCoreApplication::removeTranslator(&german);
    EXPECT_EQ(cancel->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(own->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(CNativeButtonDialog::standardButtonText(CNativeButtonDialog::SaveAs), QStringLiteral("Save As"));
}
