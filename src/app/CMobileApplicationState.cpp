#include "app/CMobileApplicationState.h"

#include <QMetaType>
#include <QMutex>
#include <QMutexLocker>

class CMobileApplicationStatePrivate
{
public:
    explicit CMobileApplicationStatePrivate(CMobileApplicationState* q) : m_q(q) {}
    virtual ~CMobileApplicationStatePrivate() = default;

    void setAppState(CMobileApplicationState::AppState state)
    {
        if (m_appState == int(state))
            return;
        m_appState = int(state);
        emit m_q->appStateChanged(state);
    }

    void shouldHideWindowContents(bool hide)
    {
        if (m_shouldHideWindowContents == hide)
            return;
        m_shouldHideWindowContents = hide;
        emit m_q->shouldHideWindowContentsChanged(hide);
    }

    CMobileApplicationState* m_q;
    int m_appState = CMobileApplicationState::NotRunning;
    bool m_shouldHideWindowContents = false;
};

namespace {

QBasicMutex s_AppStateSingletonMutex;
CMobileApplicationStateSingleton* s_AppStateSingleton = nullptr;
bool s_AppStateSingletonDestroyed = false;

// Deletes the object at process exit when the entry did not.
struct CAppStateSingletonExitGuard
{
    ~CAppStateSingletonExitGuard() { CMobileApplicationState::release(); }
} s_AppStateSingletonExitGuard;

} // namespace

CMobileApplicationState::CMobileApplicationState()
    : QObject(nullptr), m_d(new CMobileApplicationStatePrivate(this))
{
    qRegisterMetaType<CMobileApplicationState::AppState>("CMobileApplicationState::AppState");
}

CMobileApplicationState::~CMobileApplicationState() = default;

CMobileApplicationStateSingleton::~CMobileApplicationStateSingleton() = default;

CMobileApplicationState* CMobileApplicationState::instance()
{
    QMutexLocker lock(&s_AppStateSingletonMutex);
    if (!s_AppStateSingleton && !s_AppStateSingletonDestroyed)
        s_AppStateSingleton = new CMobileApplicationStateSingleton;
    return s_AppStateSingleton;
}

bool CMobileApplicationState::exists()
{
    QMutexLocker lock(&s_AppStateSingletonMutex);
    return s_AppStateSingleton != nullptr;
}

bool CMobileApplicationState::isDestroyed()
{
    QMutexLocker lock(&s_AppStateSingletonMutex);
    return s_AppStateSingletonDestroyed;
}

void CMobileApplicationState::release()
{
    CMobileApplicationStateSingleton* doomed = nullptr;
    {
        QMutexLocker lock(&s_AppStateSingletonMutex);
        doomed = s_AppStateSingleton;
        s_AppStateSingleton = nullptr;
        s_AppStateSingletonDestroyed = true;
    }
    delete doomed;
}

CMobileApplicationState::AppState CMobileApplicationState::appState() const
{
    return AppState(m_d->m_appState);
}

bool CMobileApplicationState::shouldHideWindowContents() const
{
    return m_d->m_shouldHideWindowContents;
}

void CMobileApplicationState::setAppState(AppState state)
{
    m_d->setAppState(state);
}

CMobileApplicationState::AppState CMobileApplicationState::appStateOf(Qt::ApplicationState state)
{
    // Suspended, hidden and inactive are all the background here: the
    // window is not in front of the user.
    return state == Qt::ApplicationActive ? Active : Background;
}
