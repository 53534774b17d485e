// The slot of a service whose real class comes with a later part of the
// program: callers ask current() and get the installed object, or a neutral
// default of the given class that answers as if the service had nothing to
// do. Tests install recording doubles; installing null brings the default
// back.
//
//   class ATransferManager { ... };
//   class CNoTransferManager : public ATransferManager { ... };
//   using CTransferManagerSlot = CInstalledService<ATransferManager, CNoTransferManager>;
#pragma once

#include <memory>
#include <mutex>

template <class Interface, class Default>
class CInstalledService
{
public:
    // Never null.
    static std::shared_ptr<Interface> current()
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        if (!s_Service)
            s_Service = std::make_shared<Default>();
        return s_Service;
    }
    static void install(std::shared_ptr<Interface> service)
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Service = std::move(service);
    }

private:
    static inline std::mutex s_Mutex;
    static inline std::shared_ptr<Interface> s_Service;
};
