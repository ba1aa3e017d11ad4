#include "client/client/receiving/wire/ContactShareWire.h"

#include "client/core/messages/MessageShares.h"
#include "client/core/text/TextScan.h"

namespace Quelvan::Client::Handlers::ContactShareWire {

using Core::Models::SharedContactInfo;
using Core::Util::TextScan::IsBlank;

rovoziservice::DataMessage_Contact ToProto(const SharedContactInfo &contact)
{
    rovoziservice::DataMessage_Contact out;
    const auto [given, family] = Core::Util::ContactShare::SplitName(contact.DisplayName);
    if (!given.isEmpty() || !family.isEmpty()) {
        rovoziservice::DataMessage_Contact_Name *name = out.mutable_name();
        if (!given.isEmpty())
            name->set_givenname(given.toStdString());
        if (!family.isEmpty())
            name->set_familyname(family.toStdString());
    }
    if (!IsBlank(contact.Number)) {
        rovoziservice::DataMessage_Contact_Phone *phone = out.add_number();
        phone->set_value(contact.Number.toStdString());
        phone->set_type(rovoziservice::DataMessage_Contact_Phone_Type_MOBILE);
    }
    return out;
}

std::optional<SharedContactInfo> FromProto(const rovoziservice::DataMessage_Contact &contact)
{
    const auto &n = contact.name();
    const std::optional<QString> name = Core::Util::ContactShare::JoinName(QString::fromStdString(n.givenname()),
                                                                           QString::fromStdString(n.familyname()),
                                                                           QString::fromStdString(n.nickname()));
    QString number;
    for (const auto &phone : contact.number()) {
        const QString value = QString::fromStdString(phone.value());
        if (!IsBlank(value)) {
            number = value;
            break;
        }
    }
    const bool noName = !name || IsBlank(*name);
    if (noName && number.isEmpty())
        return std::nullopt;
    SharedContactInfo out;
    out.DisplayName = noName ? number : *name;
    out.Number = number;
    return out;
}

std::optional<SharedContactInfo> FromMessage(const rovoziservice::DataMessage &data)
{
    if (data.contact_size() == 0)
        return std::nullopt;
    return FromProto(data.contact(0));
}

} // namespace Quelvan::Client::Handlers::ContactShareWire
