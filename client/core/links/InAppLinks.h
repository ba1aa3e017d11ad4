#pragma once
// The service's link forms as the client recognises them in pasted or clicked text: contact links
// (phone "#p/" and username "#eu/"), group invite links and call links.

#include <QChar>
#include <QString>

#include <optional>

namespace Quelvan::Core::Util {

enum class RovoziAppLinkKind {
    None = 0,
    Phone = 1,
    Username = 2,
    Group = 3,
    CallLink = 4,
};

namespace RovoziAppLink {

RovoziAppLinkKind Classify(const QString &text);
// An http(s) link (or "rvzi://") on the contact-link host; fragment gets its fragment without the
// leading "#" characters, and is empty when false.
bool IsRovoziMeUrl(const QString &text, QString &fragment);

} // namespace RovoziAppLink

namespace GroupInviteLinkText {

// "https://" + group-link host + "/#"
QString UrlPrefix();
// "http://" + group-link host + "/#"
QString HttpPrefix();

// The first invite link in the text, always in its https form, or none.
std::optional<QString> TryExtract(const QString &text);
// The invite link in the query, else the trimmed query; never null.
QString ForJoin(const QString &query);
std::optional<QString> ForClipboard(const QString &text);
qsizetype IndexOfPrefix(const QString &text);
bool IsUrlStop(QChar c);

} // namespace GroupInviteLinkText

} // namespace Quelvan::Core::Util
