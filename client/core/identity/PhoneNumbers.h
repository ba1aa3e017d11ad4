#pragma once
// Phone numbers typed or pasted as text, phone-number share links ("#p/" + E.164), and the
// countries and dial codes of the registration phone picker.

#include <QChar>
#include <QList>
#include <QString>

#include <optional>

namespace Quelvan::Core::Util {

namespace PhoneLookupText {

// "https://" + contact-link host + "/#p/"
QString SharePrefix();

// "+" and 6 to 15 decimal digits (of any script, kept as written), or none.
std::optional<QString> Normalize(const QString &raw);
std::optional<QString> TryExtractShareUrl(const QString &text);
std::optional<QString> TryShareUrl(const QString &e164);
// What the search and new-chat boxes take as a phone number.
std::optional<QString> TryExtract(const QString &text);
bool IsSeparator(QChar c);

} // namespace PhoneLookupText

struct CountryDialOption {
    QString Name;     // English country or region name
    QString DialCode; // "+" and the country calling code
    QString Iso;      // ISO 3166-1 alpha-2

    QString Display() const { return Name + QStringLiteral(" (") + DialCode + u')'; }
    friend bool operator==(const CountryDialOption &, const CountryDialOption &) = default;
};

namespace CountryDialCodes {

// The 54 options of the picker, in picker order.
const QList<CountryDialOption> &All();
// China (+86).
const CountryDialOption &Default();
// The first option with that dial code ("+" optional), or none.
std::optional<CountryDialOption> FindByDialCode(const QString &dialCode);

} // namespace CountryDialCodes

} // namespace Quelvan::Core::Util
