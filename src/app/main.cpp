#include "app/CStartUp.h"
#include "db/CDBStartUp.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("keldarine"));

    // Until the boot sequence exists, a start without arguments brings the
    // database in the data folder to the current schema and stops it again.
    if (argc == 1) {
        CStartUp startUp;
        QString errorText;
        const bool ok = CDBStartUp::startDataBase(&startUp, errorText);
        CDBStartUp::stopDatabase();
        return ok ? 0 : 1;
    }
    return 0;
}
