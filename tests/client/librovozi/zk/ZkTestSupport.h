#pragma once
// Shared by the tests of the key and credential wrappers: the fixture over the stand-in library,
// byte and id helpers, and the stand-in's own switches.

#include "BuildPaths.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/GroupV2AuthNative.h"
#include "tests/client/librovozi/native/FakeLibrary.h"

#include <QByteArray>
#include <QString>

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace ZkTesting {

// n bytes counting up from `first`.
inline QByteArray Bytes(int n, int first = 1)
{
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i)
        bytes[i] = char(first + i);
    return bytes;
}

inline QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

inline QByteArray Le64(quint64 value)
{
    QByteArray bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = char(value >> (8 * i));
    return bytes;
}

inline const QString AliceUuid = QStringLiteral("5a0e1b6f-2c3d-4e5f-8a9b-0c1d2e3f4a5b");
inline const QString BobUuid = QStringLiteral("6b1f2c70-3d4e-4f60-9bac-1d2e3f4a5b6c");
inline const QString CarolUuid = QStringLiteral("7c203d81-4e5f-4071-8cbd-2e3f4a5b6c7d");
inline const QString DaveUuid = QStringLiteral("8d314e92-5f60-4182-9dce-3f4a5b6c7d8e");

// The 17-byte service id of the stand-in's layouts: kind byte, then the UUID's bytes.
inline QByteArray ServiceIdBytes(const QString &uuid, char kind = 0)
{
    return QByteArray(1, kind) + QByteArray::fromHex(QString(uuid).remove(QLatin1Char('-')).toLatin1());
}

// The username-link export answers the entropy first unless switched off.
inline void LinkWithEntropy(bool withEntropy)
{
    void *library = dlopen(QUELVAN_FAKE_ROVOZI_FFI, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto set = reinterpret_cast<void (*)(bool)>(dlsym(library, "fake_rovozi_username_link_with_entropy"));
    ASSERT_NE(set, nullptr);
    set(withEntropy);
    dlclose(library);
}

} // namespace ZkTesting

// The stand-in's server params handles live as long as the process, as librovozi's do: they are
// made before the leak baseline is taken.
class ZkTest : public FakeLibraryTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Quelvan::LibRovozi::Native::LibRovoziNative::IsAvailable());
        Quelvan::LibRovozi::Native::GroupV2AuthNative::EnsureServerParams(false);
        Quelvan::LibRovozi::Native::GroupV2AuthNative::EnsureServerParams(true);
        FakeLibraryTest::SetUp();
    }
};
