#include "core/CActivitiesNames.h"

#include "kernel/CGlobal.h"
#include "misc/EnumToString.h"

#include <QMetaType>
#include <QStringList>

#include <mutex>

QString logTypeToString(CDBLogType::LogType type)
{
    // Log types travel in variants from here on (the activity rows).
    static std::once_flag registered;
    std::call_once(registered, [] { qRegisterMetaType<CDBLogType::LogType>("CDBLogType::LogType"); });

    const QString logTypeString = enumToString<CDBLogType, CDBLogType::LogType>(type, "LogType", false, true);
    if (!logTypeString.startsWith(QStringLiteral("LT_"))) {
        klPrintAssert("logTypeString.startsWith(QStringLiteral(\"LT_\"))", __FILE__, __LINE__);
        return QStringLiteral("none");
    }
    return logTypeString.mid(3, 1).toLower() + logTypeString.mid(4);
}

QString logMetaTypeToString(CDBLogMetaType::LogMetaType type)
{
    const QString logMetaTypeString =
        enumToString<CDBLogMetaType, CDBLogMetaType::LogMetaType>(type, "LogMetaType", false, true);
    if (!logMetaTypeString.startsWith(QStringLiteral("LMT_"))) {
        klPrintAssert("logMetaTypeString.startsWith(QStringLiteral(\"LMT_\"))", __FILE__, __LINE__);
        return QStringLiteral("none");
    }
    QString rest = logMetaTypeString.mid(5);
    rest.replace(QStringLiteral("ID"), QStringLiteral("Id"));
    return logMetaTypeString.mid(4, 1).toLower() + rest;
}

QString logMetasToJSON(const QMultiMap<CDBLogMetaType::LogMetaType, CDBLogMeta>& metas)
{
    if (metas.isEmpty())
        return QString();
    QStringList objects;
    objects.reserve(metas.size());
    for (auto it = metas.cbegin(); it != metas.cend(); ++it) {
        objects.append(QStringLiteral("{ \"") + logMetaTypeToString(it.key()) + QStringLiteral("\": ") +
                       QString::number(it.value().getValue()) + QStringLiteral(" }"));
    }
    return QStringLiteral("[ ") + objects.join(QStringLiteral(", ")) + QStringLiteral(" ]");
}
