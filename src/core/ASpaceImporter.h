// Turning the "Space" elements of a backup into Spaces of this client, done
// by the Space creator. Without it (CNoSpaceImporter installed) no Space can
// be imported, so an import fails (loudly) rather than bringing in servers
// and contacts without their Spaces.
#pragma once

#include "misc/CInstalledService.h"

#include <QDomElement>
#include <QList>
#include <QStringList>

#include <functional>

class ASpaceImporter
{
public:
    virtual ~ASpaceImporter() = default;

    // count receives the elements imported or found present; one message
    // per element that failed goes to errors. Stops with false as soon as
    // shouldContinue does.
    virtual bool importSpaces(const QList<QDomElement>& spaceElements, bool skipDeleted, int& count,
                              std::function<bool()> shouldContinue, QStringList* errors) = 0;
};

class CNoSpaceImporter : public ASpaceImporter
{
public:
    bool importSpaces(const QList<QDomElement>& spaceElements, bool skipDeleted, int& count,
                      std::function<bool()> shouldContinue, QStringList* errors) override;
};

// Hands the elements to a new Space creator.
class CSpaceCreatorImporter : public ASpaceImporter
{
public:
    bool importSpaces(const QList<QDomElement>& spaceElements, bool skipDeleted, int& count,
                      std::function<bool()> shouldContinue, QStringList* errors) override;
};

using CSpaceImporterService = CInstalledService<ASpaceImporter, CSpaceCreatorImporter>;
