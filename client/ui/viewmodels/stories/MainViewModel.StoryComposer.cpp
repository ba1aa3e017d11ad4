// The story composer (text or picked file, audience, the My Story privacy gate before the first
// post) and the audience-list editor (My Story privacy, custom lists, members, delete).
//
// A cancel drops nothing in flight: the busy flag stays until the call returns, and the call's
// success applies only to the composer or editor session it started in.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/messages/MessageTexts.h"
#include "client/core/stories/StoryRules.h"
#include "client/core/stories/StorySend.h"
#include "client/core/stories/wire/StoryBackgroundWire.h"
#include "common/Tasks.h"

namespace Quelvan::Controls::ViewModels {

namespace Wire = Core::Util;
using Core::Models::StoryTextBackground;
using Core::Models::StoryTextStyle;
using Kind = StoryComposerTargetKind;

// The setter passes the member, the property name and every extra name to set, so a computed
// property that reads the field has to be listed here or its bindings go stale. With no extra
// names the list is simply empty.
#define QUELVAN_COMPOSER_FIELD(Type, Name, ...)                                                                        \
    void MainViewModel::set##Name(const Type &value)                                                                   \
    {                                                                                                                  \
        set(m_##Name, value, #Name, {__VA_ARGS__});                                                                    \
    }
QUELVAN_COMPOSER_FIELD(QString, StoryComposerText)
QUELVAN_COMPOSER_FIELD(int, StoryComposerTextStyle, "StoryComposerTextStyleLabel", "StoryComposerFontFamily",
                       "StoryComposerIsBold")
QUELVAN_COMPOSER_FIELD(int, StoryComposerBackground, "StoryComposerBackgroundLabel", "StoryComposerBackgroundBrush")
QUELVAN_COMPOSER_FIELD(int, StoryComposerTextBackground, "StoryComposerTextBackgroundLabel",
                       "StoryComposerTextForegroundBrush")
QUELVAN_COMPOSER_FIELD(bool, IsPublishingStory)
QUELVAN_COMPOSER_FIELD(QString, StoryListName)
QUELVAN_COMPOSER_FIELD(QString, StoryListMembersText)
QUELVAN_COMPOSER_FIELD(bool, StoryListAllowsReplies)
QUELVAN_COMPOSER_FIELD(bool, StoryListIsBlockList)
QUELVAN_COMPOSER_FIELD(bool, IsSavingStoryList, "CanSaveStoryList", "CanDeleteStoryList")

void MainViewModel::setIsStoryComposerOpen(const bool &value)
{
    // Each listed name is computed from whether a story panel is open, so it is announced together
    // with the flag. When set reports no change the setter stops here, and the details card below
    // is left alone.
    if (!set(m_IsStoryComposerOpen, value, "IsStoryComposerOpen",
             {"ShowStoryViewerEmpty", "CanReplyToStory", "CanReactToStory", "HasSelectedOutgoingStory",
              "CanDeleteStory", "ShowStoryRepliesPanel", "CanDeleteStoryReply", "HasStoryPlayback",
              "CanHideSelectedStory", "CanOpenStoryChat", "CanShowStoryDetails"}))
        return;
    if (value && IsStoryDetailsOpen())
        setIsStoryDetailsOpen(false);
}

void MainViewModel::setIsStoryListEditorOpen(const bool &value)
{
    // The same viewer properties as for the composer, plus those that belong to the list editor
    // itself, such as its title and its delete button.
    if (!set(m_IsStoryListEditorOpen, value, "IsStoryListEditorOpen",
             {"ShowStoryViewerEmpty", "CanReplyToStory", "CanReactToStory", "HasSelectedOutgoingStory",
              "CanDeleteStory", "ShowStoryRepliesPanel", "CanDeleteStoryReply", "CanDeleteStoryList",
              "CanEditStoryListName", "ShowStoryListBlockList", "StoryListEditorTitle", "HasStoryPlayback",
              "CanHideSelectedStory", "CanOpenStoryChat", "CanShowStoryDetails"}))
        return;
    if (value && IsStoryDetailsOpen())
        setIsStoryDetailsOpen(false);
}

// ---- Computed properties ------------------------------------------------------------------------

QString MainViewModel::StoryComposerPrivacyHint() const
{
    // Empty once My Story has an audience, so the hint disappears after the first successful
    // privacy save.
    return HasSetMyStoriesPrivacy() ? QString() : Wire::StoryPrivacyWire::ChooseWhoCanView.toString();
}

QString MainViewModel::StoryComposerTextStyleLabel() const
{
    return QStringLiteral("字体：") + Wire::StoryTextStyleWire::Label(StoryTextStyle(StoryComposerTextStyle()));
}

QString MainViewModel::StoryComposerFontFamily() const
{
    return Wire::StoryTextStyleWire::FontFamily(StoryTextStyle(StoryComposerTextStyle()));
}

QString MainViewModel::StoryComposerBackgroundLabel() const
{
    return Wire::StoryBackgroundWire::Label(StoryComposerBackground());
}

QString MainViewModel::StoryComposerBackgroundBrush() const
{
    return Wire::StoryBackgroundWire::ToBrush(Wire::StoryBackgroundWire::DisplayColor(StoryComposerBackground()));
}

QString MainViewModel::StoryComposerTextBackgroundLabel() const
{
    return Wire::StoryTextBackgroundWire::Label(StoryTextBackground(StoryComposerTextBackground()));
}

QString MainViewModel::StoryComposerTextForegroundBrush() const
{
    // The text colour follows the chosen text background rather than the story background, which
    // is why only the text background setter announces this property.
    return Wire::StoryBackgroundWire::ToBrush(
        Wire::StoryTextBackgroundWire::Foreground(StoryTextBackground(StoryComposerTextBackground())));
}

std::optional<QString> MainViewModel::SelectedStoryGroupConversationId() const
{
    // Group and list ids share the target's Id field, so Kind decides which of the two getters
    // returns it. For My Story, or with nothing picked, both return nullopt and the publish call
    // receives neither id.
    if (m_selectedComposerTarget && m_selectedComposerTarget->Kind == Kind::Group)
        return m_selectedComposerTarget->Id;
    return std::nullopt;
}

std::optional<QString> MainViewModel::SelectedStoryDistributionListId() const
{
    if (m_selectedComposerTarget && m_selectedComposerTarget->Kind == Kind::DistributionList)
        return m_selectedComposerTarget->Id;
    return std::nullopt;
}

bool MainViewModel::CanDeleteStoryList() const
{
    // Only a custom list that has been read and has an id can be deleted; My Story and the entry
    // for a new list fail the Kind test. A save or delete in flight disables it too, because both
    // share the busy flag.
    return m_storyListLoaded && !IsSavingStoryList() && m_selectedListTarget &&
           m_selectedListTarget->Kind == Kind::DistributionList && !m_selectedListTarget->Id.trimmed().isEmpty();
}

bool MainViewModel::CanEditStoryListName() const
{
    // My Story has a fixed name, so the name box is open only for a custom list or one being
    // created.
    return m_selectedListTarget &&
           (m_selectedListTarget->Kind == Kind::DistributionList || m_selectedListTarget->Kind == Kind::New);
}

bool MainViewModel::ShowStoryListBlockList() const
{
    return m_selectedListTarget && m_selectedListTarget->Kind == Kind::MyStory;
}

QString MainViewModel::StoryListEditorTitle() const
{
    // The new-list title is also what shows when nothing is selected, for instance after a cancel
    // has cleared the target.
    if (m_selectedListTarget && m_selectedListTarget->Kind == Kind::MyStory)
        return QStringLiteral("My Story 隐私");
    if (m_selectedListTarget && m_selectedListTarget->Kind == Kind::DistributionList)
        return QStringLiteral("编辑名单");
    return QStringLiteral("新建名单");
}

// ---- Targets ------------------------------------------------------------------------------------

namespace {
bool sameTarget(const std::optional<StoryComposerTargetViewModel> &a,
                const std::optional<StoryComposerTargetViewModel> &b)
{
    // Two empty picks are equal, and an empty one never equals a real one. Past this line both
    // hold a value and can be dereferenced.
    if (!a || !b)
        return !a && !b;
    // Title counts as well: a renamed list, or My Story once its title loses the privacy suffix,
    // must replace the stored target although its Id and Kind stay the same.
    return a->Id == b->Id && a->Kind == b->Kind && a->Title == b->Title;
}
} // namespace

void MainViewModel::SetSelectedStoryComposerTarget(std::optional<StoryTarget> target)
{
    // Stopping on an equal target keeps a list rebuild that reselects the same entry from
    // announcing a change or running the gate again.
    if (sameTarget(target, m_selectedComposerTarget))
        return;
    // The changing announcement has to come before the member is replaced and the changed one
    // after it, so listeners can read the old value and then the new one.
    announceChanging("SelectedStoryComposerTarget", {});
    m_selectedComposerTarget = std::move(target);
    announceChanged("SelectedStoryComposerTarget", {});
    // The privacy gate: My Story cannot be picked before its audience is chosen.
    if (m_suppressComposerTargetGate || !m_selectedComposerTarget || m_selectedComposerTarget->Kind != Kind::MyStory ||
        HasSetMyStoriesPrivacy())
        return;
    // The pick has already been announced, so it is taken back through this same setter and the
    // view sees the selection go empty. The flag makes that inner call end at the gate test
    // instead of going further, and it is lowered before the editor is opened.
    m_suppressComposerTargetGate = true;
    SetSelectedStoryComposerTarget(std::nullopt);
    m_suppressComposerTargetGate = false;
    Corvanti::fireAndForget(OpenMyStoryPrivacyEditorAsync(), QStringLiteral("OpenMyStoryPrivacyEditorAsync"));
}

void MainViewModel::SetSelectedStoryListTarget(std::optional<StoryTarget> target)
{
    if (sameTarget(target, m_selectedListTarget))
        return;
    announceChanging("SelectedStoryListTarget",
                     {"CanDeleteStoryList", "CanEditStoryListName", "ShowStoryListBlockList", "StoryListEditorTitle"});
    m_selectedListTarget = std::move(target);
    announceChanged("SelectedStoryListTarget",
                    {"CanDeleteStoryList", "CanEditStoryListName", "ShowStoryListBlockList", "StoryListEditorTitle"});
    // With the editor closed only the selection changes. RefreshStoryListEditorAsync runs its own
    // load, so filling the editor before it is shown does not depend on this one.
    if (IsStoryListEditorOpen())
        Corvanti::fireAndForget(LoadSelectedStoryListAsync(), QStringLiteral("LoadSelectedStoryListAsync"));
}

void MainViewModel::SetSelectedStoryListCandidate(std::optional<StoryTarget> candidate)
{
    // A pick adds the member and clears itself, so the same one can be picked again.
    if (!candidate || candidate->Id.trimmed().isEmpty())
        return;
    // The own service id goes along with the pick, or an empty string while it is unknown.
    // TryAppend returns nothing when the pick is not to be added, and then the members text stays
    // untouched.
    const auto appended = Wire::NewGroupMemberList::TryAppend(StoryListMembersText(), candidate->Id,
                                                              m_selfServiceId.value_or(QString()));
    if (appended)
        setStoryListMembersText(*appended);
}

QList<MainViewModel::StoryTarget>
MainViewModel::customListTargets(const QList<Core::Models::StoryDistributionList> &lists) const
{
    QList<StoryTarget> out;
    // Shared by the composer and the editor so that both offer the same custom lists. A list with
    // a blank name gets a generic title, since an empty row could not be told apart or picked by
    // sight.
    for (const auto &list : lists)
        if (Wire::StorySend::IsActiveCustomList(list))
            out << StoryTarget{list.Id, list.Name.trimmed().isEmpty() ? QStringLiteral("名单") : list.Name,
                               Kind::DistributionList};
    return out;
}

QCoro::Task<void> MainViewModel::RefreshStoryComposerTargetsAsync()
{
    // The view model may be destroyed while a call is pending. The weak pointer lives in the
    // coroutine frame, so it can be tested after each await before any member is touched; every
    // coroutine here follows this pattern.
    const std::weak_ptr<int> alive = m_alive;
    auto listing = client()->ListStoryDistributionListsAsync();
    const QList<Core::Models::StoryDistributionList> lists = co_await std::move(listing);
    if (alive.expired())
        co_return;
    QList<StoryTarget> targets;
    // My Story comes first and is always present, which is what makes the first() below valid. Its
    // Id is empty here, while the list editor gives it the MyStoryId constant, so code that
    // handles both must go by Kind.
    targets << StoryTarget{QString(),
                           HasSetMyStoriesPrivacy() ? QStringLiteral("My Story")
                                                    : QStringLiteral("My Story（选择谁可以看）"),
                           Kind::MyStory};
    targets << customListTargets(lists);
    for (const ConversationRow &row : m_conversations)
        if (Wire::StorySend::IsGroupStoryTarget(row->Id(), row->ServiceIdText(), row->IsGroup(), row->IsBlocked()))
            targets << StoryTarget{row->Id(), row->Title(), Kind::Group};
    m_storyComposerTargets = targets;
    raise({"StoryComposerTargets"});
    // Any earlier pick is dropped: the composer falls back to My Story once its privacy is set,
    // and otherwise to no target, so that the user has to pick and thereby meets the gate.
    if (HasSetMyStoriesPrivacy()) {
        SetSelectedStoryComposerTarget(m_storyComposerTargets.first());
    } else {
        m_suppressComposerTargetGate = true;
        SetSelectedStoryComposerTarget(std::nullopt);
        m_suppressComposerTargetGate = false;
    }
}

// ---- The composer -------------------------------------------------------------------------------

void MainViewModel::resetStoryComposer()
{
    // These starting values restore the look as well as the text. Each goes through its setter so
    // that the labels and brushes built from it are announced too.
    setStoryComposerText(QString());
    setStoryComposerTextStyle(1);
    setStoryComposerBackground(0);
    setStoryComposerTextBackground(0);
}

QCoro::Task<void> MainViewModel::ShowStoryComposerAsync()
{
    if (StoriesDisabled())
        co_return;
    // A new session number makes a publish still running from an earlier composer leave this one
    // alone: it will report its result but neither close this composer nor wipe its text.
    ++m_storyComposerSession;
    SetSelectedStory(nullptr);
    // The editor closes and the draft is reset before the wait, while the composer opens only
    // after its targets are filled, so it never appears with the previous list of audiences.
    setIsStoryListEditorOpen(false);
    resetStoryComposer();
    const std::weak_ptr<int> alive = m_alive;
    auto targets = RefreshStoryComposerTargetsAsync();
    co_await std::move(targets);
    if (alive.expired())
        co_return;
    setIsStoryComposerOpen(true);
}

void MainViewModel::CancelStoryComposer()
{
    // Raising the session is what detaches a running publish from the composer. IsPublishingStory
    // is deliberately not cleared here; the publish clears it when its call returns, and until
    // then another publish is refused.
    ++m_storyComposerSession;
    setIsStoryComposerOpen(false);
    resetStoryComposer();
    m_suppressComposerTargetGate = true;
    SetSelectedStoryComposerTarget(std::nullopt);
    m_suppressComposerTargetGate = false;
}

void MainViewModel::CycleStoryTextStyle()
{
    setStoryComposerTextStyle(int(Wire::StoryTextStyleWire::Next(StoryTextStyle(StoryComposerTextStyle()))));
}

void MainViewModel::CycleStoryBackground()
{
    const int index = StoryComposerBackground();
    // The eight backgrounds run from 0 to 7 and wrap around: 7 gives (7 + 1) % 8 = 0. An index
    // outside the range counts as 0 before the step, so both -1 and 12 lead to 1.
    setStoryComposerBackground(((index < 0 || index > 7 ? 0 : index) + 1) % 8);
}

void MainViewModel::CycleStoryTextBackground()
{
    setStoryComposerTextBackground(
        int(Wire::StoryTextBackgroundWire::Next(StoryTextBackground(StoryComposerTextBackground()))));
}

QCoro::Task<void> MainViewModel::OpenMyStoryPrivacyEditorAsync()
{
    // Remembers that the composer is only set aside. Saving My Story or cancelling the editor
    // reads this flag to bring it back, and closeStoryPanels clears it.
    m_resumeComposerAfterPrivacy = true;
    // Closed without resetStoryComposer and without a new session, so the draft text and look are
    // still there when the composer returns.
    setIsStoryComposerOpen(false);
    const std::weak_ptr<int> alive = m_alive;
    auto filling = RefreshStoryListEditorAsync(QString(Wire::StorySend::MyStoryId));
    co_await std::move(filling);
    if (alive.expired())
        co_return;
    setIsStoryListEditorOpen(true);
    // Set after the editor has loaded, because a failed load writes its own status text and this
    // message is the one to leave standing.
    setStatusText(Wire::StoryPrivacyWire::GateMessage.toString());
}

QCoro::Task<void> MainViewModel::gatedMyStorySendAsync(bool &gated)
{
    // The result is written before the first suspension, into a local of the calling coroutine.
    // That local outlives this call because the caller awaits it at once. A missing group or list
    // id is passed as an empty string.
    gated = !HasSetMyStoriesPrivacy() &&
            Wire::StoryPrivacyWire::IsMyStorySend(SelectedStoryGroupConversationId().value_or(QString()),
                                                  SelectedStoryDistributionListId().value_or(QString()));
    if (!gated)
        co_return;
    setStatusText(Wire::StoryPrivacyWire::GateMessage.toString());
    // The caller must stop when gated is true: the send is abandoned, not queued, and the user
    // publishes again after choosing the audience.
    auto opening = OpenMyStoryPrivacyEditorAsync();
    co_await std::move(opening);
}

namespace {
QString publishedText(qint32 count)
{
    // A count of 3 gives "已发布动态（3 人）"; zero or a negative count drops the number.
    return count > 0 ? QStringLiteral("已发布动态（%1 人）").arg(count) : QStringLiteral("已发布动态");
}
} // namespace

QCoro::Task<void> MainViewModel::PublishTextStoryAsync()
{
    // The busy flag covers text and file publishing alike, so one cannot start while the other is
    // running.
    if (IsPublishingStory())
        co_return;
    if (StoryComposerText().trimmed().isEmpty()) {
        setStatusText(QStringLiteral("请输入文字"));
        co_return;
    }
    const std::weak_ptr<int> alive = m_alive;
    bool gated = false;
    auto gate = gatedMyStorySendAsync(gated);
    co_await std::move(gate);
    if (gated || alive.expired())
        co_return;
    // Taken before the send starts. If the user cancels or reopens the composer during the call,
    // the member moves on and the comparison afterwards fails.
    const quint64 session = m_storyComposerSession;
    setIsPublishingStory(true);
    try {
        // The draft and audience are read here, before the wait, so edits made while the call runs
        // do not change what was handed over.
        auto publishing = client()->PublishTextStoryAsync(
            StoryComposerText(), {}, SelectedStoryGroupConversationId(), SelectedStoryDistributionListId(),
            StoryTextStyle(StoryComposerTextStyle()), StoryComposerBackground(),
            StoryTextBackground(StoryComposerTextBackground()));
        const qint32 count = co_await std::move(publishing);
        if (alive.expired())
            co_return;
        setIsPublishingStory(false);
        // Only the composer this send came from is closed and emptied. The busy flag, status text
        // and story refresh apply in either case, since the story was published whatever the
        // composer shows now.
        if (session == m_storyComposerSession) {
            setIsStoryComposerOpen(false);
            resetStoryComposer();
        }
        setStatusText(publishedText(count));
        auto refreshing = RefreshStoriesAsync();
        co_await std::move(refreshing);
    } catch (const std::exception &e) {
        if (alive.expired())
            co_return;
        // On failure the composer stays open with its draft, so the user can try again without
        // retyping.
        setIsPublishingStory(false);
        setStatusText(QStringLiteral("发布动态失败：") + RootMessage(e));
    }
}

QCoro::Task<void> MainViewModel::PublishFileStoryAsync()
{
    if (IsPublishingStory())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    bool gated = false;
    auto gate = gatedMyStorySendAsync(gated);
    co_await std::move(gate);
    if (gated || alive.expired())
        co_return;
    std::optional<QString> path;
    try {
        auto waiting = m_delay(80, {});
        co_await std::move(waiting);
        if (alive.expired())
            co_return;
        const QList<std::pair<QString, QString>> filter{
            {QStringLiteral("媒体文件"), QStringLiteral("*.png;*.jpg;*.jpeg;*.gif;*.webp;*.bmp;*.mp4;*.mov;*.webm")}};
        // With no picker installed the path stays empty and the case is treated below like a
        // cancelled dialog.
        path = m_pickFile ? m_pickFile(QStringLiteral("选择动态图片或视频"), filter) : std::nullopt;
    } catch (const std::exception &e) {
        if (!alive.expired())
            setStatusText(QStringLiteral("打开文件对话框失败：") + RootMessage(e));
        co_return;
    }
    if (!path || path->trimmed().isEmpty()) {
        setStatusText(QStringLiteral("已取消选择文件"));
        co_return;
    }
    // Neither the session nor the busy flag is taken until a file has been picked, so the failed
    // and cancelled exits above have nothing to undo.
    const quint64 session = m_storyComposerSession;
    setIsPublishingStory(true);
    try {
        // The composer text goes along as the last argument and may be empty, unlike in a text
        // story. Style and backgrounds are not sent.
        auto publishing = client()->PublishFileStoryAsync(*path, {}, SelectedStoryGroupConversationId(),
                                                          SelectedStoryDistributionListId(), StoryComposerText());
        const qint32 count = co_await std::move(publishing);
        if (alive.expired())
            co_return;
        setIsPublishingStory(false);
        if (session == m_storyComposerSession) {
            setIsStoryComposerOpen(false);
            // Only the text was used for this story, so only the text is cleared; the chosen style
            // and backgrounds stay.
            setStoryComposerText(QString());
        }
        setStatusText(publishedText(count));
        auto refreshing = RefreshStoriesAsync();
        co_await std::move(refreshing);
    } catch (const std::exception &e) {
        if (alive.expired())
            co_return;
        setIsPublishingStory(false);
        setStatusText(QStringLiteral("发布动态失败：") + RootMessage(e));
    }
}

// ---- The list editor ----------------------------------------------------------------------------

QCoro::Task<void> MainViewModel::ShowStoryListEditorAsync()
{
    if (StoriesDisabled())
        co_return;
    SetSelectedStory(nullptr);
    setIsStoryComposerOpen(false);
    const std::weak_ptr<int> alive = m_alive;
    // No id is asked for, so the editor starts on the entry for a new list. It opens only after
    // that entry has filled the fields.
    auto filling = RefreshStoryListEditorAsync(std::nullopt);
    co_await std::move(filling);
    if (alive.expired())
        co_return;
    setIsStoryListEditorOpen(true);
}

QCoro::Task<void> MainViewModel::RefreshStoryListEditorAsync(std::optional<QString> selectId)
{
    const std::weak_ptr<int> alive = m_alive;
    auto listing = client()->ListStoryDistributionListsAsync();
    const QList<Core::Models::StoryDistributionList> lists = co_await std::move(listing);
    if (alive.expired())
        co_return;
    QList<StoryTarget> targets;
    // The new-list entry comes first and is always present, so it serves as the fallback selection
    // below. It has an empty Id, which loading and saving both read as "not stored yet".
    targets << StoryTarget{QString(), QStringLiteral("新建名单"), Kind::New};
    targets << StoryTarget{QString(Wire::StorySend::MyStoryId), QStringLiteral("My Story"), Kind::MyStory};
    targets << customListTargets(lists);
    m_storyListTargets = targets;
    raise({"StoryListTargets"});
    const QString self = m_selfServiceId.value_or(QString());
    QList<StoryTarget> candidates;
    // A candidate's Id is its service id where there is one and the conversation id otherwise. The
    // pick handler reads only that Id, so the Kind given here does not make the person a My Story
    // target.
    for (const ConversationRow &row : m_conversations)
        if (Wire::StorySend::IsMyStoryDestination(row->Id(), row->ServiceIdText(), row->IsGroup(), row->IsBlocked(),
                                                  row->IsMessageRequest(), self))
            candidates << StoryTarget{row->ServiceIdText().trimmed().isEmpty() ? row->Id() : row->ServiceIdText(),
                                      row->Title(), Kind::MyStory};
    m_storyListCandidates = candidates;
    raise({"StoryListCandidates"});
    // An id that is no longer listed, as after a delete, leaves the new-list entry chosen. Ids are
    // compared without regard to case.
    StoryTarget chosen = m_storyListTargets.first();
    if (selectId)
        for (const StoryTarget &target : m_storyListTargets)
            if (target.Id.compare(*selectId, Qt::CaseInsensitive) == 0) {
                chosen = target;
                break;
            }
    SetSelectedStoryListTarget(chosen);
    // The setter above loads only if the target changed and the editor is open, so an explicit
    // load is needed for a first opening or a reselected list. If both run, the later one raises
    // the generation and the earlier one discards its answer.
    auto loading = LoadSelectedStoryListAsync();
    co_await std::move(loading);
}

QCoro::Task<void> MainViewModel::LoadSelectedStoryListAsync()
{
    // Every load takes a new number, including one that needs no read. A slower answer for a list
    // selected earlier then finds a different generation and cannot overwrite the fields of the
    // current one.
    const quint64 generation = ++m_storyListLoadGen;
    // Saving and deleting both depend on this state, so the two properties are announced around
    // the change, and only when it really changes.
    const auto loaded = [this](bool ok) {
        if (m_storyListLoaded == ok)
            return;
        announceChanging("CanSaveStoryList", {"CanDeleteStoryList"});
        m_storyListLoaded = ok;
        announceChanged("CanSaveStoryList", {"CanDeleteStoryList"});
    };
    const std::optional<StoryTarget> target = m_selectedListTarget;
    // A new list has nothing to read: it gets an allow list with replies on and may be saved at
    // once. The same defaults apply when no target is selected.
    if (!target || target->Id.trimmed().isEmpty()) {
        setStoryListName(QString());
        setStoryListMembersText(QString());
        setStoryListAllowsReplies(true);
        setStoryListIsBlockList(false);
        loaded(true);
        co_return;
    }
    const bool myStory = Wire::StorySend::IsMyStoryId(target->Id);
    // Until this list is read the fields still hold the previous entry's: nothing is saved over it.
    loaded(false);
    const std::weak_ptr<int> alive = m_alive;
    std::optional<Core::Models::StoryDistributionList> stored;
    try {
        auto reading = client()->GetStoryDistributionListAsync(target->Id);
        Core::Models::StoryDistributionList list = co_await std::move(reading);
        if (alive.expired() || generation != m_storyListLoadGen)
            co_return;
        // An empty record is the facade's "no such list".
        if (!list.Id.trimmed().isEmpty())
            stored = std::move(list);
    } catch (const std::exception &e) {
        if (alive.expired() || generation != m_storyListLoadGen)
            co_return;
        // Shown with the defaults, and nothing may be saved over the stored list until a read succeeds.
        setStoryListName(target->Title);
        setStoryListMembersText(QString());
        setStoryListAllowsReplies(true);
        setStoryListIsBlockList(myStory);
        loaded(false);
        setStatusText(QStringLiteral("加载名单失败：") + RootMessage(e));
        co_return;
    }
    // A list marked as deleted is treated like one that was never stored and shows defaults. The
    // default for My Story is a block list with no members, for a custom list an allow list with
    // no members.
    if (stored && stored->DeletedAtMs < 1) {
        setStoryListName(stored->Name);
        setStoryListMembersText(Wire::StorySend::FormatMembers(stored->RecipientServiceIds));
        setStoryListAllowsReplies(stored->AllowsReplies);
        setStoryListIsBlockList(stored->IsBlockList);
    } else {
        setStoryListName(myStory ? QString() : target->Title);
        setStoryListMembersText(QString());
        setStoryListAllowsReplies(true);
        setStoryListIsBlockList(myStory);
    }
    loaded(true);
}

QCoro::Task<void> MainViewModel::SaveStoryListAsync()
{
    // The load test keeps fields that belong to another entry, or that stand in after a failed
    // read, from being written over the selected list.
    if (IsSavingStoryList() || !m_storyListLoaded)
        co_return;
    const quint64 session = m_storyListSession;
    const std::weak_ptr<int> alive = m_alive;
    setIsSavingStoryList(true);
    try {
        // An empty id asks for a new list; any other id names the stored one to update.
        const QString id =
            m_selectedListTarget && !m_selectedListTarget->Id.trimmed().isEmpty() ? m_selectedListTarget->Id : QString();
        auto saving = client()->SaveStoryDistributionListAsync(id, StoryListName(), StoryListMembersText(),
                                                               StoryListAllowsReplies(), StoryListIsBlockList());
        const Core::Models::StoryDistributionList saved = co_await std::move(saving);
        if (alive.expired())
            co_return;
        setIsSavingStoryList(false);
        // Decided by the id that came back and not by the current selection, which may have
        // changed during the call.
        const bool myStory = Wire::StorySend::IsMyStoryId(saved.Id);
        if (myStory) {
            // Set before the session check: the audience has been stored, so the gate must open
            // even if the editor was closed meanwhile.
            setHasSetMyStoriesPrivacy(true);
            setStatusText(QStringLiteral("已保存 My Story 隐私"));
        } else {
            setStatusText(QStringLiteral("已保存分发名单"));
        }
        if (session != m_storyListSession)
            co_return; // the editor was closed meanwhile
        // Saving a custom list while the composer is waiting does not use up the flag; the editor
        // stays open until My Story is saved or the editor is cancelled.
        if (m_resumeComposerAfterPrivacy && myStory) {
            m_resumeComposerAfterPrivacy = false;
            setIsStoryListEditorOpen(false);
            // The targets are rebuilt after the privacy flag was set, so My Story now carries its
            // plain title. The composer is shown last, with its target selected and its draft
            // still in place.
            auto targets = RefreshStoryComposerTargetsAsync();
            co_await std::move(targets);
            if (alive.expired())
                co_return;
            std::optional<StoryTarget> mine;
            for (const StoryTarget &target : m_storyComposerTargets)
                if (target.Kind == Kind::MyStory) {
                    mine = target;
                    break;
                }
            m_suppressComposerTargetGate = true;
            SetSelectedStoryComposerTarget(mine);
            m_suppressComposerTargetGate = false;
            setIsStoryComposerOpen(true);
            co_return;
        }
        // Selecting the saved id turns a newly created list into an existing one in the editor, so
        // the next save updates it instead of creating another.
        auto filling = RefreshStoryListEditorAsync(saved.Id);
        co_await std::move(filling);
        if (alive.expired())
            co_return;
        auto targets = RefreshStoryComposerTargetsAsync();
        co_await std::move(targets);
    } catch (const std::exception &e) {
        if (alive.expired())
            co_return;
        setIsSavingStoryList(false);
        setStatusText(QStringLiteral("保存名单失败：") + RootMessage(e));
    }
}

QCoro::Task<void> MainViewModel::DeleteStoryListAsync()
{
    if (IsSavingStoryList() || !CanDeleteStoryList())
        co_return;
    // A copy is needed because the selection can change or be cleared while the delete is running.
    const QString id = m_selectedListTarget->Id;
    if (id.trimmed().isEmpty())
        co_return;
    const quint64 session = m_storyListSession;
    const std::weak_ptr<int> alive = m_alive;
    setIsSavingStoryList(true);
    try {
        auto deleting = client()->DeleteStoryDistributionListAsync(id);
        co_await std::move(deleting);
        if (alive.expired())
            co_return;
        setIsSavingStoryList(false);
        setStatusText(QStringLiteral("已删除分发名单"));
        // If the editor was cancelled meanwhile, the delete is still reported but the editor is
        // not filled again.
        if (session != m_storyListSession)
            co_return;
        auto filling = RefreshStoryListEditorAsync(std::nullopt);
        co_await std::move(filling);
        if (alive.expired())
            co_return;
        auto targets = RefreshStoryComposerTargetsAsync();
        co_await std::move(targets);
    } catch (const std::exception &e) {
        if (alive.expired())
            co_return;
        setIsSavingStoryList(false);
        setStatusText(QStringLiteral("删除名单失败：") + RootMessage(e));
    }
}

void MainViewModel::CancelStoryListEditor()
{
    // Raised first, so a save or delete still running leaves the closed editor and the composer as
    // they are when it returns.
    ++m_storyListSession;
    // Closing comes before clearing the target, because the target setter starts a load whenever
    // the editor is open.
    setIsStoryListEditorOpen(false);
    SetSelectedStoryListTarget(std::nullopt);
    if (m_resumeComposerAfterPrivacy) {
        m_resumeComposerAfterPrivacy = false;
        // The composer returns with its draft but without a target: My Story remains gated until
        // its privacy has been saved.
        setIsStoryComposerOpen(true);
    }
}

void MainViewModel::closeStoryPanels()
{
    // Leaving for another place: neither panel comes back by itself.
    m_resumeComposerAfterPrivacy = false;
    // Closed without a reset; the draft is cleared the next time ShowStoryComposerAsync runs.
    setIsStoryComposerOpen(false);
    setIsStoryListEditorOpen(false);
}

void MainViewModel::CloseStoryListEditor()
{
    CancelStoryListEditor();
}

} // namespace Quelvan::Controls::ViewModels
