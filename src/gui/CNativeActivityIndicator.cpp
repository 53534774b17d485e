#include "gui/CNativeActivityIndicator.h"

#include "gui/CNativeViewPrivate.h"
#include "gui/CQmlManager.h"
#include "kernel/CGlobal.h"
#include "misc/CMetaObjectHelper.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QScreen>
#include <QUrl>

class CNativeActivityIndicatorPrivate : public CNativeViewPrivate
{
public:
    void initialize() override;
    void finalize() override;

    CNativeActivityIndicator* q() const { return static_cast<CNativeActivityIndicator*>(q_ptr); }
    void start();
    void stop();
    void update();
    QQmlProperty runningProperty() const;

    bool m_Running = false;
    int m_Style = CNativeActivityIndicator::Normal;
    QColor m_Color = Qt::white;
    QObject* m_QmlComponent = nullptr;
};

// The component lives in the GUI library's resources, which a static
// library must register before the first look-up.
static void initActivityIndicatorResources()
{
    Q_INIT_RESOURCE(NativeControls);
}

void CNativeActivityIndicatorPrivate::initialize()
{
    CNativeActivityIndicator* view = q();
    QQmlEngine* engine = qobject_cast<QQmlApplicationEngine*>(qmlEngine(view));
    if (!engine && CQmlManager::instance())
        engine = CQmlManager::instance()->getEngine();
    if (!engine) {
        klPrintAssert("engine", __FILE__, __LINE__);
        return;
    }
    if (m_QmlComponent)
        return;
    initActivityIndicatorResources();
    QQmlContext* context = qmlContext(view);
    if (!context)
        context = engine->rootContext();
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qml/Controls/ActivityIndicator.qml")));
    QObject* object = component.beginCreate(context);
    QQuickItem* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        delete object;
        return;
    }
    item->setParentItem(view);
    item->setParent(view);
    component.completeCreate();
    m_QmlComponent = item;
    m_Initialized = true;
    update();
}

void CNativeActivityIndicatorPrivate::finalize()
{
    stop();
}

QQmlProperty CNativeActivityIndicatorPrivate::runningProperty() const
{
    QQmlProperty running(m_QmlComponent, QStringLiteral("running"));
    if (!running.isValid())
        klPrintAssert("running.isValid()", __FILE__, __LINE__);
    return running;
}

void CNativeActivityIndicatorPrivate::update()
{
    if (!m_Initialized || !m_QmlComponent)
        return;
    CNativeActivityIndicator* view = q();
    QQmlProperty running = runningProperty();
    const bool shownRunning = running.read().toBool();
    if (shownRunning && !m_Running) {
        running.write(false);
        emit view->stopped();
    }

    QQmlProperty color(m_QmlComponent, QStringLiteral("color"));
    if (m_Color.isValid()) {
        if (!color.isValid())
            klPrintAssert("color.isValid()", __FILE__, __LINE__);
        const QVariant shown = color.read();
        const QColor shownColor = shown.canConvert<QColor>() ? shown.value<QColor>() : QColor();
        if (shownColor != m_Color)
            color.write(m_Color);
    } else {
        color.write(QColor(Qt::white));
    }

    QQmlProperty style(m_QmlComponent, QStringLiteral("style"));
    if (!style.isValid())
        klPrintAssert("style.isValid()", __FILE__, __LINE__);
    bool ok = false;
    const int shownStyle = style.read().toInt(&ok);
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);
    if (shownStyle != m_Style)
        style.write(m_Style);

    if (!shownRunning && m_Running) {
        running.write(true);
        emit view->started();
    }
}

void CNativeActivityIndicatorPrivate::start()
{
    if (m_Running)
        return;
    m_Running = true;
    emit q()->runningChanged();
    if (!m_Initialized || !m_QmlComponent)
        return;
    QQmlProperty running = runningProperty();
    running.write(false);
    update();
    running.write(m_Running);
    emit q()->started();
}

// Runs from the destructors too: with the flag cleared it touches nothing.
void CNativeActivityIndicatorPrivate::stop()
{
    if (!m_Running)
        return;
    m_Running = false;
    emit q()->runningChanged();
    if (!m_Initialized || !m_QmlComponent)
        return;
    runningProperty().write(false);
    emit q()->stopped();
}

// ---- Indicator ---------------------------------------------------------------

CNativeActivityIndicator::CNativeActivityIndicator(QQuickItem* parent)
    : CNativeView(*new CNativeActivityIndicatorPrivate, parent)
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        if (!connect(screen, &QScreen::primaryOrientationChanged, this, &CNativeActivityIndicator::update))
            klPrintAssert("connect_result", __FILE__, __LINE__);
    }
    CMetaObjectHelper::connectNotifiersToSlot(this, "update()");
}

// Stops here, while the indicator's own signals can still be sent.
CNativeActivityIndicator::~CNativeActivityIndicator()
{
    d_func()->finalize();
}

CNativeActivityIndicatorPrivate* CNativeActivityIndicator::d_func() const
{
    return static_cast<CNativeActivityIndicatorPrivate*>(d_ptr);
}

CNativeActivityIndicator::Style CNativeActivityIndicator::style() const
{
    return Style(d_func()->m_Style);
}

void CNativeActivityIndicator::setStyle(Style style)
{
    const int old = d_func()->m_Style;
    d_func()->m_Style = style;
    if (old != style)
        CMetaObjectHelper::updatePropertyEmitNotifier(this, "style", int(style));
}

QColor CNativeActivityIndicator::color() const
{
    return d_func()->m_Color;
}

void CNativeActivityIndicator::setColor(const QColor& color)
{
    const QColor old = d_func()->m_Color;
    d_func()->m_Color = color;
    if (old != color)
        CMetaObjectHelper::updatePropertyEmitNotifier(this, "color", color);
}

bool CNativeActivityIndicator::running() const
{
    return d_func()->m_Running;
}

void CNativeActivityIndicator::setRunning(bool running)
{
    if (running)
        start();
    else
        stop();
}

QObject* CNativeActivityIndicator::component() const
{
    return d_func()->m_QmlComponent;
}

void CNativeActivityIndicator::start()
{
    d_func()->start();
}

void CNativeActivityIndicator::stop()
{
    d_func()->stop();
}

void CNativeActivityIndicator::update()
{
    d_func()->update();
}
