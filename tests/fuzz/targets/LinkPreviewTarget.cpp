// A fetched page's HTML and a message text's links: the preview's title, description, image and
// icon as the link-preview fetcher reads them (no name resolution: that is the network's part).
#include "client/core/links/LinkPreviewParser.h"
#include "tests/fuzz/targets/FuzzTargets.h"

namespace Corvanti::Fuzz {

namespace Preview = Quelvan::Core::Util::LinkPreviewParser;

void RunLinkPreview(QByteArrayView data)
{
    const QString text = QString::fromUtf8(data);
    const QString page = QStringLiteral("https://example.com/a/b.html");
    RejectingCleanly([&] { (void)Preview::ParseHtml(page, text); });
    RejectingCleanly([&] { (void)Preview::ExtractImageUrl(page, text); });
    RejectingCleanly([&] { (void)Preview::ExtractIconHref(text); });
    RejectingCleanly([&] {
        if (const auto url = Preview::FindFirstHttpUrl(text))
            (void)Preview::IsPublicHttpUrl(*url);
    });
    RejectingCleanly([&] { (void)Preview::IsPublicHttpUrl(text); });
}

QList<QByteArray> LinkPreviewSeeds()
{
    return {
        "<html><head><title>A &amp; B</title><meta property=\"og:title\" content=\"T&#39;s\">"
        "<meta name=\"description\" content=\"d&#x4e2d;\"><meta property=\"og:image\" content=\"/i.png\">"
        "<link rel=\"icon\" href=\"//cdn.example.com/f.ico\"></head></html>",
        "see https://example.org/x?y=1#z and http://10.0.0.1/ too",
        "<meta content='x' property='og:description'/><title>\xe4\xb8\xad</title>",
    };
}

} // namespace Corvanti::Fuzz
