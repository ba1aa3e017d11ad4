#pragma once
// The groups service's zero-knowledge credentials: the service's server public params per
// environment (staging or production), the daily group auth credential and its presentation (the
// groups service's Basic credential), and the profile-key credential exchange needed before a
// member can be added.
//
// The Try operations answer none (or false) when librovozi is not loaded, an input has the wrong
// length or the native work fails. One failure escapes them: when librovozi refuses the built-in
// server params, that LibRovoziException reaches the caller (nothing is kept; the next call tries
// again), so a broken configuration is not mistaken for a bad credential.

#include "client/librovozi/native/RovoziFfi.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace Quelvan::LibRovozi::Native {

class GroupV2AuthNative {
public:
    static constexpr qsizetype ServerPublicParamsLength = 673;
    static constexpr qsizetype ProfileKeyCredentialRequestContextLength = 473;
    static constexpr qsizetype ProfileKeyCredentialRequestLength = 329;
    static constexpr qsizetype ProfileKeyCredentialResponseLength = 497;
    static constexpr qsizetype ExpiringProfileKeyCredentialLength = 153;

    // The service's published server public params (standard base64 with padding).
    static const QLatin1StringView ProductionServerPublicParamsBase64;
    static const QLatin1StringView StagingServerPublicParamsBase64;

    // The decoded params of the environment; raises FormatException when the configured text is not base64.
    static QByteArray OfficialServerPublicParams(bool staging);
    // The start of the UTC day of `now`, in unix seconds.
    static quint64 DayStartUnixSeconds(const QDateTime &now);
    // Base64 of "<hex of the public params>:<hex of the presentation>".
    static QString FormatStorageBasicAuth(QByteArrayView publicParams, QByteArrayView presentation);
    // A bare UUID becomes "PNI:" + UUID; text with the "pni:" prefix (any case) is only trimmed.
    static QString NormalizePni(const QString &pni);

    static std::optional<QByteArray> TryReceiveAuthCredential(bool staging, const QString &aci, const QString &pni,
                                                              quint64 redemptionTimeSeconds,
                                                              QByteArrayView credentialResponse);
    // A new presentation on every call.
    static std::optional<QByteArray> TryCreatePresentation(bool staging, QByteArrayView secretParams289,
                                                           QByteArrayView authCredential);
    // Both outs are empty unless true.
    static bool TryCreateProfileKeyCredentialRequest(bool staging, const QString &serviceId,
                                                     QByteArrayView profileKey32, QByteArray &context473,
                                                     QByteArray &request329);
    static std::optional<QByteArray> TryReceiveExpiringProfileKeyCredential(bool staging, QByteArrayView context473,
                                                                            QByteArrayView response497);
    static std::optional<QByteArray> TryCreateProfileKeyPresentation(bool staging, QByteArrayView secretParams289,
                                                                     QByteArrayView credential153);

    // librovozi's server params of the environment, deserialized once per process and never
    // destroyed; raises what decoding or librovozi raises.
    static RovoziConstPointer ServerParamsHandle(bool staging);
    static RovoziConstPointer EnsureServerParams(bool staging);
};

} // namespace Quelvan::LibRovozi::Native
