#include "client/core/identity/Usernames.h"
#include "common/Errors.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;

namespace {

const QString kArabicDigits = QStringLiteral("\u0661\u0662"); // Arabic-Indic 1 and 2

std::string str(const std::optional<QString> &v)
{
    return v ? ("\"" + v->toStdString() + "\"") : std::string("none");
}

struct TextCase {
    QString input;
    std::optional<QString> expected;
};

TEST(UsernameNicknameTest, NormalizeFull)
{
    const TextCase cases[] = {
        {QStringLiteral("@Ann_1.05"), QStringLiteral("ann_1.05")},
        {QStringLiteral("  @@ANN.123 "), QStringLiteral("ann.123")},
        {QStringLiteral("ann.") + kArabicDigits, QStringLiteral("ann.") + kArabicDigits},
        {QStringLiteral("ann.1234567890"), QStringLiteral("ann.1234567890")},
        {QString(32, u'a') + QStringLiteral(".12"), QString(32, u'a') + QStringLiteral(".12")},
        {QString(33, u'a') + QStringLiteral(".12"), std::nullopt},
        {QStringLiteral("an.12"), std::nullopt},           // two-letter nickname
        {QStringLiteral("ann.1"), std::nullopt},           // one-digit discriminator
        {QStringLiteral("ann.12345678901"), std::nullopt}, // eleven digits
        {QStringLiteral("an-n.12"), std::nullopt},
        {QStringLiteral("a.nn.12"), std::nullopt}, // split at the last "."
        {QStringLiteral("ann.1a"), std::nullopt},
        {QStringLiteral(".12"), std::nullopt},
        {QStringLiteral("ann"), std::nullopt},
        {QStringLiteral("\uFF21nn.12"), std::nullopt}, // a full-width letter is no ASCII letter
        {QStringLiteral("   "), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(str(UsernameNickname::TryNormalizeFull(c.input)), str(c.expected));
    }
}

TEST(UsernameNicknameTest, NormalizeNickname)
{
    const TextCase cases[] = {
        {QStringLiteral(" @Ann.42"), QStringLiteral("ann")},
        {QStringLiteral("Ann_B"), QStringLiteral("ann_b")},
        {QStringLiteral("ann.") + kArabicDigits, QStringLiteral("ann")},
        {QStringLiteral("ann.ab"), std::nullopt}, // the "." stays and is no nickname character
        {QStringLiteral("ann."), std::nullopt},
        {QStringLiteral(".123"), std::nullopt}, // a "." at the start is not a separator
        {QStringLiteral("an.42"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(str(UsernameNickname::TryNormalizeNickname(c.input)), str(c.expected));
    }
    EXPECT_TRUE(UsernameNickname::IsValidNickname(QStringLiteral("A_9")));
    EXPECT_FALSE(UsernameNickname::IsValidNickname(QStringLiteral("ab")));
    EXPECT_FALSE(UsernameNickname::IsValidNickname(QStringLiteral("abé")));
}

QByteArray entropy()
{
    QByteArray e;
    for (int i = 0; i < 32; ++i)
        e.append(char(0xF0 + i * 7));
    return e;
}

const QString kHandle = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");

TEST(UsernameLinkUrlTest, RoundTripsEntropyAndHandle)
{
    const auto link = UsernameLinkUrl::TryFrom(entropy(), kHandle.toUpper());
    ASSERT_TRUE(link.has_value());
    ASSERT_TRUE(link->startsWith(QStringLiteral("https://rvzi.me/#eu/")));
    const QString payload = link->mid(UsernameLinkUrl::Prefix().size());
    EXPECT_EQ(payload.size(), 64); // 48 bytes, no padding
    EXPECT_FALSE(payload.contains(u'=') || payload.contains(u'+') || payload.contains(u'/'));

    QByteArray e;
    QUuid h;
    ASSERT_TRUE(UsernameLinkUrl::TryParse(*link, e, h));
    EXPECT_EQ(e, entropy());
    EXPECT_EQ(h.toString(QUuid::WithoutBraces), kHandle);

    // The server id sits after the entropy in RFC 4122 order.
    EXPECT_EQ(UsernameLinkUrl::FromWebSafeBase64(payload).mid(32).toHex(),
              QByteArray("0f1e2d3c4b5a69788796a5b4c3d2e1f0"));
}

TEST(UsernameLinkUrlTest, ParseAcceptsPastedFormsAndRefusesBadPayloads)
{
    const QString payload = UsernameLinkUrl::TryFrom(entropy(), kHandle)->mid(UsernameLinkUrl::Prefix().size());
    const QString zeroHandle = UsernameLinkUrl::ToWebSafeBase64(entropy() + QByteArray(16, 0));
    const QString short47 = UsernameLinkUrl::ToWebSafeBase64((entropy() + QByteArray(16, 1)).left(47));
    struct Case {
        QString text;
        bool ok;
    } cases[] = {
        {QStringLiteral("<https://rvzi.me/#eu/") + payload + QStringLiteral("?utm=1>"), true},
        {QStringLiteral(" \"https://other.example/#EU/") + payload + QStringLiteral("&x\" "), true},
        {QStringLiteral("#eu/") + payload + QStringLiteral(" trailing words"), true},
        {QStringLiteral("https://rvzi.me/#eu/") + short47, false},
        {QStringLiteral("https://rvzi.me/#eu/") + zeroHandle, false},
        {QStringLiteral("https://rvzi.me/#eu/") + payload.left(63) + u'*', false},
        {QStringLiteral("https://rvzi.me/#eu/") + payload.left(61), false}, // length mod 4 is 1
        {QStringLiteral("https://rvzi.me/#eu/?x"), false},
        {QStringLiteral("https://rvzi.me/#p/") + payload, false},
        {QStringLiteral("  "), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QByteArray e("junk");
        QUuid h = QUuid::createUuid();
        EXPECT_EQ(UsernameLinkUrl::TryParse(c.text, e, h), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(e.isEmpty());
            EXPECT_TRUE(h.isNull());
        }
    }
}

TEST(UsernameLinkUrlTest, FromRefusesBadInputAndBase64Helpers)
{
    EXPECT_FALSE(UsernameLinkUrl::TryFrom(entropy().left(31), kHandle).has_value());
    EXPECT_FALSE(
        UsernameLinkUrl::TryFrom(entropy(), QStringLiteral("00000000-0000-0000-0000-000000000000")).has_value());
    EXPECT_FALSE(UsernameLinkUrl::TryFrom(entropy(), QStringLiteral("nope")).has_value());

    QByteArray id("junk");
    EXPECT_TRUE(UsernameLinkUrl::TryHandleBytes(QStringLiteral(" ") + kHandle + QStringLiteral(" "), id));
    EXPECT_EQ(id.size(), 16);
    EXPECT_FALSE(UsernameLinkUrl::TryHandleBytes(QString(), id));
    EXPECT_TRUE(id.isEmpty());

    EXPECT_EQ(UsernameLinkUrl::ToWebSafeBase64(QByteArray::fromHex("fbff")), QStringLiteral("-_8"));
    EXPECT_EQ(UsernameLinkUrl::FromWebSafeBase64(QStringLiteral("-_8")), QByteArray::fromHex("fbff"));
    EXPECT_THROW(UsernameLinkUrl::FromWebSafeBase64(QStringLiteral("A")), Corvanti::FormatException);
    EXPECT_THROW(UsernameLinkUrl::FromWebSafeBase64(QStringLiteral("AA!A")), Corvanti::FormatException);
}

TEST(UsernameLookupTextTest, ExtractsUsernamesAndCanonicalLinks)
{
    const QString payload = UsernameLinkUrl::TryFrom(entropy(), kHandle)->mid(UsernameLinkUrl::Prefix().size());
    const QString canonical = UsernameLinkUrl::Prefix() + payload;
    const TextCase cases[] = {
        {QStringLiteral(" @Ann_B.05 "), QStringLiteral("ann_b.05")},
        {QStringLiteral("\u300C@ann.05\u300D"), QStringLiteral("ann.05")},
        {QStringLiteral("(ann.05)"), QStringLiteral("ann.05")},
        {QStringLiteral("ann.") + kArabicDigits, QStringLiteral("ann.") + kArabicDigits},
        // A pasted link from any host comes back on the contact-link host.
        {QStringLiteral("http://elsewhere.example/x#eu/") + payload, canonical},
        {QStringLiteral("<") + canonical + QStringLiteral(">"), canonical},
        {QStringLiteral("@@ann.05"), std::nullopt}, // only one "@" is dropped
        {QStringLiteral("a.nn.05"), std::nullopt},  // exactly one "."
        {QStringLiteral("ann"), std::nullopt},
        {QStringLiteral("an.05"), std::nullopt},
        {QStringLiteral("ann.5"), std::nullopt},
        {QStringLiteral("123.4567"), std::nullopt}, // the phone lookup takes it
        {QStringLiteral("https://rvzi.group/#abc.12"), std::nullopt},
        {QString(21, u'(') + QStringLiteral("ann.05") + QString(21, u')'), QStringLiteral("ann.05")}, // 48
        {QString(21, u'(') + QStringLiteral("ann.05") + QString(22, u')'), std::nullopt},             // 49
        {QString(), std::nullopt},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(str(UsernameLookupText::TryExtract(c.input)), str(c.expected));
    }
}

TEST(ConversationUsernameTest, LinesRowsAndQueries)
{
    const QString user = QStringLiteral("Ann_B.05");
    EXPECT_EQ(str(ConversationUsername::ForChatSettings(user, false, false)), "\"@ann_b.05\"");
    EXPECT_EQ(str(ConversationUsername::ForChatSettings(user, true, false)), "none");
    EXPECT_EQ(str(ConversationUsername::ForChatSettings(user, false, true)), "none");
    EXPECT_EQ(str(ConversationUsername::ForChatSettings(QStringLiteral("an.05"), false, false)), "none");

    struct Query {
        QString query;
        bool matches;
    } queries[] = {
        {QStringLiteral("ANN_B"), true}, {QStringLiteral(" @ann "), true},  {QStringLiteral("@@b.0"), true},
        {QStringLiteral("b.05"), true},  {QStringLiteral("ann.05"), false}, {QStringLiteral("  "), false},
    };
    for (const Query &q : queries) {
        SCOPED_TRACE(q.query.toStdString());
        EXPECT_EQ(ConversationUsername::MatchesQuery(q.query, user, false, false), q.matches);
    }
    EXPECT_FALSE(ConversationUsername::MatchesQuery(QStringLiteral("ann"), user, true, false));
    EXPECT_FALSE(ConversationUsername::MatchesQuery(QStringLiteral("ann"), QStringLiteral("bad"), false, false));

    struct Row {
        QString displayName;
        std::optional<QString> line;
    } rows[] = {
        {QStringLiteral("Ann Lee"), QStringLiteral("@ann_b.05")},
        {QStringLiteral("  "), QStringLiteral("@ann_b.05")},
        {QStringLiteral("ANN_B.05"), std::nullopt},
        {QStringLiteral(" @Ann_b.05 "), std::nullopt},
        {QStringLiteral("@@ann_b.05"), std::nullopt},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.displayName.toStdString());
        EXPECT_EQ(str(ConversationUsername::ForListRow(user, r.displayName)), str(r.line));
    }
    EXPECT_EQ(str(ConversationUsername::ForListRow(QStringLiteral("bad"), QStringLiteral("x"))), "none");

    EXPECT_EQ(ConversationUsername::ForSearchHitTitle(QStringLiteral(" Ann "), user, false),
              QStringLiteral("Ann  @ann_b.05"));
    EXPECT_EQ(ConversationUsername::ForSearchHitTitle(QStringLiteral(""), user, false),
              QStringLiteral("聊天  @ann_b.05"));
    EXPECT_EQ(ConversationUsername::ForSearchHitTitle(QStringLiteral("Team"), user, true), QStringLiteral("Team"));
    EXPECT_EQ(ConversationUsername::ForSearchHitTitle(QStringLiteral("ann_b.05"), user, false),
              QStringLiteral("ann_b.05"));
}

} // namespace
