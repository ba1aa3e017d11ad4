// The message-details overlay (which row, its text and the sender's username line) and the poll
// voters' lines of a bound row.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/identity/Usernames.h"

namespace Quelvan::Controls::ViewModels {

namespace {

// Fills three kinds of username text: the message-details overlay, a poll row's voter lines, and
// the sender lines of gallery items. The overlay's open paths all go through
// ResolveDetailsMessage, which picks the row, and ShowMessageDetails, which loads its text and
// username before raising the open flag; CloseMessageDetails undoes this. Poll rows and gallery
// items are reset first and then filled, so an early return leaves them empty. Copy actions are
// stored on the row or item and read its line when run, and blank lines are never copied.
bool sameId(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace

void MainViewModel::setMessageDetailsPeerUsername(const QString &value)
{
    set(m_messageDetailsPeerUsername, value, "MessageDetailsPeerUsername", {"HasMessageDetailsPeerUsername"});
}

bool MainViewModel::CanShowMessageDetails() const
{
    return SelectedConversation() && !SettingsOpen() && !IsNewChatOpen() && !m_messages->isEmpty();
}

// The order of the three sources is the rule: the first ticked row in list order, then the row of
// the context menu, then the last message. With rows A, B, C, B ticked and the menu on A, the
// result is B; without the tick it is A, and with neither it is C. Null comes back only when there
// is no ticked or menu row and the list is empty.
MainViewModel::MessageRow MainViewModel::ResolveDetailsMessage() const
{
    for (const auto &row : *m_messages)
        if (row->IsSelected())
            return row;
    if (m_contextMenuMessage)
        return m_contextMenuMessage;
    return m_messages->isEmpty() ? nullptr : m_messages->last();
}

void MainViewModel::ShowMessageDetails(MessageRow row)
{
    if (!row)
        return;
    // The row was resolved before this point and is held by value, so closing the context menu
    // here cannot change which message is shown.
    CloseMessageContextMenu();
    closeChatMenus();
    setIsSafetyNumberOpen(false);
    SetDetailsMessageId(row->Id());
    setMessageDetailsText(row->FormatDetails(NowMs(), SealedSenderIndicatorsEnabled()));
    ApplyMessageDetailsPeerUsername(*row);
    // Raised only after id, text and username are in place, so the overlay does not open on the
    // previous message's content.
    setIsMessageDetailsOpen(true);
    setStatusText(QStringLiteral("消息详情"));
}

void MainViewModel::ApplyMessageDetailsPeerUsername(const MessageItemViewModel &row)
{
    // An own message has no peer to name; the value is cleared and not just skipped, or the
    // username of the message shown before would remain.
    if (row.IsOutgoing()) {
        setMessageDetailsPeerUsername(QString());
        return;
    }
    const auto *chat = SelectedRow();
    std::optional<QString> sender = row.Model().SenderServiceId;
    // A message without a sender id is attributed to the open chat: its service id, or its row id
    // when that is blank too. With no sender, a blank service id and row id "c1", the lookup below
    // runs on "c1".
    if (blank(sender) && chat)
        sender = blank(chat->ServiceId()) ? std::optional<QString>(chat->Id()) : chat->ServiceId();
    auto username = LookupQuoteAuthorUsername(sender);
    if (!username && chat)
        username = chat->Username();
    // The "@" is put only before a name that normalizes as a full username; anything else empties
    // the line, so a lone "@" cannot appear.
    const auto full = username ? Core::Util::UsernameNickname::TryNormalizeFull(*username) : std::nullopt;
    setMessageDetailsPeerUsername(full ? QStringLiteral("@") + *full : QString());
}

bool MainViewModel::OpenMessageDetailsFromMenu()
{
    closeChatMenus();
    auto row = ResolveDetailsMessage();
    if (!row)
        return false;
    ShowMessageDetails(std::move(row));
    return true;
}

// Unlike the menu variant, this refuses while settings or the new-chat view is open, and it leaves
// the menus alone when it refuses.
bool MainViewModel::TryOpenMessageDetails()
{
    if (SettingsOpen() || IsNewChatOpen())
        return false;
    auto row = ResolveDetailsMessage();
    if (!row)
        return false;
    ShowMessageDetails(std::move(row));
    return true;
}

void MainViewModel::CloseMessageDetails()
{
    // The flag drops first, the reverse of ShowMessageDetails, so the content is emptied behind an
    // overlay already marked closed.
    setIsMessageDetailsOpen(false);
    setMessageDetailsText(QString());
    setMessageDetailsPeerUsername(QString());
    SetDetailsMessageId(std::nullopt);
}

bool MainViewModel::CloseMessageDetailsFromMenu()
{
    closeChatMenus();
    if (!IsMessageDetailsOpen())
        return false;
    CloseMessageDetails();
    return true;
}

void MainViewModel::CopyMessageDetails()
{
    // Trimming serves the test only; the text is copied with its own whitespace.
    if (!MessageDetailsText().trimmed().isEmpty())
        CopyTextToClipboard(MessageDetailsText());
}

bool MainViewModel::TryCopyMessageDetailsPeerUsername()
{
    if (!HasMessageDetailsPeerUsername())
        return false;
    CopyTextToClipboard(MessageDetailsPeerUsername());
    return true;
}

// ---- Poll voters ----------------------------------------------------------------------------------

void MainViewModel::ApplyPollVoterLines(MessageItemViewModel &row)
{
    // A row can be bound again after its poll changed, so the old label, line and action go before
    // any of the early returns.
    row.setPollVotersLabel(QString());
    row.setPollVoterUsernameLine(QString());
    row.CopyPollVoterUsername = nullptr;
    const auto &poll = row.Poll();
    if (!poll || poll->Votes.isEmpty())
        return;
    QStringList voters;
    // Collects each voter once, in vote order, ignoring the case of the id. Votes without options
    // are skipped: votes by "A1", "a1" and an optionless "b2" give just "A1".
    for (const auto &vote : poll->Votes) {
        const QString id = vote.AuthorServiceId.trimmed();
        if (vote.OptionIndexes.isEmpty() || id.isEmpty())
            continue;
        if (std::none_of(voters.cbegin(), voters.cend(), [&](const QString &v) { return sameId(v, id); }))
            voters << id;
    }
    if (voters.isEmpty())
        return;
    QStringList names;
    for (const auto &id : voters) {
        const QString name = FormatQuoteAuthorName(id);
        names << (name.trimmed().isEmpty() ? id : name);
    }
    row.setPollVotersLabel(names.join(QStringLiteral("、")));

    // One line only: another voter's before the own one.
    const QString self = m_selfServiceId.value_or(QString()).trimmed();
    // Runs after the label was joined, so the label keeps vote order and only the choice of
    // username line is affected. Voters [self, x, y] become [x, y, self]; with no own id known,
    // the order stays as it is.
    std::stable_partition(voters.begin(), voters.end(),
                          [&](const QString &id) { return self.isEmpty() || !sameId(id, self); });
    for (const auto &id : voters) {
        const auto username = LookupQuoteAuthorUsername(id);
        if (!username)
            continue;
        const auto line = Core::Util::ConversationUsername::ForListRow(*username, FormatQuoteAuthorName(id));
        if (blank(line))
            continue;
        row.setPollVoterUsernameLine(*line);
        MessageItemViewModel *vm = &row;
        row.CopyPollVoterUsername = [this, vm] {
            if (!vm->PollVoterUsernameLine().trimmed().isEmpty())
                CopyTextToClipboard(vm->PollVoterUsernameLine());
        };
        return;
    }
}

// ---- Sender lines of the gallery, and the copy actions of list rows ------------------------------

void MainViewModel::ApplyMediaSenderLines(MediaGalleryItemViewModel &item,
                                          const Core::Models::AttachmentInfo &attachment)
{
    item.setSenderLabel(QString());
    item.setSenderUsernameLine(QString());
    item.setCopySenderUsername(nullptr);
    const auto *chat = SelectedRow();
    if (!chat || !chat->IsGroup())
        return;
    std::optional<QString> id;
    QString label;
    if (attachment.IsOutgoing) {
        // The own label is set even when the own id is unknown; only the username lookup then goes
        // without an id.
        if (!blank(m_selfServiceId))
            id = m_selfServiceId;
        label = QStringLiteral("你");
    } else {
        if (!blank(attachment.SenderServiceId))
            id = attachment.SenderServiceId;
        const QString name = FormatQuoteAuthorName(id);
        // A name that is merely the service id is dropped, so the gallery shows no label in place
        // of a raw id.
        label = LooksLikeBareServiceId(name, id.value_or(QString())) ? QString() : name;
    }
    item.setSenderLabel(label);
    const auto username = LookupQuoteAuthorUsername(id);
    const auto line = username ? Core::Util::ConversationUsername::ForListRow(*username, label) : std::nullopt;
    if (blank(line))
        return;
    item.setSenderUsernameLine(*line);
    // QPointer becomes null once the view model is destroyed, so an action run after that does
    // nothing.
    const QPointer<MainViewModel> self(this);
    MediaGalleryItemViewModel *row = &item;
    item.setCopySenderUsername([self, row] {
        if (self && !row->SenderUsernameLine().trimmed().isEmpty())
            self->CopyTextToClipboard(row->SenderUsernameLine());
    });
}

void MainViewModel::CopyUsernameLine(const std::optional<QString> &line)
{
    if (!blank(line))
        CopyTextToClipboard(*line);
}

namespace {

// The row owns its action, so the action may hold the row by address.
// The action may be declared by a base of the row (the row-action interfaces of the views).
template <typename Row, typename Owner>
std::shared_ptr<Row> bindLineCopy(MainViewModel &vm, std::shared_ptr<Row> row, std::function<void()> Owner::*action)
{
    const QPointer<MainViewModel> self(&vm);
    // A raw pointer on purpose: a shared_ptr captured in a function stored on the row would make
    // the row own itself and never be freed. The row must not be null, as it is dereferenced next.
    Row *raw = row.get();
    // A pointer to an inherited member has the base's type, so Owner is deduced apart from Row and
    // the row is cast to it before the member is reached.
    static_cast<Owner &>(*row).*action = [self, raw] {
        if (self)
            self->CopyUsernameLine(raw->UsernameLine());
    };
    return row;
}

} // namespace

std::shared_ptr<ContactItemViewModel> MainViewModel::BindCopyUsername(std::shared_ptr<ContactItemViewModel> row)
{
    return bindLineCopy(*this, std::move(row), &ContactItemViewModel::CopyUsername);
}

std::shared_ptr<GroupMemberItemViewModel> MainViewModel::BindCopyUsername(std::shared_ptr<GroupMemberItemViewModel> row)
{
    return bindLineCopy(*this, std::move(row), &GroupMemberItemViewModel::CopyUsername);
}

std::shared_ptr<ConversationItemViewModel>
MainViewModel::BindCopyUsername(std::shared_ptr<ConversationItemViewModel> row)
{
    return bindLineCopy(*this, std::move(row), &ConversationItemViewModel::CopyUsernameFromSettings);
}

} // namespace Quelvan::Controls::ViewModels
