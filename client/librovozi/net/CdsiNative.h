#pragma once
// Contact discovery: which of a list of phone numbers belong to registered accounts, and under which
// ACI and PNI. librovozi runs the whole exchange with the discovery service; this binding keeps an
// asynchronous runtime and a connection manager of its own for it.

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

namespace Quelvan::LibRovozi::Native {

struct CdsiLookupEntry {
    QString E164;               // "+" and the digits
    std::optional<QString> Aci; // lower-case 8-4-4-4-12
    std::optional<QString> Pni;

    bool operator==(const CdsiLookupEntry &) const = default;
    QString ToString() const;
};

struct CdsiLookupResult {
    QList<CdsiLookupEntry> Entries;
    QByteArray Token; // to be sent with the next lookup

    bool operator==(const CdsiLookupResult &) const = default;
    QString ToString() const;
};

class CdsiNative {
public:
    static constexpr quint8 EnvironmentStaging = 0;
    static constexpr quint8 EnvironmentProduction = 1;
    static constexpr quint8 BuildVariantProduction = 0;
    // The manager's user agent when the caller gives none.
    static constexpr QLatin1StringView DefaultUserAgent{"Rovozi-Desktop/8.20.0"};

    static bool IsSupported();

    // Every failure comes through the task: "CDSI 需要 rovozi_ffi。" without the library,
    // "CDSI 目录凭证为空。" for blank credentials, LibRovoziException from the library. Numbers that
    // do not parse are skipped; an empty list costs no native call and returns the given token. A
    // token is sent only together with previous numbers.
    static QCoro::Task<CdsiLookupResult> LookupAsync(quint8 environment, std::optional<QString> userAgent,
                                                     QString username, QString password, QList<QString> e164s,
                                                     std::stop_token ct = {});
    static QCoro::Task<CdsiLookupResult> LookupAsync(quint8 environment, std::optional<QString> userAgent,
                                                     QString username, QString password, QList<QString> e164s,
                                                     std::optional<QList<QString>> previousE164s,
                                                     std::optional<QByteArray> token, std::stop_token ct = {});

    static QString FormatE164(quint64 value);
    // Only the decimal digits of the text count; 6 to 15 of them, ASCII, not all zero.
    static bool TryParseE164(const QString &raw, quint64 &value);
    // Absent for any length but 16 and for all zeros.
    static std::optional<QString> GuidFromUuid16(QByteArrayView bytes);
};

} // namespace Quelvan::LibRovozi::Native
