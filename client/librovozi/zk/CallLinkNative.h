#pragma once
// Call-link credentials, with which the client speaks to the calling service about a call link
// without revealing who it is: joining or reading a link (secret params from the root key, the daily
// auth credential and its presentation) and creating one (request, credential, presentation and the
// public params registered with the new link).
//
// Every Try operation answers none when librovozi is not loaded, an input is missing or has the wrong
// length, the ACI does not encode, or the native work fails.

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace Quelvan::LibRovozi::Native {

class CallLinkAuthNative {
public:
    static constexpr qsizetype RootKeyLength = 16;

    // The calling service's published generic server params (standard base64, 225 bytes).
    static const QLatin1StringView ProductionGenericServerPublicParamsBase64;
    static const QLatin1StringView StagingGenericServerPublicParamsBase64;

    static bool IsSupported();
    // Decoded afresh on every call; raises FormatException when the configured text is not base64.
    static QByteArray OfficialGenericServerPublicParams(bool staging);

    static std::optional<QByteArray> TryDeriveSecretParams(QByteArrayView rootKey);
    static std::optional<QByteArray> TryReceiveAuthCredential(bool staging, const QString &aci,
                                                              quint64 redemptionTimeSeconds,
                                                              QByteArrayView credentialResponse);
    static std::optional<QByteArray> TryCreatePresentation(bool staging, const QString &aci,
                                                           quint64 redemptionTimeSeconds, QByteArrayView credential,
                                                           QByteArrayView secretParams);
};

class CallLinkCreateNative {
public:
    static constexpr qsizetype RoomIdLength = 32;

    // The request context the client keeps until the chat service answers, and the request it sends.
    struct RequestContext {
        QByteArray Context;
        QByteArray Request;
        bool operator==(const RequestContext &) const = default;
    };

    static bool IsSupported();
    static std::optional<RequestContext> TryNewRequest(QByteArrayView roomId);
    static std::optional<QByteArray> TryReceive(bool staging, const QString &aci, QByteArrayView context,
                                                QByteArrayView response);
    static std::optional<QByteArray> TryPresent(bool staging, const QString &aci, QByteArrayView credential,
                                                QByteArrayView roomId, QByteArrayView secretParams);
    static std::optional<QByteArray> TryGetPublicParams(QByteArrayView secretParams);
};

} // namespace Quelvan::LibRovozi::Native
