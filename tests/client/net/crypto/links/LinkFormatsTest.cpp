#include "client/net/crypto/links/GroupInviteLinkCodec.h"
#include "client/net/crypto/links/LinkDeviceUrl.h"

#include "tests/client/net/crypto/CryptoTestSupport.h"

using namespace Quelvan::Protocol::Crypto;
using namespace CryptoTest;

TEST(LinkDeviceUrl, BuildEscapesEveryValue)
{
    const QString key = QStringLiteral("BSt+/w==");
    EXPECT_EQ(LinkDeviceUrl::Build(QStringLiteral("abc-123_~."), key, QStringList{"a", "b"}),
              QStringLiteral("rvzi://linkdevice?uuid=abc-123_~.&pub_key=BSt%2B%2Fw%3D%3D&capabilities=a%2Cb"));
    EXPECT_TRUE(
        LinkDeviceUrl::Build(QStringLiteral("u"), key, std::nullopt).endsWith(QStringLiteral("&capabilities=")));
    EXPECT_TRUE(
        LinkDeviceUrl::Build(QStringLiteral("u"), key, QStringList{}).endsWith(QStringLiteral("&capabilities=")));
    EXPECT_EQ(LinkDeviceUrl::Build(QStringLiteral("a b&c=d"), QStringLiteral("é"), QStringList{"x y"}),
              QStringLiteral("rvzi://linkdevice?uuid=a%20b%26c%3Dd&pub_key=%C3%A9&capabilities=x%20y"));
}

TEST(LinkDeviceUrl, NormalizeDeviceName)
{
    EXPECT_EQ(LinkDeviceUrl::NormalizeDeviceName(QString::fromUtf8("  My\0 PC \t", 10)), QStringLiteral("My PC"));
    EXPECT_EQ(LinkDeviceUrl::NormalizeDeviceName(std::nullopt), QString());
    EXPECT_EQ(LinkDeviceUrl::NormalizeDeviceName(QStringLiteral("   ")), QString());
}

TEST(GroupInviteLinkCodec, Base64Url)
{
    const QByteArray data = unhex("fbff00fe3e3f");
    EXPECT_EQ(GroupInviteLinkCodec::ToBase64Url(data), QStringLiteral("-_8A_j4_"));
    EXPECT_EQ(GroupInviteLinkCodec::ToBase64Url(unhex("fbff")), QStringLiteral("-_8"));
    EXPECT_EQ(GroupInviteLinkCodec::TryFromBase64Url(QStringLiteral(" -_8A_j4_ ")), data);
    EXPECT_EQ(GroupInviteLinkCodec::TryFromBase64Url(QStringLiteral("-_8")), unhex("fbff"));
    EXPECT_EQ(GroupInviteLinkCodec::TryFromBase64Url(QStringLiteral("-_8=")), unhex("fbff"));
    EXPECT_EQ(GroupInviteLinkCodec::TryFromBase64Url(QStringLiteral("AQ")), unhex("01"));
    for (const char *bad : {"A", "AAAAA", "AB!D", "A=BC", "中文字符"})
        EXPECT_EQ(GroupInviteLinkCodec::TryFromBase64Url(QString::fromUtf8(bad)), std::nullopt) << bad;
}
