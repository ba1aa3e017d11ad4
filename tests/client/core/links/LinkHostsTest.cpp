#include "client/core/links/LinkHosts.h"

#include <gtest/gtest.h>

namespace LinkHosts = Quelvan::Core::Util::LinkHosts;

namespace {

TEST(LinkHostsTest, ReadsPastedLinksOnOneHost)
{
    struct Case {
        QString text;
        std::optional<QString> url; // as read, fully encoded
    } cases[] = {
        {QStringLiteral("https://rvzi.me/#p/1"), QStringLiteral("https://rvzi.me/#p/1")},
        {QStringLiteral(" <rvzi://WWW.Rvzi.me/#eu/a> "), QStringLiteral("https://www.rvzi.me/#eu/a")},
        {QStringLiteral("(\"http://RVZI.ME\")"), QStringLiteral("http://rvzi.me")},
        {QStringLiteral("ftp://rvzi.me/#p/1"), std::nullopt},
        {QStringLiteral("rvzi.me/#p/1"), std::nullopt},
        {QStringLiteral("rvzi://"), std::nullopt},
        {QStringLiteral("https://rvzi.me.evil.example/"), std::nullopt},
        {QStringLiteral("https://www.www.rvzi.me/"), std::nullopt},
        {QStringLiteral("https://rvzi.link/call/#key=a"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto url = LinkHosts::TryParseOnHost(c.text, LinkHosts::ContactLinkHost);
        ASSERT_EQ(url.has_value(), c.url.has_value());
        if (url) {
            EXPECT_EQ(url->toString(QUrl::FullyEncoded), *c.url);
        }
    }
}

TEST(LinkHostsTest, PayloadAfterTheMarker)
{
    struct Case {
        QString text;
        std::optional<QString> payload;
    } cases[] = {
        {QStringLiteral(" (https://rvzi.me/#EU/abc?x=1) "), QStringLiteral("abc")},
        {QStringLiteral("'#eu/a&b'"), QStringLiteral("a")},
        {QStringLiteral("<https://rvzi.me/#eu/abc>"), QStringLiteral("abc")},
        {QStringLiteral("[\"#eu/abc\"]"), QStringLiteral("abc")},
        {QStringLiteral("see #eu/a-b_c d"), QStringLiteral("a-b_c")},
        {QStringLiteral("x#eu/1#eu/2"), QStringLiteral("1")},
        {QStringLiteral("#eu/"), QStringLiteral("")},
        {QStringLiteral("https://rvzi.me/#p/1"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto payload = LinkHosts::PayloadAfter(c.text, u"#eu/");
        ASSERT_EQ(payload.has_value(), c.payload.has_value());
        if (payload) {
            EXPECT_EQ(payload->toString(), *c.payload);
        }
    }
}

} // namespace
