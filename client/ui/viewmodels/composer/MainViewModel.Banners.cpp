// The reply and edit targets with their banners, the menu forms of the composer's operations, and
// the composer's commands.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/text/SearchMatching.h"
#include "client/core/text/TextStyleCodec.h"
#include "common/Tasks.h"

namespace Quelvan::Controls::ViewModels {

namespace {

// What the banner says of a message: its text, or its attachment's label when it has none.
QString previewOf(const MainViewModel::ComposeMessage &message, bool maskSpoilers)
{
    if (message.Body.trimmed().isEmpty())
        return message.AttachmentLabel;
    return maskSpoilers ? Core::Util::SearchSnippet::MaskSpoilers(message.Body, message.Styles) : message.Body;
}

} // namespace

// The target's row while the id still names it; a target set by id alone has no row.
static const MainViewModel::ComposeMessage *rowOf(const std::optional<MainViewModel::ComposeMessage> &row,
                                                  const QString &id)
{
    return !id.isEmpty() && row && row->Id == id ? &*row : nullptr;
}

void MainViewModel::ReplyToMessage(const ComposeMessage &message)
{
    setEditTargetId(QString());
    m_replyTarget = message;
    if (ReplyTargetId() == message.Id)
        raise({"ReplyPreview", "ReplyBannerTitle", "ReplyAuthorLabel", "HasReplyAuthor", "ReplyAuthorUsernameLine",
               "HasReplyAuthorUsername", "ComposerBannerText"});
    setReplyTargetId(message.Id);
    // The reply is typed next: the composer takes the keyboard.
    emit ComposerTextPlaced();
}

void MainViewModel::BeginEditMessage(const ComposeMessage &message)
{
    setReplyTargetId(QString());
    m_editTarget = message;
    setEditTargetId(message.Id);
    setComposeText(message.Body);
    // The message's own styles, not the ones the previous text had.
    m_composeStyles = message.Body.isEmpty() || message.Styles.isEmpty()
                          ? QList<Core::Models::MessageTextStyle>()
                          : Core::Util::TextStyleCodec::Clamp(message.Styles, qint32(message.Body.size()));
    m_composeTextForStyles = message.Body;
    raise({"ComposeTextStyles", "HasComposeTextStyles", "EditPreview", "HasEditPreview", "ComposerBannerText"});
    emit ComposerTextPlaced();
}

QString MainViewModel::ReplyAuthorLabel() const
{
    const auto *row = rowOf(m_replyTarget, ReplyTargetId());
    return row ? row->AuthorName : QString();
}

QString MainViewModel::ReplyBannerTitle() const
{
    const QString name = ReplyAuthorLabel();
    return name.trimmed().isEmpty() ? QStringLiteral("回复") : QStringLiteral("回复 ") + name;
}

QString MainViewModel::ReplyAuthorUsernameLine() const
{
    const auto *row = rowOf(m_replyTarget, ReplyTargetId());
    return row ? row->AuthorUsernameLine : QString();
}

QString MainViewModel::ReplyPreview() const
{
    const auto *row = rowOf(m_replyTarget, ReplyTargetId());
    return row ? previewOf(*row, true) : QString();
}

QString MainViewModel::EditPreview() const
{
    const auto *row = rowOf(m_editTarget, EditTargetId());
    return row ? previewOf(*row, false) : QString();
}

bool MainViewModel::ClearReplyFromMenu()
{
    closeMenus();
    if (!HasReplyTarget())
        return false;
    ClearReply();
    return true;
}

bool MainViewModel::TryCopyReplyAuthorUsername()
{
    const QString line = ReplyAuthorUsernameLine();
    if (line.trimmed().isEmpty())
        return false;
    CopyTextToClipboard(line);
    return true;
}

bool MainViewModel::TryCopyPeerTypingUsername()
{
    const QString line = PeerTypingUsernameLine();
    if (line.trimmed().isEmpty())
        return false;
    CopyTextToClipboard(line);
    return true;
}

QCoro::Task<bool> MainViewModel::SendFromMenuAsync()
{
    closeMenus();
    if (!ShowChatComposer())
        co_return false;
    auto sending = SendAsync();
    co_await std::move(sending);
    co_return true;
}

bool MainViewModel::ClearEditFromMenu()
{
    closeMenus();
    if (!HasEditTarget())
        return false;
    ClearEdit();
    return true;
}

bool MainViewModel::ReplySelectionFromMenu()
{
    closeMenus();
    for (const auto &row : TimelineMessages())
        if (row.IsSelected && row.CanAct) {
            ReplyToMessage(row);
            return true;
        }
    return false;
}

bool MainViewModel::EditSelectionFromMenu()
{
    closeMenus();
    for (const auto &row : TimelineMessages())
        if (row.IsSelected && row.CanEdit) {
            BeginEditMessage(row);
            return true;
        }
    return false;
}

bool MainViewModel::TryEditLastOutgoingMessage()
{
    if (!ShowChatComposer() || SettingsOpen() || IsNewChatOpen() || m_isRecordingVoice || HasReplyTarget() ||
        HasEditTarget() || !MentionCandidates().isEmpty() || HasComposeText())
        return false;
    const auto rows = TimelineMessages();
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        if (it->CanEdit) {
            BeginEditMessage(*it);
            return true;
        }
    return false;
}

bool MainViewModel::TryEditLastOutgoingFromMenu()
{
    closeMenus();
    return TryEditLastOutgoingMessage();
}

// ---- The composer's menus ----------------------------------------------------------------------

bool MainViewModel::ExpandComposer()
{
    closeMenus();
    if (!CanFocusComposer())
        return false;
    setIsComposerExpanded(true);
    return true;
}

void MainViewModel::CollapseComposer()
{
    setIsComposerExpanded(false);
}

bool MainViewModel::CollapseComposerFromMenu()
{
    closeMenus();
    if (!IsComposerExpanded())
        return false;
    CollapseComposer();
    return true;
}

void MainViewModel::ToggleAttachMenu()
{
    if (!ShowChatComposer()) {
        setIsAttachMenuOpen(false);
        return;
    }
    closeMenus();
    setIsEmojiPickerOpen(false);
    setIsAttachMenuOpen(!IsAttachMenuOpen());
}

bool MainViewModel::OpenAttachMenu()
{
    closeMenus();
    if (!CanFocusComposer())
        return false;
    setIsEmojiPickerOpen(false);
    setIsAttachMenuOpen(true);
    return true;
}

void MainViewModel::CloseAttachMenu()
{
    setIsAttachMenuOpen(false);
}

bool MainViewModel::openAttachEntry(QCoro::Task<void> (MainViewModel::*attach)())
{
    closeMenus();
    if (!CanFocusComposer())
        return false;
    setIsEmojiPickerOpen(false);
    setIsAttachMenuOpen(false);
    Corvanti::fireAndForget(runCommandAsync((this->*attach)()), QStringLiteral("Attach"));
    return true;
}

bool MainViewModel::OpenPhotoAttach()
{
    return openAttachEntry(&MainViewModel::AttachPhotosAsync);
}

bool MainViewModel::OpenViewOnceAttach()
{
    return openAttachEntry(&MainViewModel::AttachViewOnceAsync);
}

bool MainViewModel::OpenDocumentAttach()
{
    return openAttachEntry(&MainViewModel::AttachDocumentAsync);
}

bool MainViewModel::OpenPoll()
{
    closeMenus();
    if (!CanFocusComposer())
        return false;
    setIsEmojiPickerOpen(false);
    setIsAttachMenuOpen(false);
    if (!IsPollComposerOpen())
        OpenPollComposer();
    return true;
}

bool MainViewModel::OpenContactShare()
{
    closeMenus();
    if (!CanFocusComposer())
        return false;
    setIsEmojiPickerOpen(false);
    setIsAttachMenuOpen(false);
    if (!IsContactSharePickerOpen())
        OpenContactSharePicker();
    return true;
}

void MainViewModel::ClosePollComposer()
{
    setIsPollComposerOpen(false);
}

bool MainViewModel::ClosePollComposerFromMenu()
{
    closeMenus();
    if (!IsPollComposerOpen())
        return false;
    ClosePollComposer();
    return true;
}

bool MainViewModel::TrySetMultiAccountButtonVisible(bool visible)
{
    set(m_isMultiAccountButtonVisible, visible, "IsMultiAccountButtonVisible");
    if (!visible)
        setIsAccountPickerOpen(false);
    return true;
}

void MainViewModel::initializeComposerCommands()
{
    const auto async = [this](const char *name, QCoro::Task<void> (MainViewModel::*method)()) {
        addAsyncCommand(QString::fromLatin1(name), [this, method](const QVariant &) { return (this->*method)(); });
    };
    const auto plain = [this](const char *name, std::function<void()> fn) {
        addCommand(QString::fromLatin1(name), [fn = std::move(fn)](const QVariant &) { fn(); });
    };
    async("Send", &MainViewModel::SendAsync);
    async("AttachFile", &MainViewModel::AttachFileAsync);
    async("AttachDocument", &MainViewModel::AttachDocumentAsync);
    async("AttachPhotos", &MainViewModel::AttachPhotosAsync);
    async("AttachViewOnce", &MainViewModel::AttachViewOnceAsync);
    async("PasteClipboardImage", &MainViewModel::PasteClipboardImageAsync);
    async("SendPoll", &MainViewModel::SendPollAsync);
    async("ToggleVoiceRecord", &MainViewModel::ToggleVoiceRecordAsync);
    plain("ToggleAttachMenu", [this] { ToggleAttachMenu(); });
    plain("CloseAttachMenu", [this] { CloseAttachMenu(); });
    plain("ToggleEmojiPicker", [this] { ToggleEmojiPicker(); });
    plain("CloseEmojiPicker", [this] { CloseEmojiPicker(); });
    addCommand(QStringLiteral("SelectEmojiPickerTab"), [this](const QVariant &p) { SelectEmojiPickerTab(p.toInt()); });
    addCommand(QStringLiteral("SelectEmojiCategory"), [this](const QVariant &p) { SelectEmojiCategory(p.toInt()); });
    addCommand(QStringLiteral("InsertEmoji"), [this](const QVariant &p) { InsertEmoji(p.toString()); });
    addAsyncCommand(QStringLiteral("MoveStickerPackUp"),
                    [this](const QVariant &p) { return MoveStickerPackAsync(p.toString(), -1); });
    addAsyncCommand(QStringLiteral("MoveStickerPackDown"),
                    [this](const QVariant &p) { return MoveStickerPackAsync(p.toString(), 1); });
    // A parameter that is not a cell sends nothing.
    addAsyncCommand(QStringLiteral("SendGif"),
                    [this](const QVariant &p) { return SendGifAsync(p.value<GifPickItem>()); });
    addAsyncCommand(QStringLiteral("SendSticker"),
                    [this](const QVariant &p) { return SendStickerAsync(p.value<StickerPickItem>()); });
    plain("OpenPollComposer", [this] { OpenPollComposer(); });
    plain("ClosePollComposer", [this] { ClosePollComposer(); });
    plain("OpenContactSharePicker", [this] { OpenContactSharePicker(); });
    plain("CloseContactSharePicker", [this] { CloseContactSharePicker(); });
    plain("ClearReply", [this] { ClearReply(); });
    plain("ClearEdit", [this] { ClearEdit(); });
    plain("HideComposeFloat", [this] { HideComposeFloat(); });
    plain("RequestComposeFloatRefresh", [this] { RequestComposeFloatRefresh(); });
}

} // namespace Quelvan::Controls::ViewModels
