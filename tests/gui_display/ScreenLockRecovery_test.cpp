// The super PIN's way out of the program: copied to the clipboard as a
// secret that another X client reads and that leaves after a minute, and
// the recovery page printed, read back from the PDF by poppler's and zbar's
// tools, on a PDF file and on the test's private printer.
#include "RegServerCom/CRegServer.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSuperPIN.h"
#include "gui/CKeyboardHelper.h"
#include "gui/CScreenLockManager.h"

#include "support/CDesktopActions.h"
#include "support/CPrintQueue.h"
#include "support/CRecordingPresenter.h"
#include "support/CScreenshot.h"
#include "support/CTestSettings.h"
#include "support/CTestSuperPin.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QImage>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QString c_Email = QStringLiteral("alice@example.org");

class ScreenLockRecovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_World.load();
        m_Pin.useFakeServer();
        CSuperPIN::Reason reason = CSuperPIN::R_Ok;
        ASSERT_TRUE(CSuperPIN::instance()->createAndUploadSuperPin(CKeyAES::fromString(QStringLiteral("pw")), reason));
        CKernel::sRegServer()->setRegEmail(c_Email);
        m_PreviousClock = CScreenLockManager::setClock([this]() { return m_Now; });
    }
    void TearDown() override
    {
        for (const CRecordingPresenter::Alert& alert : m_Presenter->alerts())
            alert.answer(CAlertResponse(CNativeButtonDialog::Ok));
        QCoreApplication::processEvents();
        CNativeDialogPresenterService::install(nullptr);
        CScreenLockManager::setClock(m_PreviousClock);
        CKernel::sRegServer()->clearRecord();
    }

    static CScreenLockManager* lock() { return CScreenLockManager::instance(); }
    // What the clipboard's time-out does on its next tick.
    static void tick() { QMetaObject::invokeMethod(lock(), "checkClipboardSecret"); }

    CTestSettings m_World;
    CTestSuperPin m_Pin;
    std::shared_ptr<CRecordingPresenter> m_Presenter = CRecordingPresenter::install();
    qint64 m_Now = 1700000000000;
    CScreenLockManager::Clock m_PreviousClock;
};

TEST_F(ScreenLockRecovery, theSuperPinIsCopiedAsASecretAndLeavesTheClipboardAfterAMinute)
{
    const QString letters = CSuperPIN::instance()->getSuperPinAsString();
    ASSERT_FALSE(letters.isEmpty());
    lock()->copySuperPinToPasteBuffer();
    bool ok = false;
    EXPECT_EQ(QString::fromUtf8(CDesktopActions::clipboardText(&ok)), letters);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CDesktopActions::clipboardTarget(QStringLiteral("x-kde-passwordManagerHint"), &ok), QByteArray("secret"));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());

    m_Now += CScreenLockManager::c_ClipboardSecretMs - 1;
    tick();
    EXPECT_EQ(QString::fromUtf8(CDesktopActions::clipboardText(&ok)), letters);
    m_Now += 1;
    tick();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    EXPECT_FALSE(CDesktopActions::clipboardText().contains(letters.toUtf8()));
}

TEST_F(ScreenLockRecovery, textCopiedAfterTheSuperPinStaysOnTheClipboard)
{
    lock()->copySuperPinToPasteBuffer();
    const QString other = QStringLiteral("https://host.example/shared?k=1");
    CKeyboardHelper::instance()->copyTextToClipboard(other);
    m_Now += CScreenLockManager::c_ClipboardSecretMs + 1;
    tick();
    bool ok = false;
    EXPECT_EQ(QString::fromUtf8(CDesktopActions::clipboardText(&ok)), other);
    EXPECT_TRUE(ok);
}

// A recovery URL (its data is encrypted anew each time) that gives back
// this installation's super PIN.
void expectRecoveryCode(const QStringList& codes)
{
    ASSERT_EQ(codes.size(), 1);
    const QString prefix = QStringLiteral("https://reg.example.org/goto?lang=en&p=recovery&u=YWxpY2U&s=");
    ASSERT_TRUE(codes.first().startsWith(prefix)) << codes.first().toStdString();
    EXPECT_EQ(CSuperPIN::instance()->recoveryDataToSuperPin(codes.first().mid(prefix.size()), QString()),
              CSuperPIN::instance()->getSuperPinAsString());
}

// The dark pixels of rows with long dark runs: only the QR code has them
// (the texts' strokes are short, the frame is grey).
QRect recoveryCodeBox(const QImage& page)
{
    QRect box;
    for (int y = 0; y < page.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        int run = 0;
        for (int x = 0; x <= page.width(); ++x) {
            if (x < page.width() && qGray(row[x]) < 100) {
                ++run;
                continue;
            }
            if (run >= 80)
                box |= QRect(x - run, y, run, 1);
            run = 0;
        }
    }
    return box;
}

TEST_F(ScreenLockRecovery, theRecoveryPageHoldsTheAccountThePinAndTheUrlAsQrCode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("recovery.pdf"));
    const QString url = lock()->recoveryUrl();
    ASSERT_FALSE(url.isEmpty());
    const QString pin = lock()->superPin();
    ASSERT_EQ(pin.count(QLatin1Char('\n')), 2);
    {
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(300);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        ASSERT_TRUE(CScreenLockManager::paintRecoveryData(&writer, c_Email, url, pin));
    }

    bool ok = false;
    const QString text = CPrintQueue::pdfText(pdf, &ok);
    ASSERT_TRUE(ok);
    for (const QString& expected : {QStringLiteral("Moravelle Account Recovery Data"), QStringLiteral("Super PIN:"),
                                    c_Email, pin.section(QLatin1Char('\n'), 0, 0), pin.section(QLatin1Char('\n'), 1, 1),
                                    pin.section(QLatin1Char('\n'), 2, 2)})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();

    const QStringList pages = CPrintQueue::pdfPages(pdf, 300);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(CPrintQueue::barcodes(pages.first()), QStringList{url});
    expectRecoveryCode(CPrintQueue::barcodes(pages.first()));
    const QImage page = QImage(pages.first()).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(page.width(), 2480);
    const QRect code = recoveryCodeBox(page);
    EXPECT_NEAR(code.width(), 992, 3);
    EXPECT_NEAR(code.height(), 992, 3);
    EXPECT_NEAR(code.center().x(), page.width() / 2, 3);
    CScreenshot::save(page, QStringLiteral("recovery page"));
}

// Answers the modal dialogs that open while it lives, recording their titles.
class CModalAnswer
{
public:
    CModalAnswer()
    {
        QObject::connect(&m_Timer, &QTimer::timeout, [this]() {
            auto* shown = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!shown)
                return;
            m_Titles.append(shown->windowTitle());
            shown->accept();
        });
        m_Timer.start(50);
    }
    QStringList m_Titles;

private:
    QTimer m_Timer;
};

TEST_F(ScreenLockRecovery, withoutAPrinterAnAlertSaysSoAndNoDialogOpens)
{
    CModalAnswer answer;
    lock()->printRecoveryUrl();
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts().first().request.title(), QStringLiteral("An Error Occurred"));
    EXPECT_EQ(m_Presenter->alerts().first().request.text(), QStringLiteral("No printer configured!"));
    EXPECT_TRUE(answer.m_Titles.isEmpty());
}

TEST_F(ScreenLockRecovery, thePrintDialogSendsTheRecoveryPageToThePrinter)
{
    CPrintQueue queue;
    if (!queue.start())
        GTEST_SKIP() << queue.errorString().toStdString();
    CModalAnswer answer;
    lock()->printRecoveryUrl();
    EXPECT_EQ(answer.m_Titles, QStringList{QStringLiteral("Print Recovery URL")});
    const QStringList printed = queue.waitForPrinted(1);
    ASSERT_EQ(printed.size(), 1);
    bool ok = false;
    const QString text = CPrintQueue::pdfText(printed.first(), &ok);
    EXPECT_TRUE(text.contains(QStringLiteral("Moravelle Account Recovery Data"))) << text.toStdString();
    EXPECT_TRUE(text.contains(c_Email));
    const QStringList pages = CPrintQueue::pdfPages(printed.first(), 300);
    ASSERT_EQ(pages.size(), 1);
    expectRecoveryCode(CPrintQueue::barcodes(pages.first()));
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
    queue.stop();
}

} // namespace
