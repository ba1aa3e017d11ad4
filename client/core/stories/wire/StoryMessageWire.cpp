#include "client/core/stories/wire/StoryMessageWire.h"

#include "client/core/stories/StoryRules.h"
#include "client/core/stories/StorySend.h"
#include "client/core/stories/wire/StoryBackgroundWire.h"
#include "client/core/stories/wire/StoryCaptionWire.h"
#include "client/core/stories/wire/StoryLinkPreviewWire.h"
#include "client/core/text/TextScan.h"

#include "client/schema/TextAttachmentDisplay.h"

namespace Quelvan::Core::Util {
namespace {

using Models::StoryItem;
using Models::StoryTextStyle;
using Models::StoryView;
using Models::StoryViewKind;
using rovoziservice::AttachmentPointer;
using rovoziservice::StoryMessage;

QString text(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

bool startsWith(const QString &s, QStringView prefix)
{
    return TextScan::StartsWithAsciiIgnoreCase(s, prefix);
}

StoryViewKind mediaKind(const QString &contentType)
{
    if (startsWith(contentType, u"video/"))
        return StoryViewKind::Video;
    if (startsWith(contentType, u"image/"))
        return StoryViewKind::Image;
    return StoryViewKind::File;
}

} // namespace

std::optional<QString>
StoryMessageWire::TryGroupConversationId(const StoryMessage &story,
                                         const GroupConversationIds::GroupIdDeriver &deriveGroupId)
{
    if (!story.has_group() || story.group().masterkey().size() != 32)
        return std::nullopt;
    const std::string &key = story.group().masterkey();
    return GroupConversationIds::FromMasterKey(QByteArrayView(key.data(), qsizetype(key.size())), deriveGroupId);
}

QString StoryMessageWire::Preview(const StoryMessage &story)
{
    if (story.has_textattachment()) {
        const auto &t = story.textattachment();
        return StoryLinkPreviewWire::ListPreview(text(t.text()), t.has_preview() ? &t.preview() : nullptr);
    }
    if (story.has_fileattachment()) {
        const QString contentType = text(story.fileattachment().contenttype());
        if (startsWith(contentType, u"video/"))
            return QStringLiteral("视频");
        if (startsWith(contentType, u"image/"))
            return QStringLiteral("图片");
        const QString name = text(story.fileattachment().filename()).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("动态");
}

std::optional<StoryItem> StoryMessageWire::TryCreate(const StoryMessage &story, const QString &authorServiceId,
                                                     qint64 timestampMs, bool isOutgoing, const QString &localAci,
                                                     const GroupConversationIds::GroupIdDeriver &deriveGroupId)
{
    if (TextScan::IsBlank(authorServiceId) || timestampMs <= 0 ||
        (!story.has_textattachment() && !story.has_fileattachment()))
        return std::nullopt;
    const auto group = TryGroupConversationId(story, deriveGroupId);
    QString conversationId;
    if (group)
        conversationId = *group;
    else if (isOutgoing && !TextScan::IsBlank(localAci))
        conversationId = localAci;
    else
        conversationId = authorServiceId;
    StoryItem item;
    item.AuthorServiceId = authorServiceId.trimmed();
    item.TimestampMs = timestampMs;
    item.ExpiresAtMs = StoryExpire::ExpiresAt(timestampMs);
    item.IsOutgoing = isOutgoing;
    item.IsGroup = group.has_value();
    item.ConversationId = conversationId;
    item.Preview = Preview(story);
    item.AllowsReplies = story.allowsreplies();
    const std::string payload = story.SerializeAsString();
    item.Payload = QByteArray(payload.data(), qsizetype(payload.size()));
    return item;
}

std::optional<StoryMessage> StoryMessageWire::CreateOutgoingText(const QString &storyText, const QByteArray &profileKey,
                                                                 bool allowsReplies, StoryTextStyle textStyle,
                                                                 const std::optional<rovoziservice::Preview> &preview,
                                                                 int backgroundIndex,
                                                                 Models::StoryTextBackground textBackground)
{
    const auto t = StorySend::TryNormalizeText(storyText);
    if (!t && (!preview || text(preview->url()).trimmed().isEmpty()))
        return std::nullopt;
    StoryMessage story;
    story.set_allowsreplies(allowsReplies);
    auto *attachment = story.mutable_textattachment();
    attachment->set_textstyle(StoryTextStyleWire::ToProto(textStyle));
    attachment->set_textforegroundcolor(0xFFFFFFFF);
    StoryBackgroundWire::Apply(*attachment, backgroundIndex);
    StoryTextBackgroundWire::Apply(*attachment, textBackground);
    if (t)
        attachment->set_text(t->toStdString());
    StoryLinkPreviewWire::Attach(&story, preview);
    if (profileKey.size() == 32)
        story.set_profilekey(profileKey.toStdString());
    return story;
}

std::optional<StoryMessage> StoryMessageWire::CreateOutgoingFile(const AttachmentPointer *pointer,
                                                                 const QByteArray &profileKey, bool allowsReplies,
                                                                 const QString &caption)
{
    if (!pointer || !StorySend::IsMediaContentType(text(pointer->contenttype())) || pointer->key().size() != 64 ||
        !pointer->has_size() || pointer->size() == 0)
        return std::nullopt;
    const bool hasId = pointer->attachment_identifier_case() == AttachmentPointer::kCdnId ||
                       (pointer->attachment_identifier_case() == AttachmentPointer::kCdnKey &&
                        !text(pointer->cdnkey()).trimmed().isEmpty());
    if (!hasId)
        return std::nullopt;
    StoryMessage story;
    story.set_allowsreplies(allowsReplies);
    AttachmentPointer *file = story.mutable_fileattachment();
    *file = *pointer;
    StoryCaptionWire::Apply(*file, caption);
    if (profileKey.size() == 32)
        story.set_profilekey(profileKey.toStdString());
    return story;
}

std::optional<StoryMessage> StoryMessageWire::AttachGroup(std::optional<StoryMessage> story,
                                                          const QByteArray &masterKey, quint32 revision)
{
    if (!story || masterKey.size() != 32)
        return std::nullopt;
    story->mutable_group()->set_masterkey(masterKey.toStdString());
    story->mutable_group()->set_revision(revision);
    return story;
}

quint32 StoryMessageWire::GradientStart(const rovoziservice::TextAttachment::Gradient *gradient)
{
    if (!gradient)
        return Schema::kStoryDefaultBackground;
    if (gradient->colors_size() > 0 && gradient->colors(0) != 0)
        return gradient->colors(0);
    if (gradient->startcolor() != 0)
        return gradient->startcolor();
    return Schema::kStoryDefaultBackground;
}

std::optional<StoryView> StoryMessageWire::TryView(const StoryMessage &story, const std::optional<QString> &localPath)
{
    StoryView view;
    if (story.has_fileattachment()) {
        const AttachmentPointer &file = story.fileattachment();
        const QString contentType = text(file.contenttype());
        view.Kind = mediaKind(contentType);
        view.ContentType = contentType;
        view.LocalPath = localPath;
        view.Caption = StoryCaptionWire::Normalize(text(file.caption()));
        view.TextStyle = StoryTextStyle::Regular;
        return view;
    }
    if (!story.has_textattachment())
        return std::nullopt;
    const auto &t = story.textattachment();
    view.Kind = StoryViewKind::Text;
    view.Text = text(t.text());
    if (t.has_color())
        view.BackgroundColor = t.color();
    else if (t.has_gradient())
        view.BackgroundColor = GradientStart(&t.gradient());
    else
        view.BackgroundColor = Schema::kStoryDefaultBackground;
    view.ForegroundColor = Schema::storyTextColor(t);
    view.TextStyle = StoryTextStyleWire::FromProto(t.textstyle());
    if (StoryLinkPreviewWire::HasPreview(t)) {
        view.PreviewUrl = text(t.preview().url());
        const QString title = text(t.preview().title());
        const QString description = text(t.preview().description());
        if (!title.trimmed().isEmpty())
            view.PreviewTitle = title;
        if (!description.trimmed().isEmpty())
            view.PreviewDescription = description;
    }
    if (t.has_textbackgroundcolor())
        view.TextBackgroundColor = t.textbackgroundcolor();
    return view;
}

std::optional<StoryMessage> StoryMessageWire::TryParse(QByteArrayView payload)
{
    if (payload.isEmpty())
        return std::nullopt;
    StoryMessage story;
    if (!story.ParseFromArray(payload.data(), int(payload.size())))
        return std::nullopt;
    return story;
}

std::optional<QString> StoryMessageWire::TryQuoteImagePath(const std::optional<StoryItem> &item)
{
    if (!item || !item->LocalPath || item->LocalPath->trimmed().isEmpty())
        return std::nullopt;
    const auto story = TryParse(item->Payload);
    if (!story)
        return std::nullopt;
    const auto view = TryView(*story, item->LocalPath);
    if (!view || view->Kind != StoryViewKind::Image)
        return std::nullopt;
    return item->LocalPath;
}

} // namespace Quelvan::Core::Util
