#include "kernel/CPhrase.h"
#include "kernel/CSwitchBoard.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// A producer as the program's task code has them: its own signals, relayed
// queued into the switchboard's signals of the same name.
class CProducer : public QObject
{
    Q_OBJECT

public:
    CProducer()
    {
        CSwitchBoard* board = CSwitchBoard::instance();
        m_Connected = connect(this, SIGNAL(doSpaceModified(quint32)), board, SIGNAL(doSpaceModified(quint32)),
                              Qt::QueuedConnection) &&
            connect(this, SIGNAL(readConfirmationsChanged(quint32, CVersionIDList)), board,
                    SIGNAL(readConfirmationsChanged(quint32, CVersionIDList)), Qt::QueuedConnection) &&
            connect(this, SIGNAL(cacheUpdated(JulianDayRange)), board, SIGNAL(cacheUpdated(JulianDayRange)),
                    Qt::QueuedConnection) &&
            connect(this, SIGNAL(doProxyAuthenticationRequired(QNetworkProxy, QString)), board,
                    SIGNAL(doProxyAuthenticationRequired(QNetworkProxy, QString)), Qt::QueuedConnection);
    }

    bool m_Connected = false;

signals:
    void doSpaceModified(quint32 spaceID);
    void readConfirmationsChanged(quint32 spaceID, const CVersionIDList& versionIDs);
    void cacheUpdated(const JulianDayRange& updatedRange);
    void doProxyAuthenticationRequired(const QNetworkProxy& proxy, const QString& realm);
};

// Runs f on a thread of its own and waits for it to end.
template <typename F>
void onWorker(F f)
{
    QThread* worker = QThread::create(std::move(f));
    worker->start();
    worker->wait();
    delete worker;
}

} // namespace

TEST(CSwitchBoard, livesInTheMainThreadAsOneInstance)
{
    CSwitchBoard* board = CSwitchBoard::instance();
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(CSwitchBoard::exists());
    EXPECT_FALSE(CSwitchBoard::isDestroyed());
    EXPECT_EQ(board->thread(), QCoreApplication::instance()->thread());

    CSwitchBoard* fromWorker = nullptr;
    onWorker([&fromWorker]() { fromWorker = CSwitchBoard::instance(); });
    EXPECT_EQ(fromWorker, board);
}

TEST(CSwitchBoard, workerNotificationReachesMainThreadConsumerOnceAfterTheEventLoop)
{
    CProducer producer;
    ASSERT_TRUE(producer.m_Connected);
    QSignalSpy consumer(CSwitchBoard::instance(), SIGNAL(doSpaceModified(quint32)));

    Qt::HANDLE deliveredOn = nullptr;
    QObject receiver;
    QObject::connect(CSwitchBoard::instance(), &CSwitchBoard::doSpaceModified, &receiver,
                     [&deliveredOn](quint32) { deliveredOn = QThread::currentThreadId(); });

    onWorker([&producer]() { emit producer.doSpaceModified(7); });
    EXPECT_EQ(consumer.count(), 0) << "delivered during the emit";

    ASSERT_TRUE(consumer.wait(5000));
    QCoreApplication::processEvents();
    ASSERT_EQ(consumer.count(), 1);
    EXPECT_EQ(consumer.at(0).at(0).value<quint32>(), 7u);
    EXPECT_EQ(deliveredOn, QThread::currentThreadId());
}

TEST(CSwitchBoard, consumerConnectedAfterTheNotificationDoesNotGetIt)
{
    CProducer producer;
    QSignalSpy early(CSwitchBoard::instance(), SIGNAL(doSpaceModified(quint32)));
    emit producer.doSpaceModified(3);
    ASSERT_TRUE(early.wait(5000));

    QSignalSpy late(CSwitchBoard::instance(), SIGNAL(doSpaceModified(quint32)));
    QCoreApplication::processEvents();
    EXPECT_EQ(late.count(), 0);
}

TEST(CSwitchBoard, carriesItsValueTypesAcrossThreads)
{
    CProducer producer;
    ASSERT_TRUE(producer.m_Connected);
    CSwitchBoard* board = CSwitchBoard::instance();
    QSignalSpy confirmations(board, &CSwitchBoard::readConfirmationsChanged);
    QSignalSpy days(board, &CSwitchBoard::cacheUpdated);
    QSignalSpy proxies(board, &CSwitchBoard::doProxyAuthenticationRequired);

    const QNetworkProxy proxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example.com"), 3128);
    onWorker([&]() {
        emit producer.readConfirmationsChanged(4, CVersionIDList{10, 11});
        emit producer.cacheUpdated(JulianDayRange(2460000, 2460010));
        emit producer.doProxyAuthenticationRequired(proxy, QStringLiteral("realm"));
    });
    ASSERT_TRUE(proxies.wait(5000));

    ASSERT_EQ(confirmations.count(), 1);
    EXPECT_EQ(confirmations.at(0).at(1).value<CVersionIDList>(), (CVersionIDList{10, 11}));
    ASSERT_EQ(days.count(), 1);
    EXPECT_EQ(days.at(0).at(0).value<JulianDayRange>(), JulianDayRange(2460000, 2460010));
    EXPECT_EQ(proxies.at(0).at(0).value<QNetworkProxy>().hostName(), QStringLiteral("proxy.example.com"));
    EXPECT_EQ(proxies.at(0).at(1).toString(), QStringLiteral("realm"));
}

// A signal whose argument type is unknown to the meta-type system cannot be
// queued: producers on other threads would fail at run time.
TEST(CSwitchBoard, everySignalCanBeQueued)
{
    const QMetaObject* meta = CSwitchBoard::instance()->metaObject();
    int signalCount = 0;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        EXPECT_EQ(method.methodType(), QMetaMethod::Signal) << method.methodSignature().constData();
        ++signalCount;
        for (int p = 0; p < method.parameterCount(); ++p) {
            EXPECT_NE(method.parameterType(p), int(QMetaType::UnknownType))
                << method.methodSignature().constData() << " parameter " << p;
        }
    }
    EXPECT_GT(signalCount, 0);

    for (const char* name : {"CPhrase", "Qt::CursorShape", "CPath", "JulianDayRange", "CVersionIDList", "QNetworkProxy"})
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType)) << name;
}

#include "CSwitchBoard_test.moc"
