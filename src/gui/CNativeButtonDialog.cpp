#include "gui/CNativeButtonDialog.h"

#include "gui/CNativeButton.h"
#include "gui/CNativeButtonDialogPrivate.h"
#include "gui/CQmlManager.h"
#include "kernel/CGlobal.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>
#include <QtGlobal>

#include <climits>

namespace {

struct CStandardButtonEntry
{
    CNativeButtonDialog::StandardButton button;
    const char* label;
    CNativeButtonDialog::ButtonRole role;
};

const CStandardButtonEntry kStandardButtonTable[] = {
    {CNativeButtonDialog::Ok, QT_TRANSLATE_NOOP("CNativeButtonDialog", "OK"), CNativeButtonDialog::AcceptRole},
    {CNativeButtonDialog::Apply, QT_TRANSLATE_NOOP("CNativeButtonDialog", "Apply"), CNativeButtonDialog::AcceptRole},
    {CNativeButtonDialog::Accept, QT_TRANSLATE_NOOP("CNativeButtonDialog", "Accept"), CNativeButtonDialog::AcceptRole},
    {CNativeButtonDialog::Open, QT_TRANSLATE_NOOP("CNativeButtonDialog", "Open"), CNativeButtonDialog::AcceptRole},
    {CNativeButtonDialog::Load, QT_TRANSLATE_NOOP("CNativeButtonDialog", "Load"), CNativeButtonDialog::AcceptRole},
    {CNativeButtonDialog::Save, QT_TRANSLATE_NOOP("CNativeButtonDialog", "Save"), CNativeButtonDialog::AcceptRole},
    {CNativeButtonDialog::SaveAs, QT_TRANSLATE_NOOP("CNativeButtonDialog", "Save As"), CNativeButtonDialog::AcceptRole},
    {CNativeButtonDialog::Retry, QT_TRANSLATE_NOOP("CNativeButtonDialog", "Retry"), CNativeButtonDialog::AcceptRole},
    {CNativeButtonDialog::Continue, QT_TRANSLATE_NOOP("CNativeButtonDialog", "Continue"),
     CNativeButtonDialog::AcceptRole},
    {CNativeButtonDialog::Yes, QT_TRANSLATE_NOOP("CNativeButtonDialog", "Yes"), CNativeButtonDialog::AcceptRole},
    {CNativeButtonDialog::YesToAll, QT_TRANSLATE_NOOP("CNativeButtonDialog", "YesToAll"),
     CNativeButtonDialog::AcceptRole},
    {CNativeButtonDialog::No, QT_TRANSLATE_NOOP("CNativeButtonDialog", "No"), CNativeButtonDialog::AcceptRole},
    {CNativeButtonDialog::NoToAll, QT_TRANSLATE_NOOP("CNativeButtonDialog", "NoToAll"),
     CNativeButtonDialog::AcceptRole},
    {CNativeButtonDialog::DontShowAgain, QT_TRANSLATE_NOOP("CNativeButtonDialog", "Don't Show Again"),
     CNativeButtonDialog::NonDestructiveRole},
    {CNativeButtonDialog::Dismiss, QT_TRANSLATE_NOOP("CNativeButtonDialog", "Dismiss"),
     CNativeButtonDialog::DestructiveRole},
    {CNativeButtonDialog::Discard, QT_TRANSLATE_NOOP("CNativeButtonDialog", "Discard"),
     CNativeButtonDialog::DestructiveRole},
    {CNativeButtonDialog::Decline, QT_TRANSLATE_NOOP("CNativeButtonDialog", "Decline"),
     CNativeButtonDialog::DestructiveRole},
    {CNativeButtonDialog::Reject, QT_TRANSLATE_NOOP("CNativeButtonDialog", "Reject"),
     CNativeButtonDialog::DestructiveRole},
    {CNativeButtonDialog::Remove, QT_TRANSLATE_NOOP("CNativeButtonDialog", "Remove"),
     CNativeButtonDialog::DestructiveRole},
    {CNativeButtonDialog::Delete, QT_TRANSLATE_NOOP("CNativeButtonDialog", "Delete"),
     CNativeButtonDialog::DestructiveRole},
    {CNativeButtonDialog::Cancel, QT_TRANSLATE_NOOP("CNativeButtonDialog", "Cancel"), CNativeButtonDialog::RejectRole},
    {CNativeButtonDialog::Abort, QT_TRANSLATE_NOOP("CNativeButtonDialog", "Abort"), CNativeButtonDialog::RejectRole},
    {CNativeButtonDialog::Close, QT_TRANSLATE_NOOP("CNativeButtonDialog", "Close"), CNativeButtonDialog::RejectRole},
};

const CStandardButtonEntry* standardButtonEntry(CNativeButtonDialog::StandardButton button)
{
    for (const CStandardButtonEntry& entry : kStandardButtonTable) {
        if (entry.button == button)
            return &entry;
    }
    return nullptr;
}

const char kButtonLimitReached[] = "Limit for button role reached, button not added";

} // namespace

// The components live in the GUI library's resources, which a static
// library must register before the first look-up.
static void initButtonDialogResources()
{
    Q_INIT_RESOURCE(NativeControls);
}

// ---- Private part ------------------------------------------------------------

void CNativeButtonDialogPrivate::finish(CNativeButtonDialog::ButtonRole role)
{
    m_LastButtonID = -1;
    m_LastStandardButton = CNativeButtonDialog::NoButton;
    m_LastButtonRole = role;
    switch (role) {
    case CNativeButtonDialog::NonDestructiveRole:
        emit q_ptr->finishedNonDestructive();
        break;
    case CNativeButtonDialog::DestructiveRole:
        emit q_ptr->finishedDestructive();
        break;
    case CNativeButtonDialog::AcceptRole:
        emit q_ptr->accepted();
        break;
    case CNativeButtonDialog::RejectRole:
        emit q_ptr->rejected();
        break;
    default:
        break;
    }
    emit q_ptr->finished();
}

void CNativeButtonDialogPrivate::accept()
{
    finish(CNativeButtonDialog::AcceptRole);
}

void CNativeButtonDialogPrivate::reject()
{
    finish(CNativeButtonDialog::RejectRole);
}

void CNativeButtonDialogPrivate::finishDestructive()
{
    finish(CNativeButtonDialog::DestructiveRole);
}

void CNativeButtonDialogPrivate::finishNonDestructive()
{
    finish(CNativeButtonDialog::NonDestructiveRole);
}

bool CNativeButtonDialogPrivate::limitReached(CNativeButtonDialog::ButtonRole role) const
{
    const int limit = m_Limits[role];
    return limit >= 0 && m_Buttons[role].size() >= limit;
}

// Below every ID in use, so a new button never shares one by accident. -1
// means "no button" to id() and to the answer of a cancelled choice, so a
// pressed button must never carry it.
int CNativeButtonDialogPrivate::nextAutomaticID() const
{
    if (m_IDs.isEmpty())
        return -2;
    int smallest = INT_MAX;
    for (int id : m_IDs)
        smallest = qMin(smallest, id);
    if (smallest > INT_MIN) {
        const int next = smallest - 1;
        return next == -1 ? -2 : next;
    }
    // The smallest int is taken: the first free one below -1.
    for (int candidate = -2; candidate > INT_MIN; --candidate) {
        bool used = false;
        for (int id : m_IDs) {
            if (id == candidate) {
                used = true;
                break;
            }
        }
        if (!used)
            return candidate;
    }
    return -2;
}

void CNativeButtonDialogPrivate::addButton(CNativeButton* button, CNativeButtonDialog::ButtonRole role, int id)
{
    CNativeButtonDialog* q = q_ptr;
    const bool destroyedConnected =
        connect(button, SIGNAL(destroyed()), q, SLOT(_q_handleButtonDestroyed())) != QMetaObject::Connection();
    if (destroyedConnected)
        connect(button, SIGNAL(clicked()), q, SLOT(_q_handleButtonClicked()));
    const int assigned = id == -1 ? nextAutomaticID() : id;
    m_Buttons[role].append(button);
    m_IDs.insert(button, assigned);
}

void CNativeButtonDialogPrivate::handleButtonClicked(CNativeButton* button)
{
    m_LastStandardButton = m_StandardButtons.value(button, CNativeButtonDialog::NoButton);
    m_LastButtonRole = q_ptr->buttonRole(button);
    m_LastButtonID = m_IDs.value(button, -1);
    const int id = m_LastButtonID;
    const CNativeButtonDialog::ButtonRole role = m_LastButtonRole;
    // A receiver may delete the dialog from any of these signals; the rest
    // are then not sent.
    const QPointer<CNativeButtonDialog> dialog(q_ptr);
    emit dialog->clicked(button);
    if (dialog)
        emit dialog->clicked(id);
    if (!dialog)
        return;
    switch (role) {
    case CNativeButtonDialog::NonDestructiveRole:
        emit dialog->finishedNonDestructive();
        break;
    case CNativeButtonDialog::DestructiveRole:
        emit dialog->finishedDestructive();
        break;
    case CNativeButtonDialog::AcceptRole:
        emit dialog->accepted();
        break;
    case CNativeButtonDialog::RejectRole:
        emit dialog->rejected();
        break;
    default:
        break;
    }
    if (dialog)
        emit dialog->finished();
}

// The dying object is a QObject by now: it is only compared with the
// pointers kept, never used as a button.
void CNativeButtonDialogPrivate::handleButtonDestroyed(QObject* object)
{
    CNativeButton* button = nullptr;
    for (const QList<CNativeButton*>& list : m_Buttons) {
        for (CNativeButton* held : list) {
            // Single inheritance from QObject: both addresses are the same.
            if (static_cast<const void*>(held) == static_cast<const void*>(object))
                button = held;
        }
    }
    if (!button)
        return;
    m_RemovingDestroyedButton = true;
    q_ptr->removeButton(button);
    m_RemovingDestroyedButton = false;
}

QQmlEngine* CNativeButtonDialogPrivate::componentEngine() const
{
    QQmlEngine* engine = qobject_cast<QQmlApplicationEngine*>(qmlEngine(q_ptr));
    if (!engine && CQmlManager::instance())
        engine = CQmlManager::instance()->getEngine();
    if (!engine)
        klPrintAssert("engine", __FILE__, __LINE__);
    return engine;
}

QQuickWindow* CNativeButtonDialogPrivate::applicationWindow(QQmlEngine* engine)
{
    QQmlApplicationEngine* applicationEngine = qobject_cast<QQmlApplicationEngine*>(engine);
    QQuickWindow* window = nullptr;
    if (applicationEngine && !applicationEngine->rootObjects().isEmpty())
        window = qobject_cast<QQuickWindow*>(applicationEngine->rootObjects().first());
    if (!window)
        klPrintAssert("appWindow", __FILE__, __LINE__);
    return window;
}

bool CNativeButtonDialogPrivate::findComponentPlace(CNativeComponentPlace& place) const
{
    place.engine = componentEngine();
    if (!place.engine)
        return false;
    place.appWindow = applicationWindow(place.engine);
    if (!place.appWindow)
        return false;
    QObject* theme = place.appWindow->contentItem()->findChild<QObject*>(QStringLiteral("theme"));
    if (!theme) {
        klPrintAssert("theme", __FILE__, __LINE__);
        return false;
    }
    place.context = qmlContext(q_ptr);
    if (!place.context)
        place.context = qmlContext(theme);
    if (!place.context) {
        klPrintAssert("ctx", __FILE__, __LINE__);
        return false;
    }
    return true;
}

QVariantList CNativeButtonDialogPrivate::buttonModel(CNativeButtonDialog::ButtonLayout layout) const
{
    QVariantList model;
    const QList<CNativeButton*> ordered = q_ptr->buttons(layout);
    for (CNativeButton* button : ordered) {
        QVariantMap entry;
        entry.insert(QStringLiteral("btnText"), button->text());
        entry.insert(QStringLiteral("btnToolTip"), button->toolTip());
        entry.insert(QStringLiteral("btnID"), q_ptr->id(button));
        entry.insert(QStringLiteral("btnRole"), int(q_ptr->buttonRole(button)));
        model.append(entry);
    }
    return model;
}

bool CNativeButtonDialogPrivate::writeComponentProperty(QObject* component, const char* name, const QVariant& value,
                                                        const char* assertion)
{
    QQmlProperty property(component, QLatin1String(name));
    if (!property.isValid()) {
        klPrintAssert(assertion, __FILE__, __LINE__);
        return false;
    }
    property.write(value);
    return true;
}

void CNativeButtonDialogPrivate::showComponent(const char* url, const char* what, const char* showProperty,
                                               const char* showAssertion)
{
    discardComponent();
    initButtonDialogResources();
    CNativeComponentPlace place;
    if (!findComponentPlace(place)) {
        reject();
        return;
    }
    QQmlComponent component(place.engine, QUrl(QLatin1String(url)));
    QObject* object = component.beginCreate(place.context);
    if (!object) {
        klPrintAssert("obj", __FILE__, __LINE__);
        KL_WARNING << "the" << what << "component failed:" << component.errorString();
        reject();
        return;
    }
    m_QmlComponent = object;
    const bool ok = initComponent(place);
    component.completeCreate();
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        discardComponent();
        reject();
        return;
    }
    if (!writeComponentProperty(object, showProperty, true, showAssertion)) {
        discardComponent();
        reject();
    }
}

// ---- Dialog ------------------------------------------------------------------

CNativeButtonDialog::CNativeButtonDialog(CNativeButtonDialogPrivate& dd, QQuickItem* parent)
    : QQuickItem(parent), d_ptr(&dd)
{
    d_ptr->q_ptr = this;
    // QML receives the buttons that addButton() returns only as a known type.
    static const int buttonType = qRegisterMetaType<CNativeButton*>("CNativeButton*");
    Q_UNUSED(buttonType)
}

CNativeButtonDialog::~CNativeButtonDialog()
{
    CNativeButtonDialog::clear();
    delete d_ptr;
}

void CNativeButtonDialog::setStandardButtons(StandardButtons buttons)
{
    for (int bit = 0; bit <= 30; ++bit) {
        const StandardButton which = StandardButton(1 << bit);
        if (buttons.testFlag(which))
            addButton(which, -1);
    }
}

void CNativeButtonDialog::addButton(CNativeButton* button, ButtonRole role, int id)
{
    if (!button || !CNativeButtonDialogPrivate::holdsButtons(role))
        return;
    if (d_ptr->limitReached(role)) {
        qWarning("%s", kButtonLimitReached);
        return;
    }
    removeButton(button);
    button->setParent(this);
    d_ptr->addButton(button, role, id);
}

CNativeButton* CNativeButtonDialog::addButton(StandardButton which, int id)
{
    if (which == NoButton)
        return nullptr;
    // A combination of bits, or a bit that names no button, has no role and
    // never joins a list.
    const CStandardButtonEntry* entry = standardButtonEntry(which);
    if (!entry)
        return nullptr;
    if (d_ptr->limitReached(entry->role)) {
        qWarning("%s", kButtonLimitReached);
        return nullptr;
    }
    CNativeButton* made = new CNativeButton(standardButtonText(which), this, QString());
    addButton(made, entry->role, id);
    d_ptr->m_StandardButtons.insert(made, which);
    return made;
}

CNativeButton* CNativeButtonDialog::addButton(const QString& text, ButtonRole role, int id, const QString& toolTip)
{
    if (!CNativeButtonDialogPrivate::holdsButtons(role))
        return nullptr;
    if (d_ptr->limitReached(role)) {
        qWarning("%s", kButtonLimitReached);
        return nullptr;
    }
    CNativeButton* made = new CNativeButton(text, this, toolTip);
    addButton(made, role, id);
    return made;
}

void CNativeButtonDialog::removeButton(CNativeButton* button)
{
    if (!button)
        return;
    d_ptr->m_StandardButtons.remove(button);
    d_ptr->m_IDs.remove(button);
    const bool dying = d_ptr->m_RemovingDestroyedButton;
    for (QList<CNativeButton*>& list : d_ptr->m_Buttons) {
        if (!list.removeOne(button))
            continue;
        if (!dying) {
            disconnect(button, SIGNAL(clicked()), this, SLOT(_q_handleButtonClicked()));
            disconnect(button, SIGNAL(destroyed()), this, SLOT(_q_handleButtonDestroyed()));
        }
    }
    if (!dying && button->parent() == this)
        button->setParent(nullptr);
}

CNativeButton* CNativeButtonDialog::button(StandardButton which) const
{
    for (auto it = d_ptr->m_StandardButtons.cbegin(); it != d_ptr->m_StandardButtons.cend(); ++it) {
        if (it.value() == which)
            return it.key();
    }
    return nullptr;
}

CNativeButton* CNativeButtonDialog::button(int id) const
{
    for (auto it = d_ptr->m_IDs.cbegin(); it != d_ptr->m_IDs.cend(); ++it) {
        if (it.value() == id)
            return it.key();
    }
    return nullptr;
}

CNativeButtonDialog::ButtonRole CNativeButtonDialog::buttonRole(CNativeButton* button) const
{
    for (int role = 0; role < 4; ++role) {
        if (d_ptr->m_Buttons[role].contains(button))
            return ButtonRole(role);
    }
    return InvalidRole;
}

CNativeButtonDialog::ButtonRole CNativeButtonDialog::buttonRole(int id) const
{
    return buttonRole(button(id));
}

CNativeButtonDialog::StandardButton CNativeButtonDialog::standardButton(CNativeButton* button) const
{
    return d_ptr->m_StandardButtons.value(button, NoButton);
}

CNativeButtonDialog::StandardButton CNativeButtonDialog::standardButton(int id) const
{
    return standardButton(button(id));
}

int CNativeButtonDialog::id(CNativeButton* button) const
{
    return d_ptr->m_IDs.value(button, -1);
}

QList<CNativeButton*> CNativeButtonDialog::buttons(ButtonLayout layout) const
{
    const QList<CNativeButton*>* lists = d_ptr->m_Buttons;
    const auto join = [lists](std::initializer_list<int> order) {
        QList<CNativeButton*> result;
        for (int role : order)
            result += lists[role];
        return result;
    };
    const int N = NonDestructiveRole, D = DestructiveRole, A = AcceptRole, R = RejectRole;
    switch (layout) {
    case NoLayout:
        return join({N, D, A, R});
    case IosHorizontalLayout:
    case AndroidHorizontalLayout:
        return lists[D].isEmpty() ? join({R, A, N}) : join({D, A, N, R});
    case IosVerticalLayout:
    case AndroidVerticalLayout:
    case WindowsVerticalLayout:
        return join({D, A, N, R});
    case WindowsHorizontalLayout:
        return join({A, D, R, N});
    case MacHorizontalLayout:
    case GnomeHorizontalLayout:
        return join({N, D, R, A});
    case MacVerticalLayout:
    case GnomeVerticalLayout:
        return join({A, D, N, R});
    case KdeHorizontalLayout:
    case KdeVerticalLayout:
        return join({A, N, D, R});
    }
    return {};
}

QString CNativeButtonDialog::standardButtonText(StandardButton which)
{
    const CStandardButtonEntry* entry = standardButtonEntry(which);
    return entry ? QCoreApplication::translate("CNativeButtonDialog", entry->label) : QString();
}

CNativeButtonDialog::ButtonRole CNativeButtonDialog::standardButtonRole(StandardButton which)
{
    const CStandardButtonEntry* entry = standardButtonEntry(which);
    return entry ? entry->role : InvalidRole;
}

int CNativeButtonDialog::limitForRole(ButtonRole role) const
{
    return CNativeButtonDialogPrivate::holdsButtons(role) ? d_ptr->m_Limits[role] : -1;
}

void CNativeButtonDialog::setLimitForRole(ButtonRole role, int limit)
{
    if (!CNativeButtonDialogPrivate::holdsButtons(role))
        return;
    if (limit < 0)
        limit = -1;
    QList<CNativeButton*>& list = d_ptr->m_Buttons[role];
    if (limit >= 0 && list.size() > limit) {
        qWarning("Count of buttons exceeds new limit for button role, last added buttons will be removed "
                 "according to new limit");
        while (list.size() > limit)
            removeButton(list.last());
    }
    d_ptr->m_Limits[role] = limit;
}

int CNativeButtonDialog::lastButtonID() const
{
    return d_ptr->m_LastButtonID;
}

CNativeButtonDialog::ButtonRole CNativeButtonDialog::lastButtonRole() const
{
    return d_ptr->m_LastButtonRole;
}

CNativeButtonDialog::StandardButton CNativeButtonDialog::lastStandardButton() const
{
    return d_ptr->m_LastStandardButton;
}

CNativeButtonDialog::DialogCode CNativeButtonDialog::lastDialogCode() const
{
    switch (d_ptr->m_LastButtonRole) {
    case NonDestructiveRole:
        return FinishedNonDestructive;
    case DestructiveRole:
        return FinishedDestructive;
    case AcceptRole:
        return Accepted;
    default:
        return Rejected;
    }
}

void CNativeButtonDialog::retranslate()
{
    for (auto it = d_ptr->m_StandardButtons.cbegin(); it != d_ptr->m_StandardButtons.cend(); ++it)
        it.key()->setText(standardButtonText(it.value()));
}

void CNativeButtonDialog::clear()
{
    d_ptr->m_StandardButtons.clear();
    d_ptr->m_IDs.clear();
    for (QList<CNativeButton*>& list : d_ptr->m_Buttons) {
        while (!list.isEmpty()) {
            CNativeButton* button = list.takeFirst();
            disconnect(button, SIGNAL(clicked()), this, SLOT(_q_handleButtonClicked()));
            disconnect(button, SIGNAL(destroyed()), this, SLOT(_q_handleButtonDestroyed()));
            delete button;
        }
    }
}

bool CNativeButtonDialog::event(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        return false;
    }
    return QQuickItem::event(event);
}

void CNativeButtonDialog::resetLastButton()
{
    d_ptr->m_LastButtonID = -1;
    d_ptr->m_LastButtonRole = InvalidRole;
    d_ptr->m_LastStandardButton = NoButton;
}

void CNativeButtonDialog::_q_handleButtonDestroyed()
{
    d_ptr->handleButtonDestroyed(sender());
}

void CNativeButtonDialog::_q_handleButtonClicked()
{
    CNativeButton* button = qobject_cast<CNativeButton*>(sender());
    if (button)
        d_ptr->handleButtonClicked(button);
}
