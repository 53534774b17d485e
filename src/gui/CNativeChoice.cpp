#include "gui/CNativeChoice.h"

#include "gui/CNativeButton.h"
#include "gui/CNativeChoicePrivate.h"
#include "kernel/CGlobal.h"

#include <QQmlProperty>
#include <QQuickWindow>

namespace {

const char kChoiceComponent[] = "qrc:/qml/Controls/Choice.qml";

} // namespace

// ---- Private part ------------------------------------------------------------

void CNativeChoicePrivate::discardComponent()
{
    if (!m_QmlComponent)
        return;
    QObject* component = m_QmlComponent;
    m_QmlComponent = nullptr;
    disconnect(component, nullptr, this, nullptr);
    QQmlProperty::write(component, QStringLiteral("shown"), false);
    component->deleteLater();
}

void CNativeChoicePrivate::show()
{
    showComponent(kChoiceComponent, "choice's", "shown", "shownProperty.isValid()");
}

bool CNativeChoicePrivate::initComponent(const CNativeComponentPlace& place)
{
    if (!m_QmlComponent) {
        klPrintAssert("m_QmlComponent", __FILE__, __LINE__);
        return false;
    }
    QQuickItem* item = qobject_cast<QQuickItem*>(m_QmlComponent.data());
    if (!item) {
        klPrintAssert("item", __FILE__, __LINE__);
        return false;
    }
    item->setParentItem(place.appWindow->contentItem());
    item->setParent(q_ptr);

    if (!connect(item, SIGNAL(buttonClicked(int)), this, SLOT(onButtonClicked(int))) ||
        !connect(item, SIGNAL(canceled()), this, SLOT(onCanceled()))) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    if (!writeComponentProperty(item, "title", m_Title, "titleProperty.isValid()"))
        return false;
    QQmlProperty richText(item, QStringLiteral("richText"));
    if (richText.isValid())
        richText.write(m_RichText);
    return writeComponentProperty(item, "buttonModel", buttonModel(CNativeButtonDialog::GnomeVerticalLayout),
                                  "buttonModelProperty.isValid()");
}

void CNativeChoicePrivate::finalize()
{
    if (!m_QmlComponent)
        return;
    QQmlProperty shown(m_QmlComponent, QStringLiteral("shown"));
    if (!shown.isValid()) {
        klPrintAssert("shownProperty.isValid()", __FILE__, __LINE__);
        return;
    }
    // The component leaves the screen manager's stack as it turns false.
    shown.write(false);
    QObject* component = m_QmlComponent;
    m_QmlComponent = nullptr;
    disconnect(component, nullptr, this, nullptr);
    component->deleteLater();
}

void CNativeChoicePrivate::onButtonClicked(int id)
{
    if (!m_QmlComponent) {
        klPrintAssert("m_QmlComponent", __FILE__, __LINE__);
        return;
    }
    CNativeButton* button = q_ptr->button(id);
    if (!button) {
        klPrintAssert("b", __FILE__, __LINE__);
        return;
    }
    // A receiver of the signals may delete the choice, and this with it.
    const QPointer<CNativeChoicePrivate> self(this);
    button->click();
    if (self)
        finalize();
}

void CNativeChoicePrivate::onCanceled()
{
    if (!m_QmlComponent) {
        klPrintAssert("m_QmlComponent", __FILE__, __LINE__);
        return;
    }
    const QPointer<CNativeChoicePrivate> self(this);
    reject();
    if (self)
        finalize();
}

// ---- Choice ------------------------------------------------------------------

CNativeChoice::CNativeChoice(QQuickItem* parent) : CNativeButtonDialog(*new CNativeChoicePrivate, parent) {}

CNativeChoice::CNativeChoice(const QString& title, QQuickItem* parent) : CNativeChoice(parent)
{
    d_func()->m_Title = title;
}

CNativeChoice::~CNativeChoice()
{
    d_func()->finalize();
    d_func()->discardComponent();
}

CNativeChoicePrivate* CNativeChoice::d_func() const
{
    return static_cast<CNativeChoicePrivate*>(d_ptr);
}

QString CNativeChoice::title() const
{
    return d_func()->m_Title;
}

void CNativeChoice::setTitle(const QString& title)
{
    d_func()->m_Title = title;
}

QRectF CNativeChoice::origin() const
{
    return d_func()->m_Origin;
}

void CNativeChoice::setOrigin(const QRectF& origin)
{
    d_func()->m_Origin = origin;
}

QQuickItem* CNativeChoice::originItem() const
{
    return d_func()->m_OriginItem;
}

void CNativeChoice::setOriginItem(QQuickItem* item)
{
    d_func()->m_OriginItem = item;
}

CNativeChoice::Style CNativeChoice::style() const
{
    return Style(d_func()->m_Style);
}

void CNativeChoice::setStyle(Style style)
{
    d_func()->m_Style = style;
}

bool CNativeChoice::richText() const
{
    return d_func()->m_RichText;
}

void CNativeChoice::setRichText(bool richText)
{
    d_func()->m_RichText = richText;
}

QObject* CNativeChoice::component() const
{
    return d_func()->m_QmlComponent;
}

void CNativeChoice::show()
{
    resetLastButton();
    d_func()->show();
}
