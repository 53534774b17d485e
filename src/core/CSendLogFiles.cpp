#include "core/CSendLogFiles.h"

#include "RegServerCom/CRegServer.h"
#include "app/CTranslations.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "cryptography/CEncryptedFile.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/CZipper.h"
#include "fs/CDir.h"
#include "IniFile/CVersionNumber.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "kernel/KLLabel.h"
#include "transfer/CHttpProtocol.h"
#include "transfer/CMultipartFormData.h"
#include "transfer/CTransferUrl.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QTextStream>

#include <memory>

namespace {

const QString c_InfoTxt = QStringLiteral("info.txt");
const QString c_Rule = QStringLiteral("-------------------------------------");
constexpr int c_LabelWidth = 28;
const QByteArray c_ClosingLine = QByteArrayLiteral("-----------------------------7da292a20dc--");

const QList<CSendLogFiles::Field>& allFields()
{
    static const QList<CSendLogFiles::Field> fields = {
        CSendLogFiles::F_Version,     CSendLogFiles::F_OperatingSystem, CSendLogFiles::F_Usb,
        CSendLogFiles::F_Language,    CSendLogFiles::F_DeviceName,      CSendLogFiles::F_UserName,
        CSendLogFiles::F_RegistrationEmail, CSendLogFiles::F_SpaceUrls, CSendLogFiles::F_ContactName,
        CSendLogFiles::F_ContactEmail, CSendLogFiles::F_ContactTel,     CSendLogFiles::F_Description};
    return fields;
}

// The archive as the support server must see it: through the encrypted
// file when the zipper wrote it that way.
bool readArchive(const CPath& path, QByteArray& bytes)
{
    std::unique_ptr<QIODevice> device;
    if (CSuperPIN::instance() && CEncryptedFile::isInEncryptedArea(path))
        device.reset(new CEncryptedFile(path));
    else
        device.reset(new QFile(path.absolutePathAndName()));
    if (!device->open(QIODevice::ReadOnly))
        return false;
    bytes = device->readAll();
    return true;
}

} // namespace

CSendLogFiles::CSendLogFiles(QObject* parent) : QObject(parent)
{
    initializeFileName();
}

CSendLogFiles::~CSendLogFiles()
{
    finalize();
    delete m_Request;
    delete m_Zipper;
}

QString CSendLogFiles::fieldToInfoTxt(Field field)
{
    switch (field) {
    case F_Version:
        return tr("Version:");
    case F_OperatingSystem:
        return tr("Operating System:");
    case F_Usb:
        return tr("USB:");
    case F_Language:
        return tr("Language:");
    case F_DeviceName:
        return tr("Device Name:");
    case F_UserName:
        return tr("Username:");
    case F_RegistrationEmail:
        return tr("Registration Email:");
    case F_SpaceUrls:
        return tr("Space URLS:", "SPACEFOLDER");
    default:
        return QString();
    }
}

QString CSendLogFiles::fieldToFormField(Field field)
{
    switch (field) {
    case F_Version:
        return QStringLiteral("version");
    case F_OperatingSystem:
        return QStringLiteral("OS");
    case F_Usb:
        return QStringLiteral("usb");
    case F_Language:
        return QStringLiteral("language");
    case F_DeviceName:
        return QStringLiteral("deviceName");
    case F_UserName:
        return QStringLiteral("userName");
    case F_RegistrationEmail:
        return QStringLiteral("registrationEmail");
    case F_ContactName:
        return QStringLiteral("contactPerson");
    case F_ContactEmail:
        return QStringLiteral("contactEmail");
    case F_ContactTel:
        return QStringLiteral("contactTel");
    case F_Description:
        return QStringLiteral("description");
    default:
        return QString();
    }
}

bool CSendLogFiles::initialize()
{
    delete m_Request;
    m_Request = new CHttpProtocol();
    bool ok = bool(connect(m_Request, &CHttpProtocol::requestFinished, this, &CSendLogFiles::onRequestFinished));
    ok &= bool(connect(m_Request, &CHttpProtocol::uploadProgress, this, &CSendLogFiles::uploadProgress));
    delete m_Zipper;
    m_Zipper = new CZipper(CTask::isApplicationRunning);
    ok &= bool(connect(m_Zipper, &CZipper::zipProgress, this, &CSendLogFiles::zipProgress));
    ok &= bool(connect(m_Zipper, &CZipper::error, this, &CSendLogFiles::onZipError));
    if (!ok)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    setState(S_Initialized, QString());
    return true;
}

void CSendLogFiles::initializeFileName()
{
    QMutexLocker lock(&m_Lock);
    m_FileName = QStringLiteral("%2-logs_%1.zip")
                     .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")),
                          klLabel(KLT_ProductLabel).toLower());
}

CPath CSendLogFiles::archivePath() const
{
    CPath path = CSettings::instance()->localLogsForSend();
    return path.append(CPath(getFileName()));
}

QStringList CSendLogFiles::gatherSpaceUrls()
{
    QStringList lines;
    if (!CKernel::isSpaceManagerInitialized())
        return lines;
    CSpaceIterator it = CKernel::sSpaceManager()->getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (it.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        if (!space)
            continue;
        lines << QStringLiteral("%1: \"%2\"")
                     .arg(space->getSpaceID())
                     .arg(space->getSpaceURL().toString(QUrl::RemovePassword));
    }
    return lines;
}

void CSendLogFiles::reset(QStringList spaceUrls)
{
    // Facts first, outside the lock: they ask other subsystems.
    if (spaceUrls.isEmpty())
        spaceUrls = gatherSpaceUrls();
    QMap<Field, QString> fields;
    const QString separator = QStringLiteral("\n\t");
    fields.insert(F_SpaceUrls, separator + spaceUrls.join(separator));
    if (CRegServer* server = CKernel::sRegServer()) {
        fields.insert(F_DeviceName, CRegServer::getDeviceName());
        fields.insert(F_UserName, server->getRegUserName());
        fields.insert(F_RegistrationEmail, server->getRegEmail());
    }
    CSettings* settings = CSettings::instance();
    fields.insert(F_Usb, settings && settings->runsAsPortableApp() ? QStringLiteral("true") : QStringLiteral("false"));
    fields.insert(F_OperatingSystem, settings ? settings->getPlatform(nullptr, nullptr) : QString());
    fields.insert(F_Language, CTranslations::instance()->currentAppLanguageCode());
    fields.insert(F_Version, CVersionNumber().toGuiString(true));

    QMutexLocker lock(&m_Lock);
    m_Fields = fields;
    m_AttachLogFiles = true;
    m_Attachments.clear();
}

void CSendLogFiles::setField(Field field, const QString& value)
{
    QMutexLocker lock(&m_Lock);
    m_Fields.insert(field, value);
}

QString CSendLogFiles::getField(Field field) const
{
    QMutexLocker lock(&m_Lock);
    return m_Fields.value(field);
}

void CSendLogFiles::setAttachLogFiles(bool attach)
{
    QMutexLocker lock(&m_Lock);
    m_AttachLogFiles = attach;
}

bool CSendLogFiles::attachLogFiles() const
{
    QMutexLocker lock(&m_Lock);
    return m_AttachLogFiles;
}

void CSendLogFiles::setAttachments(const QList<CPath>& attachments)
{
    QMutexLocker lock(&m_Lock);
    m_Attachments = attachments;
}

QString CSendLogFiles::getFileName() const
{
    QMutexLocker lock(&m_Lock);
    return m_FileName;
}

CSendLogFiles::State CSendLogFiles::state() const
{
    QMutexLocker lock(&m_Lock);
    return m_State;
}

QString CSendLogFiles::errorMessage() const
{
    QMutexLocker lock(&m_Lock);
    return m_ErrorMessage;
}

CHTTPImpl::CStatus CSendLogFiles::getLastStatus() const
{
    return m_Request ? m_Request->client()->getLastStatus() : CHTTPImpl::CStatus();
}

void CSendLogFiles::setState(State state, const QString& message)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_Lock);
        m_ErrorMessage = message;
        if (m_State != state) {
            m_State = state;
            changed = true;
        }
    }
    if (changed)
        emit stateChanged(int(state));
}

void CSendLogFiles::writeInfoTxt(const QMap<Field, QString>& fields) const
{
    CPath path = CSettings::instance()->localLogsFolder();
    path.append(CPath(c_InfoTxt));
    QFile file(path.absolutePathAndName());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        KL_CRITICAL << "failed to create" << path.absolutePathAndName() << file.errorString();
        return;
    }
    QTextStream out(&file);
    out << c_Rule << '\n' << tr("Keldarine Support Request Information") << '\n' << c_Rule << '\n';
    for (Field field : allFields()) {
        const QString label = fieldToInfoTxt(field);
        if (label.isEmpty() || !fields.contains(field))
            continue;
        out << label.leftJustified(c_LabelWidth, QLatin1Char(' ')) << fields.value(field) << '\n';
    }
    out << c_Rule << '\n';
}

bool CSendLogFiles::prepareLogs()
{
    QMap<Field, QString> fields;
    QList<CPath> attachments;
    {
        QMutexLocker lock(&m_Lock);
        if (!m_AttachLogFiles)
            return true;
        fields = m_Fields;
        attachments = m_Attachments;
    }
    setState(S_Preparing, QString());
    initializeFileName();
    if (!m_Zipper) {
        setState(S_Aborted, tr("Failed to prepare zip file."));
        return false;
    }

    writeInfoTxt(fields);

    CSettings* settings = CSettings::instance();
    const CPath logFolder = settings->localLogsFolder();
    const CPath sendFolder = settings->localLogsForSend();
    CDir dir(logFolder);
    dir.mkpath(logFolder);
    dir.mkpath(sendFolder);

    const CPath archive = archivePath();
    // A second request within the same second gets the same name: the old
    // archive is this object's own and would make the zipper refuse.
    if (QFileInfo::exists(archive.absolutePathAndName()) && !QFile::remove(archive.absolutePathAndName()))
        KL_WARNING << "cannot replace" << archive.absolutePathAndName();
    m_Zipper->reset();
    if (!m_Zipper->zip(logFolder, archive, false, QString(), CPath())) {
        KL_CRITICAL << "failed to zip" << logFolder.absolutePathAndName();
        setState(S_Aborted, tr("Failed to prepare zip file."));
        return false;
    }
    for (const CPath& attachment : attachments) {
        if (!QFileInfo::exists(attachment.absolutePathAndName()))
            continue;
        if (!m_Zipper->zip(attachment, archive, true, QString(), CPath())) {
            KL_CRITICAL << "failed to zip" << attachment.absolutePathAndName();
            setState(S_Aborted, tr("Failed to prepare zip file."));
            return false;
        }
    }
    setState(S_Prepared, QString());
    return true;
}

bool CSendLogFiles::sendLogs()
{
    QMap<Field, QString> fields;
    bool attach = false;
    {
        QMutexLocker lock(&m_Lock);
        fields = m_Fields;
        attach = m_AttachLogFiles;
    }
    CMultipartFormData form;
    for (Field field : allFields()) {
        const QString name = fieldToFormField(field);
        if (name.isEmpty() || !fields.contains(field))
            continue;
        form.appendUnescapedFormInput(name, fields.value(field));
    }
    form.appendFormInput(QStringLiteral("sentByKLClient"), QStringLiteral("yes"));
    if (attach) {
        QByteArray bytes;
        if (!readArchive(archivePath(), bytes)) {
            if (m_Request)
                m_Request->abort();
            setState(S_Aborted, tr("Failed to read zip file."));
            return false;
        }
        form.appendFile(QStringLiteral("fileUpload_1"), QStringLiteral("%1-logs.zip").arg(klLabel(KLT_ProductLabel)),
                        QStringLiteral("application/zip"), bytes);
    } else {
        // The file part closes the body; without it the closing line
        // follows the last field.
        form = CMultipartFormData::fromEncoded(form.data() + c_ClosingLine);
    }
    if (!m_Request) {
        setState(S_Aborted, tr("Failed to upload: %1").arg(QString()));
        return false;
    }
    setState(S_Sending, QString());
    m_Request->uploadSupportForm(form, CTransferUrl::mkLogFilesUrl(), 0);
    return true;
}

void CSendLogFiles::abortZipper()
{
    {
        QMutexLocker lock(&m_Lock);
        if (m_Zipper)
            m_Zipper->abort();
    }
    setState(S_Aborted, QString());
}

void CSendLogFiles::onPrepareLogs()
{
    prepareLogs();
}

void CSendLogFiles::onUpload()
{
    sendLogs();
}

void CSendLogFiles::finalize()
{
    if (m_Request)
        m_Request->abort();
    disconnect(this, nullptr, this, nullptr);
    const CPath archive = archivePath();
    if (QFileInfo::exists(archive.absolutePathAndName()))
        QFile::remove(archive.absolutePathAndName());
    QMutexLocker lock(&m_Lock);
    m_Attachments.clear();
}

void CSendLogFiles::onAbort()
{
    finalize();
    setState(S_Aborted, QString());
}

void CSendLogFiles::onFinished()
{
    finalize();
    setState(S_Finished, QString());
}

void CSendLogFiles::onRequestFinished(bool error)
{
    // Only the upload under way is answered here: a request aborted by
    // onFinished or onAbort must not turn their state into a failure.
    if (state() != S_Sending)
        return;
    const CHTTPImpl::CStatus status = getLastStatus();
    KL_LOG << "support upload status" << status.m_StatusCode << status.m_Error << status.m_ErrorString;
    if (error)
        setState(S_Aborted, tr("Failed to upload: %1").arg(status.m_ErrorString));
    else
        setState(S_Sent, QString());
}

void CSendLogFiles::onZipError(unsigned int code)
{
    KL_CRITICAL << "zip error" << code;
    setState(S_Aborted, tr("Zip error: %1").arg(code));
}
