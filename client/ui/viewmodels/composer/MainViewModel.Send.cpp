// Sending the composer text: one send at a time, the host's hook first, the raw text kept as the
// draft until the send has gone, and the failure logged for support.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/config/RovoziServerOptions.h"
#include "client/core/links/LinkPreviewParser.h"
#include "client/core/text/TextStyleCodec.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace Quelvan::Controls::ViewModels {

namespace {

// A sent text whose public link came back without a preview; whether previews were on is the
// account's to say.
bool LacksItsPreview(const QString &body, const Core::Models::ChatMessage &sent)
{
    namespace Links = Core::Util::LinkPreviewParser;
    const std::optional<QString> link = Links::FindFirstHttpUrl(body);
    return !sent.LinkPreview && link && Links::IsPublicHttpUrl(*link);
}

// Shared by every account under the client's data root; a log that cannot be written is skipped.
void AppendSendLog(const QString &serviceId, const QString &root, const QString &full)
{
    QString dataRoot = Core::RovoziServerOptions::FromEnvironment().DataDirectory;
    if (dataRoot.trimmed().isEmpty())
        dataRoot = Core::RovoziServerOptions::DefaultDataDirectory();
    const QString folder = QDir(dataRoot).filePath(QStringLiteral("logs"));
    if (!Corvanti::Platform::PrivateFiles::EnsureFolder(folder))
        return;
    QFile file(QDir(folder).filePath(QStringLiteral("send.log")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    const QString entry = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                          QStringLiteral(" to=") + serviceId + QStringLiteral(" err=") + root + u'\n' + full +
                          QStringLiteral("\n\n");
    file.write(entry.toUtf8());
}

bool IsRateLimited(const QString &message)
{
    return message.contains(QStringLiteral("429")) ||
           message.contains(QStringLiteral("Too Many Requests"), Qt::CaseInsensitive) ||
           message.contains(QStringLiteral("限流"));
}

} // namespace

QCoro::Task<void> MainViewModel::SendAsync()
{
    if (m_isSending) {
        setStatusText(QStringLiteral("正在发送，请稍候…"));
        return []() -> QCoro::Task<void> { co_return; }();
    }
    auto target = SelectedComposeTarget();
    if (!target) {
        // The chat the fallback opens shows its stored draft, which nobody has seen yet: a send
        // with nothing typed stops there instead of sending that draft.
        const bool typed = !m_composeText.trimmed().isEmpty();
        target = SelectFallbackComposeTarget();
        if (target && !typed) {
            setStatusText(QStringLiteral("请输入要发送的内容"));
            return []() -> QCoro::Task<void> { co_return; }();
        }
    }
    if (!target) {
        setStatusText(QStringLiteral("请先选择或添加会话"));
        return []() -> QCoro::Task<void> { co_return; }();
    }
    if (m_composeText.trimmed().isEmpty()) {
        setStatusText(QStringLiteral("请输入要发送的内容"));
        return []() -> QCoro::Task<void> { co_return; }();
    }
    m_isSending = true;
    m_sendingConversationId = target->Id;
    return sendComposeAsync(*target);
}

QCoro::Task<void> MainViewModel::sendComposeAsync(ComposeTarget target)
{
    namespace Styles = Core::Util::TextStyleCodec;
    const QString raw = m_composeText;
    const QString trimmed = raw.trimmed();
    const QString conversationId = target.Id;
    const QString serviceId = target.ServiceId.value_or(conversationId);
    const QString editId = EditTargetId();
    const QString replyId = ReplyTargetId();
    const auto styles = m_composeStyles;
    auto alive = std::weak_ptr<int>(m_alive);

    std::optional<QString> answer;
    try {
        auto hook = ApplyMessageSendingAsync(trimmed, conversationId, serviceId, target.IsGroup, !editId.isEmpty());
        answer = co_await std::move(hook);
    } catch (...) {
        // Whatever the host throws, the composer must not stay locked in the sending state.
        if (!alive.expired()) {
            setStatusText(QStringLiteral("发送失败：") + RootMessage(std::current_exception()));
            // Nothing goes by itself after a failure: what waits stays in the composer.
            m_sendQueued = false;
            m_isSending = false;
        }
        co_return;
    }
    if (alive.expired())
        co_return;
    if (!answer) {
        auto clearing = ClearComposeAfterSendDecisionAsync(conversationId);
        co_await std::move(clearing);
        if (!alive.expired())
            finishSend();
        co_return;
    }
    const QString body = *answer;
    Core::Abstractions::TextStyles wireStyles;
    if (body == trimmed) {
        auto shifted = Styles::ForTrimmed(styles, raw, trimmed);
        if (!shifted.isEmpty())
            wireStyles = shifted;
    }
    // The raw text is the draft until the send has gone, so a failure loses nothing.
    if (m_draftTimer)
        m_draftTimer->stop();
    {
        auto keeping = saveDraftSafeAsync(conversationId, raw, styles);
        co_await std::move(keeping);
    }
    if (alive.expired())
        co_return;
    m_clearingComposeForSend = true;
    setComposeText(QString());
    m_clearingComposeForSend = false;
    setStatusText(editId.isEmpty() ? QStringLiteral("正在发送…") : QStringLiteral("正在保存编辑…"));

    const auto stillSelected = [this, conversationId] {
        auto current = SelectedComposeTarget();
        return current && current->Id == conversationId;
    };
    // Only the facade's send or edit decides whether the message went.
    std::exception_ptr failure;
    Core::Models::ChatMessage sent;
    try {
        if (editId.isEmpty()) {
            std::optional<QString> quote;
            if (!replyId.isEmpty())
                quote = replyId;
            auto sending =
                client()->SendTextMessageAsync(conversationId, serviceId, body, std::stop_token(), quote, wireStyles);
            sent = co_await std::move(sending);
        } else {
            auto editing = client()->EditMessageAsync(conversationId, editId, body, std::stop_token(), wireStyles);
            sent = co_await std::move(editing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    if (!failure) {
        // From here on nothing is put back: the message is out, and a failure shown as a failed
        // send would have the user send it again.
        QString suffix;
        try {
            auto clearing = saveDraftSafeAsync(conversationId, std::nullopt, {});
            co_await std::move(clearing);
            if (alive.expired())
                co_return;
            // Only the reply or edit that went: one picked while the send waited stays.
            if (editId.isEmpty()) {
                if (ReplyTargetId() == replyId)
                    setReplyTargetId(QString());
            } else if (EditTargetId() == editId) {
                setEditTargetId(QString());
            }
            // Typed while the send waited: the draft just cleared is that text again.
            if (stillSelected() && !m_composeText.trimmed().isEmpty())
                persistDraftDebounced(m_composeText);
            if (stillSelected()) {
                if (editId.isEmpty())
                    AppendMessage(sent);
                else
                    ReplaceOrAppendMessage(sent);
            }
            auto refreshing = RefreshConversationsAsync(std::optional<QString>(conversationId));
            co_await std::move(refreshing);
            if (alive.expired())
                co_return;
            // The list refresh may have rebuilt the timeline without the new message.
            if (editId.isEmpty() && stillSelected() && !TimelineHasMessage(sent.Id)) {
                auto loading = LoadMessagesAsync(SelectedConversation());
                co_await std::move(loading);
                if (alive.expired())
                    co_return;
            }
            ScrollChatToLatest();
        } catch (...) {
            if (alive.expired())
                co_return;
            suffix = RefreshFailureSuffix(std::current_exception());
        }
        // Worded as the failure it is, so that the bar under the chat shows it: the user would
        // otherwise take the bare address for a card.
        if (LacksItsPreview(body, sent)) {
            bool previewsOn = false;
            try {
                auto reading = client()->GetSettingsAsync();
                const Core::Models::ClientSettings settings = co_await std::move(reading);
                previewsOn = settings.LinkPreviewsEnabled;
            } catch (...) {
                // Unknown: nothing is claimed.
            }
            if (alive.expired())
                co_return;
            if (previewsOn)
                suffix += QStringLiteral("，链接预览生成失败");
        }
        setStatusText((editId.isEmpty() ? QStringLiteral("已发送") : QStringLiteral("已编辑")) + suffix);
        finishSend();
        co_return;
    }
    const QString root = RootMessage(failure);
    QString full = root;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &ex) {
        full = Corvanti::exceptionKind(ex) + QStringLiteral(": ") + QString::fromUtf8(ex.what());
    } catch (...) {
    }
    // The draft is the text that failed; what was typed while the send waited follows it.
    QString restored = raw;
    auto restoredStyles = styles;
    auto current = SelectedComposeTarget();
    const bool here = current && current->Id.compare(conversationId, Qt::CaseInsensitive) == 0;
    const bool typedMeanwhile = here && !m_composeText.trimmed().isEmpty();
    if (typedMeanwhile) {
        const qint32 offset = qint32(raw.size()) + 1;
        for (auto style : m_composeStyles) {
            style.Start += offset;
            restoredStyles << style;
        }
        restored = raw + u'\n' + m_composeText;
    }
    if (here) {
        ApplyComposeDraft(restored, restoredStyles);
        setEditTargetId(editId);
        // A pause started by that typing would store it alone.
        if (typedMeanwhile)
            persistDraftDebounced(m_composeText);
    }
    setStatusText(IsRateLimited(root) ? QStringLiteral("发送失败：请求过于频繁（服务器限流）。请等待约 30 秒后再发。")
                                      : QStringLiteral("发送失败：") + root);
    AppendSendLog(serviceId, root, full);
    {
        auto keeping = saveDraftSafeAsync(conversationId, restored, restoredStyles);
        co_await std::move(keeping);
    }
    // Only once the raw text is the draft again may the next send start; nothing goes by itself
    // after a failure: what waited stays in the composer with the failed text.
    if (!alive.expired()) {
        m_sendQueued = false;
        m_isSending = false;
    }
}

void MainViewModel::finishSend()
{
    m_isSending = false;
    if (!std::exchange(m_sendQueued, false))
        return;
    // Only into the chat it was asked for, with its text still in the composer.
    const auto target = SelectedComposeTarget();
    if (!target || target->Id.compare(m_queuedConversationId, Qt::CaseInsensitive) != 0 ||
        m_composeText.trimmed().isEmpty())
        return;
    Corvanti::fireAndForget(SendAsync(), QStringLiteral("SendAsync"));
}

// After the host decided that nothing goes: the composer and the stored draft are emptied, and the
// emptied text tells the peer that typing stopped.
QCoro::Task<void> MainViewModel::ClearComposeAfterSendDecisionAsync(QString conversationId)
{
    if (m_draftTimer)
        m_draftTimer->stop();
    m_clearingComposeForSend = true;
    setComposeText(QString());
    m_clearingComposeForSend = false;
    auto clearing = saveDraftSafeAsync(conversationId, std::nullopt, {});
    co_await std::move(clearing);
}

} // namespace Quelvan::Controls::ViewModels
