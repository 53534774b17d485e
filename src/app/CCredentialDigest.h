// What the login pages remember of a name and password (or name, e-mail and
// password) they already sent, to see whether the user presses the button
// again with the very same values: an HMAC-SHA-256 under a key made at random
// once per process. The values themselves are never kept, and the digest is
// worthless outside this process.
#pragma once

#include <QByteArray>
#include <QString>

#include <initializer_list>

class CCredentialDigest
{
public:
    // The empty digest: matches nothing.
    CCredentialDigest() = default;
    // The digest of the values in this order; a different split of the same
    // characters ("ab", "c" against "a", "bc") gives a different digest.
    explicit CCredentialDigest(std::initializer_list<QString> values);

    bool isEmpty() const { return m_Mac.isEmpty(); }
    void clear() { m_Mac.clear(); }
    // True when the values are the ones this digest was made of; false for
    // the empty digest. Compared in constant time.
    bool matches(std::initializer_list<QString> values) const;

private:
    static QByteArray mac(std::initializer_list<QString> values);

    QByteArray m_Mac;
};
