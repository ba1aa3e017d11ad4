#include "client/core/links/LinkPreviewParser.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace Quelvan::Core::Util;

TEST(LinkPreviewParser, FindsTheFirstLink)
{
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"see https://example.com/a.", "https://example.com/a"},
        {"(https://example.com/a?b=1)!?", "https://example.com/a?b=1"},
        {"go http://Example.com, now", "http://example.com/"},
        {"x <https://a.example/p>y", "https://a.example/p"},
        {"first https://one.example/ then https://two.example/", "https://one.example/"},
        {"ftp://files.example/x", std::nullopt},
        {"no link", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const auto &[text, url] : cases)
        EXPECT_EQ(LinkPreviewParser::FindFirstHttpUrl(text), url) << text;
}

// Every address of a text with the place it stands in the text, the sentence's punctuation after
// it left out; what FindFirstHttpUrl would answer for it.
TEST(LinkPreviewParser, FindsEveryLinkWhereItStands)
{
    struct Case {
        const char *text;
        QList<std::tuple<qsizetype, qsizetype, QString>> links; // start, length, address
    };
    const Case cases[] = {
        {"see https://example.com/page for details", {{4, 24, QStringLiteral("https://example.com/page")}}},
        {"first https://one.example/ then http://Two.example, ok",
         {{6, 20, QStringLiteral("https://one.example/")}, {32, 18, QStringLiteral("http://two.example/")}}},
        {"(https://example.com/a?b=1)!?", {{1, 25, QStringLiteral("https://example.com/a?b=1")}}},
        {"ftp://files.example/x and https:// alone", {}},
        {"no link", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const auto found = LinkPreviewParser::FindHttpUrls(text);
        ASSERT_EQ(found.size(), c.links.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].Start, std::get<0>(c.links[i]));
            EXPECT_EQ(found[i].Length, std::get<1>(c.links[i]));
            EXPECT_EQ(found[i].Url, std::get<2>(c.links[i]));
        }
        if (!found.isEmpty()) {
            EXPECT_EQ(LinkPreviewParser::FindFirstHttpUrl(text), found.first().Url);
        }
    }
}

TEST(LinkPreviewParser, PublicAddressesOnly)
{
    const std::pair<const char *, bool> cases[] = {
        {"https://example.com/page", true},
        {"http://93.184.216.34/", true},
        {"http://[2606:2800:220:1::]/", true},
        {"ftp://example.com/", false},
        {"https://localhost/", false},
        {"https://LOCALHOST./", false},
        {"https://printer.local/", false},
        {"https://rvzi.me/x", false},
        {"https://www.rvzi.me/x", false},
        {"https://rvzi.group/", false},
        {"https://a.b.rvzi.link/call", false},
        {"https://notrvzi.me/", true},
        {"http://10.1.2.3/", false},
        {"http://172.16.0.1/", false},
        {"http://172.31.255.255/", false},
        {"http://172.32.0.1/", true},
        {"http://192.168.1.1/", false},
        {"http://169.254.169.254/latest/meta-data", false},
        {"http://127.0.0.1/", false},
        {"http://0.0.0.0/", false},
        {"http://0.1.2.3/", false},
        {"http://[::1]/", false},
        {"http://[fe80::1]/", false},
        {"http://[fc00::1]/", false},
        {"http://[fd12::1]/", false},
        {"http://[fec0::1]/", false},
        // Beyond the plain ranges: mapped and NAT64 forms, unspecified, CGNAT, multicast, broadcast.
        {"http://[::ffff:127.0.0.1]/", false},
        {"http://[::ffff:10.0.0.1]/", false},
        {"http://[::ffff:8.8.8.8]/", true},
        {"http://[::ffff:7f00:1]/", false},
        {"http://[64:ff9b::a00:1]/", false},
        {"http://[64:ff9b::808:808]/", true},
        {"http://[64:ff9b:1::1]/", false},
        {"http://[::]/", false},
        {"http://[::127.0.0.1]/", false},
        {"http://100.64.0.1/", false},
        {"http://100.127.255.255/", false},
        {"http://100.128.0.1/", true},
        {"http://224.0.0.1/", false},
        {"http://239.255.255.250/", false},
        {"http://255.255.255.255/", false},
        {"http://[ff02::1]/", false},
        {"not a url", false},
        {"https:///nohost", false},
    };
    for (const auto &[url, ok] : cases)
        EXPECT_EQ(LinkPreviewParser::IsPublicHttpUrl(url), ok) << url;
}

TEST(LinkPreviewParser, ResolvedHosts)
{
    EXPECT_FALSE(LinkPreviewParser::HostResolvesPublic("localhost"));
    EXPECT_FALSE(LinkPreviewParser::HostResolvesPublic(" "));
    EXPECT_FALSE(LinkPreviewParser::HostResolvesPublic("127.0.0.1"));
    EXPECT_FALSE(LinkPreviewParser::HostResolvesPublic("[::ffff:192.168.0.1]"));
    EXPECT_TRUE(LinkPreviewParser::HostResolvesPublic("8.8.8.8"));
    EXPECT_EQ(LinkPreviewParser::ResolvePublicAddresses("[2606:2800:220:1::]"),
              QList<QHostAddress>{QHostAddress("2606:2800:220:1::")});
    EXPECT_TRUE(LinkPreviewParser::ResolvePublicAddresses("no-such-host.invalid").isEmpty());

    // One private address among public ones refuses the whole name.
    const QHostAddress pub1("93.184.216.34"), pub2("2606:2800:220:1::"), priv("10.0.0.7");
    EXPECT_EQ(LinkPreviewParser::VetAddresses({pub1, pub2}), (QList<QHostAddress>{pub1, pub2}));
    EXPECT_TRUE(LinkPreviewParser::VetAddresses({pub1, priv, pub2}).isEmpty());
    EXPECT_TRUE(LinkPreviewParser::VetAddresses({}).isEmpty());
    EXPECT_TRUE(LinkPreviewParser::IsPrivate(QHostAddress()));
}

TEST(LinkPreviewParser, TitlesAndDescriptions)
{
    const QString page = R"(<html><head>
      <meta name="twitter:title" content="Twitter title">
      <meta property='og:title' content="Tom &amp; Jerry&#39;s &lt;show&gt;
 part   two" />
      <meta content="Second og title" property="og:title">
      <meta content="Card description" name="twitter:description">
      <title>Plain title</title>
      <meta name="description" content="Plain description">
    </head></html>)";
    const auto preview = LinkPreviewParser::ParseHtml("https://example.com/p", page);
    ASSERT_TRUE(preview.has_value());
    EXPECT_EQ(preview->Url, "https://example.com/p");
    EXPECT_EQ(preview->Title, "Tom & Jerry's <show> part two");
    EXPECT_EQ(preview->Description, "Card description");
    EXPECT_FALSE(preview->ImagePath.has_value());

    const auto plain = LinkPreviewParser::ParseHtml(
        "u",
        "<TITLE lang=en>\n Caf&eacute; &copy; &#x1F600; &nbsp;x&unknown;\n</TITLE><META content='About us' NAME='description'>");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->Title, QString::fromUtf8("Café © 😀 \u00A0x&unknown;"));
    EXPECT_EQ(plain->Description, "About us");

    const auto longTitle = LinkPreviewParser::ParseHtml("u", "<title>" + QString(199, 'a') + "  bcd</title>");
    EXPECT_EQ(longTitle->Title, QString(199, 'a') + QString::fromUtf8("…"));
    const auto exact = LinkPreviewParser::ParseHtml("u", "<title>" + QString(201, 't') +
                                                             "</title><meta name=\"description\" content=\"" +
                                                             QString(300, 'd') + "\">");
    EXPECT_EQ(exact->Title, QString(200, 't') + QString::fromUtf8("…"));
    EXPECT_EQ(exact->Description, QString(300, 'd'));

    EXPECT_FALSE(
        LinkPreviewParser::ParseHtml("u", R"(<meta property="og:image" content="https://cdn.example/i.png">)"));
    EXPECT_FALSE(LinkPreviewParser::ParseHtml("u", "<title>  </title>"));
    EXPECT_FALSE(LinkPreviewParser::ParseHtml("u", " "));
}

TEST(LinkPreviewParser, Images)
{
    const QString page = "https://example.com/articles/one.html";
    EXPECT_EQ(
        LinkPreviewParser::ExtractImageUrl(page, R"(<meta property="og:image" content="/img/a.png?x=1&amp;y=2">)"),
        "https://example.com/img/a.png?x=1&y=2");
    EXPECT_EQ(LinkPreviewParser::ExtractImageUrl(page, R"(<meta content="b.png" name="twitter:image">)"),
              "https://example.com/articles/b.png");
    EXPECT_EQ(
        LinkPreviewParser::ExtractImageUrl(
            page,
            R"(<meta name="twitter:image" content="https://cdn.example/t.png"><meta property="og:image:url" content="https://cdn.example/u.png">)"),
        "https://cdn.example/u.png");
    EXPECT_FALSE(
        LinkPreviewParser::ExtractImageUrl(page, R"(<meta property="og:image" content="http://192.168.0.5/x.png">)"));
    EXPECT_EQ(LinkPreviewParser::ExtractImageUrl(page, R"(<link rel="shortcut icon" href="/favicon.ico">)"),
              "https://example.com/favicon.ico");
    EXPECT_EQ(
        LinkPreviewParser::ExtractIconHref(
            R"(<link href="/i.png" rel="icon"><link rel="apple-touch-icon-precomposed" href="/p.png"><link rel="icon" href="">)"),
        "/p.png");
    EXPECT_EQ(LinkPreviewParser::ExtractIconHref(R"(<link rel="stylesheet" href="/s.css">)"), std::nullopt);
    EXPECT_FALSE(LinkPreviewParser::ExtractImageUrl(" ", R"(<link rel="icon" href="/favicon.ico">)"));
    EXPECT_FALSE(LinkPreviewParser::ResolvePublicImageUrl("relative/page", "/x.png"));
    EXPECT_EQ(LinkPreviewParser::ResolvePublicImageUrl(page, "https://cdn.example/abs.png"),
              "https://cdn.example/abs.png");
    EXPECT_FALSE(LinkPreviewParser::ResolvePublicImageUrl(page, "data:image/png;base64,AAAA"));
}

TEST(LinkPreviewParser, TextHelpers)
{
    EXPECT_EQ(LinkPreviewParser::Decode(" a\r\n\n b  &amp;   c "), "a b & c");
    EXPECT_EQ(LinkPreviewParser::Decode(QString()), "");
    EXPECT_EQ(LinkPreviewParser::Decode("&#0;&#xD800;&#1114112;&#65;"), QString::fromUtf8("\uFFFD\uFFFD\uFFFDA"));
    EXPECT_EQ(LinkPreviewParser::FirstNonEmpty({std::nullopt, QString(" "), QString("x"), QString("y")}), "x");
    EXPECT_FALSE(LinkPreviewParser::FirstNonEmpty({std::nullopt, QString("")}).has_value());
    EXPECT_FALSE(LinkPreviewParser::Clip("  ", 5).has_value());
    EXPECT_EQ(LinkPreviewParser::Clip(" abc ", 3), "abc");
    // A cut never splits a character made of two code units.
    EXPECT_EQ(LinkPreviewParser::Clip(QString::fromUtf8("ab😀cd"), 3), QString::fromUtf8("ab…"));
}
