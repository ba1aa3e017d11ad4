// The composer text with its styles, the debounced draft save and the typing notifications.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/text/TextStyleCodec.h"
#include "client/ui/viewmodels/composer/ComposerMentions.h"
#include "common/Tasks.h"

namespace Quelvan::Controls::ViewModels {

namespace Styles = Core::Util::TextStyleCodec;

namespace {

// Typing notifications never surface a failure.
QCoro::Task<void> SendTypingSafeAsync(MainViewModel::ClientPtr client, QString conversationId, bool started)
{
    try {
        auto sending = client->SendTypingAsync(conversationId, started, std::stop_token());
        co_await std::move(sending);
    } catch (...) {
    }
}

void SendTypingSoon(const MainViewModel::ClientPtr &client, const QString &conversationId, bool started)
{
    Corvanti::fireAndForget(SendTypingSafeAsync(client, conversationId, started), QStringLiteral("SendTypingAsync"));
}

} // namespace

void MainViewModel::setComposeText(const QString &value)
{
    if (m_composeText == value)
        return;
    const QString previous = m_composeText;
    set(m_composeText, value, "ComposeText", {"HasComposeText", "ShowComposeSendButton", "ShowComposeMicButton"});
    onComposeTextChanged(previous);
}

void MainViewModel::onComposeTextChanged(const QString &)
{
    // A stored draft put back into the composer is nobody typing: the peer hears nothing of it.
    if (m_restoringComposeDraft) {
        m_composeTextForStyles = m_composeText;
        RefreshMentionPicker(m_composeText);
        return;
    }
    m_composeStyles = Styles::AdjustForEdit(m_composeStyles, m_composeTextForStyles, m_composeText);
    m_composeTextForStyles = m_composeText;
    raise({"ComposeTextStyles", "HasComposeTextStyles"});
    RefreshMentionPicker(m_composeText);
    notifyTyping(m_composeText);
    if (!m_clearingComposeForSend)
        persistDraftDebounced(m_composeText);
}

bool MainViewModel::TryApplyComposeStyle(Core::Models::MessageTextStyleKind kind, qint32 start, qint32 length)
{
    if (length <= 0 || start < 0)
        return false;
    m_composeStyles = Styles::Toggle(m_composeStyles, start, length, kind);
    raise({"ComposeTextStyles", "HasComposeTextStyles"});
    persistDraftDebounced(m_composeText);
    return true;
}

void MainViewModel::ApplyComposeDraft(const std::optional<QString> &draft,
                                      const QList<Core::Models::MessageTextStyle> &styles)
{
    const QString text = draft.value_or(QString());
    if (text == m_composeText && styles == m_composeStyles)
        return;
    m_restoringComposeDraft = true;
    m_composeStyles = !text.isEmpty() && !styles.isEmpty() ? Styles::Clamp(styles, qint32(text.size()))
                                                           : QList<Core::Models::MessageTextStyle>();
    m_composeTextForStyles = text;
    raise({"ComposeTextStyles", "HasComposeTextStyles"});
    setComposeText(text);
    m_restoringComposeDraft = false;
}

void MainViewModel::persistDraftDebounced(const QString &value)
{
    auto target = SelectedComposeTarget();
    if (!target)
        return;
    // A new change restarts the wait: only the last change of a pause is stored.
    if (!m_draftTimer) {
        m_draftTimer = new QTimer(this);
        m_draftTimer->setSingleShot(true);
        connect(m_draftTimer, &QTimer::timeout, this, [this] {
            Corvanti::fireAndForget(storePendingDraftAsync(), QStringLiteral("SaveDraftAsync"));
        });
    }
    m_pendingDraft = value;
    m_draftTimer->setProperty("conversation", target->Id);
    startComposerTimer(*m_draftTimer, m_draftDelayMs);
}

QCoro::Task<void> MainViewModel::storePendingDraftAsync()
{
    auto current = SelectedComposeTarget();
    if (!m_draftTimer || !current || current->Id != m_draftTimer->property("conversation").toString())
        co_return;
    const QString trimmed = m_pendingDraft.trimmed();
    std::optional<QString> stored;
    QList<Core::Models::MessageTextStyle> styles;
    if (!trimmed.isEmpty()) {
        stored = trimmed;
        styles = Styles::ForTrimmed(m_composeStyles, m_pendingDraft, trimmed);
    }
    const QString key = current->Id.toCaseFolded();
    auto known = m_storedDrafts.constFind(key);
    if (known != m_storedDrafts.constEnd() && known->first == stored && known->second == styles)
        co_return;
    auto saving = saveDraftSafeAsync(current->Id, stored, styles);
    co_await std::move(saving);
}

QCoro::Task<void> MainViewModel::FlushPendingDraftAsync()
{
    if (!m_draftTimer || !m_draftTimer->isActive())
        co_return;
    m_draftTimer->stop();
    auto storing = storePendingDraftAsync();
    co_await std::move(storing);
}

QCoro::Task<void> MainViewModel::saveDraftSafeAsync(QString conversationId, std::optional<QString> draft,
                                                    QList<Core::Models::MessageTextStyle> styles)
{
    Core::Abstractions::TextStyles wireStyles;
    if (!styles.isEmpty())
        wireStyles = styles;
    const QString text = draft.value_or(QString());
    // Every write goes through here, so the pause's check for an unchanged draft compares with
    // what the store was last asked to hold, also after a send wrote it.
    const QString key = conversationId.toCaseFolded();
    m_storedDrafts.insert(key, {draft, styles});
    auto alive = std::weak_ptr<int>(m_alive);
    bool failed = false;
    try {
        auto saving = client()->SaveDraftAsync(conversationId, text, std::stop_token(), wireStyles);
        co_await std::move(saving);
    } catch (...) {
        failed = true;
    }
    // A draft that could not be written is written again with the next change.
    if (failed && !alive.expired()) {
        auto known = m_storedDrafts.constFind(key);
        if (known != m_storedDrafts.constEnd() && known->first == draft && known->second == styles)
            m_storedDrafts.remove(key);
    }
}

void MainViewModel::notifyTyping(const QString &value)
{
    auto target = SelectedComposeTarget();
    if (!target)
        return;
    // A group by its chat's id: its members are kept under it, not under the group's service id.
    const QString to = target->IsGroup ? target->Id : target->ServiceId.value_or(target->Id);
    if (to.isEmpty())
        return;
    if (value.trimmed().isEmpty()) {
        if (m_typingStopTimer)
            m_typingStopTimer->stop();
        SendTypingSoon(client(), to, false);
        return;
    }
    const qint64 now = NowMs();
    if (!m_lastTypingSentMs || now - *m_lastTypingSentMs >= 3000) {
        m_lastTypingSentMs = now;
        SendTypingSoon(client(), to, true);
    }
    if (!m_typingStopTimer) {
        m_typingStopTimer = new QTimer(this);
        m_typingStopTimer->setSingleShot(true);
        connect(m_typingStopTimer, &QTimer::timeout, this, [this] { SendTypingSoon(client(), m_typingTarget, false); });
    }
    m_typingTarget = to;
    startComposerTimer(*m_typingStopTimer, m_typingStopMs);
}

// ---- Mentions ----------------------------------------------------------------------------------

void MainViewModel::RefreshMentionPicker(const QString &text)
{
    auto target = SelectedComposeTarget();
    const auto query = ComposerMentions::MentionQuery(text);
    if (!target || !target->IsGroup || m_groupMembers.isEmpty() || !query) {
        ClearMentionPicker();
        return;
    }
    m_mentionCandidates = ComposerMentions::Candidates(m_groupMembers, *query);
    QStringList names;
    for (const auto &member : m_mentionCandidates)
        names << ComposerMentions::DisplayName(member);
    setMentionCandidates(names);
    raise({"HasMentionPicker", "CanInsertSecondMention", "CanInsertThirdMention", "CanInsertFourthMention",
           "CanInsertFifthMention", "CanInsertSixthMention", "CanInsertSeventhMention", "CanInsertEighthMention"});
}

void MainViewModel::ClearMentionPicker()
{
    m_mentionCandidates.clear();
    if (MentionCandidates().isEmpty())
        return;
    setMentionCandidates({});
    raise({"HasMentionPicker", "CanInsertSecondMention", "CanInsertThirdMention", "CanInsertFourthMention",
           "CanInsertFifthMention", "CanInsertSixthMention", "CanInsertSeventhMention", "CanInsertEighthMention"});
}

void MainViewModel::InsertMention(const Core::Models::ContactInfo &member)
{
    setComposeText(ComposerMentions::InsertMention(m_composeText, member));
    ClearMentionPicker();
    emit ComposerTextPlaced();
}

bool MainViewModel::InsertMentionFromMenu(int index)
{
    closeMenus();
    if (!CanInsertMention(index) || index >= m_mentionCandidates.size())
        return false;
    const Core::Models::ContactInfo member = m_mentionCandidates[index];
    InsertMention(member);
    return true;
}

bool MainViewModel::ClearMentionPickerFromMenu()
{
    closeMenus();
    if (!HasMentionPicker())
        return false;
    ClearMentionPicker();
    return true;
}

void MainViewModel::ResetMentionMembers()
{
    m_groupMembers.clear();
    ClearMentionPicker();
}

QCoro::Task<void> MainViewModel::LoadMentionMembersAsync(QString conversationId)
{
    auto alive = std::weak_ptr<int>(m_alive);
    QList<Core::Models::ContactInfo> members;
    try {
        auto listing = client()->ListConversationMembersAsync(conversationId, std::stop_token());
        members = co_await std::move(listing);
    } catch (...) {
        members.clear();
    }
    if (alive.expired())
        co_return;
    // A switch meanwhile made these another conversation's members.
    auto target = SelectedComposeTarget();
    if (!target || target->Id.compare(conversationId, Qt::CaseInsensitive) != 0)
        co_return;
    m_groupMembers = members;
    RefreshMentionPicker(m_composeText);
}

} // namespace Quelvan::Controls::ViewModels
