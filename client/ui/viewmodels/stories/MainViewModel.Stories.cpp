// The stories list, the text filter over it, the selected story and its viewer (text canvas, link
// preview, caption, media), automatic playback through the list, hiding a sender, the sender's chat
// and deleting an own story.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/stories/StoryRules.h"
#include "client/core/stories/wire/StoryBackgroundWire.h"
#include "client/core/stories/wire/StoryCaptionWire.h"
#include "client/core/stories/wire/StoryDurationWire.h"
#include "client/core/stories/wire/StoryLinkPreviewWire.h"
#include "client/core/stories/wire/StoryOnboardingWire.h"
#include "client/core/stories/wire/StoryReplyWire.h"
#include "client/ui/desktop/ShellOpen.h"
#include "common/Tasks.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Quelvan::Controls::ViewModels {

namespace Wire = Core::Util;
using Core::Models::StoryView;
using Core::Models::StoryViewKind;

namespace {

// Missing, empty and whitespace-only text all count as nothing here, so a preview address of a few
// spaces opens no preview card.
bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

// A blank first id matches nothing, which keeps a chat row without a service id from pairing with
// a story whose author id is empty too. Letter case is ignored, but spaces around an id are not:
// only the blank test trims.
bool sameId(const QString &a, const QString &b)
{
    return !a.trimmed().isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// The facade answers an empty view for a story it cannot show.
bool isEmptyView(const StoryView &view)
{
    // The caption is not looked at, so a view that holds a caption and no text, link or file still
    // counts as empty and OpenSelectedStoryAsync reports it as one that cannot be opened.
    return blank(view.Text) && blank(view.PreviewUrl) && blank(view.LocalPath);
}

} // namespace

// Generates one setter per field: the name is pasted into both the member and the method and
// turned into the property string. The extra arguments name the computed properties that read the
// field, so a new computed property must be added to the list of each field it depends on, or its
// bindings will not hear of the change.
#define QUELVAN_STORY_FIELD(Type, Name, ...)                                                                           \
    void MainViewModel::set##Name(const Type &value)                                                                   \
    {                                                                                                                  \
        set(m_##Name, value, #Name, {__VA_ARGS__});                                                                    \
    }
QUELVAN_STORY_FIELD(QString, StoriesFilter, "FilteredStories", "HasEmptyStoriesFilter", "HasFilteredStories",
                    "HasNoFilteredStories")
QUELVAN_STORY_FIELD(QString, StoryViewerText, "HasStoryViewerText", "HasStoryViewerCanvas")
QUELVAN_STORY_FIELD(QString, StoryViewerBackground)
QUELVAN_STORY_FIELD(QString, StoryViewerForeground)
QUELVAN_STORY_FIELD(QString, StoryViewerTextChip)
QUELVAN_STORY_FIELD(QString, StoryViewerFontFamily)
QUELVAN_STORY_FIELD(bool, StoryViewerIsBold)
QUELVAN_STORY_FIELD(QString, StoryViewerPreviewUrl, "HasStoryViewerPreview", "HasStoryViewerCanvas")
QUELVAN_STORY_FIELD(QString, StoryViewerPreviewTitle)
QUELVAN_STORY_FIELD(QString, StoryViewerPreviewDescription, "HasStoryViewerPreviewDescription")
QUELVAN_STORY_FIELD(QString, StoryCaptionFull, "StoryCaptionDisplay", "HasStoryCaption", "HasStoryCaptionReadMore")
QUELVAN_STORY_FIELD(bool, IsStoryCaptionExpanded, "StoryCaptionDisplay", "HasStoryCaptionReadMore")
QUELVAN_STORY_FIELD(bool, IsStoryPlaybackPaused, "StoryPlaybackPauseLabel")
QUELVAN_STORY_FIELD(bool, IsDeletingStory)
QUELVAN_STORY_FIELD(bool, MediaPlayerShowsStory)

void MainViewModel::setStoryViewerPreviewImage(const QImage &value)
{
    // Only null over null is skipped. Two real images are not compared, so setting the same
    // picture again still announces a change.
    if (m_StoryViewerPreviewImage.isNull() && value.isNull())
        return;
    announceChanging("StoryViewerPreviewImage", {"HasStoryViewerPreviewImage"});
    m_StoryViewerPreviewImage = value;
    announceChanged("StoryViewerPreviewImage", {"HasStoryViewerPreviewImage"});
}

void MainViewModel::setStoryPlaybackProgress(const double &value)
{
    // NaN is unequal to itself, so without the second test writing NaN over NaN would announce a
    // change each time.
    if (m_StoryPlaybackProgress == value || (std::isnan(m_StoryPlaybackProgress) && std::isnan(value)))
        return;
    announceChanging("StoryPlaybackProgress", {"StoryPlaybackFillWidth"});
    m_StoryPlaybackProgress = value;
    announceChanged("StoryPlaybackProgress", {"StoryPlaybackFillWidth"});
}

// ---- Commands -----------------------------------------------------------------------------------

void MainViewModel::initializeStoryCommands()
{
    // Wraps a method that takes no argument: the command's parameter is dropped, and the function
    // is moved into the stored lambda, which outlives this call.
    const auto plain = [this](const char *name, std::function<void()> fn) {
        addCommand(QString::fromLatin1(name), [fn = std::move(fn)](const QVariant &) { fn(); });
    };
    // The same for coroutines. The task is handed back to addAsyncCommand rather than dropped, so
    // the command machinery holds it.
    const auto async = [this](const char *name, QCoro::Task<void> (MainViewModel::*method)()) {
        addAsyncCommand(QString::fromLatin1(name), [this, method](const QVariant &) { return (this->*method)(); });
    };
    plain("ToggleStoryPlayback", [this] { ToggleStoryPlayback(); });
    plain("ExpandStoryCaption", [this] { ExpandStoryCaption(); });
    plain("OpenStoryLinkPreview", [this] { OpenStoryLinkPreview(); });
    async("HideSelectedStoryAsync", &MainViewModel::HideSelectedStoryAsync);
    async("OpenStoryChatAsync", &MainViewModel::OpenStoryChatAsync);
    async("DeleteStoryAsync", &MainViewModel::DeleteStoryAsync);
    // Composer and list editor.
    addAsyncCommand(QStringLiteral("ShowStoryComposer"), [this](const QVariant &) { return ShowStoryComposerAsync(); });
    plain("CancelStoryComposer", [this] { CancelStoryComposer(); });
    plain("CycleStoryTextStyle", [this] { CycleStoryTextStyle(); });
    plain("CycleStoryBackground", [this] { CycleStoryBackground(); });
    plain("CycleStoryTextBackground", [this] { CycleStoryTextBackground(); });
    async("PublishTextStoryAsync", &MainViewModel::PublishTextStoryAsync);
    async("PublishFileStoryAsync", &MainViewModel::PublishFileStoryAsync);
    addAsyncCommand(QStringLiteral("ShowStoryListEditor"),
                    [this](const QVariant &) { return ShowStoryListEditorAsync(); });
    plain("CancelStoryListEditor", [this] { CancelStoryListEditor(); });
    addAsyncCommand(QStringLiteral("SaveStoryList"), [this](const QVariant &) { return SaveStoryListAsync(); });
    addAsyncCommand(QStringLiteral("DeleteStoryList"), [this](const QVariant &) { return DeleteStoryListAsync(); });
    // Replies, viewers and details.
    async("ReplyToStoryAsync", &MainViewModel::ReplyToStoryAsync);
    // The one command here that uses its parameter, as the emoji to react with.
    addAsyncCommand(QStringLiteral("ReactToStoryAsync"),
                    [this](const QVariant &emoji) { return ReactToStoryAsync(emoji.toString()); });
    async("DeleteStoryReplyAsync", &MainViewModel::DeleteStoryReplyAsync);
    plain("ShowStoryDetails", [this] { ShowStoryDetails(); });
    plain("CloseStoryDetails", [this] { CloseStoryDetails(); });
}

// ---- Computed properties ------------------------------------------------------------------------

QList<MainViewModel::StoryRow> MainViewModel::FilteredStories() const
{
    // The filter is trimmed and matched anywhere in the title without regard to case, so " ann "
    // finds "Joanna". A blank filter gives the whole list, and a match keeps the list's order.
    const QString q = StoriesFilter().trimmed();
    if (q.isEmpty())
        return m_stories;
    QList<StoryRow> out;
    for (const StoryRow &row : m_stories)
        if (row->Title().contains(q, Qt::CaseInsensitive))
            out << row;
    return out;
}

// Tells a filter that matches nothing apart from the two other reasons for an empty screen:
// stories turned off, and no stories to begin with.
bool MainViewModel::HasNoFilteredStories() const
{
    return !StoriesDisabled() && !m_stories.isEmpty() && FilteredStories().isEmpty();
}

QString MainViewModel::StoryPlaybackFillWidth() const
{
    // Progress 0.4567 becomes 45.67, is rounded through 457 to 45.7 and gives "45.7%"; 0.5 gives
    // "50.0", which loses its ".0" and ends as "50%".
    const double percent = std::clamp(StoryPlaybackProgress(), 0.0, 1.0) * 100.0;
    // "0.#": one decimal at most, none when it is zero; a point in every locale.
    QString text = QString::number(std::round(percent * 10.0) / 10.0, 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text + u'%';
}

QString MainViewModel::StoryPlaybackPauseLabel() const
{
    return IsStoryPlaybackPaused() ? QStringLiteral("继续") : QStringLiteral("暂停");
}

QString MainViewModel::StoryCaptionDisplay() const
{
    return Wire::StoryCaptionWire::Display(StoryCaptionFull(), IsStoryCaptionExpanded());
}

// Counts what a reader sees as characters, not UTF-16 units, so an emoji built from several units
// does not bring the button early. The limit is inclusive: 219 offers nothing, 220 does.
bool MainViewModel::HasStoryCaptionReadMore() const
{
    return !IsStoryCaptionExpanded() && Wire::StoryDurationWire::GraphemeCount(StoryCaptionFull()) >= 220;
}

// HasSelectedStory has to stay first, since the later tests read through the selected row. The
// conversation id is required because HideSelectedStoryAsync hides by conversation, not by story.
bool MainViewModel::CanHideSelectedStory() const
{
    return HasSelectedStory() && StoryPanelsClosed() && !m_selectedStory->IsOutgoing() &&
           !m_selectedStory->ConversationId().trimmed().isEmpty();
}

bool MainViewModel::HasSelectedOutgoingStory() const
{
    return HasSelectedStory() && StoryPanelsClosed() && m_selectedStory->IsOutgoing();
}

// The clock is read on every call, so the answer turns false by itself when the story expires; at
// the exact expiry time it is already false. DeleteStoryAsync asks again when it runs, as a button
// may have been enabled earlier.
bool MainViewModel::CanDeleteStory() const
{
    return HasSelectedOutgoingStory() && m_selectedStory->TimestampMs() > 0 &&
           NowMs() < Wire::StoryExpire::ExpiresAt(m_selectedStory->TimestampMs());
}

// ---- Selection ----------------------------------------------------------------------------------

#define QUELVAN_SELECTED_STORY_DEPENDENTS                                                                              \
    {"HasSelectedStory",   "ShowStoryViewerEmpty",     "HasStoryViewerText",   "HasStoryViewerPreview",                \
     "HasStoryViewerCanvas", "HasStoryPlayback",       "CanHideSelectedStory", "CanOpenStoryChat",                     \
     "CanReplyToStory",    "CanReactToStory",          "HasSelectedOutgoingStory", "CanDeleteStory",                   \
     "ShowStoryRepliesPanel", "CanDeleteStoryReply",   "CanShowStoryDetails"}

// Rows are compared as pointers, so a freshly built row for the same story counts as another
// selection and goes through the full reset. RefreshStoriesAsync therefore swaps the member by
// hand. The new row is stored before onSelectedStoryChanged runs, because the work started there
// reads m_selectedStory. A null row clears the selection.
void MainViewModel::SetSelectedStory(StoryRow row)
{
    if (row == m_selectedStory)
        return;
    announceChanging("SelectedStory", QUELVAN_SELECTED_STORY_DEPENDENTS);
    m_selectedStory = std::move(row);
    announceChanged("SelectedStory", QUELVAN_SELECTED_STORY_DEPENDENTS);
    onSelectedStoryChanged(false);
}

void MainViewModel::onSelectedStoryChanged(bool sameStory)
{
    // A reload that keeps the same story keeps what the user was doing with it.
    if (sameStory)
        return;
    // A reply the user did not send is not lost without a word: the stories tab gives it back.
    if (const QString unsent = StoryReplyText(); !unsent.trimmed().isEmpty())
        setStoryNotice(QStringLiteral("回复未发送：") + unsent);
    // Cleared only after the notice above has taken its copy. It also matters for playback:
    // leftover text would make IsStoryReplyBeingWritten hold the next story's clock.
    setStoryReplyText(QString());
    SetSelectedStoryReply(std::nullopt);
    setIsStoryDetailsOpen(false);
    // None of the three is awaited, so selecting never blocks. They run for a null selection too:
    // that is how OpenSelectedStoryAsync gets to empty the viewer and stop playback.
    Corvanti::fireAndForget(RefreshStoryViewersAsync(), QStringLiteral("RefreshStoryViewersAsync"));
    Corvanti::fireAndForget(RefreshStoryRepliesAsync(), QStringLiteral("RefreshStoryRepliesAsync"));
    Corvanti::fireAndForget(OpenSelectedStoryAsync(), QStringLiteral("OpenSelectedStoryAsync"));
}

QString MainViewModel::selectedStoryKey() const
{
    return m_selectedStory ? m_selectedStory->Key() : QString();
}

// To be called after m_stories has been replaced, as the listeners read these properties back from
// it.
void MainViewModel::raiseStoryLists()
{
    raise({"Stories", "HasStories", "HasNoStories", "FilteredStories", "HasFilteredStories", "HasNoFilteredStories"});
}

// The first row that matches in any of the three ways wins. The author's id is tried against both
// of a row's ids, and null means that no chat is known, which callers must handle.
MainViewModel::ConversationRow MainViewModel::storyConversationFor(const Core::Models::StoryItem &item) const
{
    for (const ConversationRow &row : m_conversations)
        if (sameId(row->Id(), item.ConversationId) || sameId(row->ServiceIdText(), item.AuthorServiceId) ||
            sameId(row->Id(), item.AuthorServiceId))
            return row;
    return nullptr;
}

// ---- The list -----------------------------------------------------------------------------------

QCoro::Task<void> MainViewModel::RefreshStoriesAsync()
{
    // The view model can be destroyed while a coroutine is suspended. The weak pointer lives in
    // the coroutine frame, so it can still be asked after each co_await, before any member is
    // touched. The other coroutines here follow the same rule.
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto reading = client()->GetSettingsAsync();
        const Core::Models::ClientSettings settings = co_await std::move(reading);
        if (alive.expired())
            co_return;
        {
            // The flag is put back to its former value, not to false, so a settings load already
            // under way keeps it. The catch does the same when a setter throws, otherwise the flag
            // would stay up for good.
            const bool was = m_loadingSettings;
            m_loadingSettings = true;
            try {
                setStoriesDisabled(settings.StoriesDisabled);
                setHasSetMyStoriesPrivacy(settings.HasSetMyStoriesPrivacy);
            } catch (...) {
                m_loadingSettings = was;
                throw;
            }
            m_loadingSettings = was;
        }
        auto listing = client()->ListStoriesAsync(ListedStories);
        QList<Core::Models::StoryItem> items = co_await std::move(listing);
        if (alive.expired())
            co_return;
        // Taken after the read: a story chosen while the list was loading is the one kept.
        const StoryRow previous = m_selectedStory;
        const auto unviewedOnboarding = [](const Core::Models::StoryItem &item) {
            return Wire::StoryOnboardingWire::IsRovozi(item.AuthorServiceId) && !item.Viewed;
        };
        // Unviewed onboarding comes first, then newest first. With onboarding at 100 and others at
        // 300 and 200, the order is 100, 300, 200; once it is viewed, 300, 200, 100. The sort is
        // stable, so stories with equal times keep the order in which they were listed.
        std::stable_sort(items.begin(), items.end(), [&](const auto &a, const auto &b) {
            const bool oa = unviewedOnboarding(a), ob = unviewedOnboarding(b);
            if (oa != ob)
                return oa;
            return a.TimestampMs > b.TimestampMs;
        });
        QList<StoryRow> rows;
        // Read once, so all rows of this pass are built against the same moment.
        const qint64 now = NowMs();
        for (const auto &item : items) {
            const ConversationRow chat = storyConversationFor(item);
            QString title;
            // The order of the tests matters: an own story is labelled as such even if a chat
            // matches it, and the raw author id is shown only when nothing better is known.
            if (item.IsOutgoing)
                title = QStringLiteral("我的动态");
            else if (Wire::StoryOnboardingWire::IsRovozi(item.AuthorServiceId))
                title = QString(Wire::StoryOnboardingWire::DisplayName);
            else if (chat)
                title = chat->Title();
            else
                title = item.AuthorServiceId;
            const bool badge =
                Wire::StoryReplyWire::ShouldShowReplyBadge(item.IsGroup, item.HasReplies, item.HasRepliesFromSelf);
            std::optional<QString> avatar = item.IsOutgoing ? m_savedAvatarPath
                                            : chat          ? chat->AvatarPath()
                                                            : std::nullopt;
            rows << std::make_shared<StoryItemViewModel>(item, title, badge, avatar, now);
        }
        // From here on the list holds new row objects, while m_selectedStory still points to one
        // of the old ones until the code below replaces it.
        m_stories = rows;
        raiseStoryLists();
        // Pointers cannot match across a reload, so the story is found again by its author and
        // timestamp.
        StoryRow restored;
        if (previous)
            for (const StoryRow &row : m_stories)
                if (row->SameStory(previous->AuthorServiceId(), previous->TimestampMs())) {
                    restored = row;
                    break;
                }
        if (restored) {
            // The same story in a new row: swapped without reopening or wiping the reply being typed.
            announceChanging("SelectedStory", QUELVAN_SELECTED_STORY_DEPENDENTS);
            m_selectedStory = restored;
            announceChanged("SelectedStory", QUELVAN_SELECTED_STORY_DEPENDENTS);
            // With true this returns at once, so it starts no refresh of viewers and replies; the
            // two awaited calls below do that work.
            onSelectedStoryChanged(true);
        } else {
            // The selected story is no longer listed, so it is closed in the usual way, with
            // notice of an unsent reply. When nothing was selected, this does nothing.
            SetSelectedStory(nullptr);
        }
        auto viewers = RefreshStoryViewersAsync();
        co_await std::move(viewers);
        if (alive.expired())
            co_return;
        auto replies = RefreshStoryRepliesAsync();
        co_await std::move(replies);
    } catch (const std::exception &e) {
        // The error ends here as status text and is not passed on, so a caller that awaits this
        // method cannot tell a failed refresh from a good one.
        if (!alive.expired())
            setStatusText(RootMessage(e));
    }
}

QCoro::Task<void> MainViewModel::PersistAndRefreshStoriesAsync()
{
    // RefreshStoriesAsync reads the settings again, so the save has to finish first; run side by
    // side, the refresh could bring back the values from before it.
    auto persisting = PersistUiPrefsAsync(false);
    co_await std::move(persisting);
    auto refreshing = RefreshStoriesAsync();
    co_await std::move(refreshing);
}

void MainViewModel::ShowStoriesTab()
{
    setSettingsOpen(false);
    setIsNewChatOpen(false);
    SetMainNavTab(ViewModels::MainNavTab::Stories);
    setStatusText(QStringLiteral("Stories"));
    // OpenStoryChatAsync raises the flag when a reply was dropped on the way out of the tab. The
    // first return finds it up, lowers it and leaves the notice standing; the return after that
    // finds it down and clears the notice.
    if (!std::exchange(m_storyNoticeUnseen, false))
        setStoryNotice(QString());
    Corvanti::fireAndForget(RefreshStoriesAsync(), QStringLiteral("RefreshStoriesAsync"));
}

// ---- The viewer ---------------------------------------------------------------------------------

void MainViewModel::resetStoryViewer()
{
    // Resets the text canvas only. The link preview and the caption have their own clearing
    // methods, because the branches of OpenSelectedStoryAsync need them in different combinations.
    setStoryViewerText(QString());
    setStoryViewerBackground(QStringLiteral("#161616"));
    setStoryViewerForeground(QStringLiteral("#FFFFFF"));
    setStoryViewerTextChip(QStringLiteral("Transparent"));
    setStoryViewerFontFamily(QStringLiteral("Microsoft YaHei UI"));
    setStoryViewerIsBold(false);
}

void MainViewModel::clearStoryPreview()
{
    setStoryViewerPreviewImage(QImage());
    setStoryViewerPreviewUrl(QString());
    setStoryViewerPreviewTitle(QString());
    setStoryViewerPreviewDescription(QString());
}

void MainViewModel::clearStoryCaption()
{
    // Expansion is reset along with the text, or the next long caption would open already
    // unfolded.
    setStoryCaptionFull(QString());
    setIsStoryCaptionExpanded(false);
}

void MainViewModel::applyStoryPreview(const StoryView &view)
{
    // Clearing first means that a story without a link, or with only some of the preview fields,
    // shows nothing of the story before it.
    clearStoryPreview();
    if (blank(view.PreviewUrl))
        return;
    const QString url = *view.PreviewUrl;
    setStoryViewerPreviewUrl(url);
    // The title falls back to the link's domain, and to the whole address when no domain can be
    // read from it, so a preview is never left without a heading.
    if (!blank(view.PreviewTitle))
        setStoryViewerPreviewTitle(*view.PreviewTitle);
    else
        setStoryViewerPreviewTitle(Wire::StoryLinkPreviewWire::Domain(url).value_or(url));
    setStoryViewerPreviewDescription(view.PreviewDescription.value_or(QString()));
    setStoryViewerPreviewImage(StoryRowTexts::TryLoadImage(view.PreviewImagePath));
}

void MainViewModel::OpenStoryMedia(const QString &path, bool isVideo, const QString &caption)
{
    // The in-app player, as a picture or a video, headed by the story's title; while it shows the
    // story it carries the story's reply bar (it covers the tab's).
    OpenMediaPlayer(path, !isVideo, isVideo, caption, std::nullopt);
    // Takes the player's actual state after the call, so the reply bar is not claimed for a player
    // that did not open.
    setMediaPlayerShowsStory(IsMediaPlayerOpen());
}

// Brings the viewer in line with the selection. Every path raises m_openStoryGen, which makes any
// earlier open still waiting for its answer give up. m_openedStoryKey names the story on screen
// with a usable clock, and is set only once the content is in place.
QCoro::Task<void> MainViewModel::OpenSelectedStoryAsync()
{
    if (!m_selectedStory) {
        ++m_openStoryGen;
        m_openedStoryKey.reset();
        resetStoryViewer();
        clearStoryCaption();
        clearStoryPreview();
        StopStoryPlayback();
        m_storyDetailsFileBytes = 0;
        co_return;
    }
    // Keeps the row alive across the await, during which the user may select something else and
    // the list may be rebuilt.
    const StoryRow story = m_selectedStory;
    const QString key = story->Key();
    if (m_openedStoryKey == key) {
        // Already shown; an open started meanwhile for another story must not replace it. Its clock,
        // which stood while that open ran, goes on from where it stood.
        ++m_openStoryGen;
        // Starting the other open set the bar to 0 but left the elapsed time alone, so the bar is
        // worked out again: 1500 of 6000 ms gives 0.25. The test avoids dividing by zero when no
        // clock is set.
        if (m_storyPlaybackDurationMs > 0)
            setStoryPlaybackProgress(
                std::clamp(double(m_storyPlaybackElapsedMs) / double(m_storyPlaybackDurationMs), 0.0, 1.0));
        co_return;
    }
    m_storyDetailsFileBytes = 0;
    // The clock of the story left stands while this one opens (TickStoryPlayback): run on, its end
    // would move the selection past the story the user chose, to one the user never clicked.
    setStoryPlaybackProgress(0.0);
    const int generation = ++m_openStoryGen;
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto opening = client()->OpenStoryAsync(story->AuthorServiceId(), story->TimestampMs());
        const StoryView view = co_await std::move(opening);
        // If the user picks A and then B, the open for A holds generation 1 while the counter
        // stands at 2. Its late answer is dropped here instead of overwriting B.
        if (alive.expired() || generation != m_openStoryGen)
            co_return;
        // The story stays selected but is not recorded as opened, so selecting it again makes a
        // new attempt.
        if (isEmptyView(view)) {
            setStatusText(QStringLiteral("动态无法打开"));
            setStoryViewerText(QString());
            clearStoryPreview();
            m_openedStoryKey.reset();
            StopStoryPlayback();
            co_return;
        }
        // For media the text canvas and link preview are emptied, and the caption is set before
        // the file is checked, so it stays readable even when the attachment is missing.
        if (view.Kind != StoryViewKind::Text) {
            resetStoryViewer();
            clearStoryPreview();
            setStoryCaptionFull(Wire::StoryCaptionWire::Normalize(view.Caption.value_or(QString())).value_or(QString()));
            setIsStoryCaptionExpanded(false);
            const QString path = view.LocalPath.value_or(QString());
            const QFileInfo file(path);
            if (path.trimmed().isEmpty() || !file.isFile()) {
                setStatusText(QStringLiteral("动态附件下载失败"));
                m_openedStoryKey.reset();
                StopStoryPlayback();
                co_return;
            }
            // Read only once the file is known to exist. Text stories leave it at the zero set
            // when the open began.
            m_storyDetailsFileBytes = file.size();
            if (view.Kind == StoryViewKind::Image || view.Kind == StoryViewKind::Video)
                OpenStoryMedia(path, view.Kind == StoryViewKind::Video, story->Title());
            else
                // Another kind of file is the sender's: never started on this machine. Playback goes on.
                setStatusText(QStringLiteral("动态无法打开"));
            // Must equal the selected key before the clock can run: TickStoryPlayback counts no
            // time while the two differ.
            m_openedStoryKey = key;
            startStoryPlayback(view);
            co_return;
        }
        // A player left open by the previous story would otherwise still cover the text.
        CloseMediaPlayer();
        setStoryViewerText(view.Text.value_or(QString()));
        setStoryViewerBackground(Wire::StoryBackgroundWire::ToBrush(view.BackgroundColor));
        setStoryViewerForeground(Wire::StoryBackgroundWire::ToBrush(view.ForegroundColor));
        setStoryViewerTextChip(view.TextBackgroundColor ? Wire::StoryBackgroundWire::ToBrush(*view.TextBackgroundColor)
                                                        : QStringLiteral("Transparent"));
        setStoryViewerFontFamily(Wire::StoryTextStyleWire::FontFamily(view.TextStyle));
        setStoryViewerIsBold(view.TextStyle == Core::Models::StoryTextStyle::Bold);
        applyStoryPreview(view);
        clearStoryCaption();
        m_openedStoryKey = key;
        startStoryPlayback(view);
    } catch (const std::exception &e) {
        // An open that has been overtaken fails silently, since its message would seem to be about
        // the story now selected.
        if (!alive.expired() && generation == m_openStoryGen)
            setStatusText(QStringLiteral("打开动态失败：") + RootMessage(e));
    }
}

// ---- Playback -----------------------------------------------------------------------------------

qint64 MainViewModel::monotonicMs() const
{
    // A clock function supplied from outside takes precedence, which lets time be driven without
    // waiting for it.
    if (m_monotonic)
        return m_monotonic();
    // Counts from the first call, so a value means something only as a difference from another.
    // Unlike the wall clock it does not jump when the system time is changed.
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

void MainViewModel::startStoryPlayback(const StoryView &view)
{
    // At least 1 ms, because a duration of 0 stands for "nothing is playing" and is also the
    // divisor of the progress.
    m_storyPlaybackDurationMs = std::max<qint64>(1, StoryDisplayDurationMs(view));
    m_storyPlaybackElapsedMs = 0;
    // Counting starts once the story is on screen, so the time spent fetching it is not taken from
    // its display time.
    m_storyPlaybackLastTick = monotonicMs();
    setIsStoryPlaybackPaused(false);
    setStoryPlaybackProgress(0.0);
    // One timer serves a whole run of stories: it keeps ticking from one to the next and is
    // created again only after StopStoryPlayback has destroyed it.
    if (!m_storyPlaybackTimer) {
        m_storyPlaybackTimer = std::make_unique<QTimer>();
        m_storyPlaybackTimer->setInterval(StoryTickMs);
        QObject::connect(m_storyPlaybackTimer.get(), &QTimer::timeout, this, [this] { TickStoryPlayback(); });
        m_storyPlaybackTimer->start();
    }
}

qint64 MainViewModel::StoryDisplayDurationMs(const StoryView &view) const
{
    return Wire::StoryDurationWire::DurationMs(view, std::nullopt);
}

// Adds up the real time between ticks instead of counting ticks, so late or merged timer events do
// not stretch a story. The branches that hold the clock still move the last tick forward; without
// that the whole wait would be added at once when they let go.
void MainViewModel::TickStoryPlayback()
{
    if (!HasStoryPlayback() || IsStoryPlaybackPaused() || m_storyPlaybackDurationMs <= 0)
        return;
    const qint64 now = monotonicMs();
    // While another story than the one shown opens, the shown one's time stands: chosen again
    // before that open ends, it plays on from there.
    if (m_selectedStory && m_openedStoryKey != m_selectedStory->Key()) {
        m_storyPlaybackLastTick = now;
        return;
    }
    // While a reply is being written (its box has the keyboard or holds text, as the box is now, not
    // as an event last said) the story waits: its end would take the reply with it. The time spent
    // so is not counted.
    if (IsStoryReplyBeingWritten()) {
        m_storyPlaybackLastTick = now;
        return;
    }
    // With the last tick at 10000 and now at 10050, 50 ms are added; at 2500 of 5000 ms the
    // progress is 0.5. A clock that went backwards adds nothing.
    m_storyPlaybackElapsedMs += std::max<qint64>(0, now - m_storyPlaybackLastTick);
    m_storyPlaybackLastTick = now;
    const double progress =
        std::clamp(double(m_storyPlaybackElapsedMs) / double(m_storyPlaybackDurationMs), 0.0, 1.0);
    setStoryPlaybackProgress(progress);
    if (progress >= 1.0)
        advanceStoryPlayback();
}

bool MainViewModel::IsStoryReplyBeingWritten() const
{
    // Not trimmed, so even a single space holds the story, although onSelectedStoryChanged would
    // not report such a reply as unsent.
    if (!StoryReplyText().isEmpty())
        return true;
    // One watch that answers true is enough, and empty functions are skipped, as calling one would
    // throw.
    return std::any_of(m_storyReplyWatches.begin(), m_storyReplyWatches.end(),
                       [](const std::function<bool()> &watch) { return watch && watch(); });
}

void MainViewModel::advanceStoryPlayback()
{
    if (!m_selectedStory) {
        StopStoryPlayback();
        return;
    }
    // Makes TickStoryPlayback return at its first test, so the timer, which is still running,
    // cannot advance a second time before the next story starts its own clock.
    m_storyPlaybackDurationMs = 0;
    // Its time is over: chosen again, even before the next one opens, it opens and plays anew (as
    // "already shown" it would stand with a dead clock, a picture without its player).
    m_openedStoryKey.reset();
    // Walks the full list, not the filtered one, so playback also passes through stories the
    // filter hides. With three stories, the end of index 1 leads to index 2; the end of index 2,
    // or a story no longer listed, leaves this null.
    StoryRow next;
    for (qsizetype i = 0; i < m_stories.size(); ++i)
        if (m_stories[i]->SameStory(m_selectedStory->AuthorServiceId(), m_selectedStory->TimestampMs())) {
            if (i + 1 < m_stories.size())
                next = m_stories[i + 1];
            break;
        }
    // A null row ends the run: the selection is cleared, and OpenSelectedStoryAsync then empties
    // the viewer and stops playback.
    SetSelectedStory(next);
}

void MainViewModel::StopStoryPlayback()
{
    // A story whose clock stopped (the tab left) is no longer playing: chosen again while another
    // opens, it opens anew instead of standing as "already shown" with no clock.
    m_openedStoryKey.reset();
    m_storyPlaybackDurationMs = 0;
    m_storyPlaybackElapsedMs = 0;
    setStoryPlaybackProgress(0.0);
    setIsStoryPlaybackPaused(false);
    m_storyPlaybackTimer.reset();
}

void MainViewModel::ToggleStoryPlayback()
{
    if (!HasStoryPlayback())
        return;
    // The last tick is moved only on resuming. While paused, TickStoryPlayback returns before it
    // touches that value, so the pause would otherwise count as playing time.
    const bool resume = IsStoryPlaybackPaused();
    if (resume)
        m_storyPlaybackLastTick = monotonicMs(); // the paused time is not counted
    setIsStoryPlaybackPaused(!resume);
}

void MainViewModel::ExpandStoryCaption()
{
    if (!HasStoryCaptionReadMore())
        return;
    setIsStoryCaptionExpanded(true);
    // Pauses so that the story does not end while the long caption is being read;
    // ToggleStoryPlayback starts it again.
    if (HasStoryPlayback())
        setIsStoryPlaybackPaused(true);
}

void MainViewModel::OpenStoryLinkPreview()
{
    const QString url = StoryViewerPreviewUrl().trimmed();
    if (url.isEmpty())
        return;
    QString reason;
    const QUrl address(url);
    // The address comes from the story, so it must pass as a web address before m_openUrl is
    // called, and the && keeps that order. An unset m_openUrl opens nothing and, having given no
    // reason, leaves the status line as it was.
    if (!Desktop::SystemBrowser::IsWebAddress(address, reason) || !(m_openUrl && m_openUrl(address, reason)))
        if (!reason.isEmpty())
            setStatusText(reason);
}

// ---- Hiding, the sender's chat, deleting ---------------------------------------------------------

QCoro::Task<void> MainViewModel::HideSelectedStoryAsync()
{
    if (!m_selectedStory || m_selectedStory->IsOutgoing() || !CanHideSelectedStory())
        co_return;
    // Copied before the first await: the selection may change while the call runs, and is cleared
    // below in any case.
    const QString id = m_selectedStory->ConversationId().trimmed();
    if (id.isEmpty())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto hiding = client()->SetConversationHideStoryAsync(id, true);
        co_await std::move(hiding);
        if (alive.expired())
            co_return;
        // Cleared before the lists are read again, so RefreshStoriesAsync has no previous story to
        // restore.
        SetSelectedStory(nullptr);
        auto chats = RefreshConversationsAsync(id);
        co_await std::move(chats);
        if (alive.expired())
            co_return;
        auto stories = RefreshStoriesAsync();
        co_await std::move(stories);
        if (alive.expired())
            co_return;
        setStatusText(QStringLiteral("已隐藏对方动态"));
    } catch (const std::exception &e) {
        if (!alive.expired())
            setStatusText(QStringLiteral("更新动态可见性失败：") + RootMessage(e));
    }
}

QCoro::Task<void> MainViewModel::OpenStoryChatAsync()
{
    if (!m_selectedStory || m_selectedStory->IsOutgoing() || !CanOpenStoryChat())
        co_return;
    // Both ids are copied now because the selection, and perhaps the row with it, is gone before
    // they are used in the search below.
    const QString id = m_selectedStory->ConversationId().trimmed();
    const QString author = m_selectedStory->AuthorServiceId();
    if (id.isEmpty())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    // A reply being typed goes with the story: the chat's status line says so, and so does the
    // stories tab when the user is back (it was never on screen there).
    const QString unsent = StoryReplyText();
    setSettingsOpen(false);
    closeStoryPanels();
    SetSelectedStory(nullptr);
    // Raised after the selection is cleared, which is when the notice is written; ShowStoriesTab
    // then keeps that notice for one visit.
    if (!unsent.trimmed().isEmpty())
        m_storyNoticeUnseen = true;
    SetMainNavTab(ViewModels::MainNavTab::Chats);
    try {
        // Awaited before the conversations are refreshed, so the list searched below already
        // reflects it.
        auto unhiding = UnhideConversationIfNeededAsync(id);
        co_await std::move(unhiding);
        if (alive.expired())
            co_return;
        auto chats = RefreshConversationsAsync(id);
        co_await std::move(chats);
        if (alive.expired())
            co_return;
    } catch (const std::exception &e) {
        // The tab has already changed; say why no chat opens.
        if (!alive.expired())
            setStatusText(QStringLiteral("打开聊天失败：") + RootMessage(e));
        co_return;
    }
    // The conversation id and the author id are each tried against both ids of a row, and the
    // first match in list order is opened. The unsent reply is reported after selectRow, so it is
    // the last text put on the status line.
    for (const ConversationRow &row : m_conversations)
        if (sameId(row->Id(), id) || sameId(row->ServiceIdText(), id) || sameId(row->Id(), author) ||
            sameId(row->ServiceIdText(), author)) {
            selectRow(row);
            if (!unsent.trimmed().isEmpty())
                setStatusText(QStringLiteral("回复未发送：") + unsent);
            co_return;
        }
    setStatusText(QStringLiteral("找不到对应聊天"));
}

QCoro::Task<void> MainViewModel::DeleteStoryAsync()
{
    // IsDeletingStory blocks a second delete while the first is still waiting for its answer.
    if (IsDeletingStory() || !CanDeleteStory() || !m_selectedStory)
        co_return;
    const StoryRow story = m_selectedStory;
    const std::weak_ptr<int> alive = m_alive;
    setIsDeletingStory(true);
    try {
        auto deleting = client()->DeleteStoryAsync(story->AuthorServiceId(), story->TimestampMs());
        co_await std::move(deleting);
        if (alive.expired())
            co_return;
        // The viewer lets go of the story before the list is read again. The success text is also
        // set before that, so a refresh that fails puts its own message over it.
        SetSelectedStory(nullptr);
        setStatusText(QStringLiteral("已删除动态"));
        auto refreshing = RefreshStoriesAsync();
        co_await std::move(refreshing);
    } catch (const std::exception &e) {
        if (!alive.expired())
            setStatusText(QStringLiteral("删除动态失败：") + RootMessage(e));
    }
    // Placed after the catch so that success and failure both lower the flag; left up, it would
    // block every later delete.
    if (!alive.expired())
        setIsDeletingStory(false);
}

} // namespace Quelvan::Controls::ViewModels
