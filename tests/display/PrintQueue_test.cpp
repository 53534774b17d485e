// Printing on the test's own printer: Qt sees no printer until the private
// queue runs, then a native one whose jobs come out as PDF files that
// pdftotext, pdftoppm and zbarimg read; the print dialog is answered as a
// person would.
#include "misc/QRCode.h"
#include "support/CPrintQueue.h"
#include "support/CScreenshot.h"

#include <QApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// "Hello 42" in the top quarter, and a code that says it too when asked.
void paintHello(QPagedPaintDevice& device, bool withCode = false)
{
    QPainter painter(&device);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(24);
    painter.setFont(font);
    const int width = painter.device()->width();
    const int height = painter.device()->height();
    painter.drawText(QRect(0, 0, width, height / 4), Qt::AlignCenter, QStringLiteral("Hello 42"));
    if (withCode) {
        const QImage code = QImage::fromData(createQRCode(QStringLiteral("Hello 42"), 0, 0, 0), "BMP");
        const int side = qMin(width, height) / 3;
        painter.drawImage(QRect((width - side) / 2, height / 3, side, side), code);
    }
}

TEST(PrintQueue, aPageReachesThePrivatePrinterAsPdf)
{
    // Before the queue runs: nothing to print on but a file.
    EXPECT_EQ(QPrinter(QPrinter::ScreenResolution).outputFormat(), QPrinter::PdfFormat);

    CPrintQueue queue;
    if (!queue.start())
        GTEST_SKIP() << queue.errorString().toStdString();
    EXPECT_EQ(QPrinterInfo::defaultPrinterName(), CPrintQueue::queueName());
    QPrinter printer(QPrinter::ScreenResolution);
    ASSERT_EQ(printer.outputFormat(), QPrinter::NativeFormat);
    EXPECT_EQ(printer.printerName(), CPrintQueue::queueName());

    // The dialog is modal: answered from the event loop it runs.
    QPrintDialog dialog(&printer);
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&]() {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* shown = qobject_cast<QDialog*>(modal))
                shown->accept();
        }
    });
    answer.start(50);
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    answer.stop();

    paintHello(printer, true);
    const QStringList printed = queue.waitForPrinted(1);
    ASSERT_EQ(printed.size(), 1);
    bool ok = false;
    EXPECT_TRUE(CPrintQueue::pdfText(printed.first(), &ok).contains(QStringLiteral("Hello 42")));
    EXPECT_TRUE(ok);
    const QStringList pages = CPrintQueue::pdfPages(printed.first());
    ASSERT_EQ(pages.size(), 1);
    const QImage page(pages.first());
    EXPECT_TRUE(CScreenshot::requireContent(page));
    CScreenshot::save(page, QStringLiteral("printed page"));
    EXPECT_EQ(CPrintQueue::barcodes(pages.first()), QStringList{QStringLiteral("Hello 42")});

    queue.stop();
    EXPECT_EQ(QPrinter(QPrinter::ScreenResolution).outputFormat(), QPrinter::PdfFormat);
}

TEST(PrintQueue, pagesPaintedOnAPdfWriterReadBackEverywhere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("hello.pdf"));
    {
        QPdfWriter writer(pdf);
        paintHello(writer);
    }
    bool ok = false;
    const QString text = CPrintQueue::pdfText(pdf, &ok);
    if (!ok && text.isEmpty() && CPrintQueue::pdfPages(pdf).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed (package poppler-utils)";
    EXPECT_TRUE(text.contains(QStringLiteral("Hello 42"))) << text.toStdString();
}

} // namespace
