// A zip archive over a device it owns, such as an encrypted file.
#pragma once

#include <quazip/quazip.h>

#include <QIODevice>

#include <memory>

class CZipArchive : public QuaZip
{
public:
    // Takes the device.
    explicit CZipArchive(QIODevice* device) : QuaZip(device), m_Device(device) {}
    explicit CZipArchive(const QString& path) : QuaZip(path) {}
    // Closes the archive while its device still exists.
    ~CZipArchive()
    {
        if (isOpen())
            close();
    }

    CZipArchive(const CZipArchive&) = delete;
    CZipArchive& operator=(const CZipArchive&) = delete;

private:
    std::unique_ptr<QIODevice> m_Device;
};
