#include "misc/CMetaObjectHelper.h"

#include "support/CLogCapture.h"

#include <QColor>
#include <QObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {
class CBaseControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int inherited READ inherited NOTIFY inheritedChanged)

public:
    int inherited() const { return 0; }
    int receiverCount(const char* signal) const { return receivers(signal); }

signals:
    void inheritedChanged();
};

// Three properties, two of them with notify signals.
class CTestControl : public CBaseControl
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label NOTIFY labelChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(int size READ size)
    Q_PROPERTY(int oddSignal READ oddSignal NOTIFY twoArguments)
    Q_PROPERTY(int mismatch READ mismatch NOTIFY mismatchChanged)

public:
    QString label() const { return QString(); }
    bool running() const { return false; }
    int size() const { return 0; }
    int oddSignal() const { return 0; }
    int mismatch() const { return 0; }

    int updates = 0;

public slots:
    void update() { ++updates; }

signals:
    void labelChanged(const QString& label);
    void runningChanged();
    void twoArguments(int, int);
    void mismatchChanged(const QString&);
};

// Only the first three properties, for counting connections exactly.
class CPlainControl : public CBaseControl
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label NOTIFY labelChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(int size READ size)

public:
    QString label() const { return QString(); }
    bool running() const { return false; }
    int size() const { return 0; }

    int updates = 0;

public slots:
    void update() { ++updates; }

signals:
    void labelChanged(const QString& label);
    void runningChanged();
};
} // namespace

TEST(CMetaObjectHelper, connectsTheNotifiersOfTheClassItself)
{
    CPlainControl control;
    CMetaObjectHelper::connectNotifiersToSlot(&control, "update()");
    EXPECT_EQ(control.receiverCount(SIGNAL(labelChanged(QString))), 1);
    EXPECT_EQ(control.receiverCount(SIGNAL(runningChanged())), 1);
    EXPECT_EQ(control.receiverCount(SIGNAL(inheritedChanged())), 0);

    emit control.labelChanged(QStringLiteral("x"));
    emit control.runningChanged();
    emit control.inheritedChanged();
    EXPECT_EQ(control.updates, 2);
}

TEST(CMetaObjectHelper, unknownSlotConnectsNothing)
{
    CPlainControl control;
    CLogCapture catcher;
    CMetaObjectHelper::connectNotifiersToSlot(&control, "repaint()");
    EXPECT_EQ(catcher.assertions(QStringLiteral("__updateSlot.isValid()")), 1);
    EXPECT_EQ(control.receiverCount(SIGNAL(labelChanged(QString))), 0);
}

TEST(CMetaObjectHelper, emitsTheNotifierWithOrWithoutTheValue)
{
    CTestControl control;
    QSignalSpy labels(&control, &CTestControl::labelChanged);
    QSignalSpy running(&control, &CTestControl::runningChanged);

    CMetaObjectHelper::updatePropertyEmitNotifier(&control, "label", QStringLiteral("new text"));
    ASSERT_EQ(labels.count(), 1);
    EXPECT_EQ(labels.at(0).at(0).toString(), QStringLiteral("new text"));

    CMetaObjectHelper::updatePropertyEmitNotifier(&control, "running", true);
    EXPECT_EQ(running.count(), 1);

    // A value of another type arrives converted, never as foreign bytes.
    CMetaObjectHelper::updatePropertyEmitNotifier(&control, "label", 42);
    ASSERT_EQ(labels.count(), 2);
    EXPECT_EQ(labels.at(1).at(0).toString(), QStringLiteral("42"));
}

TEST(CMetaObjectHelper, misuseIsReportedAndEmitsNothing)
{
    CTestControl control;
    QSignalSpy labels(&control, &CTestControl::labelChanged);
    QSignalSpy odd(&control, &CTestControl::twoArguments);
    QSignalSpy mismatch(&control, &CTestControl::mismatchChanged);
    CLogCapture catcher;

    CMetaObjectHelper::updatePropertyEmitNotifier(&control, "nonsense", 1);
    EXPECT_EQ(catcher.assertions(QStringLiteral("__metaProperty.isValid()")), 1);

    CMetaObjectHelper::updatePropertyEmitNotifier(&control, "size", 1); // no notifier: silent
    CMetaObjectHelper::updatePropertyEmitNotifier(&control, "oddSignal", 1);
    CMetaObjectHelper::updatePropertyEmitNotifier(&control, "mismatch", 1);
    EXPECT_EQ(catcher.assertions(), 3);
    EXPECT_EQ(labels.count() + odd.count() + mismatch.count(), 0);
}

#include "CMetaObjectHelper_test.moc"
