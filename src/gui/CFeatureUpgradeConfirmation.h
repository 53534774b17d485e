// Asks whether a Space should use a feature's new behaviour, unless the user
// has already answered for the feature and Space. Made without parent; with
// auto-delete set it removes itself once the answer is handled.
#pragma once

#include "kernel/CDontShowAgainAlerts.h"

#include <QObject>

#include <functional>

class CChoiceResponse;

class CFeatureUpgradeConfirmation : public QObject
{
    Q_OBJECT

public:
    enum Choice
    {
        UseNewFeatures = 1,
        UseOldFeatures = 2
    };

    CFeatureUpgradeConfirmation();

    void setAutoDelete(bool autoDelete) { m_AutoDelete = autoDelete; }
    void setAcceptContinuation(const std::function<void()>& continuation) { m_Accept = continuation; }
    void setDeclineContinuation(const std::function<void()>& continuation) { m_Decline = continuation; }

    void confirmUpgrade(CDontShowAgainAlerts::AlertType type, KLSpaceID spaceID);

private slots:
    void onChoiceDone(const CChoiceResponse& response);

private:
    void run(const std::function<void()>& continuation);
    void done();

    bool m_AutoDelete = false;
    std::function<void()> m_Accept;
    std::function<void()> m_Decline;
};
