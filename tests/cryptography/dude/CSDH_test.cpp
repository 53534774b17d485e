#include "cryptography/dude/CSDH.h"

#include <openssl/bn.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using BigNum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

BigNum number(const QByteArray& bytes)
{
    return BigNum(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), nullptr),
                  BN_free);
}

QByteArray bignumBytes(const BIGNUM* n)
{
    QByteArray bytes(BN_num_bytes(n), '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

bool isPrime(const BIGNUM* n)
{
    BN_CTX* ctx = BN_CTX_new();
    const bool prime = BN_check_prime(n, ctx, nullptr) == 1;
    BN_CTX_free(ctx);
    return prime;
}

// base^exponent mod modulus, computed apart from the class under test.
QByteArray powMod(const QByteArray& base, const QByteArray& exponent, const QByteArray& modulus)
{
    BN_CTX* ctx = BN_CTX_new();
    BigNum result(BN_new(), BN_free);
    BN_mod_exp(result.get(), number(base).get(), number(exponent).get(), number(modulus).get(), ctx);
    BN_CTX_free(ctx);
    return bignumBytes(result.get());
}

} // namespace

TEST(CSDH, refusesPrimeSizesOutOfRange)
{
    for (int bytes : {1, 50001, 0, -3}) {
        CSDH dh;
        EXPECT_FALSE(dh.generateParameters(bytes)) << bytes;
        EXPECT_EQ(dh.getError()->getCode(), -10);
        EXPECT_STREQ(dh.getError()->getMessage(), "Diffie/Hellmen: input out of range");
        EXPECT_EQ(dh.getKeySize(), 0);
    }
}

TEST(CSDH, makesASafePrimeOfExactlyTheAskedSize)
{
    CSDH dh;
    ASSERT_TRUE(dh.generateParameters(32));
    EXPECT_EQ(dh.getKeySize(), 32);
    const QByteArray p = dh.getPrimeNumber();
    ASSERT_EQ(p.size(), 32);
    EXPECT_TRUE(static_cast<unsigned char>(p.at(0)) & 0x80);
    const BigNum prime = number(p);
    EXPECT_TRUE(isPrime(prime.get()));
    BigNum half(BN_dup(prime.get()), BN_free);
    BN_rshift1(half.get(), half.get());
    EXPECT_TRUE(isPrime(half.get())) << "(p - 1) / 2 must be prime";
    const int g = dh.getGenerator();
    EXPECT_TRUE(g == 2 || g == 5) << g;
    // The generator is a quadratic residue: it spans the subgroup of prime order.
    BigNum residue(BN_new(), BN_free);
    BN_CTX* ctx = BN_CTX_new();
    BigNum gNumber(BN_new(), BN_free);
    BN_set_word(gNumber.get(), static_cast<BN_ULONG>(g));
    BN_mod_exp(residue.get(), gNumber.get(), half.get(), prime.get(), ctx);
    BN_CTX_free(ctx);
    EXPECT_TRUE(BN_is_one(residue.get()));
}

TEST(CSDH, keepsTheGeneratorItHolds)
{
    CSDH dh;
    ASSERT_TRUE(dh.setGeneratorAndPrimeNumber(5, QByteArray::fromHex("17")));
    ASSERT_TRUE(dh.generateParameters(8));
    EXPECT_EQ(dh.getGenerator(), 5);
    EXPECT_EQ(dh.getKeySize(), 8);
}

TEST(CSDH, reportsMissingNumbers)
{
    CSDH dh;
    EXPECT_TRUE(dh.getPublicKey().isEmpty());
    EXPECT_EQ(dh.getError()->getCode(), -13);
    EXPECT_EQ(dh.getGenerator(), 0);
    EXPECT_FALSE(dh.generateKeys());
    EXPECT_EQ(dh.getError()->getCode(), -13);

    ASSERT_TRUE(dh.generateParameters(16));
    EXPECT_TRUE(dh.getPublicKey().isEmpty());
    EXPECT_EQ(dh.getError()->getCode(), -13);
    EXPECT_STREQ(dh.getError()->getMessage(), "Diffie/Hellmen: not correctly initialized");

    // Parameters and a public value, but no private one.
    ASSERT_TRUE(dh.setPublicKey(QByteArray::fromHex("05")));
    EXPECT_TRUE(dh.getSharedSecret(QByteArray::fromHex("07")).isEmpty());
    EXPECT_EQ(dh.getError()->getCode(), -13);
}

TEST(CSDH, twoPartiesAgreeOnTheSecret)
{
    CSDH alice;
    ASSERT_TRUE(alice.generateParameters(32));
    ASSERT_TRUE(alice.generateKeys());
    CSDH bob;
    ASSERT_TRUE(bob.setGeneratorAndPrimeNumber(alice.getGenerator(), alice.getPrimeNumber()));
    ASSERT_TRUE(bob.generateKeys());

    const QByteArray p = alice.getPrimeNumber();
    const QByteArray x = alice.getPrivateKey();
    // The public value is g^x mod p.
    EXPECT_EQ(alice.getPublicKey(), powMod(QByteArray(1, char(alice.getGenerator())), x, p));

    const QByteArray secret = alice.getSharedSecret(bob.getPublicKey());
    ASSERT_EQ(secret.size(), 32);
    EXPECT_EQ(secret, bob.getSharedSecret(alice.getPublicKey()));
    // Left-aligned in 32 bytes: the minimal form followed by zeros.
    const QByteArray expected = powMod(bob.getPublicKey(), x, p);
    EXPECT_EQ(secret, expected + QByteArray(32 - expected.size(), '\0'));
}

TEST(CSDH, leavesAShortSecretLeftAlignedAndZeroFilled)
{
    CSDH dh;
    ASSERT_TRUE(dh.generateParameters(32));
    // With the private value 1 the secret is the peer's value itself.
    ASSERT_TRUE(dh.setPrivateKey(QByteArray::fromHex("01")));
    ASSERT_TRUE(dh.generateKeys());
    const QByteArray secret = dh.getSharedSecret(QByteArray::fromHex("00000305"));
    ASSERT_EQ(secret.size(), 32);
    EXPECT_EQ(secret.left(2), QByteArray::fromHex("0305"));
    EXPECT_EQ(secret.mid(2), QByteArray(30, '\0'));
}

TEST(CSDH, keepsAPrivateValueItHolds)
{
    CSDH dh;
    ASSERT_TRUE(dh.generateParameters(16));
    ASSERT_TRUE(dh.setPrivateKey(QByteArray::fromHex("1234")));
    ASSERT_TRUE(dh.generateKeys());
    EXPECT_EQ(dh.getPrivateKey(), QByteArray::fromHex("1234"));
    EXPECT_EQ(dh.getPublicKey(),
              powMod(QByteArray(1, char(dh.getGenerator())), QByteArray::fromHex("1234"), dh.getPrimeNumber()));
}

TEST(CSDH, refusesPeerValuesOutsideTwoToPMinusTwo)
{
    CSDH dh;
    ASSERT_TRUE(dh.generateParameters(16));
    ASSERT_TRUE(dh.generateKeys());
    const BigNum p = number(dh.getPrimeNumber());
    BigNum pMinusOne(BN_dup(p.get()), BN_free);
    BN_sub_word(pMinusOne.get(), 1);
    BigNum pMinusTwo(BN_dup(p.get()), BN_free);
    BN_sub_word(pMinusTwo.get(), 2);

    for (const QByteArray& peer : {QByteArray(), QByteArray::fromHex("01"), bignumBytes(pMinusOne.get()),
                                   bignumBytes(p.get())}) {
        EXPECT_TRUE(dh.getSharedSecret(peer).isEmpty()) << peer.toHex().constData();
        EXPECT_EQ(dh.getError()->getCode(), -16);
        EXPECT_STREQ(dh.getError()->getMessage(), "Diffie/Hellmen: DH_compute_key call failed");
    }
    EXPECT_EQ(dh.getSharedSecret(QByteArray::fromHex("02")).size(), 16);
    EXPECT_EQ(dh.getSharedSecret(bignumBytes(pMinusTwo.get())).size(), 16);
}

TEST(CSDH, makesAFreshPairUnderGivenParameters)
{
    CSDH source;
    ASSERT_TRUE(source.generateParameters(32));
    CSDH dh;
    ASSERT_TRUE(dh.setGeneratorAndPrimeNumber(source.getGenerator(), source.getPrimeNumber()));
    EXPECT_EQ(dh.getKeySize(), 32);
    ASSERT_TRUE(dh.generateKeys());
    EXPECT_EQ(dh.getPublicKey(),
              powMod(QByteArray(1, char(dh.getGenerator())), dh.getPrivateKey(), dh.getPrimeNumber()));
}

TEST(CSDH, failsOnParametersThatAreNoModulus)
{
    CSDH dh;
    // An even "prime" from outside cannot carry modular exponentiation.
    ASSERT_TRUE(dh.setGeneratorAndPrimeNumber(2, QByteArray::fromHex("1000")));
    EXPECT_FALSE(dh.generateKeys());
    EXPECT_EQ(dh.getError()->getCode(), -14);
}
