#include "cryptography/dude/CDUDESecrets.h"

#include "kernel/CSettings.h"

namespace {

QByteArray fixedValue(CSetting::ID id)
{
    // Before the settings exist (and after they are gone) the built-in value
    // holds; it is the one every other installation uses.
    if (CSettings::exists() && !CSettings::isDestroyed())
        return CSettings::instance()->getSettingAsString(id).toUtf8();
    return g_SettingData[id].defaultValue.toUtf8();
}

} // namespace

QByteArray CDUDESecrets::storePassPhrase()
{
    return fixedValue(CSetting::DUDEStorePassPhrase);
}

QByteArray CDUDESecrets::keyPassPhrase()
{
    return fixedValue(CSetting::DUDEKeyPassPhrase);
}

QByteArray CDUDESecrets::integrityConstant()
{
    return fixedValue(CSetting::DUDEIntegrityConstant);
}
