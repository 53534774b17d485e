#include "RegServerCom/CRegRepository.h"

#include <atomic>

namespace {
std::atomic<CRegRepository*> s_Repository{nullptr};
} // namespace

CRegRepository* CRegRepository::current()
{
    return s_Repository.load();
}

void CRegRepository::install(CRegRepository* repository)
{
    s_Repository.store(repository);
}

void CRegRepository::setParcelChange(QString, ParcelAction, ParcelStatus, bool)
{
    // The registration client's repository keeps the to-do list; a plain
    // repository has nothing to record.
}

void CRegRepository::regDataLoaded(const QByteArray&)
{
    // Only the registration client's repository has pending work to restore.
}
