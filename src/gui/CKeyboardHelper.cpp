#include "gui/CKeyboardHelper.h"

#include "kernel/CGlobal.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

CKeyboardHelper::CKeyboardHelper(QObject* parent) : QObject(parent) {}

CKeyboardHelper* CKeyboardHelper::instance()
{
    static CKeyboardHelper s_Instance;
    return &s_Instance;
}

void CKeyboardHelper::copyTextToClipboard(const QString& text)
{
    // QGuiApplication::clipboard() needs a platform: a plain
    // QCoreApplication (a test, a headless run) has none.
    QClipboard* clipboard =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard) {
        klPrintAssert("clipboard", __FILE__, __LINE__);
        return;
    }
    clipboard->setText(text, QClipboard::Clipboard);
}
