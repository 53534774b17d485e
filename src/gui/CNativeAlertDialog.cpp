#include "gui/CNativeAlertDialog.h"

#include "gui/CNativeAlertDialogPrivate.h"
#include "gui/CNativeButton.h"
#include "kernel/CGlobal.h"

#include <QCoreApplication>
#include <QQmlProperty>
#include <QQuickWindow>

namespace {

const char kAlertDialogComponent[] = "qrc:/qml/Controls/AlertDialog.qml";

} // namespace

// ---- Private part ------------------------------------------------------------

void CNativeAlertDialogPrivate::discardComponent()
{
    if (!m_QmlComponent)
        return;
    QObject* component = m_QmlComponent;
    m_QmlComponent = nullptr;
    disconnect(component, nullptr, this, nullptr);
    if (QQuickWindow* window = qobject_cast<QQuickWindow*>(component))
        window->setVisible(false);
    component->deleteLater();
}

void CNativeAlertDialogPrivate::show()
{
    showComponent(kAlertDialogComponent, "alert dialog's", "visible", "visibleProperty.isValid()");
}

bool CNativeAlertDialogPrivate::initComponent(const CNativeComponentPlace& place)
{
    if (!m_QmlComponent) {
        klPrintAssert("m_QmlComponent", __FILE__, __LINE__);
        return false;
    }
    QQuickWindow* window = qobject_cast<QQuickWindow*>(m_QmlComponent.data());
    if (!window) {
        klPrintAssert("window", __FILE__, __LINE__);
        return false;
    }
    window->setTransientParent(place.appWindow);
    // The object parent, not the window parent: the window stays top-level.
    static_cast<QObject*>(window)->setParent(q_ptr);

    if (!connect(window, SIGNAL(closing(QQuickCloseEvent*)), this, SLOT(onDialogClosed())) ||
        !connect(window, SIGNAL(buttonClicked(int)), this, SLOT(onButtonClicked(int)))) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }

    if (!writeComponentProperty(window, "text", m_Text, "textProperty.isValid()") ||
        !writeComponentProperty(window, "title", m_Title, "titleProperty.isValid()") ||
        !writeComponentProperty(window, "style", m_Style, "styleProperty.isValid()"))
        return false;
    // Markup only when the owner asked for it; a component without the
    // switch shows what it shows.
    QQmlProperty richText(window, QStringLiteral("richText"));
    if (richText.isValid())
        richText.write(m_RichText);

    if (!writeComponentProperty(window, "buttonModel", buttonModel(CNativeButtonDialog::GnomeHorizontalLayout),
                                "buttonModelProperty.isValid()"))
        return false;

    if (m_Style == CNativeAlertDialog::Default)
        return true;
    if (!writeComponentProperty(window, "upperTextFieldText", QString(), "upperTextFieldTextProperty.isValid()") ||
        !writeComponentProperty(window, "lowerTextFieldText", QString(), "lowerTextFieldTextProperty.isValid()"))
        return false;
    QQmlProperty upperPlaceholder(window, QStringLiteral("upperTextFieldPlaceholderText"));
    if (!upperPlaceholder.isValid()) {
        klPrintAssert("upperTextFieldPlaceholderTextProperty.isValid()", __FILE__, __LINE__);
        return false;
    }
    QQmlProperty lowerPlaceholder(window, QStringLiteral("lowerTextFieldPlaceholderText"));
    if (!lowerPlaceholder.isValid()) {
        klPrintAssert("lowerTextFieldPlaceholderTextProperty.isValid()", __FILE__, __LINE__);
        return false;
    }
    switch (m_Style) {
    case CNativeAlertDialog::PasswordInput:
        QQmlProperty::write(window, QStringLiteral("lowerTextFieldText"), m_TextFields.value(CNativeAlertDialog::Password));
        break;
    case CNativeAlertDialog::UserNamePasswordInput:
        upperPlaceholder.write(tr("Username"));
        lowerPlaceholder.write(tr("Password"));
        QQmlProperty::write(window, QStringLiteral("upperTextFieldText"), m_TextFields.value(CNativeAlertDialog::UserName));
        QQmlProperty::write(window, QStringLiteral("lowerTextFieldText"), m_TextFields.value(CNativeAlertDialog::Password));
        break;
    case CNativeAlertDialog::PlainTextInput:
        QQmlProperty::write(window, QStringLiteral("upperTextFieldText"), m_TextFields.value(CNativeAlertDialog::PlainText));
        break;
    default:
        break;
    }
    return true;
}

void CNativeAlertDialogPrivate::finalize()
{
    if (!m_QmlComponent)
        return;
    QQmlProperty visible(m_QmlComponent, QStringLiteral("visible"));
    if (!visible.isValid()) {
        klPrintAssert("visibleProperty.isValid()", __FILE__, __LINE__);
        return;
    }
    visible.write(false);
    QObject* component = m_QmlComponent;
    m_QmlComponent = nullptr;
    if (QQuickWindow* window = qobject_cast<QQuickWindow*>(component)) {
        // The keyboard goes back to the window the alert stood over, where
        // the item that had the focus (a PIN field emptied for the next
        // try) takes the keys again; a window manager need not do this for
        // a closed dialog.
        QWindow* owner = window->transientParent();
        window->setTransientParent(nullptr);
        if (owner && owner->isVisible())
            owner->requestActivate();
    }
    component->setParent(nullptr);
    disconnect(component, nullptr, this, nullptr);
    component->deleteLater();
}

void CNativeAlertDialogPrivate::onDialogClosed()
{
    if (!m_QmlComponent) {
        klPrintAssert("m_QmlComponent", __FILE__, __LINE__);
        return;
    }
    // A receiver of the signals may delete the dialog, and this with it.
    const QPointer<CNativeAlertDialogPrivate> self(this);
    reject();
    if (self)
        finalize();
}

void CNativeAlertDialogPrivate::onButtonClicked(int id)
{
    if (!m_QmlComponent) {
        klPrintAssert("m_QmlComponent", __FILE__, __LINE__);
        return;
    }
    if (m_Style != CNativeAlertDialog::Default) {
        QQmlProperty upper(m_QmlComponent, QStringLiteral("upperTextFieldText"));
        if (!upper.isValid()) {
            klPrintAssert("upperTextFieldTextProperty.isValid()", __FILE__, __LINE__);
            return;
        }
        QQmlProperty lower(m_QmlComponent, QStringLiteral("lowerTextFieldText"));
        if (!lower.isValid()) {
            klPrintAssert("lowerTextFieldTextProperty.isValid()", __FILE__, __LINE__);
            return;
        }
        switch (m_Style) {
        case CNativeAlertDialog::PlainTextInput:
            m_TextFields.insert(CNativeAlertDialog::PlainText, upper.read().toString());
            break;
        case CNativeAlertDialog::PasswordInput:
            m_TextFields.insert(CNativeAlertDialog::Password, lower.read().toString());
            break;
        case CNativeAlertDialog::UserNamePasswordInput:
            m_TextFields.insert(CNativeAlertDialog::UserName, upper.read().toString());
            m_TextFields.insert(CNativeAlertDialog::Password, lower.read().toString());
            break;
        default:
            break;
        }
    }
    CNativeButton* button = q_ptr->button(id);
    if (!button) {
        klPrintAssert("b", __FILE__, __LINE__);
        return;
    }
    const QPointer<CNativeAlertDialogPrivate> self(this);
    button->click();
    if (self)
        finalize();
}

// ---- Dialog ------------------------------------------------------------------

CNativeAlertDialog::CNativeAlertDialog(QQuickItem* parent)
    : CNativeButtonDialog(*new CNativeAlertDialogPrivate, parent)
{
}

CNativeAlertDialog::CNativeAlertDialog(const QString& title, const QString& text, Style style, QQuickItem* parent)
    : CNativeAlertDialog(parent)
{
    d_func()->m_Title = title;
    d_func()->m_Text = text;
    d_func()->m_Style = style;
}

CNativeAlertDialog::~CNativeAlertDialog()
{
    d_func()->finalize();
    // A window that never became a proper one goes too.
    d_func()->discardComponent();
}

CNativeAlertDialogPrivate* CNativeAlertDialog::d_func() const
{
    return static_cast<CNativeAlertDialogPrivate*>(d_ptr);
}

CNativeAlertDialog::Style CNativeAlertDialog::style() const
{
    return Style(d_func()->m_Style);
}

void CNativeAlertDialog::setStyle(Style style)
{
    d_func()->m_Style = style;
}

QString CNativeAlertDialog::title() const
{
    return d_func()->m_Title;
}

void CNativeAlertDialog::setTitle(const QString& title)
{
    d_func()->m_Title = title;
}

QString CNativeAlertDialog::text() const
{
    return d_func()->m_Text;
}

void CNativeAlertDialog::setText(const QString& text)
{
    d_func()->m_Text = text;
}

bool CNativeAlertDialog::richText() const
{
    return d_func()->m_RichText;
}

void CNativeAlertDialog::setRichText(bool richText)
{
    d_func()->m_RichText = richText;
}

void CNativeAlertDialog::setTextField(TextField textField, const QString& text)
{
    d_func()->m_TextFields.insert(textField, text);
}

QString CNativeAlertDialog::textField(TextField textField) const
{
    return d_func()->m_TextFields.value(textField);
}

void CNativeAlertDialog::setTextFields(const QHash<TextField, QString>& textFields)
{
    d_func()->m_TextFields = textFields;
}

QHash<CNativeAlertDialog::TextField, QString> CNativeAlertDialog::textFields() const
{
    return d_func()->m_TextFields;
}

QObject* CNativeAlertDialog::component() const
{
    return d_func()->m_QmlComponent;
}

void CNativeAlertDialog::clear()
{
    CNativeButtonDialog::clear();
    d_func()->m_TextFields.clear();
}

void CNativeAlertDialog::show()
{
    resetLastButton();
    d_func()->show();
}
