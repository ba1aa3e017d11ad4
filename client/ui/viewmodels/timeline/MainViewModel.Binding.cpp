// Turning a stored message into a timeline row: names the user knows for mentions, senders, quote
// and reaction authors and deleting administrators, the quoted message, and the row's callbacks.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/identity/PhoneNumbers.h"
#include "client/core/identity/Usernames.h"
#include "client/core/messages/MessageShares.h"
#include "client/core/messages/PreferredReactions.h"
#include "client/core/text/MentionCodec.h"
#include "client/core/text/TextStyleCodec.h"
#include "common/Tasks.h"

namespace Quelvan::Controls::ViewModels {

namespace {

namespace Util = Core::Util;

// Builds the timeline row for a stored message and fills in what the message alone cannot tell:
// names, username lines and the quoted text. BindMessage creates the row, overwrites its labels,
// installs its callbacks and last hands it to m_messageProcessing. The lookups it relies on scan
// m_contactRows before m_groupMembers and compare ids without regard to case, so a contact's name
// wins over a group profile. Where no name turns up, the name lookups fall back to a shortened id,
// while the username lookups give nothing and the line stays empty.
bool sameId(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}
bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}
// Where nobody names a service id, its first 8 characters stand in.
QString shortId(const QString &id)
{
    return id.size() > 8 ? id.left(8) : id;
}
// An absent username and one that ForListRow declines both end as an empty string, which the copy
// callbacks and the reaction and deletion lines treat as nothing to offer.
QString lineOf(const std::optional<QString> &username, const QString &displayName)
{
    if (!username)
        return {};
    return Util::ConversationUsername::ForListRow(*username, displayName).value_or(QString());
}

} // namespace

// Tries contacts, then group members, then the shortened id, so a non-blank id never resolves to
// an empty name.
QString MainViewModel::ResolveMentionName(const QString &aci) const
{
    for (const auto &contact : m_contactRows)
        if (sameId(contact->ServiceId(), aci)) {
            if (!blank(contact->DisplayName()))
                return contact->DisplayName();
            // The first contact with this id settles the contact search. If its name is blank, the
            // search moves on to the group's members instead of ending here.
            break;
        }
    for (const auto &member : m_groupMembers)
        if (sameId(member.ServiceId, aci)) {
            if (!blank(member.ProfileName))
                return *member.ProfileName;
            break;
        }
    return shortId(aci);
}

// Gives "你" (you) for the own account and an empty string for a missing or blank id. Otherwise it
// takes the first non-blank name among contacts, then members, then the shortened id. The id is
// trimmed first, so stray spaces do not defeat the match.
QString MainViewModel::FormatQuoteAuthorName(const std::optional<QString> &serviceId) const
{
    const QString id = serviceId.value_or(QString()).trimmed();
    if (id.isEmpty())
        return {};
    if (m_selfServiceId && sameId(id, m_selfServiceId->trimmed()))
        return QStringLiteral("你");
    for (const auto &contact : m_contactRows)
        if (sameId(contact->ServiceId(), id) && !blank(contact->DisplayName()))
            return contact->DisplayName();
    for (const auto &member : m_groupMembers)
        if (sameId(member.ServiceId, id) && !blank(member.ProfileName))
            return *member.ProfileName;
    return shortId(id);
}

// Looks at the own account, then contacts, then group members, and returns a trimmed username or
// nothing. The own id is settled first: without an own username the answer is nothing, even if a
// contact row carries the same id.
std::optional<QString> MainViewModel::LookupQuoteAuthorUsername(const std::optional<QString> &serviceId) const
{
    if (blank(serviceId))
        return std::nullopt;
    if (m_selfServiceId && sameId(*serviceId, *m_selfServiceId)) {
        const QString own = OwnUsernameCurrent().trimmed();
        return own.isEmpty() ? std::nullopt : std::optional<QString>(own);
    }
    if (auto username = LookupContactUsername(serviceId))
        return username;
    for (const auto &member : m_groupMembers)
        if (sameId(member.ServiceId, *serviceId) && !blank(member.Username))
            return member.Username->trimmed();
    return std::nullopt;
}

// The first contact with this id decides. A blank username there counts as none, so callers can go
// on to another source simply by testing the result.
std::optional<QString> MainViewModel::LookupContactUsername(const std::optional<QString> &serviceId) const
{
    if (blank(serviceId))
        return std::nullopt;
    for (const auto &contact : m_contactRows)
        if (sameId(contact->ServiceId(), *serviceId))
            return blank(contact->Username()) ? std::nullopt : std::optional<QString>(contact->Username()->trimmed());
    return std::nullopt;
}

// Makes one chip for each distinct mentioned id, in the order of first mention: mentions of a1, b2
// and A1 give two chips, a1 and b2. The chip's place in this list is the index that
// CopyMentionChipUsername later receives.
QList<MessageItemViewModel::MentionChip> MainViewModel::BuildMentionChips(const Core::Models::ChatMessage &message) const
{
    QList<MessageItemViewModel::MentionChip> chips;
    QStringList seen;
    for (const auto &mention : message.Mentions) {
        if (blank(mention.Aci) || seen.contains(mention.Aci, Qt::CaseInsensitive))
            continue;
        seen << mention.Aci;
        const QString name = ResolveMentionName(mention.Aci);
        chips.append({mention.Aci, QStringLiteral("@") + name,
                      lineOf(LookupQuoteAuthorUsername(mention.Aci), name)});
        // Tested after the append, so the list stops at exactly ChipSlots entries and further
        // mentions get no chip.
        if (chips.size() == MessageItemViewModel::ChipSlots)
            break;
    }
    return chips;
}

// siblings is the list searched for a quoted message; when it is null, the loaded rows are
// searched instead. deferMedia reaches the row's constructor inverted, as its last argument.
MainViewModel::MessageRow MainViewModel::BindMessage(const Core::Models::ChatMessage &message,
                                                     const QList<Core::Models::ChatMessage> *siblings,
                                                     bool deferMedia)
{
    const bool selected = m_selectedMessageIds.contains(message.Id, Qt::CaseInsensitive);
    auto row = std::make_shared<MessageItemViewModel>(
        message, m_selfServiceId, IsMessageSelectionOpen(), selected, SealedSenderIndicatorsEnabled(),
        Util::PreferredReactions::Decode(PreferredReactionEmoji()),
        [this](const std::optional<QString> &url) { OpenChatOrHttpUrl(url); }, !deferMedia);
    // The callbacks are stored in the row itself, so they capture this plain pointer or the weak
    // one. Capturing the shared pointer would make the row own itself and it would never be freed.
    MessageItemViewModel *vm = row.get();
    const std::weak_ptr<MessageItemViewModel> weakRow = row;
    const auto copy = [this](const QString &line) {
        if (!blank(line))
            CopyTextToClipboard(line);
    };

    // Mentions show the names the user knows; an empty contact name still counts as a name.
    const Util::MentionCodec::NameResolver resolver = [this](const QString &aci) -> QString {
        for (const auto &contact : m_contactRows)
            if (sameId(contact->ServiceId(), aci))
                return contact->DisplayName();
        for (const auto &member : m_groupMembers)
            if (sameId(member.ServiceId, aci) && member.ProfileName)
                return *member.ProfileName;
        return shortId(aci);
    };
    // A deleted message keeps the body its constructor gave it and gets no mention chips, text
    // styles or search highlight.
    if (!message.IsDeleted) {
        const QString display = Util::MentionCodec::FormatForDisplay(message.Body, message.Mentions, resolver);
        vm->setBody(display);
        vm->setHasVisibleBody(!blank(display));
        // Styles are stored as positions in the wire text, but names change the length of the
        // shown text. If a one-character mention is shown as five characters, a style starting
        // after it has to move by four. The map must use the same resolver as the display text
        // above, or the positions would not fit it.
        const auto map = Util::MentionCodec::WireToDisplayMap(message.Body, message.Mentions, resolver);
        vm->ApplyTextStyles(Util::TextStyleCodec::RemapByIndexMap(message.TextStyles, map, display.size()));
        vm->ApplyMentionChips(BuildMentionChips(message));
        vm->CopyMentionChipUsername = [vm, copy](int index) { copy(vm->MentionChipUsernameAt(index)); };
        vm->setSearchHighlightQuery(ChatSearchQuery());
    }

    if (!vm->SenderLabel().isEmpty()) {
        std::optional<QString> username;
        bool contactFound = false;
        for (const auto &contact : m_contactRows)
            if (sameId(contact->ServiceId(), message.SenderServiceId)) {
                contactFound = true;
                if (!blank(contact->DisplayName()))
                    vm->setSenderLabel(contact->DisplayName());
                username = contact->Username();
                break;
            }
        // A contact without a username still lets the group's member entry supply one. A username
        // that is present but empty does not, because only an absent value passes this test.
        if (!contactFound || !username) {
            for (const auto &member : m_groupMembers)
                if (sameId(member.ServiceId, message.SenderServiceId)) {
                    username = member.Username;
                    break;
                }
        }
        // Comes after the label may have been replaced by the contact's name, since the line is
        // formed against the name the row really shows.
        vm->setSenderUsernameLine(lineOf(username, vm->SenderLabel()));
        // Reads the line when the user copies, not now, so a later change of the line is what gets
        // copied.
        vm->CopySenderUsername = [vm, copy] { copy(vm->SenderUsernameLine()); };
    }

    if (vm->HasSharedContact() && message.SharedContact) {
        vm->setSharedContactUsernameLine(lineOf(LookupSharedContactUsername(*message.SharedContact), vm->SharedContactName()));
        vm->CopySharedContactUsername = [vm, copy] { copy(vm->SharedContactUsernameLine()); };
    }

    if (vm->HasQuote() && message.Quote) {
        const auto &author = message.Quote->AuthorServiceId;
        vm->setQuoteAuthorLabel(FormatQuoteAuthorName(author));
        vm->setQuoteAuthorUsernameLine(lineOf(LookupQuoteAuthorUsername(author), vm->QuoteAuthorLabel()));
        vm->CopyQuoteAuthorUsername = [vm, copy] { copy(vm->QuoteAuthorUsernameLine()); };
        QList<Core::Models::ChatMessage> shown;
        // The loaded rows' messages are copied only when the caller passed no list, which spares
        // that work when it did.
        if (!siblings) {
            for (const auto &other : *m_messages)
                shown << other->Model();
        }
        const auto source = Util::QuoteShare::FindSource(message.Quote, siblings ? *siblings : shown,
                                                          m_selfServiceId.value_or(QString()));
        // Without a source the quote keeps the label it got at construction. With one, the label
        // is formed again from the source's body, mentions and styles, using the names known here.
        if (source)
            vm->ApplyQuoteLabel(Util::QuoteShare::FormatLabel(message.Quote, source->Body, source->Mentions,
                                                               source->TextStyles,
                                                               [this](const QString &aci) { return ResolveMentionName(aci); }));
    }

    if (vm->HasPoll())
        ApplyPollVoterLines(*vm);
    if (!vm->ReactionsLabel().isEmpty())
        ApplyReactionAuthorLines(*vm);
    ApplyAdminDeleteUsername(*vm);

    // Every request goes to the operation that serves it; those that take the row get it shared,
    // so that an operation still running keeps what it works on.
    const auto start = [](QCoro::Task<void> task, const char *name) {
        Corvanti::fireAndForget(std::move(task), QString::fromLatin1(name));
    };
    vm->ReplyRequested = [this](MessageItemViewModel *r) { ReplyToMessage(composeMessageOf(*r)); };
    vm->EditRequested = [this](MessageItemViewModel *r) { BeginEditMessage(composeMessageOf(*r)); };
    vm->DeleteRequested = [this, start](MessageItemViewModel *r) {
        start(DeleteMessageFromRowAsync(r->ConversationId(), r->Id()), "DeleteMessageFromRowAsync");
    };
    vm->ReactRequested = [this, start](MessageItemViewModel *r, const QString &emoji) {
        start(ReactToMessageAsync(r->ConversationId(), r->Id(), emoji), "ReactToMessageAsync");
    };
    vm->ForwardRequested = [this, start, weakRow](MessageItemViewModel *) {
        if (auto shared = weakRow.lock())
            start(OpenForwardPickerAsync(std::move(shared)), "OpenForwardPickerAsync");
    };
    vm->QuoteJumpRequested = [this, weakRow](MessageItemViewModel *) {
        if (auto shared = weakRow.lock())
            JumpToQuotedMessage(std::move(shared));
    };
    vm->OpenStoryRequested = [this, start](MessageItemViewModel *r) {
        start(OpenStoryFromReplyAsync(r->Model(), r->IsSelectionMode()), "OpenStoryFromReplyAsync");
    };
    // Starts during binding, not on a click, and gets only the weak pointer, so this call does not
    // hand the task ownership of the row.
    if (vm->HasStoryReply())
        start(HydrateStoryReplyQuoteAsync(weakRow), "HydrateStoryReplyQuoteAsync");
    // The QPointer turns null when the model is destroyed, so a status reported after that is
    // dropped.
    vm->OpenReported = [model = QPointer<MainViewModel>(this)](const QString &status) {
        if (model)
            model->setStatusText(status);
    };
    vm->MentionOpened = [this, start](const QString &serviceId) {
        start(OpenChatFromMentionAsync(serviceId), "OpenChatFromMentionAsync");
    };
    vm->CopyRequested = [this, weakRow](MessageItemViewModel *) {
        if (auto shared = weakRow.lock())
            CopyMessage(std::move(shared));
    };
    vm->SaveRequested = [this, weakRow](MessageItemViewModel *) {
        if (auto shared = weakRow.lock())
            SaveAttachment(std::move(shared));
    };
    vm->ContextMenuRequested = [this, weakRow](MessageItemViewModel *) {
        if (auto shared = weakRow.lock())
            OpenMessageContextMenu(std::move(shared));
    };
    // Repeats on request the processing that binding starts at its end.
    vm->RetranslateRequested = [this](MessageItemViewModel *r) { m_messageProcessing->ApplyAsync(r); };
    vm->ViewOnceRequested = [this, start, weakRow](MessageItemViewModel *) {
        if (auto shared = weakRow.lock())
            start(OpenViewOnceAsync(std::move(shared)), "OpenViewOnceAsync");
    };
    vm->MediaRequested = [this, weakRow](MessageItemViewModel *) {
        if (auto shared = weakRow.lock())
            OpenInAppAttachment(std::move(shared));
    };
    vm->SelectionToggled = [this](MessageItemViewModel *r) { ToggleMessageSelected(r->Id()); };
    vm->PollVoteRequested = [this, start](MessageItemViewModel *r, int optionIndex) {
        start(VotePollAsync(r->Model(), optionIndex), "VotePollAsync");
    };
    vm->PollEndRequested = [this, start](MessageItemViewModel *r) {
        start(EndPollAsync(r->ConversationId(), r->Id()), "EndPollAsync");
    };
    vm->SharedContactRequested = [this](MessageItemViewModel *r) {
        Corvanti::fireAndForget(OpenSharedContactAsync(r->Model().SharedContact), QStringLiteral("OpenSharedContactAsync"));
    };

    vm->ApplyAdminDelete(m_groupSettingsSelfIsAdmin, NowMs());
    // Comes last so that the processing is handed a row whose body, labels and callbacks are
    // already set.
    m_messageProcessing->ApplyAsync(vm);
    return row;
}

// Clears the old label, line and callback before anything else, so that each early return leaves
// the row without stale authors. The label names every distinct author, while the username line
// belongs to a single one of them.
void MainViewModel::ApplyReactionAuthorLines(MessageItemViewModel &vm)
{
    vm.setReactionAuthorsLabel(QString());
    vm.setReactionAuthorUsernameLine(QString());
    vm.CopyReactionAuthorUsername = nullptr;
    const auto &reactions = vm.Model().Reactions;
    if (reactions.isEmpty())
        return;
    QStringList authors;
    // Someone who reacted more than once is listed once, at the place of the first reaction; blank
    // ids are skipped.
    for (const auto &reaction : reactions) {
        const QString id = reaction.AuthorServiceId.trimmed();
        if (!id.isEmpty() && !authors.contains(id, Qt::CaseInsensitive))
            authors << id;
    }
    if (authors.isEmpty())
        return;
    QStringList names;
    for (const QString &id : authors) {
        const QString name = FormatQuoteAuthorName(id);
        names << (blank(name) ? id : name);
    }
    vm.setReactionAuthorsLabel(names.join(QStringLiteral("、")));
    // Puts the own account last, so the username line prefers somebody else. With authors me, A, B
    // the search runs A, B, me, and the own username appears only if neither A nor B has a line.
    // The label above keeps the order of the reactions.
    QStringList ordered, self;
    for (const QString &id : authors)
        (m_selfServiceId && sameId(id, *m_selfServiceId) ? self : ordered) << id;
    ordered << self;
    for (const QString &id : ordered) {
        const QString line = lineOf(LookupQuoteAuthorUsername(id), FormatQuoteAuthorName(id));
        if (!blank(line)) {
            vm.setReactionAuthorUsernameLine(line);
            vm.CopyReactionAuthorUsername = [this, line] { CopyTextToClipboard(line); };
            return;
        }
    }
}

// The message is read here for the deleting administrator's name, not an id, so the name is first
// traced back to a service id and that id then to a username. As with reactions, the old values
// are cleared first.
void MainViewModel::ApplyAdminDeleteUsername(MessageItemViewModel &vm)
{
    vm.setAdminDeleteUsernameLine(QString());
    vm.CopyAdminDeleteUsername = nullptr;
    if (!vm.IsDeleted())
        return;
    const QString name = vm.Model().DeletedByAdminName.value_or(QString());
    // "管理员" just means "administrator"; it names nobody, so there is no one to look up.
    if (blank(name) || name == QStringLiteral("管理员"))
        return;
    const QString line = lineOf(LookupQuoteAuthorUsername(LookupAdminDeleteServiceId(name)), name);
    if (!blank(line)) {
        vm.setAdminDeleteUsernameLine(line);
        vm.CopyAdminDeleteUsername = [this, line] { CopyTextToClipboard(line); };
    }
}

// Reverses the naming done elsewhere: "你" stands for the own account, and any other text is
// compared with contacts, then members. The first match wins, so of two people with the same name
// the one listed earlier is returned.
std::optional<QString> MainViewModel::LookupAdminDeleteServiceId(const QString &adminName) const
{
    if (adminName == QStringLiteral("你"))
        return blank(m_selfServiceId) ? std::nullopt : m_selfServiceId;
    for (const auto &contact : m_contactRows)
        if (AdminDeleteNameMatches(adminName, contact->DisplayName(), contact->Number().value_or(QString()),
                                   contact->ServiceId()))
            return contact->ServiceId();
    for (const auto &member : m_groupMembers)
        if (AdminDeleteNameMatches(adminName, member.ProfileName.value_or(QString()), member.Number.value_or(QString()),
                                   member.ServiceId))
            return member.ServiceId;
    return std::nullopt;
}

// Accepts a display name, a number, a full service id or its first 8 characters. adminName must
// not be blank, since an empty name or number would equal it; ApplyAdminDeleteUsername rules that
// out beforehand.
bool MainViewModel::AdminDeleteNameMatches(const QString &adminName, const QString &displayName, const QString &number,
                                           const QString &serviceId)
{
    if (sameId(displayName, adminName) || sameId(number, adminName))
        return true;
    if (blank(serviceId))
        return false;
    if (sameId(serviceId, adminName))
        return true;
    // Only ids of 8 characters or more can match by prefix. That prefix is what shortId shows, so
    // a name stored as "a1b2c3d4" still finds an id beginning "A1B2C3D4".
    if (serviceId.size() <= 7)
        return false;
    return sameId(serviceId.left(8), adminName);
}

// Searches from the surest key to the weakest: the service id among contacts, the same id among
// group members, then the phone number among contacts.
std::optional<QString> MainViewModel::LookupSharedContactUsername(const Core::Models::SharedContactInfo &shared) const
{
    if (shared.ServiceId) {
        if (auto username = LookupContactUsername(shared.ServiceId))
            return username;
    }
    if (!blank(shared.ServiceId)) {
        for (const auto &member : m_groupMembers)
            if (sameId(member.ServiceId, *shared.ServiceId)) {
                if (!blank(member.Username))
                    return member.Username->trimmed();
                // A member without a username ends only this step; the phone number is still tried
                // below.
                break;
            }
    }
    // A number that cannot be normalized is compared as trimmed text, so two identical unusual
    // entries still match.
    const auto normalize = [](const QString &raw) {
        return Util::PhoneLookupText::Normalize(raw).value_or(raw.trimmed());
    };
    const QString number = normalize(shared.Number);
    // Needed because a contact without a number also normalizes to an empty string, and a blank
    // number would match the first such contact.
    if (blank(number))
        return std::nullopt;
    for (const auto &contact : m_contactRows)
        if (normalize(contact->Number().value_or(QString())) == number)
            return blank(contact->Username()) ? std::nullopt : std::optional<QString>(contact->Username()->trimmed());
    return std::nullopt;
}

} // namespace Quelvan::Controls::ViewModels
