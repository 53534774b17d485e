// Decides whether a Space feature that older clients do not understand may
// be switched on: from the user's earlier answer for the feature and Space,
// from the client versions of the Space's devices, or by asking. It then runs
// the caller's accept or decline side, each given either as a QML function or
// as a C++ continuation (setting one drops the other).
//
// The window keeps one instance (autoDelete false) and its pages set fresh
// actions before every confirmUpgrade(): each finished decision clears them.
// The Space list model makes one without parent with autoDelete true, which
// deletes itself once it has finished. Use on the GUI thread only.
#pragma once

#include "gui/CNativeDialogs.h"
#include "kernel/CDontShowAgainAlerts.h"

#include <QJSValue>
#include <QObject>
#include <QPair>

#include <functional>


class CFeatureUpgradeConfirmation : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool autoDelete READ autoDelete WRITE setAutoDelete NOTIFY autoDeleteChanged)

public:
    // What a question is about travels as its key.
    typedef QPair<CDontShowAgainAlerts::AlertType, unsigned int> FeatureAndSpace;

    enum Choice
    {
        UseNewFeatures = 1,
        UseOldFeatures = 2
    };

    explicit CFeatureUpgradeConfirmation(QObject* parent = nullptr);
    ~CFeatureUpgradeConfirmation() override;

    bool autoDelete() const { return m_AutoDelete; }
    void setAutoDelete(bool autoDelete);

    // A value that is not callable is refused and changes nothing.
    Q_INVOKABLE void setAcceptAction(const QJSValue& acceptAction);
    Q_INVOKABLE void setDeclineAction(const QJSValue& declineAction);
    Q_INVOKABLE void confirmUpgrade(int featureID, uint spaceID = 0);
    Q_INVOKABLE void clear();

    void setAcceptContinuation(const std::function<void()>& continuation);
    void setDeclineContinuation(const std::function<void()>& continuation);

signals:
    void autoDeleteChanged(bool on);

protected slots:
    void onChoiceDone(CChoiceResponse response);
    void onAccept();
    void onDecline();
    void onFinish();

private:
    bool hasAcceptSide() const { return m_AcceptContinuation || !m_QmlAcceptContinuation.isUndefined(); }
    bool hasDeclineSide() const { return m_DeclineContinuation || !m_QmlDeclineContinuation.isUndefined(); }
    void ask(CDontShowAgainAlerts::AlertType feature, unsigned int spaceID);
    static void runSide(const std::function<void()>& continuation, QJSValue action, const char* assertion);

    bool m_AutoDelete = false;
    std::function<void()> m_AcceptContinuation;
    std::function<void()> m_DeclineContinuation;
    QJSValue m_QmlAcceptContinuation;
    QJSValue m_QmlDeclineContinuation;
};

Q_DECLARE_METATYPE(CFeatureUpgradeConfirmation::FeatureAndSpace)
