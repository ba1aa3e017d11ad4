/*
 * Checks that ProtectedData::Protect gives a blob that doesn't open under another key file, and
 * that Unprotect throws ProtectedDataError rather than return wrong bytes. The user's key is a
 * file in the fixture's config folder that both calls rely on, so the tests call Protect before
 * they look at that file or damage it.
 */
#include "platform/ProtectedData.h"

#include "tests/support/TempDataDir.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Corvanti;
using namespace Corvanti::Platform;

namespace {
class ProtectedDataTest : public Testing::TempDataDirTest {};
} // namespace

TEST_F(ProtectedDataTest, RoundTripsWithoutPlaintextAndWithAFreshNonce)
{
    const QByteArray secret = "the account's identity private key";
    const QByteArray a = ProtectedData::Protect(secret);
    const QByteArray b = ProtectedData::Protect(secret);
    // Equal secrets give different blobs, so a blob doesn't show that a secret was repeated.
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.contains("identity"));
    EXPECT_EQ(ProtectedData::Unprotect(a), secret);
    EXPECT_EQ(ProtectedData::Unprotect(b), secret);
    EXPECT_EQ(ProtectedData::Unprotect(ProtectedData::Protect({})), QByteArray());
}

TEST_F(ProtectedDataTest, UserKeyLivesInThePrivateConfigFolder)
{
    ProtectedData::Protect("x");
    const QString path = ProtectedData::UserKeyPath();
    EXPECT_TRUE(path.startsWith(temp.configHome()));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST_F(ProtectedDataTest, AnotherUsersKeyCannotUnprotect)
{
    const QByteArray blob = ProtectedData::Protect("secret");
    // The second argument names a key file other than the user's; the next line shows that the
    // blob itself is still good.
    EXPECT_THROW(ProtectedData::Unprotect(blob, temp.file("other-user.key")), ProtectedDataError);
    EXPECT_EQ(ProtectedData::Unprotect(blob), "secret");
}

TEST_F(ProtectedDataTest, EveryChangedByteIsRefused)
{
    const QByteArray blob = ProtectedData::Protect("0123456789");
    for (int i = 0; i < blob.size(); ++i) {
        QByteArray damaged = blob;
        // XOR with 1 changes the byte whatever its value, so each position is really damaged.
        damaged[i] = char(damaged[i] ^ 0x01);
        EXPECT_THROW(ProtectedData::Unprotect(damaged), ProtectedDataError) << "byte " << i;
    }
    EXPECT_THROW(ProtectedData::Unprotect(blob.left(blob.size() - 1)), ProtectedDataError);
    EXPECT_THROW(ProtectedData::Unprotect(QByteArray()), ProtectedDataError);
}

TEST_F(ProtectedDataTest, DamagedUserKeyFileIsAnErrorNotANewKey)
{
    const QByteArray blob = ProtectedData::Protect("secret");
    QFile f(ProtectedData::UserKeyPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("short");
    f.close();
    EXPECT_THROW(ProtectedData::Unprotect(blob), ProtectedDataError);
    // Still the five bytes of "short": a new key written here would make the older blobs
    // unreadable for good.
    EXPECT_EQ(QFileInfo(ProtectedData::UserKeyPath()).size(), 5);
}
