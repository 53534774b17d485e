// The user's standing answers to questions the client would otherwise ask
// again and again: plain do-not-show-again alerts and the feature-upgrade
// questions, each for the whole client or for one Space. Persisted as one
// text in the setting "dont-show-again-alerts".
#pragma once

#include "IniFile/CVersionNumber.h"
#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

typedef quint32 KLSpaceID;

class CDontShowAgainAlerts : public QObject, public CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CDontShowAgainAlerts)

public:
    enum AlertType
    {
        General = 0,
        AutomaticFileDownloadWarning = 1,
        Inbox = 100,
        WebAccess = 101,
        ReadConfirmation = 102,
        PublishEncryptionShortURL = 103,
        AutomaticTrashCleanup = 104,
        DefaultJoinMode = 105
    };
    Q_ENUM(AlertType)

    enum AlertAction
    {
        None = 0,
        Yes = 1,
        No = 2,
        AskUser = 3
    };
    Q_ENUM(AlertAction)

    typedef QMap<KLSpaceID, QMap<AlertType, QString>> AnswerMap;

    Q_INVOKABLE void initialize();
    Q_INVOKABLE bool hasAlert(AlertType type, KLSpaceID spaceID = 0, const QString& info = QString()) const;
    // Stores only texts that read back: ASCII letters, digits and '_'.
    Q_INVOKABLE void setAlert(AlertType type, KLSpaceID spaceID = 0, const QString& info = QString());
    QString toString() const;
    AnswerMap fromString(const QString& text) const;
    Q_INVOKABLE void clear();
    Q_INVOKABLE void clear(KLSpaceID spaceID);
    Q_INVOKABLE void clear(AlertType type);

    Q_INVOKABLE bool featureHasOldBehaviour(AlertType feature) const;
    CVersionNumber getFeatureVersion(AlertType feature,
                                     const CVersionNumber& defaultValue = CVersionNumber::s_Empty) const;
    Q_INVOKABLE QString featureUpgradeQuestion(AlertType feature) const;
    Q_INVOKABLE AlertAction featureUpgradeAction(AlertType feature, KLSpaceID spaceID = 0) const;
    Q_INVOKABLE void setFeatureUpgradeAction(AlertType feature, KLSpaceID spaceID = 0, AlertAction action = Yes);

    // The lowest client version among the active devices of a Space's
    // members; the empty version when the Space is not known.
    static CVersionNumber minimumClientVersionOfSpace(KLSpaceID spaceID);

protected:
    CDontShowAgainAlerts();

private:
    void writeSetting();
    static QString answerCode(AlertAction action);

    mutable QMutex m_Mutex{QMutex::Recursive};
    AnswerMap m_Alerts;
};
