#include "support/CWithoutFileBypass.h"

#include <QFile>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct CThreadCapabilities
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};

    bool read() { return ::syscall(SYS_capget, &header, data) == 0; }
    bool write() { return ::syscall(SYS_capset, &header, data) == 0; }
};

void clearCapability(__user_cap_data_struct* data, int capability)
{
    data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
}

} // namespace

CWithoutFileBypass::CWithoutFileBypass()
{
    CThreadCapabilities caps;
    if (!caps.read())
        return;
    m_Effective[0] = caps.data[0].effective;
    m_Effective[1] = caps.data[1].effective;
    clearCapability(caps.data, CAP_DAC_OVERRIDE);
    clearCapability(caps.data, CAP_DAC_READ_SEARCH);
    m_Dropped = caps.write();
}

CWithoutFileBypass::~CWithoutFileBypass()
{
    if (!m_Dropped)
        return;
    CThreadCapabilities caps;
    if (!caps.read())
        return;
    caps.data[0].effective = m_Effective[0];
    caps.data[1].effective = m_Effective[1];
    caps.write();
}

bool CWithoutFileBypass::refusesUnreadable(const QString& folder) const
{
    const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.refusal-probe"));
    ::unlink(probe.constData());
    const int created = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
    if (created < 0)
        return false;
    ::close(created);
    const int opened = ::open(probe.constData(), O_RDONLY | O_CLOEXEC);
    const bool refused = opened < 0;
    if (opened >= 0)
        ::close(opened);
    ::unlink(probe.constData());
    return refused;
}
