// The action side of a message row: requests handed to the owner, opening files and links, the
// text-style change key and spoiler reveals.

#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include "client/ui/desktop/ShellOpen.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace Quelvan::Controls::ViewModels {

namespace {
// An unset callback is skipped, so a request nobody has subscribed to does nothing.
template <typename F, typename... A>
void call(const F &callback, A &&...args)
{
    if (callback)
        callback(std::forward<A>(args)...);
}
} // namespace

void MessageItemViewModel::RequestReply() { call(ReplyRequested, this); }
void MessageItemViewModel::RequestContextMenu() { call(ContextMenuRequested, this); }
void MessageItemViewModel::RequestRetranslate() { call(RetranslateRequested, this); }
void MessageItemViewModel::RequestEdit() { call(EditRequested, this); }
void MessageItemViewModel::RequestDelete() { call(DeleteRequested, this); }
void MessageItemViewModel::RequestReact(const QString &emoji) { call(ReactRequested, this, emoji); }
void MessageItemViewModel::RequestForward() { call(ForwardRequested, this); }
void MessageItemViewModel::RequestJumpToQuote() { call(QuoteJumpRequested, this); }
void MessageItemViewModel::RequestCopy() { call(CopyRequested, this); }
void MessageItemViewModel::RequestSave() { call(SaveRequested, this); }
void MessageItemViewModel::RequestViewOnce() { call(ViewOnceRequested, this); }
void MessageItemViewModel::RequestToggleSelection() { call(SelectionToggled, this); }
void MessageItemViewModel::RequestPollEnd() { call(PollEndRequested, this); }
void MessageItemViewModel::RequestOpenSharedContact() { call(SharedContactRequested, this); }

// While rows are being selected the tap belongs to the selection, so the story is not opened. A
// row without a story reply also stays quiet.
void MessageItemViewModel::RequestOpenStory()
{
    if (!IsSelectionMode() && HasStoryReply())
        call(OpenStoryRequested, this);
}

void MessageItemViewModel::RequestPollVote(int index)
{
    if (CanVote())
        call(PollVoteRequested, this, index);
}

void MessageItemViewModel::OpenMentionChip(int index)
{
    if (!IsSelectionMode())
        OpenMentionChipIgnoringSelection(index);
}

// Skips the selection check that OpenMentionChip makes. The range test comes first because the
// index goes straight into a fixed array. ApplyMentionChips stores an empty id in unused slots,
// and the blank test is what makes those do nothing.
void MessageItemViewModel::OpenMentionChipIgnoringSelection(int index)
{
    if (index < 0 || index >= ChipSlots)
        return;
    const auto &aci = m_mentionAcis[index];
    if (aci && !aci->trimmed().isEmpty())
        call(MentionOpened, *aci);
}

// Looks at the disk on each call, so the answer changes when the file is removed. A folder at that
// path does not count.
bool MessageItemViewModel::CanOpenAttachment() const
{
    const auto path = LocalPath();
    return path && !path->trimmed().isEmpty() && QFileInfo(*path).isFile();
}

bool MessageItemViewModel::CanOpenInAppMedia() const
{
    return CanOpenAttachment() && !IsViewOnce() && !IsVoiceMessage() &&
           (IsImage() || IsVideo() || IsGif() || IsSticker());
}

void MessageItemViewModel::OpenAttachment()
{
    if (!CanOpenAttachment())
        return;
    // Media kinds go to the owner's handler and return here; the rest of the method deals with
    // other files only.
    if (IsVoiceMessage() || IsVideo() || IsGif() || IsImage() || IsSticker()) {
        call(MediaRequested, this);
        return;
    }
    // A received file is opened only when it is recognised as safe; else it is shown in its folder.
    // Where the desktop has no program for it, or the folder cannot be shown either, the user is
    // told; a folder that opens shows itself.
    const QString path = *LocalPath();
    const bool safe = Desktop::ShellOpen::IsSafeToOpen(path);
    // The order matters: a file not recognised as safe must not reach TryOpenFile. Both that case
    // and a failed open fall through to showing the folder.
    if (safe && Desktop::ShellOpen::TryOpenFile(path))
        return;
    // The name the file came with (the local copy's is the store's own).
    const QString name = AttachmentFileName().value_or(QString()).trimmed().isEmpty() ? QFileInfo(path).fileName()
                                                                                       : *AttachmentFileName();
    // The row may be destroyed before the reveal answers. QPointer then turns null and the status
    // is dropped instead of being sent through a dead row.
    QPointer<MessageItemViewModel> self(this);
    const auto report = [self](const QString &status) {
        if (self && self->OpenReported)
            self->OpenReported(status);
    };
    const QString noProgram = QStringLiteral("无法打开“%1”：没有可以打开它的程序").arg(name);
    // A safe file with no program gets two reports, this one and then the outcome. Other files get
    // the outcome alone.
    if (safe)
        report(noProgram + QStringLiteral("，正在文件夹中显示"));
    // The captures are copies, since this callback may run after the method's locals are gone.
    Desktop::ExplorerReveal::TryReveal(path, [report, safe, noProgram](bool shown) {
        if (shown)
            report(safe ? noProgram + QStringLiteral("，已在文件夹中显示") : QStringLiteral("已打开所在文件夹"));
        else
            report(safe ? noProgram + QStringLiteral("，也无法打开所在文件夹") : QStringLiteral("无法打开所在文件夹"));
    });
}

void MessageItemViewModel::OpenLinkPreview()
{
    OpenUrl(HasLinkPreview() ? std::optional<QString>(LinkPreviewUrl()) : std::nullopt);
}

void MessageItemViewModel::OpenTextLink(const QString &url)
{
    OpenUrl(url.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(url));
}

void MessageItemViewModel::OpenBodyLink()
{
    OpenUrl(!BodyLinkUrl().isEmpty() ? std::optional<QString>(BodyLinkUrl()) : std::nullopt);
}

// An injected opener replaces the default path completely and also receives the empty case, so it
// must accept nullopt. Otherwise only a non-empty failure text is reported.
void MessageItemViewModel::OpenUrl(const std::optional<QString> &url)
{
    if (m_openUrl) {
        m_openUrl(url);
        return;
    }
    if (const QString failed = OpenExternalHttpUrl(url); !failed.isEmpty() && OpenReported)
        OpenReported(failed);
}

// An empty result means either that the browser opened or that the link was refused, so refused
// links are silent. Text comes back only when the browser could not be started.
QString MessageItemViewModel::OpenExternalHttpUrl(const std::optional<QString> &url)
{
    if (!url || url->trimmed().isEmpty())
        return {};
    // Strict mode rejects malformed text instead of repairing it. A link without a scheme counts
    // as relative and is refused as well.
    const QUrl parsed(*url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative())
        return {};
    const QString scheme = parsed.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return {};
    QString reason;
    if (Desktop::SystemBrowser::TryOpen(parsed, reason))
        return {};
    // Both values go in through one arg call, so a percent sequence such as %20 or %2 inside the
    // link is not taken for a placeholder.
    return QStringLiteral("无法打开“%1”：%2").arg(parsed.toDisplayString(), reason);
}

// Replaces the styles as a whole but keeps the spoilers already revealed.
void MessageItemViewModel::ApplyTextStyles(const Styles &styles)
{
    m_displayStyles = styles;
    RefreshTextStyleSignature();
}

void MessageItemViewModel::RevealSpoiler(int index)
{
    if (index < 0 || m_revealedSpoilers.contains(index))
        return;
    m_revealedSpoilers.insert(index);
    RefreshTextStyleSignature();
}

// Packs styles and revealed spoilers into one comparable text. One style with start 0, length 5
// and kind 2, with spoilers 3 and 1 revealed, gives "0:5:2|1,3".
void MessageItemViewModel::RefreshTextStyleSignature()
{
    QStringList styles;
    for (const auto &style : m_displayStyles)
        styles << QStringLiteral("%1:%2:%3").arg(style.Start).arg(style.Length).arg(static_cast<int>(style.Kind));
    QList<int> revealed(m_revealedSpoilers.begin(), m_revealedSpoilers.end());
    // Sorted so that the same spoilers give the same text whatever order they were revealed in.
    std::sort(revealed.begin(), revealed.end());
    QStringList indexes;
    for (int index : revealed)
        indexes << QString::number(index);
    setTextStyleSignature(styles.join(u',') + u'|' + indexes.join(u','));
}

} // namespace Quelvan::Controls::ViewModels
