#include "gui/CImageProvider.h"

CImageProvider::CImageProvider() = default;

CImageProvider::~CImageProvider() = default;

QQuickImageResponse* CImageProvider::requestImageResponse(const QString&, const QSize&)
{
    return nullptr;
}
