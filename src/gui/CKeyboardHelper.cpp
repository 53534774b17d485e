#include "gui/CKeyboardHelper.h"

#include "kernel/CGlobal.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Rectangles are compared value by value with the relative tolerance of
// qFuzzyCompare: a rectangle recomputed with rounding noise is unchanged.
bool keyboardRectanglesEqual(const QRectF& a, const QRectF& b)
{
    return qFuzzyCompare(a.x(), b.x()) && qFuzzyCompare(a.y(), b.y()) && qFuzzyCompare(a.width(), b.width()) &&
           qFuzzyCompare(a.height(), b.height());
}

QInputMethod* keyboardHelperInputMethod()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::inputMethod() : nullptr;
}

} // namespace

class CKeyboardHelperPrivate
{
public:
    explicit CKeyboardHelperPrivate(CKeyboardHelper* q) : m_q(q) {}
    virtual ~CKeyboardHelperPrivate() = default;

    void setVisible(bool visible)
    {
        if (m_visible == visible)
            return;
        m_visible = visible;
        emit m_q->visibleChanged();
    }

    void setAnimating(bool animating)
    {
        if (m_animating == animating)
            return;
        m_animating = animating;
        emit m_q->animatingChanged();
    }

    void setKeyboardRectangle(const QRectF& rectangle)
    {
        if (keyboardRectanglesEqual(m_keyboardRectangle, rectangle))
            return;
        m_keyboardRectangle = rectangle;
        emit m_q->keyboardRectangleChanged();
    }

    void updateKeyboard(const QRectF& rectangle, bool visible, bool animating)
    {
        setKeyboardRectangle(rectangle);
        setVisible(visible);
        setAnimating(animating);
    }

    void setMouseCursorPresent(bool present)
    {
        if (m_mouseCursorPresent == present)
            return;
        m_mouseCursorPresent = present;
        emit m_q->mouseCursorPresentChanged();
    }

    CKeyboardHelper* m_q;
    bool m_visible = false;
    bool m_animating = false;
    QRectF m_keyboardRectangle{0, 0, 0, 0};
    bool m_mouseCursorPresent = true;
};

namespace {

QBasicMutex s_KeyboardHelperSingletonMutex;
CKeyboardHelperSingleton* s_KeyboardHelperSingleton = nullptr;
bool s_KeyboardHelperSingletonDestroyed = false;

// Deletes the object at process exit when the entry did not.
struct CKeyboardHelperExitGuard
{
    ~CKeyboardHelperExitGuard() { CKeyboardHelper::release(); }
} s_KeyboardHelperExitGuard;

} // namespace

CKeyboardHelper::CKeyboardHelper()
    : QObject(nullptr), m_d(new CKeyboardHelperPrivate(this))
{
}

CKeyboardHelper::~CKeyboardHelper() = default;

CKeyboardHelperSingleton::~CKeyboardHelperSingleton() = default;

CKeyboardHelper* CKeyboardHelper::instance()
{
    QMutexLocker lock(&s_KeyboardHelperSingletonMutex);
    if (!s_KeyboardHelperSingleton && !s_KeyboardHelperSingletonDestroyed)
        s_KeyboardHelperSingleton = new CKeyboardHelperSingleton;
    return s_KeyboardHelperSingleton;
}

bool CKeyboardHelper::exists()
{
    QMutexLocker lock(&s_KeyboardHelperSingletonMutex);
    return s_KeyboardHelperSingleton != nullptr;
}

bool CKeyboardHelper::isDestroyed()
{
    QMutexLocker lock(&s_KeyboardHelperSingletonMutex);
    return s_KeyboardHelperSingletonDestroyed;
}

void CKeyboardHelper::release()
{
    CKeyboardHelperSingleton* doomed = nullptr;
    {
        QMutexLocker lock(&s_KeyboardHelperSingletonMutex);
        doomed = s_KeyboardHelperSingleton;
        s_KeyboardHelperSingleton = nullptr;
        s_KeyboardHelperSingletonDestroyed = true;
    }
    delete doomed;
}

bool CKeyboardHelper::visible() const
{
    return m_d->m_visible;
}

QRectF CKeyboardHelper::keyboardRectangle() const
{
    return m_d->m_keyboardRectangle;
}

bool CKeyboardHelper::animating() const
{
    return m_d->m_animating;
}

bool CKeyboardHelper::mouseCursorPresent() const
{
    return m_d->m_mouseCursorPresent;
}

void CKeyboardHelper::hide()
{
    if (QInputMethod* inputMethod = keyboardHelperInputMethod())
        inputMethod->hide();
}

void CKeyboardHelper::copyTextToClipboard(QString content)
{
    // QGuiApplication::clipboard() needs a platform: a plain
    // QCoreApplication (a test, a headless run) has none.
    QClipboard* clipboard =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard) {
        klPrintAssert("clipboard", __FILE__, __LINE__);
        return;
    }
    clipboard->setText(content, QClipboard::Clipboard);
}

void CKeyboardHelper::_q_handleImVisibleChanged()
{
    if (QInputMethod* inputMethod = keyboardHelperInputMethod())
        m_d->setVisible(inputMethod->isVisible());
}

void CKeyboardHelper::_q_handleImAnimatingChanged()
{
    if (QInputMethod* inputMethod = keyboardHelperInputMethod())
        m_d->setAnimating(inputMethod->isAnimating());
}

void CKeyboardHelper::_q_handleImKeyboardRectangleChanged()
{
    if (QInputMethod* inputMethod = keyboardHelperInputMethod())
        m_d->setKeyboardRectangle(inputMethod->keyboardRectangle());
}
