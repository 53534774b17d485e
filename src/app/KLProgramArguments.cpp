#include "app/KLProgramArguments.h"

#include "kernel/CGlobal.h"

#include <QRegularExpression>

#include <cstring>

namespace {

char* copyOf(const char* text)
{
    const size_t size = std::strlen(text) + 1;
    char* copy = new char[size];
    std::memcpy(copy, text, size);
    return copy;
}

// A key names a secret when one of its dash-separated words does.
bool isSecretKey(const QString& key)
{
    static const QStringList secretWords = {QStringLiteral("password"), QStringLiteral("passwd"),
                                            QStringLiteral("pass"),     QStringLiteral("secret"),
                                            QStringLiteral("pin"),      QStringLiteral("credentials"),
                                            QStringLiteral("token"),    QStringLiteral("cookie")};
    const QStringList words = key.toLower().split(QRegularExpression(QStringLiteral("[-_.]")), Qt::SkipEmptyParts);
    for (const QString& word : words) {
        if (secretWords.contains(word) || word.contains(QLatin1String("password")) ||
            word.contains(QLatin1String("secret")))
            return true;
    }
    return false;
}

} // namespace

KLProgramArguments::~KLProgramArguments()
{
    for (char* arg : qAsConst(m_Args))
        delete[] arg;
}

void KLProgramArguments::parse(int argc, char** argv)
{
    if (argc < 1)
        return;
    static const char startDelayPrefix[] = "startDelay=";
    const size_t prefixLength = sizeof(startDelayPrefix) - 1;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "autostart") == 0) {
            m_Flags |= F_Autostart;
        } else if (std::strcmp(arg, "shutdown") == 0) {
            m_Flags |= F_Shutdown;
        } else if (std::strcmp(arg, "webgui") == 0) {
            m_Flags |= F_WebGui;
        } else if (std::strcmp(arg, "restart") == 0) {
            m_Flags |= F_Restart;
        } else if (std::strcmp(arg, "--device=softwarecontext") == 0) {
            m_Flags |= F_SoftwareContext;
        } else if (std::strncmp(arg, startDelayPrefix, prefixLength) == 0) {
            bool ok = false;
            const uint delay = QByteArray(arg + prefixLength).toUInt(&ok, 10);
            m_StartDelay = ok ? delay : 0;
        } else if (std::strcmp(arg, "showActivities") == 0) {
            setViewOption(Activities);
        } else if (std::strcmp(arg, "showAddressBook") == 0) {
            setViewOption(AddressBook);
        } else if (std::strcmp(arg, "showInvitations") == 0) {
            setViewOption(Invitations);
        } else if (std::strcmp(arg, "showSettings") == 0) {
            setViewOption(Settings);
        }
        append(arg);
    }
}

void KLProgramArguments::setViewOption(int vo)
{
    // Only one view can be asked for; the last one wins.
    KL_ASSERT((vo != Default) && (m_ViewOption == Default));
    m_ViewOption = vo;
}

void KLProgramArguments::append(const char* option)
{
    // The terminating null entry moves behind the new argument.
    if (!m_Args.isEmpty() && m_Args.last() == nullptr)
        m_Args.removeLast();
    m_Args.append(copyOf(option));
    m_Args.append(nullptr);
    m_Argc = m_Args.size() - 1;
}

QStringList KLProgramArguments::arguments() const
{
    QStringList list;
    for (int i = 0; i < m_Argc; ++i)
        list.append(QString::fromLocal8Bit(m_Args.at(i)));
    return list;
}

QString KLProgramArguments::messageForRunningInstance() const
{
    switch (m_ViewOption) {
    case Activities:
        return QStringLiteral("SHOW_ACTIVITIES");
    case AddressBook:
        return QStringLiteral("SHOW_ADDRESSBOOK");
    case Invitations:
        return QStringLiteral("SHOW_INVITATIONS");
    case Settings:
        return QStringLiteral("SHOW_SETTINGS");
    default:
        return QStringLiteral("WAKE_UP");
    }
}

QStringList KLProgramArguments::maskedForLog(const QStringList& arguments)
{
    QStringList masked;
    masked.reserve(arguments.size());
    for (const QString& arg : arguments) {
        const int eq = arg.indexOf(QLatin1Char('='));
        if (arg.startsWith(QLatin1String("--")) && eq > 2 && isSecretKey(arg.mid(2, eq - 2)))
            masked.append(arg.left(eq + 1) + QStringLiteral("***"));
        else
            masked.append(arg);
    }
    return masked;
}
