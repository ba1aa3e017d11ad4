#include "client/client/receiving/wire/MentionWire.h"

#include "client/core/text/TextScan.h"
#include "common/Errors.h"
#include "common/Identifiers.h"

namespace Quelvan::Client::MentionWire {

using Core::Models::MessageMention;
using Core::Models::MessageTextStyle;
using Core::Models::MessageTextStyleKind;

namespace {

std::optional<QString> mentionOf(const rovoziservice::BodyRange &range)
{
    if (range.has_mentionaci()) {
        const QString aci = QString::fromStdString(range.mentionaci());
        if (!Core::Util::TextScan::IsBlank(aci))
            return aci;
    }
    if (range.has_mentionacibinary() && range.mentionacibinary().size() == 16)
        return Corvanti::ServiceIds::TryFromBinary(
            QByteArrayView(range.mentionacibinary().data(), qsizetype(range.mentionacibinary().size())));
    return std::nullopt;
}

} // namespace

void Apply(rovoziservice::DataMessage &data, const QList<MessageMention> &mentions)
{
    for (const MessageMention &mention : mentions) {
        if (mention.Aci.isNull())
            throw Corvanti::ArgumentException(QStringLiteral("A mention needs an ACI"));
        rovoziservice::BodyRange *range = data.add_bodyranges();
        range->set_start(quint32(mention.Start));
        range->set_length(quint32(mention.Length));
        range->set_mentionaci(mention.Aci.toStdString());
    }
}

void ApplyStyles(rovoziservice::DataMessage &data, const QList<MessageTextStyle> &styles)
{
    for (const MessageTextStyle &style : styles) {
        const auto wire = ToProto(style.Kind);
        if (style.Length <= 0 || style.Start < 0 || !wire)
            continue;
        rovoziservice::BodyRange *range = data.add_bodyranges();
        range->set_start(quint32(style.Start));
        range->set_length(quint32(style.Length));
        range->set_style(*wire);
    }
}

std::optional<QList<MessageMention>> Parse(const rovoziservice::DataMessage &data)
{
    QList<MessageMention> out;
    for (const rovoziservice::BodyRange &range : data.bodyranges()) {
        const std::optional<QString> aci = mentionOf(range);
        if (!aci)
            continue;
        out.append(MessageMention{qint32(range.start()), qint32(range.length()), *aci});
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<QList<MessageTextStyle>> ParseStyles(const rovoziservice::DataMessage &data)
{
    QList<MessageTextStyle> out;
    for (const rovoziservice::BodyRange &range : data.bodyranges()) {
        if (mentionOf(range))
            continue;
        const std::optional<MessageTextStyleKind> kind = range.has_style() ? FromProto(range.style()) : std::nullopt;
        if (!kind || range.length() == 0)
            continue;
        out.append(MessageTextStyle{qint32(range.start()), qint32(range.length()), *kind});
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<rovoziservice::BodyRange_Style> ToProto(MessageTextStyleKind kind)
{
    const int value = int(kind);
    if (value < 1 || value > 5)
        return std::nullopt;
    return rovoziservice::BodyRange_Style(value);
}

std::optional<MessageTextStyleKind> FromProto(int wireStyle)
{
    if (wireStyle < 1 || wireStyle > 5)
        return std::nullopt;
    return MessageTextStyleKind(wireStyle);
}

} // namespace Quelvan::Client::MentionWire
