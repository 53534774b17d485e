// The fixed secrets of the program's own public-key scheme.
#pragma once

#include <QByteArray>

// Every installation uses the same values: they are part of the formats, and
// keys and messages pass between installations only when both use them. They
// live in the settings (with these as built-in values), not in the code.
namespace CDUDESecrets {

// The pass phrase the key store packages its key blocks with.
QByteArray storePassPhrase();
// The key pass phrase of the encryption and decryption forms that take none.
QByteArray keyPassPhrase();
// The text appended to the data of an RSA payload before its digest.
QByteArray integrityConstant();

} // namespace CDUDESecrets
