// The view model's interface to the workstation host: the message-processing overlay over the shown
// rows and the send-time hook every composer text passes.

#include "client/ui/viewmodels/MainViewModel.h"

#include "common/Tasks.h"

#include <QMetaMethod>

namespace Quelvan::Controls::ViewModels {

// Lets the host process the shown messages, rewrite or stop outgoing text, and drive the
// composer's text, hint and preview float. The overlay calls change the overlay first and then
// bring the current rows into line with it. On a send, sendComposeAsync awaits
// ApplyMessageSendingAsync, whose result is the text that goes, or no value to end the send. A
// send asked for while another runs is only marked in m_sendQueued, and finishSend picks it up.
// CanFocusComposer gates the calls that set text, send or show the float.
void MainViewModel::ApplyProcessingStyleAll()
{
    m_messageProcessing->SetThemeForeground(ThemeColour(QStringLiteral("MessageTranslation")));
    m_messageProcessing->ApplyStyleAll(ProcessingRows());
}

void MainViewModel::DisableMessageProcessing()
{
    // The result is ignored, and rows and bindings are left alone; TryDisableMessageProcessing is
    // the call that also clears the rows and raises the change.
    m_messageProcessing->TryDisable();
}

bool MainViewModel::TryEnableMessageProcessing(Host::MessageProcessingOverlay::Processor processor)
{
    // An empty processor is refused before the move, so the overlay is never handed one.
    if (!processor || !m_messageProcessing->TryEnable(std::move(processor)))
        return false;
    RaisePropertyChanged(QStringLiteral("IsMessageProcessingEnabled"));
    m_messageProcessing->ApplyAll(ProcessingRows());
    return true;
}

bool MainViewModel::TryDisableMessageProcessing()
{
    if (!m_messageProcessing->TryDisable())
        return false;
    // Rows are cleared only after the overlay has accepted the change; a refusal leaves them as
    // they are.
    m_messageProcessing->ClearAll(ProcessingRows());
    RaisePropertyChanged(QStringLiteral("IsMessageProcessingEnabled"));
    return true;
}

bool MainViewModel::TrySetMessageProcessingStyle(const std::optional<QString> &foreground,
                                                 std::optional<double> fontSize)
{
    if (!m_messageProcessing->TrySetStyle(foreground, fontSize))
        return false;
    // Rows already on screen are restyled at once, without running the processor over them again
    // here.
    m_messageProcessing->ApplyStyleAll(ProcessingRows());
    RaisePropertyChanged(QStringLiteral("MessageProcessingForeground"));
    RaisePropertyChanged(QStringLiteral("MessageProcessingFontSize"));
    return true;
}

bool MainViewModel::TryEnableMessageSending(MessageSendingHandler handler)
{
    if (!handler)
        return false;
    // A second call replaces the earlier handler: one handler is held at a time, while the
    // MessageSending signal can have several receivers.
    m_messageSendingHandler = std::move(handler);
    return true;
}

bool MainViewModel::TryDisableMessageSending()
{
    if (!m_messageSendingHandler)
        return false;
    m_messageSendingHandler = nullptr;
    return true;
}

// Gives the host its say in a fixed order: signal receivers first, then the awaited handler, then
// any asynchronous replacement. The caller passes trimmed text and compares the result with it, so
// text returned unchanged keeps its styles and changed text goes without them.
QCoro::Task<std::optional<QString>> MainViewModel::ApplyMessageSendingAsync(QString body, QString conversationId,
                                                                            std::optional<QString> serviceId,
                                                                            bool isGroup, bool isEdit)
{
    const bool subscribed = isSignalConnected(QMetaMethod::fromSignal(&MainViewModel::MessageSending));
    if (!subscribed && !m_messageSendingHandler) {
        std::optional<QString> unchanged = body;
        co_return unchanged;
    }
    // This frame shares ownership of the arguments, so they outlive the awaits below; signal
    // receivers get a bare pointer and own nothing.
    auto args = std::make_shared<Host::MessageSendingEventArgs>(body, conversationId, serviceId, isGroup, isEdit);
    emit MessageSending(args.get());
    // Tasks and their arguments are named: GCC 12 mishandles temporaries inside co_await.
    if (auto handler = m_messageSendingHandler) {
        auto handling = handler(*args, std::stop_token());
        co_await std::move(handling);
    }
    if (args->HasAsyncReplacement())
        setStatusText(QStringLiteral("正在处理…"));
    auto resolving = args->ResolveBodyAsync(std::stop_token());
    std::optional<QString> resolved = co_await std::move(resolving);
    // No value means nothing is sent, and sendComposeAsync then empties the composer and the
    // stored draft. The Cancel flag only chooses which status text is shown.
    if (!resolved) {
        setStatusText(args->Cancel ? QStringLiteral("已取消发送") : QStringLiteral("请输入要发送的内容"));
        std::optional<QString> none;
        co_return none;
    }
    co_return resolved;
}

} // namespace Quelvan::Controls::ViewModels

namespace Quelvan::Controls::ViewModels {

// ---- The composer's text, hint and preview float for the host --------------------------------

bool MainViewModel::TrySetComposeText(const QString &text)
{
    closeMenus();
    if (!CanFocusComposer())
        return false;
    // The host's text comes without styles.
    m_composeStyles.clear();
    m_composeTextForStyles = text;
    raise({"ComposeTextStyles", "HasComposeTextStyles"});
    // Equal text can still mean a changed draft, because the styles were just dropped, so the
    // draft is stored here directly.
    if (m_composeText == text)
        persistDraftDebounced(text);
    else
        setComposeText(text);
    return true;
}

bool MainViewModel::TrySendCompose()
{
    closeMenus();
    if (!CanFocusComposer() || m_composeText.trimmed().isEmpty())
        return false;
    // Queuing counts as success, so the caller gets true before anything has gone. The mark is a
    // single flag: two requests during one send lead to one further send at most, and a failed
    // send drops it.
    if (m_isSending) {
        // The text stays in the composer and goes once the running send went.
        m_sendQueued = true;
        const auto target = SelectedComposeTarget();
        // finishSend compares this id with the selected chat. If the request was made in chat A
        // and the user has moved to B, the queued send is dropped and the text stays. An empty id
        // matches no chat that has an id.
        m_queuedConversationId = target ? target->Id : QString();
        setStatusText(QStringLiteral("正在发送，请稍候…"));
        return true;
    }
    Corvanti::fireAndForget(SendAsync(), QStringLiteral("SendAsync"));
    return true;
}

bool MainViewModel::TryFocusComposer()
{
    closeMenus();
    return CanFocusComposer();
}

bool MainViewModel::TrySetComposerHint(const QString &text)
{
    // Blank text removes the override, so the default hint returns; otherwise "  Reply  " is
    // stored as "Reply".
    std::optional<QString> hint;
    if (!text.trimmed().isEmpty())
        hint = text.trimmed();
    if (hint != m_composerHintOverride) {
        m_composerHintOverride = hint;
        RaisePropertyChanged(QStringLiteral("ComposerHint"));
    }
    return true;
}

QString MainViewModel::ComposerHint() const
{
    // An edit in progress outranks the host's hint, which shows again once the edit target is
    // empty.
    if (!EditTargetId().isEmpty())
        return QStringLiteral("编辑消息…");
    return m_composerHintOverride.value_or(QStringLiteral("发送消息"));
}

bool MainViewModel::TrySetComposeFloat(const QString &text, bool visible, bool refreshing)
{
    closeMenus();
    // Only showing needs a usable composer; a call with visible false goes through in any state.
    if (visible && !CanFocusComposer())
        return false;
    set(m_composeFloatText, text, "ComposeFloatText");
    set(m_isComposeFloatVisible, visible, "IsComposeFloatVisible", {"HasComposeFloat"});
    set(m_isComposeFloatRefreshing, refreshing, "IsComposeFloatRefreshing",
        {"CanComposeFloatRefresh", "ComposeFloatRefreshForeground"});
    return true;
}

bool MainViewModel::TrySetComposeFloatRefresh(bool refreshing)
{
    set(m_isComposeFloatRefreshing, refreshing, "IsComposeFloatRefreshing",
        {"CanComposeFloatRefresh", "ComposeFloatRefreshForeground"});
    return true;
}

bool MainViewModel::TryHideComposeFloat()
{
    if (!m_isComposeFloatVisible)
        return false;
    HideComposeFloat();
    return true;
}

// The text is kept, but the refreshing state is reset with the visibility, since
// RequestComposeFloatRefresh ignores clicks while it is set.
void MainViewModel::HideComposeFloat()
{
    set(m_isComposeFloatVisible, false, "IsComposeFloatVisible", {"HasComposeFloat"});
    set(m_isComposeFloatRefreshing, false, "IsComposeFloatRefreshing",
        {"CanComposeFloatRefresh", "ComposeFloatRefreshForeground"});
}

void MainViewModel::RequestComposeFloatRefresh()
{
    if (m_isComposeFloatVisible && ShowChatComposer() && !m_isComposeFloatRefreshing)
        emit ComposeFloatRefreshClicked();
}

std::optional<QString> MainViewModel::CurrentFriendId() const
{
    auto target = SelectedComposeTarget();
    if (!target || target->IsGroup)
        return std::nullopt;
    const QString self = m_selfServiceId.value_or(QString());
    const auto isSelf = [&](const QString &id) {
        return !self.isEmpty() && id.compare(self, Qt::CaseInsensitive) == 0;
    };
    // Either id can mark the user's own chat, which does not count as a friend. With no own id
    // known, nothing matches and the target is treated as someone else.
    if (isSelf(target->Id) || (target->ServiceId && isSelf(*target->ServiceId)))
        return std::nullopt;
    // The service id wins whenever it is present; a present but blank one yields no friend rather
    // than falling back to the chat id.
    const QString id = target->ServiceId.value_or(target->Id);
    if (id.trimmed().isEmpty())
        return std::nullopt;
    return id;
}

void MainViewModel::RaiseCurrentFriendChangedIfNeeded()
{
    const std::optional<QString> current = CurrentFriendId();
    // Two missing ids are equal, and one missing id is a change. Ids differing only in case, such
    // as "AB" and "ab", are the same friend and raise nothing.
    const bool same = current.has_value() == m_lastRaisedFriendId.has_value() &&
                      (!current || current->compare(*m_lastRaisedFriendId, Qt::CaseInsensitive) == 0);
    if (same)
        return;
    // Stored before the signal, so a receiver that leads back here finds the new id and does not
    // raise it twice.
    m_lastRaisedFriendId = current;
    emit CurrentFriendChanged(current);
}

} // namespace Quelvan::Controls::ViewModels
