// Stand-ins for the dialogs, the screens and the folder picker of the
// graphical face: each keeps what it was asked and answers when the test
// says so. Header only, because only the programs that link the graphical
// face's library include it. Use on the test's (the GUI) thread.
#pragma once

#include "gui/CNativeDialogs.h"
#include "gui/CSaveFileDialog.h"
#include "gui/CScreenManager.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QTest>

#include <memory>

class CRecordingPresenter : public ANativeDialogPresenter
{
public:
    struct Alert
    {
        CAlertRequest request;
        AlertAnswer answer;
        // What stands on screen for it; the manager deletes it once answered.
        QPointer<QObject> shown;
    };
    struct Choice
    {
        CChoiceRequest request;
        ChoiceAnswer answer;
        QPointer<QObject> shown;
    };
    // A choice button as the request holds it, either kind.
    struct Button
    {
        int id = -1;
        CNativeButtonDialog::StandardButton standardButton = CNativeButtonDialog::NoButton;
        QString text;
        CNativeButtonDialog::ButtonRole role = CNativeButtonDialog::InvalidRole;
    };

    // Installs a fresh presenter; installing null brings the default back.
    static std::shared_ptr<CRecordingPresenter> install()
    {
        auto presenter = std::make_shared<CRecordingPresenter>();
        CNativeDialogPresenterService::install(presenter);
        return presenter;
    }
    ~CRecordingPresenter() override = default;

    QObject* presentAlert(const CAlertRequest& request, AlertAnswer answer) override
    {
        auto* shown = new QObject;
        m_Alerts.append({request, answer, shown});
        return shown;
    }
    QObject* presentChoice(const CChoiceRequest& request, ChoiceAnswer answer) override
    {
        auto* shown = new QObject;
        m_Choices.append({request, answer, shown});
        return shown;
    }

    const QList<Alert>& alerts() const { return m_Alerts; }
    const QList<Choice>& choices() const { return m_Choices; }

    // Waits for the count-th request of its kind, true when it came.
    bool waitForAlerts(int count, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return m_Alerts.size() >= count; }, timeoutMs);
    }
    bool waitForChoices(int count, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return m_Choices.size() >= count; }, timeoutMs);
    }

    // Answers the last request shown of its kind (the one on screen) and
    // returns once the manager has taken the answer and closed it: the
    // answer is on its way to the asker and the next request may come.
    void answerAlert(CNativeButtonDialog::StandardButton button, const CAlertInfo::TextFields& textFields = {})
    {
        const QPointer<QObject> shown = m_Alerts.last().shown;
        m_Alerts.last().answer(CAlertResponse(button, codeOf(button), textFields));
        waitUntilClosed(shown);
    }
    void answerChoice(int buttonID)
    {
        const QPointer<QObject> shown = m_Choices.last().shown;
        m_Choices.last().answer(CChoiceResponse(QVariant(), buttonID));
        waitUntilClosed(shown);
    }
    // How a dialog ends when that button is pressed.
    static CNativeButtonDialog::DialogCode codeOf(CNativeButtonDialog::StandardButton button)
    {
        switch (CNativeButtonDialog::standardButtonRole(button)) {
        case CNativeButtonDialog::AcceptRole:
            return CNativeButtonDialog::Accepted;
        case CNativeButtonDialog::DestructiveRole:
            return CNativeButtonDialog::FinishedDestructive;
        case CNativeButtonDialog::NonDestructiveRole:
            return CNativeButtonDialog::FinishedNonDestructive;
        default:
            return CNativeButtonDialog::Rejected;
        }
    }
    static bool waitUntilClosed(const QPointer<QObject>& shown, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return shown.isNull(); }, timeoutMs);
    }

    static QList<Button> buttonRecords(const CChoiceRequest& request)
    {
        QList<Button> result;
        for (const QVariant& entry : request.getButtons()) {
            Button button;
            if (entry.canConvert<CChoiceRequest::StandardButton>()) {
                const auto standard = entry.value<CChoiceRequest::StandardButton>();
                button.id = standard.id;
                button.standardButton = standard.button;
            } else if (entry.canConvert<CChoiceRequest::CustomButton>()) {
                const auto custom = entry.value<CChoiceRequest::CustomButton>();
                button.id = custom.id;
                button.text = custom.text;
                button.role = custom.role;
            }
            result.append(button);
        }
        return result;
    }
    // The buttons of a choice as (ID, caption) where the caption of a
    // standard button is its value in hex.
    static QList<QPair<int, QString>> buttonsOf(const CChoiceRequest& request)
    {
        QList<QPair<int, QString>> result;
        for (const Button& button : buttonRecords(request))
            result.append({button.id, button.standardButton == CNativeButtonDialog::NoButton
                                          ? button.text
                                          : QStringLiteral("0x%1").arg(int(button.standardButton), 0, 16)});
        return result;
    }

private:
    QList<Alert> m_Alerts;
    QList<Choice> m_Choices;
};

class CRecordingScreenCalls : public AScreenCalls
{
public:
    static std::shared_ptr<CRecordingScreenCalls> install()
    {
        auto calls = std::make_shared<CRecordingScreenCalls>();
        CScreenCallsService::install(calls);
        return calls;
    }
    // May come from FETCH.
    void showAutoFileDownloadWarning(KLSpaceID spaceID) override
    {
        QMutexLocker lock(&m_Mutex);
        m_Warnings.append(spaceID);
    }
    QList<KLSpaceID> warnings()
    {
        QMutexLocker lock(&m_Mutex);
        return m_Warnings;
    }

private:
    QMutex m_Mutex;
    QList<KLSpaceID> m_Warnings;
};

// Answers every question for a folder with the given one (empty: cancelled).
class CAnsweringFolderPicker : public AFolderPicker
{
public:
    static std::shared_ptr<CAnsweringFolderPicker> install(const QString& answer)
    {
        auto picker = std::make_shared<CAnsweringFolderPicker>();
        picker->m_Answer = answer;
        CFolderPickerService::install(picker);
        return picker;
    }
    QString getExistingDirectory(const QString& caption, const QString& startFolder, int options) override
    {
        m_Captions.append(caption);
        m_StartFolders.append(startFolder);
        m_Options.append(options);
        return m_Answer;
    }
    QString m_Answer;
    QStringList m_Captions;
    QStringList m_StartFolders;
    QList<int> m_Options;
};

// Answers every save dialog with the given file (empty: cancelled) and keeps
// what was asked; the real dialog comes back when the recorder goes.
class CRecordingSaveDialog
{
public:
    struct Question
    {
        QString caption;
        QString proposedFile;
        QString filter;
    };

    explicit CRecordingSaveDialog(const QString& answer = QString()) : m_Answer(answer)
    {
        CSaveFileDialog::install([this](const QString& caption, const QString& proposedFile, const QString& filter) {
            m_Questions.append({caption, proposedFile, filter});
            return m_Answer;
        });
    }
    ~CRecordingSaveDialog() { CSaveFileDialog::install(CSaveFileDialog::Function()); }
    CRecordingSaveDialog(const CRecordingSaveDialog&) = delete;
    CRecordingSaveDialog& operator=(const CRecordingSaveDialog&) = delete;

    QString m_Answer;
    QList<Question> m_Questions;
};
