// GIF previews through the real GIF download client, its media host pointed at a local HTTP server:
// one search for quick keys, a preview without an extension cached by its id and never fetched
// again, and a failing preview leaving its cell without an image.

#include "tests/client/ui/composer/ComposerFixture.h"

#include "client/core/config/RovoziServerOptions.h"
#include "client/net/gif/GiphyClient.h"
#include "tests/support/LocalHttpServer.h"

#include <gtest/gtest.h>

using Corvanti::Testing::HttpRequest;
using Corvanti::Testing::HttpResponse;
using Corvanti::Testing::LocalHttpServer;
using Quelvan::Core::Models::GifSearchHit;
using Quelvan::Testing::ComposerFixture;
using Quelvan::Testing::FakeSidecarClient;
namespace Names = Quelvan::Controls::ViewModels::ComposerTempNames;

namespace {

// The facade's GIF download is the real client; the search answers are scripted.
class GifClient : public FakeSidecarClient {
public:
    std::shared_ptr<Quelvan::Net::Gif::GiphyClient> giphy;
    QCoro::Task<QByteArray> DownloadGifAsync(QString url, std::stop_token ct) override
    {
        return giphy->DownloadAsync(url, ct);
    }
};

struct GifFixture : ComposerFixture {
    LocalHttpServer media;
    std::shared_ptr<GifClient> gifs = std::make_shared<GifClient>();
    GifFixture()
    {
        media.start();
        media.setHandler([](const HttpRequest &request) {
            if (request.path == "/media/a1/200w")
                return HttpResponse::text(200, "GIF89a-a1", "image/webp");
            return HttpResponse::text(500, "broken");
        });
        auto options = std::make_shared<Quelvan::Core::RovoziServerOptions>();
        options->ApplyProfile(Quelvan::Core::RovoziServerProfile::SelfHosted);
        options->Proxy.reset();
        const quint16 port = media.port();
        gifs->giphy = std::make_shared<Quelvan::Net::Gif::GiphyClient>(options, [port](const QUrl &url) {
            QUrl local;
            local.setScheme(QStringLiteral("http"));
            local.setHost(QStringLiteral("127.0.0.1"));
            local.setPort(port);
            local.setPath(url.path());
            return local;
        });
        client = gifs;
        vm = std::make_unique<Quelvan::Testing::ComposerVm>(client);
        Quelvan::Controls::ViewModels::MainViewModel::ComposerPlatform platform;
        platform.StartTimer = [this](QTimer &timer, int ms) { timers.push_back({&timer, ms}); };
        vm->SetComposerPlatform(std::move(platform));
        client->AnswerValue(QStringLiteral("SearchGifsAsync"),
                            QList<GifSearchHit>{{QStringLiteral("a1"), QStringLiteral("A"),
                                                 QStringLiteral("https://media.giphy.com/media/a1/200w"),
                                                 QStringLiteral("https://media.giphy.com/media/a1/giphy.mp4"), false},
                                                {QStringLiteral("c3"), QStringLiteral("C"),
                                                 QStringLiteral("https://media.giphy.com/media/c3/200w.gif"),
                                                 QStringLiteral("https://media.giphy.com/media/c3/giphy.mp4"), false}});
    }
    // Lets every pause of that length started so far run out, oldest first.
    void FireAll(int ms)
    {
        std::vector<QPointer<QTimer>> due;
        for (const auto &started : timers)
            if (started.ms == ms && started.timer)
                due.push_back(started.timer);
        for (const auto &timer : due)
            if (timer)
                QMetaObject::invokeMethod(timer.data(), "timeout", Qt::DirectConnection);
    }
    int Fetched(const QByteArray &path) const
    {
        int n = 0;
        for (const auto &request : media.requests())
            n += request.path == path ? 1 : 0;
        return n;
    }
    bool Searched(int searches)
    {
        return Corvanti::Testing::waitUntil([&] {
            return client->CallCount(QStringLiteral("SearchGifsAsync")) == searches && vm->GifItems().size() == 2 &&
                   vm->GifStatusText().isEmpty();
        });
    }
};

} // namespace

TEST(ComposerGifPreviews, QuickKeysSearchOnceAndAPreviewIsFetchedOnlyOnceUnderItsId)
{
    GifFixture f;
    ASSERT_TRUE(f.vm->OpenGifPicker());
    ASSERT_TRUE(f.Searched(1));
    const QString folder = QDir(f.Folder()).filePath(Names::GifPreviewFolder);
    const auto first = f.vm->GifItems();
    ASSERT_EQ(first[0].PreviewPath, QDir(folder).filePath(QStringLiteral("a1.webp")));
    QFile preview(*first[0].PreviewPath);
    ASSERT_TRUE(preview.open(QIODevice::ReadOnly));
    EXPECT_EQ(preview.readAll(), QByteArray("GIF89a-a1"));
    // The failing preview: a cell without an image, no error text.
    EXPECT_EQ(first[1].Id, QStringLiteral("c3"));
    EXPECT_FALSE(first[1].PreviewPath.has_value());
    EXPECT_EQ(f.Fetched("/media/a1/200w"), 1);
    EXPECT_EQ(f.Fetched("/media/c3/200w.gif"), 1);

    // Three keys, each within 400 ms of the last: every key's pause runs out, but only the one
    // after the last key searches.
    f.vm->setEmojiSearchQuery(QStringLiteral("c"));
    f.vm->setEmojiSearchQuery(QStringLiteral("ca"));
    f.vm->setEmojiSearchQuery(QStringLiteral("cat"));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SearchGifsAsync")), 1);
    f.FireAll(400);
    ASSERT_TRUE(f.Searched(2));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SearchGifsAsync")).value(0), QStringLiteral("cat"));
    // The cached preview is shown again without a request; the failed one is tried again.
    EXPECT_EQ(f.vm->GifItems()[0].PreviewPath, first[0].PreviewPath);
    EXPECT_EQ(f.Fetched("/media/a1/200w"), 1);
    EXPECT_EQ(f.Fetched("/media/c3/200w.gif"), 2);
    EXPECT_FALSE(f.vm->GifItems()[1].PreviewPath.has_value());
}
