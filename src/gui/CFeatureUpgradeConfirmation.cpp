#include "gui/CFeatureUpgradeConfirmation.h"

#include "gui/CNativeDialogs.h"

CFeatureUpgradeConfirmation::CFeatureUpgradeConfirmation() : QObject(nullptr) {}

void CFeatureUpgradeConfirmation::confirmUpgrade(CDontShowAgainAlerts::AlertType type, KLSpaceID spaceID)
{
    CDontShowAgainAlerts* alerts = CDontShowAgainAlerts::instance();
    switch (alerts->featureUpgradeAction(type, spaceID)) {
    case CDontShowAgainAlerts::Yes:
        run(m_Accept);
        return;
    case CDontShowAgainAlerts::No:
        run(m_Decline);
        return;
    case CDontShowAgainAlerts::AskUser: {
        CChoiceRequest request;
        request.setTitle(alerts->featureUpgradeQuestion(type));
        request.setKey(spaceID);
        request.addButton(tr("Use new features"), CNativeButtonDialog::AcceptRole, UseNewFeatures);
        request.addButton(tr("Use old features"), CNativeButtonDialog::NonDestructiveRole, UseOldFeatures);
        request.setReceiver(this);
        request.setMember(SLOT(onChoiceDone(CChoiceResponse)));
        CNativeChoiceManager::instance()->showChoice(request);
        return;
    }
    case CDontShowAgainAlerts::None:
        break;
    }
    done();
}

void CFeatureUpgradeConfirmation::onChoiceDone(const CChoiceResponse& response)
{
    if (response.buttonID() == UseNewFeatures)
        run(m_Accept);
    else if (response.buttonID() == UseOldFeatures)
        run(m_Decline);
    else
        done();
}

void CFeatureUpgradeConfirmation::run(const std::function<void()>& continuation)
{
    if (continuation)
        continuation();
    done();
}

void CFeatureUpgradeConfirmation::done()
{
    if (m_AutoDelete)
        deleteLater();
}
