#include "gui/CAlert.h"

#include "gui/CNativeDialogs.h"

CAlert::CAlert(const QString& name) : m_Helper(name, false) {}

void CAlert::setText(bool error, KLPhrase phrase)
{
    if (!m_Active || !error)
        return;
    CAlertRequest request;
    request.setTitle(tr("Error"));
    request.setText(m_Helper.translate(phrase));
    request.setButtons(CNativeButtonDialog::Ok);
    CNativeAlertManager::instance()->showAlert(request);
}
