// Link previews fetched from a local server that a test resolver and address policy present as a
// public host; the incoming side's image choice.

#include "client/client/sending/LinkPreviewFetcher.h"
#include "client/net/crypto/ciphers/AttachmentCipher.h"
#include "client/net/rest/RovoziRestClient.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include "RovoziService.pb.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>

#include <atomic>

namespace {

using namespace Quelvan::Client::Sending;
using Corvanti::Testing::HttpRequest;
using Corvanti::Testing::HttpResponse;

QByteArray Page(const QByteArray &title, const QByteArray &description, const QByteArray &image = {})
{
    QByteArray html = "<html><head><meta property=\"og:title\" content=\"" + title +
                      "\"><meta property=\"og:description\" content=\"" + description + "\">";
    if (!image.isEmpty())
        html += "<meta property=\"og:image\" content=\"" + image + "\">";
    return html + "</head><body>x</body></html>";
}

class LinkPreviews : public ::testing::Test {
protected:
    Corvanti::Testing::TempDataDir temp;
    Corvanti::Testing::LocalHttpServer server;
    std::shared_ptr<std::atomic<int>> lookups = std::make_shared<std::atomic<int>>(0);
    LinkPreviewFetcher::Network network;
    QString base;

    void SetUp() override
    {
        server.start();
        base = QStringLiteral("http://page.test:%1").arg(server.port());
        const auto counter = lookups;
        // "rebind.test" first answers the local server, then a private host.
        network.Resolve = [counter](const QString &host) -> QList<QHostAddress> {
            if (host == u"page.test")
                return {QHostAddress(QStringLiteral("127.0.0.1"))};
            // One reachable address and one private one, in either order.
            if (host == u"mixed.test")
                return {QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("10.0.0.1"))};
            if (host == u"mixed2.test")
                return {QHostAddress(QStringLiteral("::ffff:10.0.0.1")), QHostAddress(QStringLiteral("127.0.0.1"))};
            if (host != u"rebind.test")
                return {};
            return {QHostAddress(++*counter == 1 ? QStringLiteral("127.0.0.1") : QStringLiteral("10.0.0.1"))};
        };
        network.IsPrivate = [](const QHostAddress &a) { return a != QHostAddress(QStringLiteral("127.0.0.1")); };
    }
    std::optional<Quelvan::Core::Models::LinkPreview> fetch(const QString &text)
    {
        *lookups = 0;
        return Corvanti::Testing::waitFor(
            LinkPreviewFetcher::TryFetchAsync(text, temp.file(QStringLiteral("data")), {}, false, network),
            std::chrono::seconds(15));
    }
};

TEST_F(LinkPreviews, APageGivesClippedTitleAndDescriptionFromTheCheckedAddress)
{
    server.route("GET", "/a", HttpResponse::text(200, Page(QByteArray(250, 'T'), QByteArray(400, 'd')), "text/html"));
    const auto preview = fetch(QStringLiteral("see http://rebind.test:%1/a.").arg(server.port()));
    ASSERT_TRUE(preview);
    ASSERT_TRUE(preview->Title && preview->Description);
    EXPECT_TRUE(preview->Title->startsWith(QString(200, u'T')));
    EXPECT_LE(preview->Title->size(), 201);
    EXPECT_TRUE(preview->Description->startsWith(QString(300, u'd')));
    EXPECT_LE(preview->Description->size(), 301);
    EXPECT_FALSE(preview->ImagePath);
    ASSERT_EQ(server.requestCount(), 1);
    const HttpRequest request = server.requests().first();
    EXPECT_EQ(request.header("User-Agent"), "WhatsApp/2");
    EXPECT_EQ(request.header("Accept"), "text/html,application/xhtml+xml");
    EXPECT_EQ(request.header("Host"), QStringLiteral("rebind.test:%1").arg(server.port()).toLatin1());
    // Resolved once: the connection went to the checked address.
    EXPECT_EQ(lookups->load(), 1);
}

TEST_F(LinkPreviews, UnsafeOrUnfitPagesGiveNoPreview)
{
    const QByteArray page = Page("Title", "Text");
    server.route("GET", "/to-private", HttpResponse::text(302, "").header("Location", "http://10.0.0.1/x"));
    server.route("GET", "/twice", HttpResponse::text(302, "").header("Location", "/twice2"));
    server.route("GET", "/twice2", HttpResponse::text(302, "").header("Location", "/ok"));
    server.route("GET", "/ok", HttpResponse::text(200, page, "text/html"));
    server.route("GET", "/json", HttpResponse::text(200, page, "application/json"));
    server.route("GET", "/stall", HttpResponse::hang());
    struct Case {
        const char *name;
        QString text;
    } cases[] = {
        {"a local link first", QStringLiteral("http://localhost/a then ") + base + QStringLiteral("/ok")},
        {"a redirect to a private address", base + QStringLiteral("/to-private")},
        {"two redirects", base + QStringLiteral("/twice")},
        {"not a page", base + QStringLiteral("/json")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(fetch(c.text));
    }
    // One redirect is followed, and the preview names its target.
    const auto followed = fetch(base + QStringLiteral("/twice2"));
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->Url, base + QStringLiteral("/ok"));

    // A name with a private address among its answers is never fetched, nor a redirect to it.
    server.route("GET", "/to-mixed",
                 HttpResponse::text(302, "").header(
                     "Location", QStringLiteral("http://mixed.test:%1/ok").arg(server.port()).toLatin1()));
    const int before = server.requestCount();
    EXPECT_FALSE(fetch(QStringLiteral("http://mixed.test:%1/ok").arg(server.port())));
    EXPECT_FALSE(fetch(QStringLiteral("http://mixed2.test:%1/ok").arg(server.port())));
    EXPECT_EQ(server.requestCount(), before);
    EXPECT_FALSE(fetch(base + QStringLiteral("/to-mixed")));
    EXPECT_EQ(server.requestCount(), before + 1);

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(fetch(base + QStringLiteral("/stall")));
    EXPECT_LT(clock.elapsed(), 4500);
    EXPECT_GE(clock.elapsed(), 3500);
}

TEST_F(LinkPreviews, AnImageThatIsTooLargeOrNotARasterIsLeftOut)
{
    server.route("GET", "/big.png", HttpResponse::text(200, QByteArray(2 * 1024 * 1024, 'p'), "image/png"));
    server.route("GET", "/logo.svg", HttpResponse::text(200, "<svg/>", "image/svg+xml"));
    server.route("GET", "/small.png", HttpResponse::text(200, QByteArray(1000, 'p'), "image/png"));
    for (const char *image : {"/big.png", "/logo.svg"}) {
        SCOPED_TRACE(image);
        server.route("GET", "/p", HttpResponse::text(200, Page("Title", "Text", base.toLatin1() + image), "text/html"));
        const auto preview = fetch(base + QStringLiteral("/p"));
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->Title, QStringLiteral("Title"));
        EXPECT_FALSE(preview->ImagePath);
    }
    server.route("GET", "/q",
                 HttpResponse::text(200, Page("Title", "Text", base.toLatin1() + "/small.png"), "text/html"));
    const auto preview = fetch(base + QStringLiteral("/q"));
    ASSERT_TRUE(preview && preview->ImagePath);
    EXPECT_EQ(QFileInfo(*preview->ImagePath).size(), 1000);
    EXPECT_TRUE(QFileInfo(*preview->ImagePath).fileName().startsWith(u"preview-"));
    EXPECT_TRUE(preview->ImagePath->endsWith(u".png"));
}

TEST(LinkPreviewWire, AnIncomingPreviewTakesItsTextFromTheFirstLinkAndNoOtherImage)
{
    rovoziservice::DataMessage message;
    auto *first = message.add_preview();
    first->set_url("https://a.example/");
    first->set_title("A");
    auto *second = message.add_preview();
    second->set_url("https://b.example/");
    second->mutable_image()->set_cdnkey("key-b");
    const auto preview = LinkPreviewFetcher::FromProto(&message);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->Url, QStringLiteral("https://a.example/"));
    EXPECT_EQ(preview->Title, QStringLiteral("A"));
    EXPECT_FALSE(preview->Description);
    EXPECT_EQ(LinkPreviewFetcher::ExtensionForContentType(QString()), QStringLiteral(".jpg"));
    EXPECT_FALSE(LinkPreviewFetcher::IsPreviewImageType(QStringLiteral("image/svg+xml")));
    EXPECT_EQ(LinkPreviewFetcher::GuessImageContentType(QStringLiteral("x/preview-1.webp")),
              QStringLiteral("image/webp"));
}

TEST(LinkPreviewWire, AnIncomingImageIsThatOfTheEntryTheTextCameFrom)
{
    Corvanti::Testing::TempDataDir temp;
    Corvanti::Testing::LocalHttpServer cdn;
    cdn.start();
    const QByteArray png(500, 'i');
    const auto encrypted = Quelvan::Protocol::Crypto::AttachmentCipher::Encrypt(png);
    cdn.route("GET", "/attachments/key-a", HttpResponse::text(200, encrypted.Ciphertext, "application/octet-stream"));
    cdn.route("GET", "/attachments/key-b", HttpResponse::text(200, encrypted.Ciphertext, "application/octet-stream"));
    auto options = std::make_shared<Quelvan::Core::RovoziServerOptions>();
    options->CdnUrl = options->Cdn2Url = options->Cdn3Url = cdn.origin() + QStringLiteral("/");
    options->Proxy.reset();
    options->DataDirectory = temp.file(QStringLiteral("data"));
    QDir().mkpath(options->DataDirectory);
    Quelvan::Net::Http::RovoziRestClient rest(options);
    const auto pointTo = [&](rovoziservice::Preview *entry, const char *key) {
        auto *image = entry->mutable_image();
        image->set_cdnkey(key);
        image->set_contenttype("image/png");
        image->set_key(encrypted.KeyMaterial.toStdString());
        image->set_digest(encrypted.Digest.toStdString());
        image->set_size(quint32(png.size()));
    };

    // Only the second entry has an image: the first entry's text goes without one.
    rovoziservice::DataMessage message;
    message.add_preview()->set_url("https://a.example/");
    auto *second = message.add_preview();
    second->set_url("https://b.example/");
    pointTo(second, "key-b");
    const auto preview = LinkPreviewFetcher::FromProto(&message);
    ASSERT_TRUE(preview);
    const auto without = Corvanti::Testing::waitFor(LinkPreviewFetcher::PersistPreviewImageAsync(
        &message, QStringLiteral("m1"), *preview, rest, options->DataDirectory, {}));
    EXPECT_FALSE(without.ImagePath);

    pointTo(message.mutable_preview(0), "key-a");
    const auto with = Corvanti::Testing::waitFor(LinkPreviewFetcher::PersistPreviewImageAsync(
        &message, QStringLiteral("m1"), *preview, rest, options->DataDirectory, {}));
    ASSERT_TRUE(with.ImagePath);
    EXPECT_TRUE(with.ImagePath->endsWith(u"attachments/preview-m1.png"));
    QFile saved(*with.ImagePath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), png);
    Corvanti::Testing::waitFor(rest.DisposeAsync());
}

TEST(LinkPreviewWire, AnOutgoingPreviewAlwaysCarriesItsTextFieldsAndNoOversizedImage)
{
    Corvanti::Testing::TempDataDir temp;
    const QString big = temp.file(QStringLiteral("preview-big.png"));
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(LinkPreviewFetcher::MaxImageBytes + 1, 'p'));
    file.close();
    auto options = std::make_shared<Quelvan::Core::RovoziServerOptions>();
    Quelvan::Net::Http::RovoziRestClient rest(options);
    Quelvan::Core::Models::LinkPreview preview;
    preview.Url = QStringLiteral("https://a.example/");
    preview.ImagePath = big;
    rovoziservice::DataMessage message;
    Corvanti::Testing::waitFor(LinkPreviewFetcher::ApplyAsync(message, preview, rest, {}));
    ASSERT_EQ(message.preview_size(), 1);
    EXPECT_EQ(message.preview(0).url(), "https://a.example/");
    EXPECT_TRUE(message.preview(0).has_title());
    EXPECT_TRUE(message.preview(0).has_description());
    EXPECT_FALSE(message.preview(0).has_image());
    // Nothing to apply for a preview without a link.
    preview.Url = QStringLiteral(" ");
    Corvanti::Testing::waitFor(LinkPreviewFetcher::ApplyAsync(message, preview, rest, {}));
    EXPECT_EQ(message.preview_size(), 1);
    Corvanti::Testing::waitFor(rest.DisposeAsync());
}

} // namespace
