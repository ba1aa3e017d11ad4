#include "client/core/media/GiphyCatalog.h"
#include "common/Errors.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;
using Quelvan::Core::Models::GifSearchHit;

namespace {

struct ApiKeyEnv {
    ApiKeyEnv() { qputenv("QUELVAN_GIPHY_API_KEY", "abcdefghijklmnopqrstuvwxyz012345"); }
    ~ApiKeyEnv() { qunsetenv("QUELVAN_GIPHY_API_KEY"); }
};

GifSearchHit hit(const QString &id, const QString &host = "media.giphy.com")
{
    return {id, "t" + id, "https://" + host + "/p/" + id + ".webp", "https://" + host + "/d/" + id + ".mp4", false};
}

QStringList ids(const QList<GifSearchHit> &hits)
{
    QStringList out;
    for (const auto &h : hits)
        out.append(h.Id);
    return out;
}

} // namespace

TEST(GiphyCatalog, RequestAddresses)
{
    ApiKeyEnv key;
    const QUrl trending(GiphyCatalog::SearchRequestUri("  ", 0));
    EXPECT_EQ(trending.scheme(), "https");
    EXPECT_EQ(trending.host(), "api.giphy.com");
    EXPECT_EQ(trending.path(), "/v1/gifs/trending");
    EXPECT_EQ(trending.query(), "api_key=abcdefghijklmnopqrstuvwxyz012345&rating=pg-13&limit=1");

    const QString search = GiphyCatalog::SearchRequestUri(" a&b #中 ", 100);
    EXPECT_EQ(search, "https://api.giphy.com/v1/gifs/search?api_key=abcdefghijklmnopqrstuvwxyz012345"
                      "&rating=pg-13&limit=50&q=a%26b%20%23%E4%B8%AD");
    const QUrlQuery query{QUrl(search)};
    EXPECT_EQ(query.queryItems().size(), 4); // the text added no parameter
    EXPECT_EQ(query.queryItemValue("q", QUrl::FullyDecoded), QString::fromUtf8("a&b #中"));
    EXPECT_TRUE(GiphyCatalog::SearchRequestUri("cat", 24).endsWith("&limit=24&q=cat"));
    EXPECT_TRUE(GiphyCatalog::SearchRequestUri("x", -5).contains("&limit=1&"));
}

TEST(GiphyCatalog, MediaHosts)
{
    const std::pair<const char *, bool> cases[] = {
        {"https://media.giphy.com/media/x/giphy.mp4", true},
        {"https://i.giphy.com/x.webp", true},
        {"https://media2.giphy.com/x.gif", true},
        {"https://MEDIA3.GIPHY.COM/x.gif", true},
        {"http://media.giphy.com/x.gif", false},
        {"https://giphy.com/x.gif", false},
        {"https://media.giphy.com.evil.example/x.gif", false},
        {"https://mediagiphy.com/x.gif", false},
        {"https://evilgiphy.com/x.gif", false},
        {"https://media.giphy.com@evil.example/x.gif", false},
        {"media.giphy.com/x.gif", false},
        {"", false},
    };
    for (const auto &[url, allowed] : cases)
        EXPECT_EQ(GiphyCatalog::IsAllowedMediaUrl(url), allowed) << url;
}

TEST(GiphyCatalog, ParsesTheServiceAnswer)
{
    const QString json = R"({"data":[
      {"id":"a","title":"A","images":{"fixed_width":{"webp":"https://media.giphy.com/a.webp","url":"https://media.giphy.com/a.gif"},
                                      "original":{"mp4":"https://media.giphy.com/a.mp4"}}},
      {"id":"b","images":{"fixed_width":{"url":"https://media1.giphy.com/b.gif"},"downsized":{"url":"https://media1.giphy.com/b-d.gif"}}},
      {"id":"","images":{}},
      {"title":"no id","images":{}},
      {"id":"c","title":"no images"},
      {"id":"d","images":{"preview_gif":{"url":"https://media.giphy.com/d.gif"},"original":{"url":"http://media.giphy.com/d.gif"}}},
      {"id":"e","images":{"fixed_width_still":{"url":"https://cdn.example/e.gif"},"original":{"url":"https://media.giphy.com/e.gif"}}},
      {"id":"f","images":{"fixed_width":{"webp":"  ","url":"https://i.giphy.com/f.gif"},"original":{"mp4":"","url":"https://i.giphy.com/f-o.gif"}}}
    ]})";
    const QList<GifSearchHit> hits = GiphyCatalog::ParseResults(json);
    ASSERT_EQ(ids(hits), (QStringList{"a", "b", "f"}));
    EXPECT_EQ(hits[0],
              (GifSearchHit{"a", "A", "https://media.giphy.com/a.webp", "https://media.giphy.com/a.mp4", false}));
    EXPECT_EQ(hits[1].Title, "");
    EXPECT_EQ(hits[1].PreviewUrl, "https://media1.giphy.com/b.gif");
    EXPECT_EQ(hits[1].DownloadUrl, "https://media1.giphy.com/b-d.gif");
    EXPECT_EQ(hits[2].PreviewUrl, "https://i.giphy.com/f.gif");
    EXPECT_EQ(hits[2].DownloadUrl, "https://i.giphy.com/f-o.gif");

    EXPECT_TRUE(GiphyCatalog::ParseResults(R"({"data":{"id":"a"}})").isEmpty());
    EXPECT_TRUE(GiphyCatalog::ParseResults(R"({"meta":{}})").isEmpty());
    for (const char *bad : {"not json", R"({"data":[1]})", R"({"data":[{"id":"a","images":[]}]})"})
        EXPECT_THROW(GiphyCatalog::ParseResults(bad), Corvanti::FormatException) << bad;
    EXPECT_THROW(GiphyCatalog::ParseResults(QString()), Corvanti::ArgumentException);
}

TEST(GiphyCatalog, RecentsList)
{
    QList<GifSearchHit> recents;
    for (int i = 0; i < 17; ++i)
        recents = GiphyCatalog::Remember(recents, hit(QString::number(i)));
    ASSERT_EQ(recents.size(), 16);
    EXPECT_EQ(recents.first().Id, "16");
    EXPECT_EQ(recents.last().Id, "1"); // the oldest, "0", was pushed out
    for (const auto &r : recents)
        EXPECT_TRUE(r.IsRecent);

    recents = GiphyCatalog::Remember(recents, hit("5"));
    EXPECT_EQ(recents.size(), 16);
    EXPECT_EQ(recents.first().Id, "5");
    EXPECT_EQ(ids(recents).count("5"), 1);

    // Unusable hits leave the list unchanged; stored entries on refused hosts are dropped.
    EXPECT_EQ(GiphyCatalog::Remember(recents, hit(" ")), recents);
    EXPECT_EQ(GiphyCatalog::Remember(recents, hit("x", "evil.example")), recents);
    const QList<GifSearchHit> mixed{hit("a"), hit("b", "evil.example"), hit("c")};
    EXPECT_EQ(ids(GiphyCatalog::Remember(mixed, hit("n"))), (QStringList{"n", "a", "c"}));
}

TEST(GiphyCatalog, RecentsBeforeHits)
{
    const QList<GifSearchHit> recents{hit("a"), hit("bad", "evil.example"), hit("a"), hit("b")};
    const QList<GifSearchHit> trending{hit("b"), hit("bad"), hit("c"), hit("c")};
    const QList<GifSearchHit> shown = GiphyCatalog::PrependRecents(recents, trending);
    ASSERT_EQ(ids(shown), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(shown[0].IsRecent);
    EXPECT_TRUE(shown[1].IsRecent);
    EXPECT_FALSE(shown[2].IsRecent);
}
