#include "sync/CFileRecord.h"

#include <QCryptographicHash>
#include <QFile>

QByteArray CFileRecord::getFingerprint(bool* ok) const
{
    if (m_Fingerprint.isEmpty() && !m_IsDirectory && !m_LocalPath.isEmpty()) {
        QFile file(m_LocalPath.absolutePathAndName());
        QCryptographicHash hash(QCryptographicHash::Md5);
        if (file.open(QIODevice::ReadOnly) && hash.addData(&file))
            m_Fingerprint = hash.result();
    }
    if (ok)
        *ok = !m_Fingerprint.isEmpty();
    return m_Fingerprint;
}
