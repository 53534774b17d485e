#include "app/COpenGLConfig.h"

#include "kernel/CGlobal.h"

#include <QSettings>

namespace {

const QString kModeKey = QStringLiteral("openGLConfig/mode");
const QString kStatusKey = QStringLiteral("openGLConfig/status");

} // namespace

COpenGLConfig::COpenGLConfig(const QString& organization, const QString& application, int mode, bool automatic)
    : m_Mode(mode)
    , m_Automatic(automatic)
    , m_Organization(organization)
    , m_Application(application)
{
}

void COpenGLConfig::init()
{
    if (!m_Automatic)
        return;
    // Whoever sets these knows the machine better than our history does.
    if (qEnvironmentVariableIsSet("QT_OPENGL"))
        return;
    if (qEnvironmentVariableIsSet("QMLSCENE_DEVICE")) {
        if (QString::fromLatin1(qgetenv("QMLSCENE_DEVICE")).compare(QLatin1String("softwarecontext"),
                                                                     Qt::CaseInsensitive) == 0) {
            m_Mode = OGL_SoftwareSceneGraph;
            m_Automatic = false;
        }
        return;
    }
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
        if (QString::fromLatin1(qgetenv("QT_QUICK_BACKEND")).compare(QLatin1String("software"),
                                                                      Qt::CaseInsensitive) == 0) {
            m_Mode = OGL_SoftwareSceneGraph;
            m_Automatic = false;
        }
        return;
    }
    load();
    if (m_Status != OGLS_Trying)
        return;
    // The last start never proved its mode.
    setNextFallback();
    save();
}

bool COpenGLConfig::canStore() const
{
    if (!m_Organization.isEmpty() && !m_Application.isEmpty() && m_Automatic)
        return true;
    klPrintAssert("!m_Organization.isEmpty() && !m_Application.isEmpty() && m_Automatic", __FILE__, __LINE__);
    return false;
}

void COpenGLConfig::load()
{
    if (!canStore())
        return;
    QSettings settings(m_Organization, m_Application);
    m_Mode = settings.value(kModeKey, 0).toInt();
    m_Status = settings.value(kStatusKey, 0).toInt();
}

void COpenGLConfig::save()
{
    if (!canStore())
        return;
    QSettings settings(m_Organization, m_Application);
    settings.setValue(kModeKey, m_Mode);
    settings.setValue(kStatusKey, m_Status);
    settings.sync();
}

void COpenGLConfig::setNextFallback()
{
    if (!m_Automatic) {
        klPrintAssert("m_Automatic", __FILE__, __LINE__);
        return;
    }
    m_Status = OGLS_Unknown;
    m_Mode = m_Mode == OGL_Default ? OGL_SoftwareOpenGL : OGL_SoftwareSceneGraph;
}

void COpenGLConfig::setValid(bool valid)
{
    m_Status = valid ? OGLS_Proven : OGLS_Trying;
    // A renderer chosen on the command line or in the environment is the
    // person's choice, not a mode under trial: there is nothing to prove or
    // store, and nothing wrong to report.
    if (!m_Automatic)
        return;
    save();
}
