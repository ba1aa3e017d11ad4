/*
 * Stands in for the sidecar client and the call commands in tests: a command does no work of its
 * own, but turns its arguments into text and hands its name and those texts to answer, which
 * supplies the result. The Describe overloads make the texts, and the ScriptedCalls queries read
 * the resulting log by method name. Events take another path: Emit writes them into a channel that
 * the SubscribeEventsAsync generator reads until a read comes back empty. Subscriptions,
 * disposals, saved settings and the health token are kept in members beside the log, and a
 * successful settings save is written back so that later reads see it.
 */
#include "tests/support/rovozi/FakeSidecarClient.h"

namespace Quelvan::Testing {

using namespace Quelvan::Core;

// Keeps a null string apart from an empty one: QString() is logged as "null", while an empty but
// non-null string stays empty. A string whose content is the word null gives the same text as a
// null one, so a test that cares about the difference should not use that word as a value.
QString Describe(const QString &value)
{
    return value.isNull() ? QStringLiteral("null") : value;
}
// A bare string literal passed to Describe would land here and not in the QString overload,
// because a pointer converts to bool by a standard conversion, which C++ prefers over a class
// constructor. Wrap literals in QStringLiteral, or they are logged as "true".
QString Describe(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
// The integer overloads are split by width and sign so that a value reaches its own
// QString::number overload without being narrowed. Negative values keep their sign, so -1 is
// logged as "-1".
QString Describe(qint32 value)
{
    return QString::number(value);
}
// Needed for millisecond timestamps, which do not fit in 32 bits: 1700000000000 is logged in full
// as "1700000000000".
QString Describe(qint64 value)
{
    return QString::number(value);
}
// Unsigned ids above the signed range must stay positive: 4000000000 is logged as "4000000000",
// where a conversion to qint32 would give "-294967296".
QString Describe(quint32 value)
{
    return QString::number(value);
}
// The whole list becomes one argument text, so a list takes one place in LastArgs however long it
// is. Elements are joined as they are, without quoting: {"a", "b"} and {"a,b"} both give "a,b". A
// null element adds nothing between its commas, unlike a null string passed alone, which gives
// "null".
QString Describe(const QStringList &value)
{
    return value.join(u',');
}
// Joins the decimal forms in list order, without sorting or dropping duplicates: {2, 0, 2} gives
// "2,0,2", and an empty list gives an empty text.
QString Describe(const QList<qint32> &value)
{
    QStringList parts;
    for (const qint32 v : value)
        parts << QString::number(v);
    return parts.join(u',');
}
// Hex keeps binary data readable and comparable whatever bytes it holds, including zero bytes.
// There are two lowercase digits for a byte, so the bytes 10 and 255 give "0aff". The digits are
// plain ASCII, so reading them as Latin-1 loses nothing.
QString Describe(const QByteArray &value)
{
    return QString::fromLatin1(value.toHex());
}

// Names come in the order of the log, oldest first, and a method called twice appears twice.
// Comparing the whole list therefore checks both the order of calls and that no extra call was
// made.
QStringList ScriptedCalls::CallNames() const
{
    QStringList names;
    for (const auto &call : m_calls)
        names << call.Name;
    return names;
}

// Matches the exact, case-sensitive name and gives 0 for a name that was never logged, so a
// misspelt name looks the same as a method that was not called. The cast narrows the iterator
// difference type of count_if to int.
int ScriptedCalls::CallCount(const QString &name) const
{
    return int(std::count_if(m_calls.begin(), m_calls.end(), [&](const Call &c) { return c.Name == name; }));
}

// Searches from the newest entry backwards, so earlier calls of the same method are passed over.
// The result is empty both when the method was never called and when its last call had no
// arguments; CallCount tells the two apart.
QStringList ScriptedCalls::LastArgs(const QString &name) const
{
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it)
        if (it->Name == name)
            return it->Args;
    return {};
}

// Lifts the hold on one method name and then announces it. The signal goes out even if the name
// was not held, so listeners have to compare the name they are given.
void ScriptedCalls::Release(const QString &name)
{
    // The name has to leave the held set before the signal: directly connected slots run inside
    // the emit, and one that calls the same method again must find it no longer held.
    m_held.remove(name);
    emit Released(name);
}

// Registers default answers for the two reads that have a field behind them. The lambdas capture
// this and copy Status or Settings when they run, not now, so a test may change either field after
// construction and the next answer shows it. Because of the captured pointer, the answers are
// valid only while this object lives at this address.
FakeSidecarClient::FakeSidecarClient()
{
    Answer(QStringLiteral("GetAccountStatusAsync"), [this] { return std::any(Status); });
    Answer(QStringLiteral("GetSettingsAsync"), [this] { return std::any(Settings); });
}

// Closes the channel also for a test that used neither CloseEvents nor DisposeAsync. After one of
// those this is a further close on the same channel, so closing has to remain repeatable.
FakeSidecarClient::~FakeSidecarClient()
{
    m_events.close();
}

// Takes the event by value and moves it into the channel, then passes on the result of the write,
// so a test can check whether the event was taken. The capital letter matters: lowercase emit is a
// Qt macro.
bool FakeSidecarClient::Emit(Models::SidecarEvent event)
{
    return m_events.write(std::move(event));
}

// Ends the event stream from the sidecar's side. Unlike DisposeAsync it neither raises the
// disposal count nor logs a call, so a test can tell a stream that ended by itself from a client
// that was disposed.
void FakeSidecarClient::CloseEvents()
{
    m_events.close();
}

// Counts the disposal, waits for the scripted answer and only then closes the channel. Holding the
// answer to "DisposeAsync" thus keeps the event stream open in the meantime, which lets a test
// look at a disposal that is still under way.
QCoro::Task<void> FakeSidecarClient::DisposeAsync()
{
    // Counted before the wait, so a disposal that is held or fails is counted too.
    ++m_disposals;
    // The task is built in a statement of its own, so the temporaries for its name and arguments
    // are gone before the coroutine suspends and are not kept alive across the co_await.
    auto call = answer<void>(QStringLiteral("DisposeAsync"), {});
    co_await std::move(call);
    // Reached only when the answer completes normally. If awaiting it throws, the channel stays
    // open until CloseEvents or the destructor closes it.
    m_events.close();
}

// An async generator starts suspended, so nothing in this body runs at the call itself: the
// subscription is counted when the consumer begins to iterate. From then on each event read from
// the channel is yielded in turn until a read returns no value.
QCoro::AsyncGenerator<Models::SidecarEvent> FakeSidecarClient::SubscribeEventsAsync(std::stop_token ct)
{
    ++m_subscriptions;
    m_subscribed = true;
    // Scope guard that clears m_subscribed when the coroutine frame goes away. A plain assignment
    // after the loop would not do, since the generator can also end by an exception or by being
    // destroyed while it is suspended at a yield. It holds a reference into the fake, so the
    // generator must not outlive the client.
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_subscribed};
    while (true) {
        // The token is looked at only through this read; the loop does not test it itself. An
        // event already read is therefore still yielded after a stop request.
        auto reading = m_events.readAsync(ct);
        std::optional<Models::SidecarEvent> next = co_await std::move(reading);
        // An empty optional marks the end of the stream. Returning here destroys the guard, so
        // m_subscribed is false again once the consumer's loop is over.
        if (!next)
            co_return;
        co_yield std::move(*next);
    }
}

// Not a coroutine: it returns the task from answer directly, as do the other commands that have
// nothing to do afterwards. The string is the key under which a test scripts, holds and counts the
// method. The compiler does not check it against the method's name, so rename both together. The
// unnamed stop token is ignored.
QCoro::Task<Models::AccountStatus> FakeSidecarClient::GetAccountStatusAsync(std::stop_token)
{
    return answer<Models::AccountStatus>(QStringLiteral("GetAccountStatusAsync"), {});
}

QCoro::Task<Models::ClientSettings> FakeSidecarClient::GetSettingsAsync(std::stop_token)
{
    return answer<Models::ClientSettings>(QStringLiteral("GetSettingsAsync"), {});
}

// A coroutine, because it has work left after the answer. The settings are taken by value and so
// live in the coroutine frame across the wait. The logged argument list is empty; the values
// passed are found in SavedSettings, one entry per call.
QCoro::Task<void> FakeSidecarClient::UpdateSettingsAsync(Models::ClientSettings settings, std::stop_token)
{
    // Records the attempt before the outcome is known, so a save that is held or fails still shows
    // up here.
    SavedSettings << settings;
    auto call = answer<void>(QStringLiteral("UpdateSettingsAsync"), {});
    co_await std::move(call);
    // Takes effect only after a successful answer. With a scripted failure this line is skipped,
    // and the default answer of GetSettingsAsync goes on returning the old settings, as if nothing
    // had been stored.
    Settings = settings;
}

QCoro::Task<void> FakeSidecarClient::ConnectAsync(std::stop_token)
{
    return answer<void>(QStringLiteral("ConnectAsync"), {});
}

QCoro::Task<void> FakeSidecarClient::ReconnectMessagingAsync(std::stop_token)
{
    return answer<void>(QStringLiteral("ReconnectMessagingAsync"), {});
}

QCoro::Task<bool> FakeSidecarClient::HealthAsync(std::stop_token ct)
{
    // Keeps the caller's token, so a test can see whether the caller asked the health check to
    // stop while its answer was held. A second call replaces the first one's token.
    m_healthToken = ct;
    return answer<bool>(QStringLiteral("HealthAsync"), {});
}

QCoro::Task<void> FakeSidecarClient::UnlinkLocalDeviceAsync(std::stop_token)
{
    return answer<void>(QStringLiteral("UnlinkLocalDeviceAsync"), {});
}

// The logged texts follow the parameter order without the token: number at index 0, captcha at 1,
// transport at 2. A null captcha is logged as "null" and so can be told from an empty one.
QCoro::Task<Core::Models::RegistrationSessionStatus> FakeSidecarClient::StartPhoneRegistrationAsync(QString e164Number, QString captchaToken, QString transport, std::stop_token)
{
    return answer<Core::Models::RegistrationSessionStatus>(QStringLiteral("StartPhoneRegistrationAsync"), {Describe(e164Number), Describe(captchaToken), Describe(transport)});
}

QCoro::Task<Core::Models::RegistrationSessionStatus> FakeSidecarClient::SubmitRegistrationCaptchaAsync(QString captchaToken, std::stop_token)
{
    return answer<Core::Models::RegistrationSessionStatus>(QStringLiteral("SubmitRegistrationCaptchaAsync"), {Describe(captchaToken)});
}

QCoro::Task<Core::Models::RegistrationSessionStatus> FakeSidecarClient::RequestRegistrationCodeAsync(QString transport, std::stop_token)
{
    return answer<Core::Models::RegistrationSessionStatus>(QStringLiteral("RequestRegistrationCodeAsync"), {Describe(transport)});
}

// The account status returned is whatever the script gives and is not copied into the Status
// field. A test that wants GetAccountStatusAsync to report the new state by default has to set
// Status as well.
QCoro::Task<Core::Models::AccountStatus> FakeSidecarClient::CompletePhoneRegistrationAsync(QString verificationCode, QString deviceName, std::stop_token)
{
    return answer<Core::Models::AccountStatus>(QStringLiteral("CompletePhoneRegistrationAsync"), {Describe(verificationCode), Describe(deviceName)});
}

QCoro::Task<Core::Models::AccountStatus> FakeSidecarClient::UnlockRegistrationLockAsync(QString pin, QString deviceName, std::stop_token)
{
    return answer<Core::Models::AccountStatus>(QStringLiteral("UnlockRegistrationLockAsync"), {Describe(pin), Describe(deviceName)});
}

// Has a name of its own, apart from CancelProvisioningAsync, so the log shows which of the two
// ways of setting up the account was given up.
QCoro::Task<void> FakeSidecarClient::CancelRegistrationAsync(std::stop_token)
{
    return answer<void>(QStringLiteral("CancelRegistrationAsync"), {});
}

QCoro::Task<Core::Models::ProvisioningQr> FakeSidecarClient::StartProvisioningAsync(QString deviceName, std::stop_token)
{
    return answer<Core::Models::ProvisioningQr>(QStringLiteral("StartProvisioningAsync"), {Describe(deviceName)});
}

QCoro::Task<void> FakeSidecarClient::CancelProvisioningAsync(std::stop_token)
{
    return answer<void>(QStringLiteral("CancelProvisioningAsync"), {});
}

// The limit is logged but not applied here, so a script that answers with 50 conversations for a
// limit of 20 is not cut by this method. The same holds for the other list and search methods that
// take a limit.
QCoro::Task<QList<Core::Models::Conversation>> FakeSidecarClient::ListConversationsAsync(qint32 limit, std::stop_token)
{
    return answer<QList<Core::Models::Conversation>>(QStringLiteral("ListConversationsAsync"), {Describe(limit)});
}

QCoro::Task<Core::Models::Conversation> FakeSidecarClient::EnsureNoteToSelfAsync(std::stop_token)
{
    return answer<Core::Models::Conversation>(QStringLiteral("EnsureNoteToSelfAsync"), {});
}

// The member ids share one text at index 1: a title with members a1 and b2 gives two entries, the
// second being "a1,b2".
QCoro::Task<Core::Models::Conversation> FakeSidecarClient::CreateGroupConversationAsync(QString title, QStringList memberServiceIds, std::stop_token)
{
    return answer<Core::Models::Conversation>(QStringLiteral("CreateGroupConversationAsync"), {Describe(title), Describe(memberServiceIds)});
}

QCoro::Task<void> FakeSidecarClient::DeleteConversationAsync(QString conversationId, std::stop_token)
{
    return answer<void>(QStringLiteral("DeleteConversationAsync"), {Describe(conversationId)});
}

QCoro::Task<void> FakeSidecarClient::ClearConversationMessagesAsync(QString conversationId, std::stop_token)
{
    return answer<void>(QStringLiteral("ClearConversationMessagesAsync"), {Describe(conversationId)});
}

// Like the other conversation setters, it changes no stored conversation. What
// ListConversationsAsync returns afterwards depends on its own script, so a test that expects the
// new state there has to script it.
QCoro::Task<void> FakeSidecarClient::SetConversationPinnedAsync(QString conversationId, bool pinned, std::stop_token)
{
    return answer<void>(QStringLiteral("SetConversationPinnedAsync"), {Describe(conversationId), Describe(pinned)});
}

// Logs the number itself, so 0 appears as "0". SetConversationMarkedUnreadAsync is a separate
// command whose second text is "true" or "false".
QCoro::Task<void> FakeSidecarClient::SetConversationUnreadAsync(QString conversationId, qint32 unreadCount, std::stop_token)
{
    return answer<void>(QStringLiteral("SetConversationUnreadAsync"), {Describe(conversationId), Describe(unreadCount)});
}

QCoro::Task<void> FakeSidecarClient::SetConversationMarkedUnreadAsync(QString conversationId, bool markedUnread, std::stop_token)
{
    return answer<void>(QStringLiteral("SetConversationMarkedUnreadAsync"), {Describe(conversationId), Describe(markedUnread)});
}

QCoro::Task<void> FakeSidecarClient::SetConversationDontNotifyMentionsAsync(QString conversationId, bool enabled, std::stop_token)
{
    return answer<void>(QStringLiteral("SetConversationDontNotifyMentionsAsync"), {Describe(conversationId), Describe(enabled)});
}

QCoro::Task<void> FakeSidecarClient::SetConversationHiddenAsync(QString conversationId, bool hidden, std::stop_token)
{
    return answer<void>(QStringLiteral("SetConversationHiddenAsync"), {Describe(conversationId), Describe(hidden)});
}

QCoro::Task<void> FakeSidecarClient::SetConversationHideStoryAsync(QString conversationId, bool hideStory, std::stop_token)
{
    return answer<void>(QStringLiteral("SetConversationHideStoryAsync"), {Describe(conversationId), Describe(hideStory)});
}

QCoro::Task<void> FakeSidecarClient::SetConversationArchivedAsync(QString conversationId, bool archived, std::stop_token)
{
    return answer<void>(QStringLiteral("SetConversationArchivedAsync"), {Describe(conversationId), Describe(archived)});
}

// The time goes through the qint64 overload, so a full millisecond value such as 1700000000000 can
// be compared digit for digit.
QCoro::Task<void> FakeSidecarClient::SetConversationMutedUntilAsync(QString conversationId, qint64 mutedUntilMs, std::stop_token)
{
    return answer<void>(QStringLiteral("SetConversationMutedUntilAsync"), {Describe(conversationId), Describe(mutedUntilMs)});
}

QCoro::Task<void> FakeSidecarClient::SetConversationBlockedAsync(QString conversationId, bool blocked, std::stop_token)
{
    return answer<void>(QStringLiteral("SetConversationBlockedAsync"), {Describe(conversationId), Describe(blocked)});
}

QCoro::Task<void> FakeSidecarClient::SetConversationMessageRequestAsync(QString conversationId, bool pending, std::stop_token)
{
    return answer<void>(QStringLiteral("SetConversationMessageRequestAsync"), {Describe(conversationId), Describe(pending)});
}

QCoro::Task<void> FakeSidecarClient::SetExpireTimerAsync(QString conversationId, qint32 expireTimerSeconds, std::stop_token)
{
    return answer<void>(QStringLiteral("SetExpireTimerAsync"), {Describe(conversationId), Describe(expireTimerSeconds)});
}

// The text styles come after the token in the signature, but the log leaves the token out, so they
// are at index 2, right behind the draft.
QCoro::Task<void> FakeSidecarClient::SaveDraftAsync(QString conversationId, QString draft, std::stop_token, Core::Abstractions::TextStyles textStyles)
{
    return answer<void>(QStringLiteral("SaveDraftAsync"), {Describe(conversationId), Describe(draft), Describe(textStyles)});
}

QCoro::Task<QList<Core::Models::ContactInfo>> FakeSidecarClient::ListConversationMembersAsync(QString conversationId, std::stop_token)
{
    return answer<QList<Core::Models::ContactInfo>>(QStringLiteral("ListConversationMembersAsync"), {Describe(conversationId)});
}

QCoro::Task<QList<Core::Models::AttachmentInfo>> FakeSidecarClient::ListConversationMediaAsync(QString conversationId, qint32 limit, std::stop_token)
{
    return answer<QList<Core::Models::AttachmentInfo>>(QStringLiteral("ListConversationMediaAsync"), {Describe(conversationId), Describe(limit)});
}

QCoro::Task<QList<Core::Models::ChatMessage>> FakeSidecarClient::GetMessagesAsync(QString conversationId, qint32 limit, std::stop_token)
{
    return answer<QList<Core::Models::ChatMessage>>(QStringLiteral("GetMessagesAsync"), {Describe(conversationId), Describe(limit)});
}

QCoro::Task<QList<Core::Models::ChatMessage>> FakeSidecarClient::SearchMessagesAsync(QString conversationId, QString query, qint32 limit, std::stop_token)
{
    return answer<QList<Core::Models::ChatMessage>>(QStringLiteral("SearchMessagesAsync"), {Describe(conversationId), Describe(query), Describe(limit)});
}

QCoro::Task<QList<Core::Models::ChatMessage>> FakeSidecarClient::SearchAllMessagesAsync(QString query, qint32 limit, std::stop_token)
{
    return answer<QList<Core::Models::ChatMessage>>(QStringLiteral("SearchAllMessagesAsync"), {Describe(query), Describe(limit)});
}

// Gives five texts: conversation 0, recipient 1, body 2, quoted message 3, text styles 4. The
// token between body and quote takes no index.
QCoro::Task<Core::Models::ChatMessage> FakeSidecarClient::SendTextMessageAsync(QString conversationId, QString recipientServiceId, QString body, std::stop_token, std::optional<QString> quoteMessageId, Core::Abstractions::TextStyles textStyles)
{
    return answer<Core::Models::ChatMessage>(QStringLiteral("SendTextMessageAsync"), {Describe(conversationId), Describe(recipientServiceId), Describe(body), Describe(quoteMessageId), Describe(textStyles)});
}

QCoro::Task<void> FakeSidecarClient::SendReactionAsync(QString conversationId, QString messageId, QString emoji, std::stop_token)
{
    return answer<void>(QStringLiteral("SendReactionAsync"), {Describe(conversationId), Describe(messageId), Describe(emoji)});
}

QCoro::Task<Core::Models::ChatMessage> FakeSidecarClient::EditMessageAsync(QString conversationId, QString messageId, QString body, std::stop_token, Core::Abstractions::TextStyles textStyles)
{
    return answer<Core::Models::ChatMessage>(QStringLiteral("EditMessageAsync"), {Describe(conversationId), Describe(messageId), Describe(body), Describe(textStyles)});
}

QCoro::Task<void> FakeSidecarClient::DeleteMessageAsync(QString conversationId, QString messageId, std::stop_token)
{
    return answer<void>(QStringLiteral("DeleteMessageAsync"), {Describe(conversationId), Describe(messageId)});
}

QCoro::Task<void> FakeSidecarClient::SendReadReceiptAsync(QString conversationId, QString messageId, std::stop_token)
{
    return answer<void>(QStringLiteral("SendReadReceiptAsync"), {Describe(conversationId), Describe(messageId)});
}

QCoro::Task<void> FakeSidecarClient::SendTypingAsync(QString conversationId, bool isTyping, std::stop_token)
{
    return answer<void>(QStringLiteral("SendTypingAsync"), {Describe(conversationId), Describe(isTyping)});
}

// Only the path is logged; the file is neither opened nor checked here, so a test can pass a path
// that does not exist.
QCoro::Task<Core::Models::AttachmentInfo> FakeSidecarClient::StageAttachmentAsync(QString messageId, QString filePath, std::stop_token)
{
    return answer<Core::Models::AttachmentInfo>(QStringLiteral("StageAttachmentAsync"), {Describe(messageId), Describe(filePath)});
}

// Three flags of the same type stand side by side, so their order in the log matters: after
// conversation, recipient, path and caption at 0 to 3 come viewOnce at 4, voiceNote at 5 and gif
// at 6, with the text styles at 7. A voice note thus reads "false", "true", "false" at 4 to 6.
QCoro::Task<Core::Models::ChatMessage> FakeSidecarClient::SendFileMessageAsync(QString conversationId, QString recipientServiceId, QString filePath, std::optional<QString> caption, bool viewOnce, bool voiceNote, bool gif, std::stop_token, Core::Abstractions::TextStyles textStyles)
{
    return answer<Core::Models::ChatMessage>(QStringLiteral("SendFileMessageAsync"), {Describe(conversationId), Describe(recipientServiceId), Describe(filePath), Describe(caption), Describe(viewOnce), Describe(voiceNote), Describe(gif), Describe(textStyles)});
}

QCoro::Task<QString> FakeSidecarClient::OpenViewOnceAsync(QString messageId, std::stop_token)
{
    return answer<QString>(QStringLiteral("OpenViewOnceAsync"), {Describe(messageId)});
}

QCoro::Task<QList<Core::Models::StickerPackInfo>> FakeSidecarClient::ListStickerPacksAsync(std::stop_token)
{
    return answer<QList<Core::Models::StickerPackInfo>>(QStringLiteral("ListStickerPacksAsync"), {});
}

// The delta keeps its sign in the log, so a move by -1 and one by 1 can be told apart.
QCoro::Task<void> FakeSidecarClient::MoveStickerPackAsync(QString packId, qint32 delta, std::stop_token)
{
    return answer<void>(QStringLiteral("MoveStickerPackAsync"), {Describe(packId), Describe(delta)});
}

QCoro::Task<Core::Models::ChatMessage> FakeSidecarClient::SendStickerMessageAsync(QString conversationId, QString recipientServiceId, QString packId, qint32 stickerId, std::stop_token)
{
    return answer<Core::Models::ChatMessage>(QStringLiteral("SendStickerMessageAsync"), {Describe(conversationId), Describe(recipientServiceId), Describe(packId), Describe(stickerId)});
}

QCoro::Task<QList<Core::Models::GifSearchHit>> FakeSidecarClient::SearchGifsAsync(QString query, std::stop_token)
{
    return answer<QList<Core::Models::GifSearchHit>>(QStringLiteral("SearchGifsAsync"), {Describe(query)});
}

// The address is only logged and nothing is fetched here; the bytes come from the script.
QCoro::Task<QByteArray> FakeSidecarClient::DownloadGifAsync(QString url, std::stop_token)
{
    return answer<QByteArray>(QStringLiteral("DownloadGifAsync"), {Describe(url)});
}

// The whole hit is turned into one text, so LastArgs has a single entry for it and not one per
// field. UpsertContactAsync and DeleteCallHistoryAsync treat their structures the same way.
QCoro::Task<void> FakeSidecarClient::RememberRecentGifAsync(Core::Models::GifSearchHit hit, std::stop_token)
{
    return answer<void>(QStringLiteral("RememberRecentGifAsync"), {Describe(hit)});
}

// The options are joined at index 3 and allowMultiple follows at 4. Options "Tea" and "Coffee" are
// logged as "Tea,Coffee"; an option that itself contains a comma reads like two, so avoid commas
// in test options.
QCoro::Task<Core::Models::ChatMessage> FakeSidecarClient::SendPollCreateAsync(QString conversationId, QString recipientServiceId, QString question, QStringList options, bool allowMultiple, std::stop_token)
{
    return answer<Core::Models::ChatMessage>(QStringLiteral("SendPollCreateAsync"), {Describe(conversationId), Describe(recipientServiceId), Describe(question), Describe(options), Describe(allowMultiple)});
}

// The chosen indexes form one text in the order given: {0, 2} is logged as "0,2", and a vote with
// no options as an empty text at index 2.
QCoro::Task<void> FakeSidecarClient::SendPollVoteAsync(QString conversationId, QString messageId, QList<qint32> optionIndexes, std::stop_token)
{
    return answer<void>(QStringLiteral("SendPollVoteAsync"), {Describe(conversationId), Describe(messageId), Describe(optionIndexes)});
}

QCoro::Task<void> FakeSidecarClient::SendPollTerminateAsync(QString conversationId, QString messageId, std::stop_token)
{
    return answer<void>(QStringLiteral("SendPollTerminateAsync"), {Describe(conversationId), Describe(messageId)});
}

QCoro::Task<Core::Models::ChatMessage> FakeSidecarClient::SendContactMessageAsync(QString conversationId, QString recipientServiceId, QString contactServiceId, std::stop_token)
{
    return answer<Core::Models::ChatMessage>(QStringLiteral("SendContactMessageAsync"), {Describe(conversationId), Describe(recipientServiceId), Describe(contactServiceId)});
}

QCoro::Task<Core::Models::GroupDetails> FakeSidecarClient::GetGroupDetailsAsync(QString conversationId, std::stop_token)
{
    return answer<Core::Models::GroupDetails>(QStringLiteral("GetGroupDetailsAsync"), {Describe(conversationId)});
}

QCoro::Task<void> FakeSidecarClient::UpdateGroupTitleAsync(QString conversationId, QString title, std::stop_token)
{
    return answer<void>(QStringLiteral("UpdateGroupTitleAsync"), {Describe(conversationId), Describe(title)});
}

QCoro::Task<void> FakeSidecarClient::UpdateGroupDescriptionAsync(QString conversationId, QString description, std::stop_token)
{
    return answer<void>(QStringLiteral("UpdateGroupDescriptionAsync"), {Describe(conversationId), Describe(description)});
}

// The two flags keep the parameter order: attributes at index 1, adding members at 2. Limiting
// only the attributes to admins is logged as "true", "false" after the conversation id.
QCoro::Task<void> FakeSidecarClient::SetGroupAccessAsync(QString conversationId, bool attributesAdminsOnly, bool addMembersAdminsOnly, std::stop_token)
{
    return answer<void>(QStringLiteral("SetGroupAccessAsync"), {Describe(conversationId), Describe(attributesAdminsOnly), Describe(addMembersAdminsOnly)});
}

QCoro::Task<void> FakeSidecarClient::AddGroupMembersAsync(QString conversationId, QStringList memberServiceIds, std::stop_token)
{
    return answer<void>(QStringLiteral("AddGroupMembersAsync"), {Describe(conversationId), Describe(memberServiceIds)});
}

QCoro::Task<void> FakeSidecarClient::RemoveGroupMemberAsync(QString conversationId, QString memberServiceId, std::stop_token)
{
    return answer<void>(QStringLiteral("RemoveGroupMemberAsync"), {Describe(conversationId), Describe(memberServiceId)});
}

QCoro::Task<void> FakeSidecarClient::SetGroupMemberAdminAsync(QString conversationId, QString memberServiceId, bool isAdmin, std::stop_token)
{
    return answer<void>(QStringLiteral("SetGroupMemberAdminAsync"), {Describe(conversationId), Describe(memberServiceId), Describe(isAdmin)});
}

QCoro::Task<void> FakeSidecarClient::SetGroupInviteLinkAsync(QString conversationId, bool enabled, bool requireAdminApproval, std::stop_token)
{
    return answer<void>(QStringLiteral("SetGroupInviteLinkAsync"), {Describe(conversationId), Describe(enabled), Describe(requireAdminApproval)});
}

QCoro::Task<void> FakeSidecarClient::ResetGroupInviteLinkAsync(QString conversationId, std::stop_token)
{
    return answer<void>(QStringLiteral("ResetGroupInviteLinkAsync"), {Describe(conversationId)});
}

// Previewing and joining take the same address but are logged and scripted under separate names,
// so a test can check that a preview was shown without a join following it.
QCoro::Task<Core::Models::GroupJoinPreview> FakeSidecarClient::PreviewGroupInviteLinkAsync(QString url, std::stop_token)
{
    return answer<Core::Models::GroupJoinPreview>(QStringLiteral("PreviewGroupInviteLinkAsync"), {Describe(url)});
}

QCoro::Task<Core::Models::Conversation> FakeSidecarClient::JoinGroupInviteLinkAsync(QString url, std::stop_token)
{
    return answer<Core::Models::Conversation>(QStringLiteral("JoinGroupInviteLinkAsync"), {Describe(url)});
}

QCoro::Task<void> FakeSidecarClient::TerminateGroupAsync(QString conversationId, std::stop_token)
{
    return answer<void>(QStringLiteral("TerminateGroupAsync"), {Describe(conversationId)});
}

QCoro::Task<void> FakeSidecarClient::SetGroupMemberLabelAsync(QString conversationId, QString label, std::stop_token)
{
    return answer<void>(QStringLiteral("SetGroupMemberLabelAsync"), {Describe(conversationId), Describe(label)});
}

QCoro::Task<QList<Core::Models::ContactInfo>> FakeSidecarClient::ListContactsAsync(std::stop_token)
{
    return answer<QList<Core::Models::ContactInfo>>(QStringLiteral("ListContactsAsync"), {});
}

QCoro::Task<void> FakeSidecarClient::UpsertContactAsync(Core::Models::ContactInfo contact, std::stop_token)
{
    return answer<void>(QStringLiteral("UpsertContactAsync"), {Describe(contact)});
}

QCoro::Task<void> FakeSidecarClient::SyncContactsFromStorageAsync(std::stop_token)
{
    return answer<void>(QStringLiteral("SyncContactsFromStorageAsync"), {});
}

QCoro::Task<Core::Models::DirectoryLookup> FakeSidecarClient::LookupUsernameAsync(QString username, std::stop_token)
{
    return answer<Core::Models::DirectoryLookup>(QStringLiteral("LookupUsernameAsync"), {Describe(username)});
}

QCoro::Task<Core::Models::DirectoryLookup> FakeSidecarClient::LookupPhoneAsync(QString e164, std::stop_token)
{
    return answer<Core::Models::DirectoryLookup>(QStringLiteral("LookupPhoneAsync"), {Describe(e164)});
}

// Storing a nickname does not feed GetContactNicknameAsync, which has its own script. The note
// setter and getter below are independent in the same way.
QCoro::Task<void> FakeSidecarClient::SetContactNicknameAsync(QString conversationId, QString nickname, std::stop_token)
{
    return answer<void>(QStringLiteral("SetContactNicknameAsync"), {Describe(conversationId), Describe(nickname)});
}

QCoro::Task<QString> FakeSidecarClient::GetContactNicknameAsync(QString conversationId, std::stop_token)
{
    return answer<QString>(QStringLiteral("GetContactNicknameAsync"), {Describe(conversationId)});
}

QCoro::Task<void> FakeSidecarClient::SetContactNoteAsync(QString conversationId, QString note, std::stop_token)
{
    return answer<void>(QStringLiteral("SetContactNoteAsync"), {Describe(conversationId), Describe(note)});
}

QCoro::Task<QString> FakeSidecarClient::GetContactNoteAsync(QString conversationId, std::stop_token)
{
    return answer<QString>(QStringLiteral("GetContactNoteAsync"), {Describe(conversationId)});
}

QCoro::Task<QString> FakeSidecarClient::GetContactAboutAsync(QString conversationId, std::stop_token)
{
    return answer<QString>(QStringLiteral("GetContactAboutAsync"), {Describe(conversationId)});
}

QCoro::Task<QString> FakeSidecarClient::GetContactUsernameAsync(QString conversationId, std::stop_token)
{
    return answer<QString>(QStringLiteral("GetContactUsernameAsync"), {Describe(conversationId)});
}

QCoro::Task<Core::Models::SafetyNumber> FakeSidecarClient::GetSafetyNumberAsync(QString conversationId, std::stop_token)
{
    return answer<Core::Models::SafetyNumber>(QStringLiteral("GetSafetyNumberAsync"), {Describe(conversationId)});
}

QCoro::Task<Core::Models::IdentityTrust> FakeSidecarClient::GetIdentityTrustAsync(QString conversationId, std::stop_token)
{
    return answer<Core::Models::IdentityTrust>(QStringLiteral("GetIdentityTrustAsync"), {Describe(conversationId)});
}

// Only logs the choice. GetIdentityTrustAsync does not turn verified because of it; its answer has
// to be scripted again.
QCoro::Task<void> FakeSidecarClient::MarkIdentityVerifiedAsync(QString conversationId, bool verified, std::stop_token)
{
    return answer<void>(QStringLiteral("MarkIdentityVerifiedAsync"), {Describe(conversationId), Describe(verified)});
}

QCoro::Task<Core::Models::OwnProfile> FakeSidecarClient::GetOwnProfileAsync(std::stop_token)
{
    return answer<Core::Models::OwnProfile>(QStringLiteral("GetOwnProfileAsync"), {});
}

// Gives seven texts: name 0, about 1, avatar path 2, removeAvatar 3, sharePhoneNumber 4,
// discoverableByPhoneNumber 5 and aboutEmoji 6. The emoji is last although it belongs with the
// about text. removeAvatar is a plain flag beside an optional path, so check both entries when
// testing avatar changes.
QCoro::Task<Core::Models::OwnProfile> FakeSidecarClient::UpdateOwnProfileAsync(QString name, QString about, std::optional<QString> avatarFilePath, bool removeAvatar, std::optional<bool> sharePhoneNumber, std::optional<bool> discoverableByPhoneNumber, std::optional<QString> aboutEmoji, std::stop_token)
{
    return answer<Core::Models::OwnProfile>(QStringLiteral("UpdateOwnProfileAsync"), {Describe(name), Describe(about), Describe(avatarFilePath), Describe(removeAvatar), Describe(sharePhoneNumber), Describe(discoverableByPhoneNumber), Describe(aboutEmoji)});
}

QCoro::Task<QString> FakeSidecarClient::SetOwnUsernameAsync(QString nicknameOrUsername, std::stop_token)
{
    return answer<QString>(QStringLiteral("SetOwnUsernameAsync"), {Describe(nicknameOrUsername)});
}

QCoro::Task<void> FakeSidecarClient::DeleteOwnUsernameAsync(std::stop_token)
{
    return answer<void>(QStringLiteral("DeleteOwnUsernameAsync"), {});
}

QCoro::Task<QString> FakeSidecarClient::GetOwnUsernameLinkAsync(std::stop_token)
{
    return answer<QString>(QStringLiteral("GetOwnUsernameLinkAsync"), {});
}

// Logged apart from GetOwnUsernameLinkAsync, and the link returned here is not remembered for it.
// Script both when a test reads the link again after a reset.
QCoro::Task<QString> FakeSidecarClient::ResetOwnUsernameLinkAsync(std::stop_token)
{
    return answer<QString>(QStringLiteral("ResetOwnUsernameLinkAsync"), {});
}

QCoro::Task<QList<Core::Models::StoryItem>> FakeSidecarClient::ListStoriesAsync(qint32 limit, std::stop_token)
{
    return answer<QList<Core::Models::StoryItem>>(QStringLiteral("ListStoriesAsync"), {Describe(limit)});
}

// A story is addressed by its author and timestamp together, logged at index 0 and 1. The other
// story calls that take this pair log it in the same two places, so their first two texts can be
// compared directly.
QCoro::Task<Core::Models::StoryItem> FakeSidecarClient::GetStoryAsync(QString authorServiceId, qint64 timestampMs, std::stop_token)
{
    return answer<Core::Models::StoryItem>(QStringLiteral("GetStoryAsync"), {Describe(authorServiceId), Describe(timestampMs)});
}

QCoro::Task<Core::Models::StoryView> FakeSidecarClient::OpenStoryAsync(QString authorServiceId, qint64 timestampMs, std::stop_token)
{
    return answer<Core::Models::StoryView>(QStringLiteral("OpenStoryAsync"), {Describe(authorServiceId), Describe(timestampMs)});
}

QCoro::Task<QList<Core::Models::StoryDistributionList>> FakeSidecarClient::ListStoryDistributionListsAsync(std::stop_token)
{
    return answer<QList<Core::Models::StoryDistributionList>>(QStringLiteral("ListStoryDistributionListsAsync"), {});
}

QCoro::Task<QList<Core::Models::StoryViewer>> FakeSidecarClient::ListStoryViewersAsync(QString authorServiceId, qint64 timestampMs, std::stop_token)
{
    return answer<QList<Core::Models::StoryViewer>>(QStringLiteral("ListStoryViewersAsync"), {Describe(authorServiceId), Describe(timestampMs)});
}

QCoro::Task<QList<Core::Models::StorySendState>> FakeSidecarClient::ListStorySendStatesAsync(QString authorServiceId, qint64 timestampMs, std::stop_token)
{
    return answer<QList<Core::Models::StorySendState>>(QStringLiteral("ListStorySendStatesAsync"), {Describe(authorServiceId), Describe(timestampMs)});
}

QCoro::Task<QList<Core::Models::ChatMessage>> FakeSidecarClient::ListStoryRepliesAsync(QString authorServiceId, qint64 timestampMs, qint32 limit, std::stop_token)
{
    return answer<QList<Core::Models::ChatMessage>>(QStringLiteral("ListStoryRepliesAsync"), {Describe(authorServiceId), Describe(timestampMs), Describe(limit)});
}

QCoro::Task<Core::Models::StoryDistributionList> FakeSidecarClient::GetStoryDistributionListAsync(QString id, std::stop_token)
{
    return answer<Core::Models::StoryDistributionList>(QStringLiteral("GetStoryDistributionListAsync"), {Describe(id)});
}

// The members arrive as one raw text, not as a list, so they are logged exactly as passed, and a
// null text becomes "null". The two flags follow at index 3 for replies and 4 for the block list.
QCoro::Task<Core::Models::StoryDistributionList> FakeSidecarClient::SaveStoryDistributionListAsync(QString id, QString name, QString membersText, bool allowsReplies, bool isBlockList, std::stop_token)
{
    return answer<Core::Models::StoryDistributionList>(QStringLiteral("SaveStoryDistributionListAsync"), {Describe(id), Describe(name), Describe(membersText), Describe(allowsReplies), Describe(isBlockList)});
}

QCoro::Task<void> FakeSidecarClient::DeleteStoryDistributionListAsync(QString id, std::stop_token)
{
    return answer<void>(QStringLiteral("DeleteStoryDistributionListAsync"), {Describe(id)});
}

// The token is the second parameter but is left out of the log, so the indexes are text 0, group
// 1, distribution list 2, text style 3, background 4 and text background 5.
QCoro::Task<qint32> FakeSidecarClient::PublishTextStoryAsync(QString text, std::stop_token, std::optional<QString> groupConversationId, std::optional<QString> distributionListId, Core::Models::StoryTextStyle textStyle, qint32 background, Core::Models::StoryTextBackground textBackground)
{
    return answer<qint32>(QStringLiteral("PublishTextStoryAsync"), {Describe(text), Describe(groupConversationId), Describe(distributionListId), Describe(textStyle), Describe(background), Describe(textBackground)});
}

// Leaves the token out in the same way: path 0, group 1, distribution list 2, caption 3. Group and
// distribution list have the same places as in PublishTextStoryAsync, so one check can serve both.
QCoro::Task<qint32> FakeSidecarClient::PublishFileStoryAsync(QString filePath, std::stop_token, std::optional<QString> groupConversationId, std::optional<QString> distributionListId, std::optional<QString> caption)
{
    return answer<qint32>(QStringLiteral("PublishFileStoryAsync"), {Describe(filePath), Describe(groupConversationId), Describe(distributionListId), Describe(caption)});
}

QCoro::Task<Core::Models::ChatMessage> FakeSidecarClient::ReplyToStoryAsync(QString authorServiceId, qint64 timestampMs, QString body, std::stop_token)
{
    return answer<Core::Models::ChatMessage>(QStringLiteral("ReplyToStoryAsync"), {Describe(authorServiceId), Describe(timestampMs), Describe(body)});
}

QCoro::Task<void> FakeSidecarClient::DeleteStoryAsync(QString authorServiceId, qint64 timestampMs, std::stop_token)
{
    return answer<void>(QStringLiteral("DeleteStoryAsync"), {Describe(authorServiceId), Describe(timestampMs)});
}

QCoro::Task<void> FakeSidecarClient::ReactToStoryAsync(QString authorServiceId, qint64 timestampMs, QString emoji, std::stop_token)
{
    return answer<void>(QStringLiteral("ReactToStoryAsync"), {Describe(authorServiceId), Describe(timestampMs), Describe(emoji)});
}

// Addressed by conversation and message id, unlike DeleteStoryAsync, which takes the author and
// timestamp of the story itself.
QCoro::Task<void> FakeSidecarClient::DeleteStoryReplyAsync(QString conversationId, QString messageId, std::stop_token)
{
    return answer<void>(QStringLiteral("DeleteStoryReplyAsync"), {Describe(conversationId), Describe(messageId)});
}

// The call commands follow the same scheme as the client: the name is the key for scripting and
// counting, the texts keep the parameter order, and the tokens are ignored. No call state is kept
// here, so accepting or hanging up works in any order.
QCoro::Task<void> FakeCallCommands::StartDirectCallAsync(QString conversationId, bool video, std::stop_token)
{
    return answer<void>(QStringLiteral("StartDirectCallAsync"), {Describe(conversationId), Describe(video)});
}

QCoro::Task<void> FakeCallCommands::AcceptIncomingCallAsync(std::stop_token)
{
    return answer<void>(QStringLiteral("AcceptIncomingCallAsync"), {});
}

// Hanging up and declining are separate names, so a test can check which of the two a button
// really sent.
QCoro::Task<void> FakeCallCommands::HangupCallAsync(std::stop_token)
{
    return answer<void>(QStringLiteral("HangupCallAsync"), {});
}

QCoro::Task<void> FakeCallCommands::DeclineIncomingCallAsync(std::stop_token)
{
    return answer<void>(QStringLiteral("DeclineIncomingCallAsync"), {});
}

QCoro::Task<void> FakeCallCommands::SetCallMutedAsync(bool muted, std::stop_token)
{
    return answer<void>(QStringLiteral("SetCallMutedAsync"), {Describe(muted)});
}

QCoro::Task<void> FakeCallCommands::SetCallCameraMutedAsync(bool muted, std::stop_token)
{
    return answer<void>(QStringLiteral("SetCallCameraMutedAsync"), {Describe(muted)});
}

QCoro::Task<void> FakeCallCommands::SetCallScreenSharingAsync(bool sharing, std::stop_token)
{
    return answer<void>(QStringLiteral("SetCallScreenSharingAsync"), {Describe(sharing)});
}

QCoro::Task<void> FakeCallCommands::SetCallHandRaisedAsync(bool raised, std::stop_token)
{
    return answer<void>(QStringLiteral("SetCallHandRaisedAsync"), {Describe(raised)});
}

QCoro::Task<void> FakeCallCommands::SendCallReactionAsync(QString emoji, std::stop_token)
{
    return answer<void>(QStringLiteral("SendCallReactionAsync"), {Describe(emoji)});
}

// The participant id is unsigned and uses the quint32 overload, so ids above 2147483647 are logged
// as positive numbers. This goes for the deny, remove, block and remote mute commands as well.
QCoro::Task<void> FakeCallCommands::ApproveCallLinkJoinerAsync(quint32 demuxId, std::stop_token)
{
    return answer<void>(QStringLiteral("ApproveCallLinkJoinerAsync"), {Describe(demuxId)});
}

QCoro::Task<void> FakeCallCommands::DenyCallLinkJoinerAsync(quint32 demuxId, std::stop_token)
{
    return answer<void>(QStringLiteral("DenyCallLinkJoinerAsync"), {Describe(demuxId)});
}

QCoro::Task<void> FakeCallCommands::RemoveCallLinkParticipantAsync(quint32 demuxId, std::stop_token)
{
    return answer<void>(QStringLiteral("RemoveCallLinkParticipantAsync"), {Describe(demuxId)});
}

QCoro::Task<void> FakeCallCommands::BlockCallLinkParticipantAsync(quint32 demuxId, std::stop_token)
{
    return answer<void>(QStringLiteral("BlockCallLinkParticipantAsync"), {Describe(demuxId)});
}

QCoro::Task<void> FakeCallCommands::RemoteMuteCallParticipantAsync(quint32 demuxId, std::stop_token)
{
    return answer<void>(QStringLiteral("RemoteMuteCallParticipantAsync"), {Describe(demuxId)});
}

// The answer type is itself an optional, so a script can complete normally with no info, which is
// a different outcome from a failed call. The key is logged as lowercase hex, two digits a byte.
QCoro::Task<std::optional<Core::Util::CallLinkPeekInfo>> FakeCallCommands::PeekCallLinkAsync(QByteArray rootKey, std::stop_token)
{
    return answer<std::optional<Core::Util::CallLinkPeekInfo>>(QStringLiteral("PeekCallLinkAsync"), {Describe(rootKey)});
}

// Logs the key in the same hex form as PeekCallLinkAsync, so a test can compare the two LastArgs
// lists to see that the link joined is the one looked at.
QCoro::Task<void> FakeCallCommands::JoinCallLinkAsync(QByteArray rootKey, std::stop_token)
{
    return answer<void>(QStringLiteral("JoinCallLinkAsync"), {Describe(rootKey)});
}

QCoro::Task<void> FakeCallCommands::JoinCallLinkConversationAsync(QString conversationId, std::stop_token)
{
    return answer<void>(QStringLiteral("JoinCallLinkConversationAsync"), {Describe(conversationId)});
}

QCoro::Task<QString> FakeCallCommands::CreateCallLinkAsync(std::stop_token)
{
    return answer<QString>(QStringLiteral("CreateCallLinkAsync"), {});
}

QCoro::Task<Core::Models::CallLinkRow> FakeCallCommands::GetStoredCallLinkAsync(QString conversationId, std::stop_token)
{
    return answer<Core::Models::CallLinkRow>(QStringLiteral("GetStoredCallLinkAsync"), {Describe(conversationId)});
}

// Returns no row, and GetStoredCallLinkAsync does not pick up the new name or approval setting
// from it; a test that reads the link back has to script the changed row.
QCoro::Task<void> FakeCallCommands::UpdateCallLinkAsync(QString conversationId, QString name, bool requireAdminApproval, std::stop_token)
{
    return answer<void>(QStringLiteral("UpdateCallLinkAsync"), {Describe(conversationId), Describe(name), Describe(requireAdminApproval)});
}

QCoro::Task<void> FakeCallCommands::DeleteCallLinkAsync(QString conversationId, std::stop_token)
{
    return answer<void>(QStringLiteral("DeleteCallLinkAsync"), {Describe(conversationId)});
}

QCoro::Task<void> FakeCallCommands::DeleteCallHistoryAsync(Core::Models::CallHistoryItem item, std::stop_token)
{
    return answer<void>(QStringLiteral("DeleteCallHistoryAsync"), {Describe(item)});
}

QCoro::Task<void> FakeCallCommands::ClearCallHistoryAsync(std::stop_token)
{
    return answer<void>(QStringLiteral("ClearCallHistoryAsync"), {});
}

QCoro::Task<void> FakeCallCommands::MarkCallHistoryReadAsync(std::stop_token)
{
    return answer<void>(QStringLiteral("MarkCallHistoryReadAsync"), {});
}

// The service id is optional and always has its place at index 1, so the list has two entries
// whether or not an id was given.
QCoro::Task<void> FakeCallCommands::MarkCallHistoryReadInConversationAsync(QString conversationId, std::optional<QString> serviceId, std::stop_token)
{
    return answer<void>(QStringLiteral("MarkCallHistoryReadInConversationAsync"), {Describe(conversationId), Describe(serviceId)});
}

// The limit is logged as text only. Neither deleting nor clearing the history shortens this list
// by itself, since its content comes from its own script.
QCoro::Task<QList<Core::Models::CallHistoryItem>> FakeCallCommands::ListCallHistoryAsync(qint32 limit, std::stop_token)
{
    return answer<QList<Core::Models::CallHistoryItem>>(QStringLiteral("ListCallHistoryAsync"), {Describe(limit)});
}

} // namespace Quelvan::Testing
