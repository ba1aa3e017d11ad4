// The media gallery over the chat: the database's pictures and videos of the selected chat and the
// links its loaded messages preview, by tab and order with month headers, and what its entries open.

#include "client/ui/viewmodels/MainViewModel.h"

#include <QFileInfo>

#include <algorithm>

namespace Quelvan::Controls::ViewModels {

namespace {

// Shows a chat's pictures, videos, sound, files and links in one gallery. OpenMediaGalleryAsync
// fills m_mediaItems from the client's list and from the link previews of the loaded rows, and
// RebuildGallery derives m_filteredMediaItems from it by tab and order. Opening and closing both
// advance m_galleryLoad, which lets a late answer be recognised. The numbered menu slots count
// through m_mediaItems, not through the filtered list.
bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace

void MainViewModel::setGalleryNewestFirst(const bool &value)
{
    set(m_galleryNewestFirst, value, "GalleryNewestFirst");
}

void MainViewModel::SelectGalleryTab(const int &tab)
{
    set(m_galleryTab, tab, "GalleryTab",
        {"IsGalleryMediaTab", "IsGalleryAudioTab", "IsGalleryLinksTab", "IsGalleryFilesTab"});
    RebuildGallery();
}

void MainViewModel::ToggleGallerySort()
{
    setGalleryNewestFirst(!m_galleryNewestFirst);
    RebuildGallery();
}

// Tab 1 keeps audio, 2 links and 3 files; any other value keeps what is none of these. It must run
// again after a change of tab, order or items, since nothing else recomputes the shown list and
// its headers.
void MainViewModel::RebuildGallery()
{
    QList<GalleryRow> shown;
    for (const auto &item : m_mediaItems) {
        const bool keep = m_galleryTab == 1   ? item->IsAudio()
                          : m_galleryTab == 2 ? item->IsLink()
                          : m_galleryTab == 3 ? item->IsFile()
                                              : !item->IsAudio() && !item->IsFile() && !item->IsLink();
        if (keep)
            shown << item;
    }
    const bool newest = m_galleryNewestFirst;
    std::stable_sort(shown.begin(), shown.end(), [newest](const GalleryRow &a, const GalleryRow &b) {
        return newest ? a->SentAtMs() > b->SentAtMs() : a->SentAtMs() < b->SentAtMs();
    });
    // A header starts each month of the shown order; items without a month neither show nor end one.
    std::optional<QString> previous;
    // With months May, none, May, April, headers go to the first and fourth items. The flag is
    // written for every shown item, because the same objects keep their flags from an earlier
    // order.
    for (const auto &item : shown) {
        const QString month = item->MonthLabel();
        const bool starts = !month.isEmpty() && month != previous;
        item->setShowMonthHeader(starts);
        if (starts)
            previous = month;
    }
    m_filteredMediaItems = std::move(shown);
    raise({"FilteredMediaItems", "HasFilteredMediaItems"});
}

void MainViewModel::announceGalleryItems()
{
    raise({"MediaItems", "HasMediaGalleryItems", "CanOpenFirstGalleryItem", "CanOpenSecondGalleryItem",
           "CanOpenThirdGalleryItem", "CanOpenFourthGalleryItem", "CanOpenFifthGalleryItem", "CanOpenSixthGalleryItem",
           "CanOpenSeventhGalleryItem", "CanOpenEighthGalleryItem", "CanOpenNinthGalleryItem"});
}

// Items that cannot be opened take up no slot: if the first and third items can be opened and the
// second cannot, slot 2 is the third item. Gives null while the gallery is closed or the slot is
// out of range.
MainViewModel::GalleryRow MainViewModel::OpenableGalleryItem(int slot) const
{
    if (!IsMediaGalleryOpen() || slot < 1)
        return nullptr;
    int seen = 0;
    for (const auto &item : m_mediaItems)
        if (item->CanOpen() && ++seen == slot)
            return item;
    return nullptr;
}

QCoro::Task<void> MainViewModel::OpenMediaGalleryAsync()
{
    closeChatMenus();
    const auto *chat = SelectedRow();
    if (!chat) {
        setStatusText(QStringLiteral("请先选择会话"));
        co_return;
    }
    const QString chatId = chat->Id();
    const std::weak_ptr<int> alive = m_alive;
    // If this open takes number 4 and another follows as 5 before the answer arrives, 4 no longer
    // equals m_galleryLoad and the older answer is dropped.
    const quint64 load = ++m_galleryLoad;
    try {
        auto listing = client()->ListConversationMediaAsync(chatId, 80, {});
        const QList<Core::Models::AttachmentInfo> media = co_await std::move(listing);
        // An answer for a chat that is no longer shown, for an open a later one replaced, or for a
        // gallery closed meanwhile is dropped.
        if (alive.expired() || load != m_galleryLoad || !SelectedRow() || SelectedRow()->Id() != chatId)
            co_return;
        // The items keep callbacks to the model, and the QPointer makes them do nothing once it is
        // gone.
        const QPointer<MainViewModel> self(this);
        const auto reveal = m_messageActionsPlatform.RevealFile;
        QList<GalleryRow> items;
        for (const auto &attachment : media) {
            auto item = std::make_shared<MediaGalleryItemViewModel>(attachment);
            item->setOpenInAppRequested([self](MediaGalleryItemViewModel *opened) {
                if (self)
                    self->OpenGalleryMedia(opened);
            });
            if (reveal)
                item->setRevealFile(reveal);
            ApplyMediaSenderLines(*item, attachment);
            items << std::move(item);
        }
        m_mediaItems = std::move(items);
        announceGalleryItems();
        for (const auto &row : *m_messages)
            if (row->HasLinkPreview()) {
                auto link = std::make_shared<MediaGalleryItemViewModel>(row->LinkPreviewTitle(), row->LinkPreviewUrl(),
                                                                        row->SentAtMs());
                link->setOpenReported([self](const QString &status) {
                    if (self)
                        self->setStatusText(status);
                });
                m_mediaItems << std::move(link);
            }
        raise({"MediaItems", "HasMediaGalleryItems"});
        SelectGalleryTab(0);
        setGalleryNewestFirst(true);
        // SelectGalleryTab has already rebuilt the list, but with the order from before; this
        // second pass applies newest first.
        RebuildGallery();
        setIsMediaGalleryOpen(true);
    } catch (const std::exception &ex) {
        // A failure of an open that was replaced or closed is not reported, as the user is no
        // longer waiting for it.
        if (!alive.expired() && load == m_galleryLoad)
            setStatusText(QStringLiteral("打开媒体失败：") + RootMessage(ex));
    }
}

void MainViewModel::CloseMediaGallery()
{
    // Makes a load still under way drop its answer, so it cannot open the gallery again after the
    // user closed it.
    ++m_galleryLoad;
    setIsMediaGalleryOpen(false);
    m_mediaItems.clear();
    announceGalleryItems();
    m_filteredMediaItems.clear();
    raise({"FilteredMediaItems", "HasFilteredMediaItems"});
}

bool MainViewModel::CloseMediaGalleryFromMenu()
{
    closeChatMenus();
    if (!IsMediaGalleryOpen())
        return false;
    CloseMediaGallery();
    return true;
}

bool MainViewModel::OpenGalleryItemFromMenu(int slot)
{
    closeChatMenus();
    // The local shared pointer keeps the item alive during Open, even if that leads to the
    // gallery's list being cleared.
    const GalleryRow item = OpenableGalleryItem(slot);
    if (!item)
        return false;
    item->Open();
    return true;
}

// Does nothing when the path is blank or the file is no longer on disk.
void MainViewModel::OpenGalleryMedia(MediaGalleryItemViewModel *item)
{
    if (!item || blank(item->LocalPath()) || !QFileInfo(*item->LocalPath()).isFile())
        return;
    // GIFs count as video here, so exactly one of the two flags passed below is true.
    const bool video = item->IsVideo() || item->IsGif();
    OpenMediaPlayer(*item->LocalPath(), !video, video, item->IsGif() ? QStringLiteral("GIF") : item->Label(),
                    std::nullopt, item->SenderLabel(), item->SenderUsernameLine(), item->IsGif(), item->Id(), true);
}

} // namespace Quelvan::Controls::ViewModels
