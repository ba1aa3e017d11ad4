// Moving inside and out of the open chat: the search bar over the thread (its text replaces the
// timeline with the hits, which the user steps through), the jump from a quote to the quoted
// message, a mention's one-to-one chat and the peek of a call link opened from a message.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/calls/CallLinkStorage.h"
#include "client/core/calls/CallLinkUrl.h"
#include "client/core/messages/MessageShares.h"
#include "client/core/text/SearchMatching.h"
#include "common/Tasks.h"

namespace Quelvan::Controls::ViewModels {

namespace {

// The chat menu and the conversation-list menu.
void closeTwoMenus(MainViewModel &vm)
{
    vm.setIsChatMenuOpen(false);
    vm.setIsConversationListMenuOpen(false);
}

int positionOf(const QList<MainViewModel::MessageRow> &rows, const MessageItemViewModel *row)
{
    if (!row)
        return -1;
    for (int i = 0; i < rows.size(); ++i)
        if (rows.at(i).get() == row)
            return i;
    return -1;
}

} // namespace

// ---- The search bar -----------------------------------------------------------------------------

bool MainViewModel::HasChatSearch() const
{
    return IsChatSearchOpen() && SelectedConversation() != nullptr && !IsChatSettingsOpen();
}

QString MainViewModel::ChatSearchHitLabel() const
{
    if (!HasChatSearchHits())
        return QString();
    const int count = int(m_messages->size());
    return Core::Util::ChatSearchNav::FormatLabel(positionOf(*m_messages, HighlightedMessage()) + 1, count);
}

void MainViewModel::ToggleChatSearch()
{
    setIsChatSearchOpen(!IsChatSearchOpen());
    if (!IsChatSearchOpen())
        CloseChatSearchCore();
}

bool MainViewModel::OpenChatSearch()
{
    closeTwoMenus(*this);
    if (!SelectedConversation() || SettingsOpen() || IsNewChatOpen())
        return false;
    // An earlier text stays: the bar opens on the hits it had.
    setIsChatSearchOpen(true);
    return true;
}

void MainViewModel::CloseChatSearch()
{
    if (!IsChatSearchOpen())
        return;
    setIsChatSearchOpen(false);
    CloseChatSearchCore();
}

bool MainViewModel::CloseChatSearchFromMenu()
{
    closeTwoMenus(*this);
    if (!IsChatSearchOpen())
        return false;
    CloseChatSearch();
    return true;
}

void MainViewModel::CloseChatSearchCore()
{
    // Clearing a text reloads once; this load comes after it and cancels it, so the chat ends on
    // its newest page whichever answer comes back first.
    setChatSearchQuery(QString());
    Corvanti::fireAndForget(LoadMessagesAsync(SelectedConversation()), QStringLiteral("LoadMessagesAsync"));
}

bool MainViewModel::TryStepChatSearch(bool towardNewer)
{
    if (!CanStepChatSearch())
        return false;
    const QList<MessageRow> rows = *m_messages;
    const int current = positionOf(rows, HighlightedMessage());
    const int next = Core::Util::ChatSearchNav::NextIndex(current, int(rows.size()), towardNewer);
    if (next < 0)
        return false;
    setHighlightedMessage(rows.at(next));
    return true;
}

// ---- Quotes -------------------------------------------------------------------------------------

bool MainViewModel::CanJumpToQuoteSelection() const
{
    for (const auto &row : *m_messages)
        if (row->IsSelected() && row->HasQuote())
            return true;
    return false;
}

void MainViewModel::JumpToQuotedMessage(MessageRow row)
{
    closeTwoMenus(*this);
    setIsMessageContextMenuOpen(false);
    if (!row || row->IsSelectionMode())
        return;
    JumpToQuotedMessageCore(row.get());
}

bool MainViewModel::JumpToQuotedSelectionFromMenu()
{
    closeTwoMenus(*this);
    for (const auto &row : *m_messages)
        if (row->IsSelected() && row->HasQuote()) {
            const MessageRow keep = row;
            JumpToQuotedMessageCore(keep.get());
            return true;
        }
    return false;
}

void MainViewModel::JumpToQuotedMessageCore(MessageItemViewModel *row)
{
    const auto &quote = row ? row->Model().Quote : std::nullopt;
    if (quote && quote->SentAtMs != 0) {
        QList<Core::Models::ChatMessage> pool;
        for (const auto &shown : *m_messages)
            pool << shown->Model();
        const auto source = Core::Util::QuoteShare::FindSource(quote, pool, m_selfServiceId.value_or(QString()));
        if (source)
            for (const auto &shown : *m_messages)
                if (shown->Id() == source->Id) {
                    setHighlightedMessage(shown);
                    return;
                }
    }
    // Only the loaded page is looked in: an older quoted message is not found.
    setStatusText(QStringLiteral("找不到原消息"));
}

// ---- Mentions and call links --------------------------------------------------------------------

QCoro::Task<void> MainViewModel::OpenChatFromMentionAsync(QString aci)
{
    closeTwoMenus(*this);
    setIsMessageContextMenuOpen(false);
    CloseGroupSettings();
    CloseChatSettings();
    const QString trimmed = aci.trimmed();
    // A mention of oneself only closes the panels.
    if (trimmed.isEmpty() || (m_selfServiceId && trimmed.compare(*m_selfServiceId, Qt::CaseInsensitive) == 0))
        co_return;
    auto opening = OpenDirectChatAsync(trimmed, QString(), ResolveMentionName(trimmed));
    co_await std::move(opening);
}

QCoro::Task<void> MainViewModel::PeekOpenedCallLinkAsync(QString url)
{
    const QString notJoinable = QStringLiteral("通话链接尚未接上");
    QByteArray rootKey;
    if (!Core::Util::CallLinkUrl::TryParse(url, rootKey)) {
        setStatusText(notJoinable);
        co_return;
    }
    const std::weak_ptr<int> alive = m_alive;
    std::optional<QString> failure;
    try {
        // Without call commands a link reads as one that cannot be joined.
        std::optional<Core::Util::CallLinkPeekInfo> info;
        if (calls()) {
            auto peeking = calls()->PeekCallLinkAsync(rootKey);
            info = co_await std::move(peeking);
        }
        if (alive.expired())
            co_return;
        const qint64 nowSeconds = NowMs() / 1000;
        if (!info || !info->Found || info->Revoked ||
            Core::Util::CallLinkExpire::IsExpired(info->ExpirationUnixSeconds, nowSeconds)) {
            setStatusText(info ? info->StatusText(nowSeconds) : notJoinable);
        } else if (CanJoinGroupCalls()) {
            setStatusText(QStringLiteral("正在加入通话链接…"));
            auto joining = calls()->JoinCallLinkAsync(rootKey);
            co_await std::move(joining);
        } else {
            const QString name = info->Name.value_or(QString());
            setStatusText((name.trimmed().isEmpty() ? QString() : name + QStringLiteral(" · ")) +
                          info->StatusText(nowSeconds));
        }
    } catch (const std::exception &e) {
        failure = RootMessage(e);
    }
    if (failure && !alive.expired())
        setStatusText(*failure);
}

} // namespace Quelvan::Controls::ViewModels
