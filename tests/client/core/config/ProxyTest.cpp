#include "client/core/config/SystemProxyConfig.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core;

namespace {

using P = SystemProxyConfig;
P proxy(QString scheme, QString host, int port, std::optional<QString> user = std::nullopt,
        std::optional<QString> password = std::nullopt)
{
    return P{scheme, host, port, user, password};
}

} // namespace

TEST(SystemProxy, TryParseTable)
{
    const std::vector<std::pair<QString, std::optional<P>>> cases{
        {"HTTP://u:p%40ss@Host:8080/x", proxy("http", "Host", 8080, "u", "p@ss")},
        {"https://h", proxy("https", "h", 443)},
        {"h", proxy("http", "h", 80)},
        {"  h:3128/  ", proxy("http", "h", 3128)},
        {"socks5://a%3Ab@10.0.0.1:1080", proxy("socks5", "10.0.0.1", 1080, "a:b")},
        {"user@h:1", proxy("http", "h", 1, "user")},
        {":p%40ss@h:1", proxy("http", "h", 1, QString(""), "p@ss")},
        {"h:abc", proxy("http", "h:abc", 80)},
        {"h: +42 ", proxy("http", "h", 42)},
        {"[::1]:8080", proxy("http", "[::1]", 8080)},
        {"h:0", std::nullopt},
        {"h:65536", std::nullopt},
        {"h:-1", std::nullopt},
        {":8080", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"http=a:1;https=b:2;ftp=c:3", proxy("http", "b", 2)},
        {"https=b:2;http=a:1", proxy("http", "b", 2)},
        {"http=a:1;socks=c:3", proxy("http", "a", 1)},
        {"https=x:1;https=y:2", proxy("http", "y", 2)},
        {"ftp=c:3;", std::nullopt},
        {"ftp=c:3;socks=d:4", std::nullopt},
        {"https=proxy:8080", proxy("http", "proxy", 8080)},
        {"https=https://secure:8443", proxy("https", "secure", 8443)},
        {"http://u:p=q@h:1", proxy("http", "h", 1, "u", "p=q")},
    };
    for (const auto &[raw, expected] : cases)
        EXPECT_EQ(P::TryParse(raw), expected) << raw.toStdString();
}

TEST(SystemProxy, DetectOrder)
{
    const auto none = []() -> std::optional<P> { return std::nullopt; };
    const auto system = []() -> std::optional<P> { return proxy("http", "desktop", 3128); };

    // An explicit client proxy that names no host stops detection and fails closed.
    const auto blocked = P::Detect(FixedEnvironment({{"QUELVAN_PROXY", ":8080"}, {"HTTPS_PROXY", "good:1"}}), system);
    ASSERT_TRUE(blocked);
    EXPECT_TRUE(blocked->IsFailClosed());
    EXPECT_EQ(blocked->Host, "proxy.invalid");

    EXPECT_EQ(P::Detect(FixedEnvironment({{"QUELVAN_PROXY", " q:9 "}, {"HTTPS_PROXY", "good:1"}}), system),
              proxy("http", "q", 9));
    // An unparsable HTTPS_PROXY falls through to the next variable.
    EXPECT_EQ(P::Detect(FixedEnvironment({{"HTTPS_PROXY", "h:0"}, {"HTTP_PROXY", "plain:8"}}), system),
              proxy("http", "plain", 8));
    EXPECT_EQ(
        P::Detect(FixedEnvironment({{"QUELVAN_PROXY", "  "}, {"http_proxy", "low:7"}, {"ALL_PROXY", "all:6"}}), system),
        proxy("http", "all", 6));
    EXPECT_EQ(P::Detect(FixedEnvironment({}), system), proxy("http", "desktop", 3128));
    EXPECT_EQ(P::Detect(FixedEnvironment({}), none), std::nullopt);
    EXPECT_EQ(P::Detect(FixedEnvironment({}), []() -> std::optional<P> { throw std::runtime_error("x"); }),
              std::nullopt);
}

TEST(SystemProxy, TextFormLeavesThePasswordOut)
{
    const auto p = proxy("http", "h", 8080, "alice", "s3cret-pw");
    const QString text = p.ToString();
    EXPECT_TRUE(text.contains("alice"));
    EXPECT_TRUE(text.contains("8080"));
    EXPECT_FALSE(text.contains("s3cret-pw"));

    const QNetworkProxy qp = p.ToNetworkProxy();
    EXPECT_EQ(qp.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(qp.hostName(), "h");
    EXPECT_EQ(qp.port(), 8080);
    EXPECT_EQ(qp.password(), "s3cret-pw");
    EXPECT_EQ(proxy("socks5", "s", 1080).ToNetworkProxy().type(), QNetworkProxy::Socks5Proxy);
}
