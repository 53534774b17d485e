#include "gui/CNativeDialogPresenter.h"

#include "gui/CNativeAlertDialog.h"
#include "gui/CNativeChoice.h"
#include "kernel/CGlobal.h"

#include <QPointer>

QObject* CNativeDialogPresenter::presentAlert(const CAlertRequest& request, AlertAnswer answer)
{
    auto* dialog = new CNativeAlertDialog();
    dialog->setStyle(request.style());
    dialog->setTitle(request.title());
    dialog->setText(request.text());
    dialog->setRichText(request.richText());
    dialog->setStandardButtons(request.buttons());
    dialog->setTextFields(request.textFields());
    const QPointer<CNativeAlertDialog> guard(dialog);
    const bool connect_result = bool(QObject::connect(
        dialog, &CNativeButtonDialog::finished, dialog,
        [guard, answer] {
            if (guard)
                answer(CAlertResponse(guard->lastStandardButton(), guard->lastDialogCode(), guard->textFields()));
        },
        Qt::QueuedConnection));
    KL_ASSERT(connect_result);
    dialog->show();
    return dialog;
}

// A request's style passes to the choice by number.
static_assert(int(CChoiceInfo::CHS_Default) == int(CNativeChoice::Default) &&
                  int(CChoiceInfo::CHS_BlackTranslucent) == int(CNativeChoice::BlackTranslucent) &&
                  int(CChoiceInfo::CHS_BlackOpaque) == int(CNativeChoice::BlackOpaque),
              "the choice styles of requests and of the choice differ");

QObject* CNativeDialogPresenter::presentChoice(const CChoiceRequest& request, ChoiceAnswer answer)
{
    auto* choice = new CNativeChoice();
    choice->setStyle(CNativeChoice::Style(request.style()));
    choice->setTitle(request.title());
    for (const QVariant& entry : request.getButtons()) {
        if (entry.canConvert<CChoiceRequest::StandardButton>()) {
            const auto button = entry.value<CChoiceRequest::StandardButton>();
            choice->addButton(button.button, button.id);
        } else if (entry.canConvert<CChoiceRequest::CustomButton>()) {
            const auto button = entry.value<CChoiceRequest::CustomButton>();
            choice->addButton(button.text, button.role, button.id, QString());
        } else {
            klPrintAssert("false", __FILE__, __LINE__);
        }
    }
    const QPointer<CNativeChoice> guard(choice);
    const bool connect_result = bool(QObject::connect(
        choice, &CNativeButtonDialog::finished, choice,
        [guard, answer] {
            if (guard)
                answer(CChoiceResponse(QVariant(), guard->lastButtonID(), guard->lastDialogCode()));
        },
        Qt::QueuedConnection));
    KL_ASSERT(connect_result);
    choice->show();
    return choice;
}
