// The on-screen keyboard as QML sees it ("_keyboardHelper"): visible,
// animating, its rectangle, and whether a mouse cursor is present; and the
// clipboard, which the file actions and the screen lock write texts into.
//
// On the desktop nothing drives the keyboard values: they keep their first
// values (no keyboard, not animating, an empty rectangle, a mouse cursor).
//
// A process-wide object: created on the first instance(), released by the
// entry before the application object with release(); instance() is null
// from then on.
#pragma once

#include <QObject>
#include <QRectF>
#include <QScopedPointer>
#include <QString>

class CKeyboardHelperPrivate;

class CKeyboardHelper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)
    Q_PROPERTY(QRectF keyboardRectangle READ keyboardRectangle NOTIFY keyboardRectangleChanged)
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)
    Q_PROPERTY(bool mouseCursorPresent READ mouseCursorPresent NOTIFY mouseCursorPresentChanged)

public:
    ~CKeyboardHelper() override;

    static CKeyboardHelper* instance();
    static bool exists();
    static bool isDestroyed();
    // Deletes the object now (at the latest it goes at process exit).
    static void release();

    bool visible() const;
    QRectF keyboardRectangle() const;
    bool animating() const;
    bool mouseCursorPresent() const;

public slots:
    void hide();
    // Puts the text unchanged on the system clipboard (main thread only).
    // Without a clipboard (no graphical application) it reports an
    // assertion and drops the text. The text is never logged: a public link
    // carries the key of its encrypted copy.
    void copyTextToClipboard(QString content);

signals:
    void visibleChanged();
    void keyboardRectangleChanged();
    void animatingChanged();
    void mouseCursorPresentChanged();

protected:
    CKeyboardHelper();

private slots:
    void _q_handleImVisibleChanged();
    void _q_handleImAnimatingChanged();
    void _q_handleImKeyboardRectangleChanged();

private:
    friend class CKeyboardHelperPrivate;
    QScopedPointer<CKeyboardHelperPrivate> m_d;
};

class CKeyboardHelperSingleton : public CKeyboardHelper
{
public:
    ~CKeyboardHelperSingleton() override;
};
