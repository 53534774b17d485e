#include "gui/CFeatureUpgradeConfirmation.h"

#include "gui/CNativeDialogs.h"
#include "kernel/CGlobal.h"

namespace {

const char kAcceptSideMissing[] = "m_AcceptContinuation || !m_QmlAcceptContinuation.isNull()";
const char kDeclineSideMissing[] = "m_DeclineContinuation || !m_QmlDeclineContinuation.isNull()";

} // namespace

CFeatureUpgradeConfirmation::CFeatureUpgradeConfirmation(QObject* parent) : QObject(parent) {}

CFeatureUpgradeConfirmation::~CFeatureUpgradeConfirmation() = default;

void CFeatureUpgradeConfirmation::setAutoDelete(bool autoDelete)
{
    if (m_AutoDelete == autoDelete)
        return;
    m_AutoDelete = autoDelete;
    emit autoDeleteChanged(autoDelete);
}

void CFeatureUpgradeConfirmation::setAcceptAction(const QJSValue& acceptAction)
{
    if (!acceptAction.isCallable()) {
        klPrintAssert("acceptAction.isCallable()", __FILE__, __LINE__);
        return;
    }
    m_QmlAcceptContinuation = acceptAction;
    m_AcceptContinuation = nullptr;
}

void CFeatureUpgradeConfirmation::setDeclineAction(const QJSValue& declineAction)
{
    if (!declineAction.isCallable()) {
        klPrintAssert("declineAction.isCallable()", __FILE__, __LINE__);
        return;
    }
    m_QmlDeclineContinuation = declineAction;
    m_DeclineContinuation = nullptr;
}

void CFeatureUpgradeConfirmation::setAcceptContinuation(const std::function<void()>& continuation)
{
    m_AcceptContinuation = continuation;
    m_QmlAcceptContinuation = QJSValue();
}

void CFeatureUpgradeConfirmation::setDeclineContinuation(const std::function<void()>& continuation)
{
    m_DeclineContinuation = continuation;
    m_QmlDeclineContinuation = QJSValue();
}

void CFeatureUpgradeConfirmation::clear()
{
    m_AcceptContinuation = nullptr;
    m_DeclineContinuation = nullptr;
    m_QmlAcceptContinuation = QJSValue();
    m_QmlDeclineContinuation = QJSValue();
}

void CFeatureUpgradeConfirmation::confirmUpgrade(int featureID, uint spaceID)
{
    const auto feature = CDontShowAgainAlerts::AlertType(featureID);
    switch (CDontShowAgainAlerts::instance()->featureUpgradeAction(feature, spaceID)) {
    case CDontShowAgainAlerts::Yes:
        onAccept();
        break;
    case CDontShowAgainAlerts::No:
        onDecline();
        break;
    case CDontShowAgainAlerts::AskUser:
        ask(feature, spaceID);
        return;
    default:
        break;
    }
    onFinish();
}

void CFeatureUpgradeConfirmation::ask(CDontShowAgainAlerts::AlertType feature, unsigned int spaceID)
{
    CDontShowAgainAlerts* alerts = CDontShowAgainAlerts::instance();
    const bool oldBehaviour = alerts->featureHasOldBehaviour(feature);
    // A question that could not run its answer is not put; the caller's
    // actions stay as they were so that it can add the missing one.
    if (!hasAcceptSide()) {
        klPrintAssert(kAcceptSideMissing, __FILE__, __LINE__);
        return;
    }
    if (oldBehaviour && !hasDeclineSide()) {
        klPrintAssert(kDeclineSideMissing, __FILE__, __LINE__);
        return;
    }

    CChoiceRequest request;
    request.setKey(QVariant::fromValue(FeatureAndSpace(feature, spaceID)));
    request.setReceiver(this);
    request.setMember(SLOT(onChoiceDone(CChoiceResponse)));
    request.setTitle(alerts->featureUpgradeQuestion(feature));
    if (oldBehaviour) {
        request.addButton(tr("Use new features"), CNativeButtonDialog::NonDestructiveRole, UseNewFeatures);
        request.addButton(tr("Use old features"), CNativeButtonDialog::NonDestructiveRole, UseOldFeatures);
    } else {
        request.addButton(CNativeButtonDialog::Ok, UseNewFeatures);
    }
    request.addButton(CNativeButtonDialog::Cancel, 0);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CFeatureUpgradeConfirmation::onChoiceDone(CChoiceResponse response)
{
    const QVariant key = response.key();
    if (key.isNull() || !key.isValid() || !key.canConvert<FeatureAndSpace>()) {
        klPrintAssert("false", __FILE__, __LINE__);
        onFinish();
        return;
    }
    const FeatureAndSpace featureAndSpace = key.value<FeatureAndSpace>();
    switch (response.buttonID()) {
    case UseNewFeatures:
        CDontShowAgainAlerts::instance()->setFeatureUpgradeAction(featureAndSpace.first, featureAndSpace.second,
                                                                  CDontShowAgainAlerts::Yes);
        onAccept();
        break;
    case UseOldFeatures:
        // Not stored: the user is asked again next time.
        onDecline();
        break;
    default:
        break;
    }
    onFinish();
}

void CFeatureUpgradeConfirmation::runSide(const std::function<void()>& continuation, QJSValue action,
                                          const char* assertion)
{
    if (continuation)
        continuation();
    else if (action.isCallable())
        action.call();
    else
        klPrintAssert(assertion, __FILE__, __LINE__);
}

void CFeatureUpgradeConfirmation::onAccept()
{
    // Copies: an action may clear or reuse this object.
    runSide(std::function<void()>(m_AcceptContinuation), m_QmlAcceptContinuation, kAcceptSideMissing);
}

void CFeatureUpgradeConfirmation::onDecline()
{
    runSide(std::function<void()>(m_DeclineContinuation), m_QmlDeclineContinuation, kDeclineSideMissing);
}

void CFeatureUpgradeConfirmation::onFinish()
{
    clear();
    if (m_AutoDelete)
        deleteLater();
}
