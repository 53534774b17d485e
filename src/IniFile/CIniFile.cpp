#include "IniFile/CIniFile.h"

#include "core/CTask.h"
#include "cryptography/CSignature.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString groupOf(const QString& fullKey)
{
    const int slash = fullKey.indexOf(QLatin1Char('/'));
    return slash < 0 ? fullKey : fullKey.left(slash);
}

QString keyOf(const QString& fullKey)
{
    const int slash = fullKey.indexOf(QLatin1Char('/'));
    return slash < 0 ? QString(QLatin1String("")) : fullKey.mid(slash + 1);
}

bool hasLineBreakOrNul(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0));
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

namespace CIniCrypto {

bool encrypt(const QByteArray& plain, QByteArray& out)
{
    CStaticMasterCrypter crypter;
    return crypter.encrypt(&CTask::isApplicationRunning, plain, out);
}

bool decrypt(const QByteArray& encrypted, QByteArray& out)
{
    CStaticMasterCrypter crypter;
    return crypter.decrypt(&CTask::isApplicationRunning, encrypted, out);
}

} // namespace CIniCrypto

} // namespace

CIniFile::CIniFile(bool readNow, CPath path, bool encrypted, bool checkSignature)
    : m_Path(path)
    , m_Encrypted(encrypted)
    , m_CheckSignature(checkSignature)
{
    if (readNow)
        read();
}

CIniFile::CIniFile(QByteArray data, CPath path, bool encrypted, bool checkSignature)
    : m_Path(path)
    , m_Encrypted(encrypted)
    , m_CheckSignature(checkSignature)
{
    load(data);
}

CPath CIniFile::tempPath() const
{
    CPath temp(m_Path);
    temp.appendToLast(QStringLiteral("-tmp"));
    return temp;
}

bool CIniFile::read()
{
    const CPath temp = tempPath();
    if (CFile::exists(temp)) {
        // A write was interrupted: before the rename the old file is still
        // whole; after a lost file the temporary one is the newest content.
        if (CFile::exists(m_Path))
            CFile::remove(temp);
        else
            CFile::rename(temp, m_Path);
    }
    if (!CFile::exists(m_Path))
        return false;
    CFile file(m_Path);
    if (!file.open(QIODevice::ReadOnly)) {
        KL_CRITICAL << "Failed to open" << m_Path;
        return false;
    }
    QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty()) {
        KL_WARNING << "Failed to read (or is empty)" << m_Path;
        return false;
    }
    if (m_Encrypted) {
        QByteArray plain;
        if (CIniCrypto::decrypt(bytes, plain))
            bytes = plain;
        else
            KL_WARNING << "Failed to decrypt (reading as plain text)" << m_Path;
    }
    load(bytes);
    return true;
}

void CIniFile::load(QByteArray data)
{
    if (m_CheckSignature) {
        m_VerificationResult = CSignature::verifyWithKLSystems(data);
        data = CSignature::splitDataFromSignature(data).first;
    }
    const int nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    const QString text = QString::fromUtf8(data);
    m_Values.clear();
    QString group = QStringLiteral("");
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const int close = line.indexOf(QLatin1Char(']'));
            group = close < 0 ? line.mid(1) : line.mid(1, close - 1);
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        const QString key = (eq < 0 ? line : line.left(eq)).trimmed();
        const QString value = eq < 0 ? QString(QLatin1String("")) : line.mid(eq + 1).trimmed();
        m_Values.insert(group + QLatin1Char('/') + key, value);
    }
}

QByteArray CIniFile::getBytes()
{
    QByteArray text;
    // Keys outside any group come first: written after a group they would
    // read back as part of it.
    QList<QPair<QString, QString>> ordered;
    for (auto it = m_Values.constBegin(); it != m_Values.constEnd(); ++it)
        if (groupOf(it.key()).isEmpty())
            ordered.append(qMakePair(it.key(), it.value()));
    for (auto it = m_Values.constBegin(); it != m_Values.constEnd(); ++it)
        if (!groupOf(it.key()).isEmpty())
            ordered.append(qMakePair(it.key(), it.value()));

    bool first = true;
    QString previousGroup;
    for (const auto& entry : ordered) {
        const QString group = groupOf(entry.first);
        if (first || group != previousGroup) {
            if (!first)
                text += "\r\n";
            if (!group.isEmpty())
                text += "[" + group.toUtf8() + "]\r\n";
        }
        QString value = entry.second;
        const int nul = value.indexOf(QChar(0));
        if (nul >= 0)
            value.truncate(nul);
        text += keyOf(entry.first).toUtf8() + "=" + value.toUtf8() + "\r\n";
        previousGroup = group;
        first = false;
    }
    if (!m_Encrypted)
        return text;
    QByteArray encrypted;
    if (!CIniCrypto::encrypt(text, encrypted)) {
        KL_CRITICAL << "Failed to encrypt" << m_Path;
        return QByteArray();
    }
    return encrypted;
}

bool CIniFile::sync()
{
    const CPath temp = tempPath();
    if (m_Values.isEmpty()) {
        // Nothing left to keep: the file goes, so old values do not return.
        if (CFile::exists(temp))
            CFile::remove(temp);
        if (CFile::exists(m_Path) && !CFile::remove(m_Path)) {
            KL_CRITICAL << "Failed to remove" << m_Path;
            return false;
        }
        return true;
    }
    const QByteArray bytes = getBytes();
    const QByteArray tempName = temp.toEncodedPathAndName();
    // Encrypted files hold account data: only the user may read them.
    const mode_t mode = m_Encrypted ? 0600 : 0666;
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        KL_CRITICAL << "Failed to open/create" << temp << systemError(errno);
        return false;
    }
    if (m_Encrypted)
        ::fchmod(fd, 0600);
    // Every byte written, flushed to the disk and the file closed before it
    // replaces the old one: a full disk must not leave a cut file.
    bool ok = !bytes.isEmpty();
    int error = 0;
    qint64 done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = errno;
            ok = false;
            break;
        }
        done += n;
    }
    if (ok && ::fsync(fd) != 0) {
        error = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        KL_CRITICAL << "Failed to write" << temp << systemError(error);
        return false;
    }
    if (::rename(tempName.constData(), m_Path.toEncodedPathAndName().constData()) != 0) {
        KL_CRITICAL << "Failed to rename" << temp << m_Path << systemError(errno);
        return false;
    }
    // The new name lasts a power cut once its folder is on the disk.
    return CFile::syncFolder(m_Path.parent());
}

void CIniFile::beginGroup(const QString& name)
{
    if (!isValidGroup(name))
        KL_CRITICAL << "Refusing INI group" << name.toUtf8().toPercentEncoding() << "in" << m_Path;
    m_Group = name;
}

void CIniFile::endGroup()
{
    m_Group = QString();
}

QString CIniFile::fullKey(const QString& key) const
{
    if (key.contains(QLatin1Char('/')))
        return key;
    return (m_Group.isNull() ? QString(QLatin1String("")) : m_Group) + QLatin1Char('/') + key;
}

QString CIniFile::getValue(const QString& key, const QString& defaultValue) const
{
    return m_Values.value(fullKey(key), defaultValue);
}

bool CIniFile::isValidKey(const QString& key)
{
    return !hasLineBreakOrNul(key) && !key.contains(QLatin1Char('=')) && !key.startsWith(QLatin1Char('['))
           && !key.startsWith(QLatin1Char('#'));
}

bool CIniFile::isValidGroup(const QString& group)
{
    return !hasLineBreakOrNul(group) && !group.contains(QLatin1Char(']')) && !group.contains(QLatin1Char('/'))
           && !group.startsWith(QLatin1Char('[')) && !group.startsWith(QLatin1Char('#'));
}

bool CIniFile::isValidValue(const QString& value)
{
    return !hasLineBreakOrNul(value);
}

bool CIniFile::setValue(const QString& key, const QString& value)
{
    const QString full = fullKey(key);
    if (!isValidGroup(groupOf(full)) || !isValidKey(keyOf(full)) || !isValidValue(value)) {
        KL_CRITICAL << "Refusing INI entry" << full.toUtf8().toPercentEncoding() << "in" << m_Path;
        return false;
    }
    m_Values.insert(full, value);
    return true;
}

void CIniFile::remove(const QString& key)
{
    m_Values.remove(fullKey(key));
}

QStringList CIniFile::getGroupList() const
{
    QStringList groups;
    for (auto it = m_Values.constBegin(); it != m_Values.constEnd(); ++it) {
        const QString group = groupOf(it.key());
        if (groups.isEmpty() || groups.last() != group)
            groups.append(group);
    }
    return groups;
}

QList<CIniValue> CIniFile::getValueList(const QString& group) const
{
    QList<CIniValue> values;
    for (auto it = m_Values.constBegin(); it != m_Values.constEnd(); ++it) {
        const QString g = groupOf(it.key());
        if (!group.isNull() && group != g)
            continue;
        values.append(CIniValue(g, keyOf(it.key()), it.value()));
    }
    return values;
}

bool CIniFile::isEmpty() const
{
    return m_Values.isEmpty();
}

int CIniFile::verificationResult() const
{
    return m_VerificationResult;
}
