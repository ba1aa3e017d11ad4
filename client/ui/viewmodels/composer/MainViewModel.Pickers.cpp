// The emoji, sticker and GIF picker: its tab and search, the installed stickers by pack, the GIF
// search with its previews cached in the instance's private temporary folder.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/ui/viewmodels/composer/ComposerTempFolder.h"
#include "common/Tasks.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

namespace Quelvan::Controls::ViewModels {

namespace {

// Runs the picker over three tabs, 0 for emoji, 1 for stickers and 2 for GIFs, which share one
// search query. Emoji and stickers are filtered locally when their lists are read, while a query
// change on the GIF tab starts a new remote search. Opening goes through SelectEmojiPickerTab,
// which clears the query and starts the tab's loading, unless the wanted picker is already
// showing. The loaders build their lists aside and publish them in one step. After each wait they
// test m_alive before touching the view model, and GIF searches also test their stop token.
const char *const TabNames[] = {"IsEmojiTabSelected",     "IsStickerTabSelected",  "IsGifTabSelected",
                                "EmojiSearchPlaceholder", "IsEmojiContentVisible", "IsStickerContentVisible",
                                "IsGifContentVisible",    "VisibleStickerItems",   "VisibleStickerPacks",
                                "StickerEmptyText",       "GifEmptyText"};

// One preview: reused when the folder has it, else downloaded; none when it cannot be had.
QCoro::Task<std::optional<QString>> previewOf(MainViewModel::ClientPtr client,
                                              Corvanti::Platform::PrivateTempFolder folder,
                                              Core::Models::GifSearchHit hit, std::stop_token ct)
{
    std::optional<QString> none;
    if (hit.PreviewUrl.trimmed().isEmpty())
        co_return none;
    // The name is derived from both the id and the preview address, so a later search that returns
    // the same hit finds the file again without a download.
    const QString name = ComposerTempNames::GifPreviewFile(hit.Id, hit.PreviewUrl);
    std::optional<QString> path =
        QDir(QDir(folder.Path()).filePath(ComposerTempNames::GifPreviewFolder)).filePath(name);
    // The folder is the user's alone, so a file found in it is one this client wrote.
    if (QFileInfo(*path).isFile())
        co_return path;
    // A failed download costs only this preview. Were the exception to leave here, LoadGifsAsync
    // would treat the whole search as failed and empty the list.
    try {
        auto downloading = client->DownloadGifAsync(hit.PreviewUrl, ct);
        const QByteArray bytes = co_await std::move(downloading);
        // Bytes that arrive after cancellation are dropped and not written to the folder.
        if (ct.stop_requested())
            co_return none;
        folder.WriteNew(name, bytes, ComposerTempNames::GifPreviewFolder);
    } catch (...) {
        // The same GIF twice in one result: the other download wrote it.
        if (!QFileInfo(*path).isFile())
            co_return none;
    }
    co_return path;
}

} // namespace

// Reads the filtered list, so the result follows the search query as well as the installed
// stickers.
QString MainViewModel::StickerEmptyText() const
{
    return VisibleStickerItems().isEmpty()
               ? QStringLiteral("还没有贴纸。别人发来的会自动记住；关联设备已安装的包会在同步通讯录后出现。")
               : QString();
}

QString MainViewModel::GifEmptyText() const
{
    // A status matters only while the list is empty. A blank status there reads as still loading;
    // after a failure LoadGifsAsync has cleared the list, so its message shows.
    if (!m_gifItems.isEmpty())
        return QString();
    return m_gifStatusText.trimmed().isEmpty() ? QStringLiteral("正在加载 GIF…") : m_gifStatusText;
}

QList<StickerPickItem> MainViewModel::VisibleStickerItems() const
{
    const QString query = EmojiSearchQuery().trimmed();
    if (query.isEmpty())
        return m_stickerItems;
    QList<StickerPickItem> visible;
    // A match on the pack's title or author keeps all of that pack's stickers: "cat" finds every
    // sticker of a pack titled "Cats", whatever its emoji.
    for (const auto &item : m_stickerItems)
        if (item.Emoji.contains(query) || item.PackTitle.contains(query, Qt::CaseInsensitive) ||
            item.PackAuthor.contains(query, Qt::CaseInsensitive))
            visible << item;
    return visible;
}

QList<StickerPackSection> MainViewModel::VisibleStickerPacks() const
{
    const bool searching = !EmojiSearchQuery().trimmed().isEmpty();
    QList<StickerPackSection> sections;
    for (const auto &item : VisibleStickerItems()) {
        // Sections follow the order in which packs first appear among the stickers, and pack ids
        // differing only in case fall into one section.
        auto found = std::find_if(sections.begin(), sections.end(), [&](const StickerPackSection &section) {
            return section.PackId.compare(item.PackId, Qt::CaseInsensitive) == 0;
        });
        if (found == sections.end()) {
            StickerPackSection section;
            section.PackId = item.PackId;
            section.Title = item.PackTitle.trimmed().isEmpty() ? QStringLiteral("贴纸包") : item.PackTitle;
            section.Author = item.PackAuthor;
            sections << section;
            // Appending may move the list's storage, so the old iterator is replaced by one to the
            // section just added.
            found = sections.end() - 1;
        }
        found->Stickers << item;
    }
    for (qsizetype i = 0; i < sections.size(); ++i) {
        // A search hides packs, so a position in the filtered list says nothing about the real
        // order, and moving is off. Otherwise only the ends are limited: of three packs, the first
        // can only move down and the last only up.
        sections[i].CanMoveUp = !searching && i > 0;
        sections[i].CanMoveDown = !searching && i + 1 < sections.size();
    }
    return sections;
}

void MainViewModel::SelectEmojiPickerTab(int tab)
{
    // Out-of-range tabs go to the nearest one, so 7 becomes 2 and -1 becomes 0.
    tab = std::clamp(tab, 0, 2);
    if (m_emojiPickerTab != tab) {
        announceChanging("EmojiPickerTab", {});
        m_emojiPickerTab = tab;
        announceChanged("EmojiPickerTab", {});
        // These properties are computed from the tab and have no setter call here to announce
        // them, so a new property that depends on the tab belongs in TabNames too.
        for (const char *name : TabNames)
            RaisePropertyChanged(QString::fromLatin1(name));
    }
    // This and the loading below run even when the tab is unchanged, so selecting the same tab
    // again resets the search and reloads its content. The tab is already set by now, so a
    // reaction to the cleared query sees the new tab.
    setEmojiSearchQuery(QString());
    if (tab == 1)
        Corvanti::fireAndForget(LoadStickersAsync(), QStringLiteral("LoadStickersAsync"));
    else if (tab == 2)
        startGifSearch(false);
}

bool MainViewModel::ToggleEmojiPicker()
{
    if (!ShowChatComposer()) {
        setIsEmojiPickerOpen(false);
        return false;
    }
    closeMenus();
    setIsAttachMenuOpen(false);
    const bool open = !IsEmojiPickerOpen();
    setIsEmojiPickerOpen(open);
    // The picker opens on the emoji tab with an empty query, whatever was left from the last time.
    if (open)
        SelectEmojiPickerTab(0);
    return true;
}

bool MainViewModel::OpenEmojiPicker()
{
    closeMenus();
    if (!CanFocusComposer())
        return false;
    // An open picker keeps its tab and its query.
    if (IsEmojiPickerOpen())
        return true;
    setIsAttachMenuOpen(false);
    setIsEmojiPickerOpen(true);
    SelectEmojiPickerTab(0);
    return true;
}

void MainViewModel::CloseEmojiPicker()
{
    setIsEmojiPickerOpen(false);
    setEmojiSearchQuery(QString());
}

bool MainViewModel::OpenStickerPicker()
{
    closeMenus();
    if (!CanFocusComposer())
        return false;
    setIsAttachMenuOpen(false);
    // Must be read before the picker is opened. A closed picker may still have 1 stored as its
    // tab, and reading afterwards would take that for a showing sticker tab and skip the load.
    const bool onTab = IsEmojiPickerOpen() && m_emojiPickerTab == 1;
    setIsEmojiPickerOpen(true);
    if (!onTab)
        SelectEmojiPickerTab(1);
    return true;
}

bool MainViewModel::OpenGifPicker()
{
    closeMenus();
    if (!CanFocusComposer())
        return false;
    setIsAttachMenuOpen(false);
    // Same order as in OpenStickerPicker: reopening on a remembered GIF tab still starts a fresh
    // search, while a GIF tab already showing keeps its results.
    const bool onTab = IsEmojiPickerOpen() && m_emojiPickerTab == 2;
    setIsEmojiPickerOpen(true);
    if (!onTab)
        SelectEmojiPickerTab(2);
    return true;
}

void MainViewModel::InsertEmoji(const QString &emoji)
{
    if (emoji.isEmpty())
        return;
    // The emoji goes to the end of the text, and ComposerTextPlaced follows only once the new text
    // is set.
    setComposeText(m_composeText + emoji);
    emit ComposerTextPlaced();
}

void MainViewModel::SelectEmojiCategory(int index)
{
    // A running search hides the categories, so it is cleared for the chosen one to become
    // visible.
    setEmojiSearchQuery(QString());
    const int count = int(Rendering::Emoji::EmojiCatalog::Categories().size());
    // With no categories the upper bound would be -1, and std::clamp is undefined when the bounds
    // are reversed. With 8 categories, index 12 becomes 7.
    const int selected = count <= 1 ? 0 : std::clamp(index, 0, count - 1);
    set(m_selectedEmojiCategoryIndex, selected, "SelectedEmojiCategoryIndex",
        {"EmojiCategoryTitle", "VisibleEmojiItems"});
}

QString MainViewModel::EmojiCategoryTitle() const
{
    if (IsEmojiSearching())
        return QStringLiteral("搜索结果");
    const auto &categories = Rendering::Emoji::EmojiCatalog::Categories();
    if (categories.isEmpty())
        return QString();
    // A stored index past the end falls back to the first category instead of reading outside the
    // list.
    const int index = m_selectedEmojiCategoryIndex < categories.size() ? m_selectedEmojiCategoryIndex : 0;
    return categories[index].Title;
}

QList<Rendering::Emoji::EmojiItem> MainViewModel::VisibleEmojiItems() const
{
    // Search results replace the category's items; the chosen category stays stored for when the
    // search ends.
    if (IsEmojiSearching())
        return Rendering::Emoji::EmojiCatalog::Search(EmojiSearchQuery());
    const auto &categories = Rendering::Emoji::EmojiCatalog::Categories();
    if (categories.isEmpty())
        return {};
    const int index = m_selectedEmojiCategoryIndex < categories.size() ? m_selectedEmojiCategoryIndex : 0;
    return categories[index].Items;
}

void MainViewModel::onEmojiSearchQueryChanged()
{
    if (m_emojiPickerTab == 2)
        startGifSearch(true);
}

// The newest search wins: each cancels the one before, its wait, request and previews.
void MainViewModel::startGifSearch(bool debounced)
{
    // The older run holds its own reference to its source, so it still sees the stop after the
    // member is replaced below.
    if (m_gifSearchCts)
        m_gifSearchCts->request_stop();
    m_gifSearchCts = std::make_shared<std::stop_source>();
    auto alive = std::weak_ptr<int>(m_alive);
    // Everything is passed as a parameter because a coroutine copies its parameters into its
    // frame. Captures would live in the lambda object, which is gone when startGifSearch returns
    // while the run is still waiting.
    auto run = [](MainViewModel *self, std::weak_ptr<int> alive, std::shared_ptr<std::stop_source> source,
                  bool debounced) -> QCoro::Task<void> {
        if (debounced) {
            auto pausing = self->composerPauseAsync(400);
            co_await std::move(pausing);
            // Three letters typed within one pause start three runs; the first two end here, and
            // only the third sends a request. The lifetime check must also precede any further use
            // of self.
            if (alive.expired() || source->stop_requested())
                co_return;
        }
        auto loading = self->LoadGifsAsync(source->get_token());
        co_await std::move(loading);
    };
    Corvanti::fireAndForget(run(this, alive, m_gifSearchCts, debounced), QStringLiteral("LoadGifsAsync"));
}

QCoro::Task<void> MainViewModel::LoadGifsAsync(std::stop_token ct)
{
    auto alive = std::weak_ptr<int>(m_alive);
    set(m_gifStatusText, QStringLiteral("正在搜索 GIF…"), "GifStatusText", {"GifEmptyText"});
    try {
        // The query is read here, after the pause, so the request carries the text as it stands
        // now.
        auto searching = client()->SearchGifsAsync(EmojiSearchQuery(), ct);
        const QList<Core::Models::GifSearchHit> hits = co_await std::move(searching);
        if (alive.expired() || ct.stop_requested())
            co_return;
        const Corvanti::Platform::PrivateTempFolder folder = tempFolderOf(*this);
        folder.Ensure(ComposerTempNames::GifPreviewFolder);
        // All previews at once; each fills its own slot.
        std::vector<QCoro::Task<std::optional<QString>>> previews;
        // QCoro tasks start when they are called, so filling this list sets all downloads going
        // before the first one is awaited.
        previews.reserve(hits.size());
        for (const auto &hit : hits)
            previews.push_back(previewOf(client(), folder, hit, ct));
        QList<GifPickItem> items;
        for (qsizetype i = 0; i < hits.size(); ++i) {
            // Awaiting by index keeps the order of the hits, whichever download ends first. A
            // missing preview leaves the field empty and the GIF stays in the list.
            const std::optional<QString> preview = co_await std::move(previews[size_t(i)]);
            const auto &hit = hits[i];
            items << GifPickItem{hit.Id, hit.Title, hit.DownloadUrl, hit.PreviewUrl, preview, hit.IsRecent};
        }
        // Checked again because the preview waits may have outlasted the view model or the search;
        // a superseded search must not overwrite newer results.
        if (alive.expired() || ct.stop_requested())
            co_return;
        m_gifItems = items;
        raise({"GifItems", "GifEmptyText"});
        set(m_gifStatusText, items.isEmpty() ? QStringLiteral("没有找到 GIF") : QString(), "GifStatusText",
            {"GifEmptyText"});
    } catch (...) {
        // A cancelled request may end in an exception, which must not clear the list or replace
        // the status of the search that followed it.
        if (alive.expired() || ct.stop_requested())
            co_return;
        m_gifItems.clear();
        raise({"GifItems", "GifEmptyText"});
        set(m_gifStatusText, QStringLiteral("GIF 搜索失败：") + RootMessage(std::current_exception()), "GifStatusText",
            {"GifEmptyText"});
    }
}

QCoro::Task<void> MainViewModel::LoadStickersAsync()
{
    auto alive = std::weak_ptr<int>(m_alive);
    QList<StickerPickItem> items;
    QString failure;
    try {
        auto listing = client()->ListStickerPacksAsync(std::stop_token());
        const QList<Core::Models::StickerPackInfo> packs = co_await std::move(listing);
        for (const auto &pack : packs) {
            const QString title =
                pack.Title && !pack.Title->trimmed().isEmpty() ? *pack.Title : QStringLiteral("贴纸包");
            const QString author = pack.Author ? pack.Author->trimmed() : QString();
            for (const auto &sticker : pack.Stickers)
                items << StickerPickItem{pack.PackId,       sticker.Id, sticker.Emoji.value_or(QString()),
                                         sticker.LocalPath, title,      author};
        }
    } catch (...) {
        // A failure part-way drops what was collected, so a half-read list is never shown.
        items.clear();
        failure = QStringLiteral("加载贴纸失败：") + RootMessage(std::current_exception());
    }
    // Success and failure both pass this check before any member is touched. After a failure the
    // stickers shown before are replaced by an empty list.
    if (alive.expired())
        co_return;
    m_stickerItems = items;
    raise({"StickerItems", "VisibleStickerItems", "VisibleStickerPacks", "StickerEmptyText"});
    if (!failure.isEmpty())
        setStatusText(failure);
}

QCoro::Task<void> MainViewModel::MoveStickerPackAsync(QString packId, qint32 delta)
{
    // The search test repeats the rule behind CanMoveUp and CanMoveDown, so a call that bypasses
    // those flags is stopped as well.
    if (packId.trimmed().isEmpty() || !EmojiSearchQuery().trimmed().isEmpty())
        co_return;
    auto alive = std::weak_ptr<int>(m_alive);
    try {
        auto moving = client()->MoveStickerPackAsync(packId, delta, std::stop_token());
        co_await std::move(moving);
        if (alive.expired())
            co_return;
        // The new order is read back from the client rather than rearranged locally.
        // LoadStickersAsync reports its own loading failures, so those do not appear as a failed
        // move.
        auto loading = LoadStickersAsync();
        co_await std::move(loading);
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("调整贴纸顺序失败：") + RootMessage(std::current_exception()));
    }
}

} // namespace Quelvan::Controls::ViewModels
