/*
 * Builds one line of Chinese text from a serialized group change by joining the actor's name to a
 * phrase for what was done. Summarize parses the actions, then ResolveName decrypts the actor's id
 * and matches it against the contacts, while Describe picks the phrase from the fields that are
 * set. Nothing is kept between calls, and unparsable actions or a standard exception yield the
 * fixed Fallback text.
 */
#include "client/client/groups/GroupChangeLogFormatter.h"

#include "client/core/identity/Usernames.h"
#include "client/librovozi/zk/GroupV2Native.h"

#include "Groups.pb.h"

#include <google/protobuf/descriptor.h>

#include <optional>

namespace Quelvan::Client::Groups {

using LibRovozi::Native::GroupV2Native;

namespace {

const QString Someone = QStringLiteral("有人");

// Unlike Has, this is false for a singular field, so a rule marked Repeated matches only a list
// with at least one entry.
bool Some(const google::protobuf::Message &message, int fieldNumber)
{
    const google::protobuf::FieldDescriptor *field = message.GetDescriptor()->FindFieldByNumber(fieldNumber);
    return field && field->is_repeated() && message.GetReflection()->FieldSize(message, field) > 0;
}

} // namespace

QString GroupChangeLogFormatter::Summarize(QByteArrayView secretParams, const rovoziservice::GroupChange &change,
                                           const QList<Storage::ContactRecord> &contacts, const QString &ownAci)
{
    if (change.actions().empty())
        return Fallback;
    try {
        rovoziservice::GroupChange_Actions actions;
        if (!actions.ParseFromString(change.actions()))
            return Fallback;
        const QByteArray source = QByteArray::fromStdString(actions.sourceuserid());
        const QString name = ResolveName(secretParams, source, contacts, ownAci);
        const QString text = Describe(actions);
        // Name and phrase join without a separator: an unresolved actor who changed field 10 gives
        // "有人更改了群名".
        return text.trimmed().isEmpty() ? Fallback : name + text;
    } catch (const std::exception &) {
        return Fallback;
    }
}

QString GroupChangeLogFormatter::Describe(const rovoziservice::GroupChange_Actions &actions)
{
    struct Rule {
        int Field;
        bool Repeated;
        const char16_t *Text;
    };
    // Order is priority, because the first matching rule ends the search: a change with both field
    // 3 and field 10 set reads "添加了成员" and the new title goes unmentioned.
    static const Rule rules[] = {
        {28, false, u"结束了群组"},    {3, true, u"添加了成员"},       {4, true, u"移除了成员"},
        {5, true, u"更改了管理员"},    {26, true, u"更改了成员标签"},  {10, false, u"更改了群名"},
        {20, false, u"更改了描述"},    {19, false, u"更改了邀请链接"}, {15, false, u"更改了邀请链接"},
        {13, false, u"更改了权限"},    {14, false, u"更改了权限"},     {16, true, u"申请加入群组"},
        {18, true, u"批准了入群申请"},
    };
    for (const Rule &rule : rules)
        if (rule.Repeated ? Some(actions, rule.Field) : Has(actions, rule.Field))
            return QString::fromUtf16(rule.Text);
    // Reached when no listed field is set; the actor's name still precedes this text.
    return QStringLiteral("更新了群组");
}

bool GroupChangeLogFormatter::Has(const google::protobuf::Message &message, int fieldNumber)
{
    const google::protobuf::FieldDescriptor *field = message.GetDescriptor()->FindFieldByNumber(fieldNumber);
    // A number the message type lacks counts as unset, so its rule is skipped.
    if (!field)
        return false;
    const google::protobuf::Reflection *reflection = message.GetReflection();
    if (field->is_repeated())
        return reflection->FieldSize(message, field) > 0;
    return reflection->HasField(message, field);
}

QString GroupChangeLogFormatter::ResolveName(QByteArrayView secretParams, QByteArrayView encryptedSourceUserId,
                                             const QList<Storage::ContactRecord> &contacts, const QString &ownAci)
{
    // Checked before decrypting, so an absent or wrongly sized id becomes "有人" and the phrase is
    // still shown.
    if (encryptedSourceUserId.size() != GroupV2Native::MemberCiphertextLength)
        return Someone;
    const std::optional<QString> id = GroupV2Native::TryDecryptServiceId(secretParams, encryptedSourceUserId);
    if (!id || id->trimmed().isEmpty())
        return Someone;
    const Storage::ContactRecord *contact = nullptr;
    for (const Storage::ContactRecord &row : contacts)
        if (row.ServiceId.compare(*id, Qt::CaseInsensitive) == 0) {
            contact = &row;
            break;
        }
    const QString username = contact ? contact->Username.value_or(QString()) : QString();
    // Tested after the contact lookup so that the user's own row can supply the username shown
    // after "你".
    if (id->compare(ownAci, Qt::CaseInsensitive) == 0) {
        const QString you = QStringLiteral("你");
        const std::optional<QString> line = Core::Util::ConversationUsername::ForListRow(username, you);
        return line ? you + QLatin1Char(' ') + *line : you;
    }
    // The name falls back from display name to number to "有人"; blank text counts as missing at
    // each step.
    QString name = contact ? contact->DisplayName() : QString();
    if (name.trimmed().isEmpty() && contact)
        name = contact->Number.value_or(QString());
    if (name.trimmed().isEmpty())
        name = Someone;
    const std::optional<QString> line = Core::Util::ConversationUsername::ForListRow(username, name);
    return line ? name + QLatin1Char(' ') + *line : name;
}

} // namespace Quelvan::Client::Groups
