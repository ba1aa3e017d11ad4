#include "client/core/identity/PhoneNumbers.h"

#include "client/core/links/InAppLinks.h"
#include "client/core/links/LinkHosts.h"
#include "client/core/text/TextScan.h"

namespace Quelvan::Core::Util {

namespace PhoneLookupText {

QString SharePrefix()
{
    return QStringLiteral("https://") + QString::fromUtf16(LinkHosts::ContactLinkHost) + QStringLiteral("/#p/");
}

bool IsSeparator(QChar c)
{
    return c.isSpace() || c == u'(' || c == u')' || c == u'-' || c == u'.' || c == u'/';
}

std::optional<QString> Normalize(const QString &raw)
{
    if (TextScan::IsBlank(raw))
        return std::nullopt;
    QStringView text = QStringView(raw).trimmed();
    const qsizetype at = TextScan::IndexOfAsciiIgnoreCase(text, u"#p/");
    if (at >= 0)
        text = TextScan::CutAtPayloadStop(text.mid(at + 3));
    QString kept;
    for (QChar c : text)
        if (c.isDigit() || c == u'+')
            kept.append(c);
    if (!kept.startsWith(u'+')) {
        qsizetype zeros = 0;
        while (zeros < kept.size() && kept[zeros] == u'0')
            ++zeros;
        kept = u'+' + kept.mid(zeros);
    }
    const QStringView digits = QStringView(kept).mid(1);
    if (digits.size() < 6 || digits.size() > 15)
        return std::nullopt;
    for (QChar c : digits)
        if (!c.isDigit())
            return std::nullopt;
    return kept;
}

std::optional<QString> TryExtractShareUrl(const QString &text)
{
    if (TextScan::IsBlank(text))
        return std::nullopt;
    const auto payload = LinkHosts::PayloadAfter(text, u"#p/");
    if (!payload)
        return std::nullopt;
    return Normalize(payload->toString());
}

std::optional<QString> TryShareUrl(const QString &e164)
{
    if (const auto number = Normalize(e164))
        return SharePrefix() + *number;
    return std::nullopt;
}

std::optional<QString> TryExtract(const QString &text)
{
    if (TextScan::IsBlank(text))
        return std::nullopt;
    const QString t = text.trimmed();
    if (const auto shared = TryExtractShareUrl(t))
        return shared;
    if (t.size() > 32 || GroupInviteLinkText::TryExtract(t))
        return std::nullopt;
    QStringView s = TextScan::TrimChars(t, TextScan::LookupWrappers);
    if (TextScan::StartsWithAsciiIgnoreCase(s, u"tel:")) {
        s = s.mid(4);
        while (s.startsWith(u'/'))
            s = s.mid(1);
    }
    if (s.isEmpty())
        return std::nullopt;
    for (QChar c : s)
        if (!c.isDigit() && c != u'+' && !IsSeparator(c))
            return std::nullopt;
    return Normalize(s.toString());
}

} // namespace PhoneLookupText

namespace CountryDialCodes {

const QList<CountryDialOption> &All()
{
    static const QList<CountryDialOption> options = [] {
        struct Row {
            const char *name, *dial, *iso;
        };
        static constexpr Row rows[] = {
            {"United States", "+1", "US"},   {"Canada", "+1", "CA"},
            {"United Kingdom", "+44", "GB"}, {"China", "+86", "CN"},
            {"Hong Kong", "+852", "HK"},     {"Taiwan", "+886", "TW"},
            {"Japan", "+81", "JP"},          {"South Korea", "+82", "KR"},
            {"India", "+91", "IN"},          {"Indonesia", "+62", "ID"},
            {"Malaysia", "+60", "MY"},       {"Singapore", "+65", "SG"},
            {"Thailand", "+66", "TH"},       {"Vietnam", "+84", "VN"},
            {"Philippines", "+63", "PH"},    {"Australia", "+61", "AU"},
            {"New Zealand", "+64", "NZ"},    {"Germany", "+49", "DE"},
            {"France", "+33", "FR"},         {"Italy", "+39", "IT"},
            {"Spain", "+34", "ES"},          {"Netherlands", "+31", "NL"},
            {"Belgium", "+32", "BE"},        {"Switzerland", "+41", "CH"},
            {"Sweden", "+46", "SE"},         {"Norway", "+47", "NO"},
            {"Denmark", "+45", "DK"},        {"Finland", "+358", "FI"},
            {"Poland", "+48", "PL"},         {"Russia", "+7", "RU"},
            {"Ukraine", "+380", "UA"},       {"Turkey", "+90", "TR"},
            {"Saudi Arabia", "+966", "SA"},  {"United Arab Emirates", "+971", "AE"},
            {"Israel", "+972", "IL"},        {"Egypt", "+20", "EG"},
            {"South Africa", "+27", "ZA"},   {"Nigeria", "+234", "NG"},
            {"Brazil", "+55", "BR"},         {"Mexico", "+52", "MX"},
            {"Argentina", "+54", "AR"},      {"Chile", "+56", "CL"},
            {"Colombia", "+57", "CO"},       {"Peru", "+51", "PE"},
            {"Pakistan", "+92", "PK"},       {"Bangladesh", "+880", "BD"},
            {"Ireland", "+353", "IE"},       {"Portugal", "+351", "PT"},
            {"Austria", "+43", "AT"},        {"Czechia", "+420", "CZ"},
            {"Greece", "+30", "GR"},         {"Hungary", "+36", "HU"},
            {"Romania", "+40", "RO"},        {"Macao", "+853", "MO"},
        };
        QList<CountryDialOption> list;
        for (const Row &r : rows)
            list.append({QString::fromLatin1(r.name), QString::fromLatin1(r.dial), QString::fromLatin1(r.iso)});
        return list;
    }();
    return options;
}

const CountryDialOption &Default()
{
    static const CountryDialOption &china = []() -> const CountryDialOption & {
        for (const CountryDialOption &o : All())
            if (o.Iso == u"CN")
                return o;
        Q_UNREACHABLE();
    }();
    return china;
}

std::optional<CountryDialOption> FindByDialCode(const QString &dialCode)
{
    if (TextScan::IsBlank(dialCode))
        return std::nullopt;
    QString code = dialCode.trimmed();
    if (!code.startsWith(u'+'))
        code.prepend(u'+');
    for (const CountryDialOption &o : All())
        if (o.DialCode == code)
            return o;
    return std::nullopt;
}

} // namespace CountryDialCodes

} // namespace Quelvan::Core::Util
