// How Qt Quick renders the window, and whether that worked last time. A start
// that dies between setValid(false) and setValid(true) leaves the stored
// status at "being tried", and the next start takes one step down the chain
// hardware OpenGL -> software OpenGL -> software scene graph.
#pragma once

#include <QString>

class COpenGLConfig
{
public:
    enum Mode {
        OGL_Default = 0,
        OGL_SoftwareOpenGL = 1,
        OGL_SoftwareSceneGraph = 2,
    };
    enum Status {
        OGLS_Unknown = 0,
        OGLS_Trying = 1,
        OGLS_Proven = 2,
    };

    // The settings file is Qt's of (organization, application).
    COpenGLConfig(const QString& organization, const QString& application, int mode, bool automatic);

    // Decides the mode from the environment and the stored state.
    void init();
    void load();
    void save();
    void setNextFallback();
    void setValid(bool valid);

    int mode() const { return m_Mode; }
    int status() const { return m_Status; }
    bool isAutomatic() const { return m_Automatic; }

private:
    bool canStore() const;

    int m_Mode;
    int m_Status = OGLS_Unknown;
    bool m_Automatic;
    QString m_Organization;
    QString m_Application;
};
