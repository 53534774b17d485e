// The asynchronous image provider of a media back end, with its own pool
// for the image jobs; on this desktop it answers nothing.
#pragma once

#include <QQuickAsyncImageProvider>
#include <QThreadPool>

class CImageProvider : public QQuickAsyncImageProvider
{
public:
    CImageProvider();
    ~CImageProvider() override;

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

private:
    QThreadPool m_Pool;
};
