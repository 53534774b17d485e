#include "IniFile/CVersionNumber.h"

#include "kernel/CGlobal.h"

#include <QRegularExpression>
#include <QStringList>

#include <utility>

#define KL_STRINGIFY_(x) #x
#define KL_STRINGIFY(x) KL_STRINGIFY_(x)

const CVersionNumber CVersionNumber::s_Empty(0, 0, QStringLiteral("0"), 0);

namespace {

// The empty version, made on the spot so that readers running in static
// initialisers of other files do not depend on the order of initialisation.
CVersionNumber emptyVersion()
{
    return CVersionNumber(0, 0, QStringLiteral("0"), 0);
}

} // namespace

CVersionNumber::CVersionNumber()
    : m_Major(KL_VERSION_MAJOR), m_Minor(KL_VERSION_MINOR), m_Patch(QStringLiteral(KL_STRINGIFY(KL_VERSION_PATCH))),
      m_Build(KL_VERSION_BUILD)
{
}

CVersionNumber::CVersionNumber(unsigned major, unsigned minor, unsigned patch)
    : m_Major(major), m_Minor(minor), m_Patch(QString::number(patch)), m_Build(0)
{
}

CVersionNumber::CVersionNumber(unsigned major, unsigned minor, QString patch, unsigned build)
    : m_Major(major), m_Minor(minor), m_Patch(std::move(patch)), m_Build(build)
{
}

bool CVersionNumber::isValid() const
{
    return m_Major != 0 || m_Minor != 0 || m_Build != 0 || extractPatchNo(m_Patch) != 0;
}

QString CVersionNumber::toGuiString(bool includeBuildNumber) const
{
    if (includeBuildNumber)
        return QStringLiteral("%1.%2.%3 (Build: %4)").arg(m_Major).arg(m_Minor).arg(m_Patch).arg(m_Build);
    return QStringLiteral("%1.%2.%3").arg(m_Major).arg(m_Minor).arg(m_Patch);
}

QString CVersionNumber::toKernelString() const
{
    return QStringLiteral("%1.%2.%3").arg(m_Major).arg(m_Minor).arg(m_Build, 3, 10, QLatin1Char('0'));
}

QString CVersionNumber::toExtendedKernelString() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(m_Major).arg(m_Minor).arg(extractPatchNo(m_Patch)).arg(m_Build);
}

QString CVersionNumber::toRegServerString() const
{
    const QLatin1Char zero('0');
    return QStringLiteral("%1.%2.%3.%4")
        .arg(m_Major, 2, 10, zero)
        .arg(m_Minor, 2, 10, zero)
        .arg(extractPatchNo(m_Patch), 2, 10, zero)
        .arg(m_Build, 5, 10, zero);
}

CVersionNumber CVersionNumber::readKernelString(const QString& text, bool* ok)
{
    if (ok)
        *ok = false;

    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 3 && parts.size() != 4)
        return emptyVersion();

    bool majorOk = false;
    bool minorOk = false;
    bool buildOk = false;
    const unsigned major = parts.at(0).toUInt(&majorOk, 10);
    const unsigned minor = parts.at(1).toUInt(&minorOk, 10);
    const unsigned build = parts.last().toUInt(&buildOk, 10);
    if (!majorOk || !minorOk || !buildOk)
        return emptyVersion();

    // The kernel form carries no patch level; it reads as 0 rather than as
    // one borrowed from this program's own version.
    QString patch = QStringLiteral("0");
    if (parts.size() == 4) {
        static const QRegularExpression leadingZeros(QStringLiteral("^[0,*]+"));
        patch = parts.at(2);
        patch.remove(leadingZeros);
        if (patch.isEmpty())
            patch = QStringLiteral("0");
    }

    if (ok)
        *ok = true;
    return CVersionNumber(major, minor, patch, build);
}

unsigned CVersionNumber::extractPatchNo(QString patch) const
{
    static const QRegularExpression number(QStringLiteral("^(\\d+)[\\D]*$"));
    const QRegularExpressionMatch match = number.match(patch);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const unsigned result = match.captured(1).toUInt(&ok, 10);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return 0;
    }
    return result;
}

bool CVersionNumber::operator<(const CVersionNumber& other) const
{
    if (m_Major != other.m_Major)
        return m_Major < other.m_Major;
    if (m_Minor != other.m_Minor)
        return m_Minor < other.m_Minor;
    const unsigned patch = extractPatchNo(m_Patch);
    const unsigned otherPatch = other.extractPatchNo(other.m_Patch);
    if (patch != otherPatch)
        return patch < otherPatch;
    return m_Build < other.m_Build;
}

bool CVersionNumber::operator==(const CVersionNumber& other) const
{
    return m_Major == other.m_Major && m_Minor == other.m_Minor && m_Patch == other.m_Patch &&
           m_Build == other.m_Build;
}

quint64 CVersionNumber::toInt() const
{
    return quint64(m_Major) * 1000000000ULL + quint64(m_Minor) * 10000000ULL +
           quint64(extractPatchNo(m_Patch)) * 100000ULL + quint64(m_Build);
}
