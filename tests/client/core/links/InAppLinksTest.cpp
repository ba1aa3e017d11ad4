#include "client/core/links/InAppLinks.h"
#include "client/core/calls/CallLinkUrl.h"
#include "client/core/conversations/GroupJoinPreviewFormat.h"
#include "client/core/identity/Usernames.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;

namespace {

std::string str(const std::optional<QString> &v)
{
    return v ? ("\"" + v->toStdString() + "\"") : std::string("none");
}

// 16 bytes 00..0f, URL-safe Base64 without padding.
const QString kRootKey = QStringLiteral("AAECAwQFBgcICQoLDA0ODw");

TEST(RovoziAppLinkTest, ClassifiesEachLinkForm)
{
    struct Case {
        QString text;
        RovoziAppLinkKind kind;
    } cases[] = {
        {QStringLiteral("https://rvzi.me/#p/+8613800000000"), RovoziAppLinkKind::Phone},
        {QStringLiteral("https://www.RVZI.me/#P/+8613800000000"), RovoziAppLinkKind::Phone},
        {QStringLiteral("rvzi://rvzi.me/#eu/abc"), RovoziAppLinkKind::Username},
        {QStringLiteral("(http://rvzi.me/#EU/abc)"), RovoziAppLinkKind::Username},
        {QStringLiteral("https://rvzi.me/##p/1"), RovoziAppLinkKind::Phone},
        {QStringLiteral("https://rvzi.me/#x/abc"), RovoziAppLinkKind::None},
        {QStringLiteral("https://rvzi.me/#eu"), RovoziAppLinkKind::None},
        {QStringLiteral("https://rvzi.me/"), RovoziAppLinkKind::None},
        {QStringLiteral("https://rvzi.me.evil.example/#p/1"), RovoziAppLinkKind::None},
        {QStringLiteral("ftp://rvzi.me/#p/1"), RovoziAppLinkKind::None},
        {QStringLiteral("http://rvzi.group/#CjQKIA"), RovoziAppLinkKind::Group},
        {QStringLiteral("see https://rvzi.group/#CjQKIA."), RovoziAppLinkKind::Group},
        {QStringLiteral("https://rvzi.link/call/#key=") + kRootKey, RovoziAppLinkKind::CallLink},
        {QStringLiteral("   "), RovoziAppLinkKind::None},
        {QStringLiteral("hello"), RovoziAppLinkKind::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(RovoziAppLink::Classify(c.text), c.kind);
    }
}

TEST(RovoziAppLinkTest, MeUrlGivesItsFragment)
{
    QString fragment = QStringLiteral("old");
    EXPECT_TRUE(RovoziAppLink::IsRovoziMeUrl(QStringLiteral(" <rvzi://rvzi.me/##p/+1 555 0100> "), fragment));
    EXPECT_EQ(fragment, QStringLiteral("p/+1 555 0100"));
    EXPECT_FALSE(RovoziAppLink::IsRovoziMeUrl(QStringLiteral("rvzi.me/#p/1"), fragment)); // not absolute
    EXPECT_TRUE(fragment.isEmpty());
    EXPECT_FALSE(RovoziAppLink::IsRovoziMeUrl(QStringLiteral("rvzi://"), fragment));
}

TEST(GroupInviteLinkTextTest, ExtractsTheCanonicalLink)
{
    struct Case {
        QString text;
        std::optional<QString> link;
    } cases[] = {
        {QStringLiteral("join (https://rvzi.group/#CjQKIAbc)."), QStringLiteral("https://rvzi.group/#CjQKIAbc")},
        {QStringLiteral("HTTP://RVZI.GROUP/#CjQ'"), QStringLiteral("https://rvzi.group/#CjQ")},
        {QStringLiteral("<https://rvzi.group/#a-b_c>tail"), QStringLiteral("https://rvzi.group/#a-b_c")},
        {QStringLiteral("x http://rvzi.group/#A https://rvzi.group/#B"), QStringLiteral("https://rvzi.group/#A")},
        {QStringLiteral("https://rvzi.group/#"), std::nullopt},
        {QStringLiteral("https://rvzi.group/#)."), std::nullopt},
        {QStringLiteral("https://rvzi.group/abc"), std::nullopt},
        {QStringLiteral("rvzi.group/#abc"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(str(GroupInviteLinkText::TryExtract(c.text)), str(c.link));
    }
    EXPECT_EQ(GroupInviteLinkText::IndexOfPrefix(QStringLiteral("ab http://rvzi.group/#x")), 3);
    EXPECT_EQ(GroupInviteLinkText::IndexOfPrefix(QStringLiteral("none")), -1);
    EXPECT_EQ(GroupInviteLinkText::ForJoin(QStringLiteral(" a (http://rvzi.group/#Z) ")),
              QStringLiteral("https://rvzi.group/#Z"));
    EXPECT_EQ(GroupInviteLinkText::ForJoin(QStringLiteral("  some text ")), QStringLiteral("some text"));
    const QString forNull = GroupInviteLinkText::ForJoin(QString());
    EXPECT_TRUE(forNull.isEmpty() && !forNull.isNull());
    EXPECT_EQ(str(GroupInviteLinkText::ForClipboard(QStringLiteral("   "))), "none");
    EXPECT_EQ(str(GroupInviteLinkText::ForClipboard(QStringLiteral(" x "))), "\"x\"");
    EXPECT_TRUE(GroupInviteLinkText::IsUrlStop(u'\u3000'));
    EXPECT_TRUE(GroupInviteLinkText::IsUrlStop(u'>'));
    EXPECT_FALSE(GroupInviteLinkText::IsUrlStop(u')'));
}

TEST(GroupJoinPreviewFormatTest, Lines)
{
    EXPECT_EQ(GroupJoinPreviewFormat::Format(QStringLiteral("  "), QString(), -5, false, false),
              QStringLiteral("群组\n0 位成员"));
    EXPECT_EQ(GroupJoinPreviewFormat::Format(QStringLiteral(" Team "), QStringLiteral(" About us "), 1, true, true),
              QStringLiteral("Team\n1 位成员\nAbout us\n加入需要管理员批准\n已提交加入申请"));
    EXPECT_EQ(GroupJoinPreviewFormat::Format(QStringLiteral("T"), QStringLiteral(" "), 12, false, true),
              QStringLiteral("T\n12 位成员\n已提交加入申请"));
}

TEST(CallLinkUrlTest, ParsesPastedCallLinks)
{
    struct Case {
        QString text;
        bool ok;
    } cases[] = {
        {CallLinkUrl::Prefix() + kRootKey, true},
        {QStringLiteral("<rvzi://rvzi.link/call#KEY=") + kRootKey + QStringLiteral("?x=1>"), true},
        {QStringLiteral("\"http://www.rvzi.link/call//#a=b&key=") + kRootKey + QStringLiteral("\""), true},
        {QStringLiteral("https://rvzi.link/call/more#key=") + kRootKey, false},
        {QStringLiteral("https://rvzi.me/call/#key=") + kRootKey, false},
        {QStringLiteral("https://rvzi.link/call/#key=&key=") + kRootKey, false},
        {QStringLiteral("https://rvzi.link/call/#key=") + kRootKey.left(20), false}, // 15 bytes
        {QStringLiteral("https://rvzi.link/call/#key=") + kRootKey.left(21), false}, // bad length
        {QStringLiteral("https://rvzi.link/call/"), false},
        {QStringLiteral("ftp://rvzi.link/call/#key=") + kRootKey, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QByteArray key("junk");
        EXPECT_EQ(CallLinkUrl::TryParse(c.text, key), c.ok);
        EXPECT_EQ(key, c.ok ? QByteArray::fromHex("000102030405060708090a0b0c0d0e0f") : QByteArray());
    }
}

} // namespace
