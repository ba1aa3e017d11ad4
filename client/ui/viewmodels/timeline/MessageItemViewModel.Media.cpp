// Media previews loaded after a page is shown, and the one process-wide image cache.

#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include "client/calling/media/MediaFoundationAudio.h"
#include "client/core/media/WavFile.h"
#include "client/ui/desktop/VideoPoster.h"
#include "common/Tasks.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>

#include <deque>
#include <mutex>

namespace Quelvan::Controls::ViewModels {

namespace {

// Keys are exact paths: on this system "A.png" and "a.png" are different files.
struct PreviewCache {
    // Guards Images and Order together; they must change under one lock to keep the same keys.
    std::mutex Gate;
    QHash<QString, QImage> Images;
    // Paths in the order they were inserted. A cache hit does not move its path, so the oldest
    // insertion is evicted first, not the least used.
    std::deque<QString> Order;
};

PreviewCache &previewCache()
{
    static PreviewCache cache;
    return cache;
}

bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace

// Every failure, exceptions included, ends as a null image, so callers need only test isNull.
QImage MessageItemViewModel::TryLoadImage(const std::optional<QString> &path)
{
    try {
        if (blank(path) || !QFileInfo(*path).isFile())
            return {};
        auto &cache = previewCache();
        {
            // The lock covers the lookup alone. Reading and decoding run without it, so one slow
            // picture does not hold up other threads.
            std::lock_guard lock(cache.Gate);
            const auto found = cache.Images.constFind(*path);
            if (found != cache.Images.constEnd())
                return *found;
        }
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QByteArray bytes = file.readAll();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        QImage image = reader.read();
        // Failures are not cached, so a file that becomes readable later is tried again.
        if (image.isNull())
            return {};
        std::lock_guard lock(cache.Gate);
        // Another thread may have decoded the same path meanwhile. Using its image avoids a second
        // entry in Order, which would later evict the path at the wrong time.
        const auto found = cache.Images.constFind(*path);
        if (found != cache.Images.constEnd())
            return *found;
        cache.Images.insert(*path, image);
        cache.Order.push_back(*path);
        // Runs after the insert, so a full cache drops its oldest path to make room for the new
        // one.
        while (cache.Images.size() > PreviewCacheLimit && !cache.Order.empty()) {
            cache.Images.remove(cache.Order.front());
            cache.Order.pop_front();
        }
        return image;
    } catch (...) {
        return {};
    }
}

// Copies what it needs from the row, loads on a worker, then applies the results after the await.
// The loaded flag is set only on completion, so a cancelled or abandoned load can be repeated.
QCoro::Task<void> MessageItemViewModel::LoadMediaPreviewsAsync(std::stop_token token, std::function<bool()> stillShown)
{
    if (m_mediaPreviewsLoaded)
        co_return;
    const auto localPath = LocalPath();
    const std::optional<QString> quotePath = m_model.Quote ? m_model.Quote->ThumbnailPath : std::nullopt;
    const std::optional<QString> linkPath = m_model.LinkPreview ? m_model.LinkPreview->ImagePath : std::nullopt;
    if (blank(localPath) && blank(quotePath) && blank(linkPath)) {
        m_mediaPreviewsLoaded = true;
        co_return;
    }

    struct Loaded {
        QImage Preview;
        std::optional<double> Seconds;
        QString Peaks;
        QImage Quote;
        QImage Link;
    };
    // Taken before the worker starts, so that the worker uses these copies and not the row's
    // fields.
    const bool viewOnce = IsViewOnce(), image = IsImage(), poster = IsGif() || IsVideo(), voice = IsVoiceMessage();
    const bool hasQuote = HasQuote(), hasLink = HasLinkPreview();
    auto work = Corvanti::runOnWorker([=]() -> Loaded {
        Loaded out;
        // The empty result returned here is not shown, because the token is checked again after
        // the await.
        if (token.stop_requested())
            return out;
        if (!viewOnce && image)
            out.Preview = TryLoadImage(localPath);
        else if (!viewOnce && poster && !blank(localPath))
            out.Preview = Desktop::VideoPoster::TryLoad(*localPath).value_or(QImage());
        if (voice && !blank(localPath)) {
            static const Core::Util::MediaFoundationAudioDecoder decoder;
            out.Seconds = Core::Util::AudioWaveform::TryGetDurationSeconds(*localPath, &decoder);
            // Asks the WAV reader for 32 peaks first and turns to the audio decoder only when that
            // gives none.
            auto peaks = Core::Util::WavFile::TryGetPeaks(*localPath, 32);
            if (!peaks || peaks->isEmpty())
                peaks = decoder.TryGetPeaks(*localPath, 32);
            if (peaks && !peaks->isEmpty())
                out.Peaks = Core::Util::WavFile::FormatPeaksCsv(*peaks);
        }
        if (hasQuote)
            out.Quote = TryLoadImage(quotePath);
        if (hasLink)
            out.Link = TryLoadImage(linkPath);
        return out;
    });
    if (token.stop_requested())
        throw Corvanti::OperationCanceled();
    Loaded loaded = co_await std::move(work);
    if (token.stop_requested())
        throw Corvanti::OperationCanceled();
    // The row may have left the view during the load. The results are dropped and the flag stays
    // false.
    if (stillShown && !stillShown())
        co_return;

    setAttachmentPreviewImage(loaded.Preview);
    if (voice) {
        setAttachmentLabel(loaded.Seconds ? QStringLiteral("▶ ") + Core::Util::WavFile::FormatDuration(*loaded.Seconds)
                                          : QStringLiteral("▶ 语音消息"));
        setVoicePeaksCsv(loaded.Peaks);
    }
    // Must follow the preview setter, because the rule depends on whether a preview image exists.
    applyHasAttachmentLabel();
    setQuoteThumbnail(loaded.Quote);
    setLinkPreviewImage(loaded.Link);
    m_replyMediaPoster = loaded.Preview.isNull() ? std::nullopt : std::optional<QImage>(loaded.Preview);
    // Without a preview this stays false, which leaves ReplyMediaThumbnail one attempt of its own.
    m_replyMediaPosterTried = !loaded.Preview.isNull();
    m_mediaPreviewsLoaded = true;
}

} // namespace Quelvan::Controls::ViewModels
