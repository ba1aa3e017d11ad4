#include "client/librovozi/zk/GroupV2AuthNative.h"

#include "client/core/text/RovoziBase64.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/librovozi/zk/ZkSupport.h"
#include "common/Identifiers.h"

#include <mutex>

namespace Quelvan::LibRovozi::Native {

using namespace Zk;

// The service's published params of each environment (673 bytes each).
const QLatin1StringView GroupV2AuthNative::ProductionServerPublicParamsBase64{
    "1BxHsZ1tKp9ZGe2sxCGlgnHPzl/jvHXcWH8Yhk9v/b6YAAb+JGeyca5PmuodDZLrf+XtNPAH3/Npm6nPBLMrlce0v8d4hCsa16+f"
    "rRaujz4r7ooGDwCUFOKy0+tb+7mlx8DJss6tBYdGtTaCfGPJzo3wQrluPm46ZffW2UgvlsWWDB5/5eZkjNB/TDcNUgv4MHCFDDw+"
    "ba0HQ4wDJ9WVurUKEO74+ziMntttIPfejXM/AhZNCgdbLsFkD5xGdf38djbX9AWJfPwxYsWsM410pNoffJErWnwKJPbVVF+aV1WP"
    "ItTl1j6HPrdzRGtwEXVdwVaNDdFUw5TfnsWN78fcWMpRQczbwUWrw+vONiqSDzDKjcBy+p4ag0uC3/V4gmMc6jel49oT/3ssCWhO"
    "Ehy2WOiBjB0aCKEOt9C7yxX9L0s64Bb/NPS8YATDq3iKh07K3efpW43yw8jsmbm3D2Cae1T5PK/+wE3hOaILQjcKocTHgHkdFWYO"
    "3+PHwzglGy6HsfXAinL/AzPNbTLMJpRbiOcUx6oJ17m3giDzlzQe48EghnsEDw4SUc50KQB4LBno+0MswBdIKstLFep3m9+5+2ii"
    "wlYUbM24E2/FFVrfLqan28S5zxzOpo02ZsZq+ykmXSzWg2ghYsI+eH/oTeHfHyRDzt41KrkCQJzqVZITz7MW3S1i5xgDpesKleRB"
    "tsz4lWAHe3z2Og7octCOQZhzM2Fg9Qwf55HJQTQJriFWZxZq1YiawnzAJ/x0g8OeQRBrqE0JT1cyHjdgRo4qzQtBVQZFlAiDn0Pf"
    "AkY0rXjJuYStIkQM9+GJV3C49iuh18rC9d3C3wtnWwiWqphUDzFx4XFtjkMVA/mKCxxuGYpQ7ShiZh0cM1o38bmuJwTfD3sckw=="};

const QLatin1StringView GroupV2AuthNative::StagingServerPublicParamsBase64{
    "srHEN+JS0aBVcQwMXh7jPGGYP0iHj99daHh+sWW2n3VS71FZwVzhpNsyekDtRkI7zmz5kLUmC4rvqh5vvWJJEa4wSI3ltU1X/lmI"
    "4urwlfcDUg7lCrv0XwsqYlwBRv8EC49RIheEy2uCiADHj6E4OdFpBF1xmy7PWXjvkuSeTQjkA3ktZnb/blHQEDgUl7ReBZy655c2"
    "yCTQfeCMxCI/MaZpxTrz/aBxMQXBqA4u6ezb/1tWpGxLZjh1vxm6yNrPAySCavIvC+z5Hei7L0hEhi54f4lZnWv/CxrB+0aPiUiL"
    "q8O6QzjbQEWu0cmFPvu6v/wt62Y5EkwVaK5GY32VKqJysVGt20gwTtlFBZX8dMdugLzhYI3lKACad1MD1Jbe6w95zRk7d602MCtx"
    "kCY9Ftg0hBkZdv8ZCFkAL9d1OaVLK2HdthXFhfsZHLbwoAFznja2nBXJLT8cABrbN+7qDZR2yWkIUQ2QYVP/2KEpVI7FVCEBRotp"
    "roZJ9g+Ai563sHcRdv2ua3vhWL7as+oNfykAjIfC4HSqwNHbZ6ERBm2XpUT8BaQE8PgursTFTk6V/bpuCmxj2EwYGQ4pThDKGL+p"
    "Yrx8vVdDRp2iTldl8tVT7R8uSLP5k+vzG1Diq0CYiVCdcCyroU5/GO6Tci5q5lWIhZMjZAOpOFhsPYA9XIp2KI/IyojXjbA/w8c5"
    "5l1YNYtsYlYrpEGfLz45k4u440Hwn5L2BaydoPJLR1Q0HeBUY35dEaDvY0HpZk1iV5n8u9PvDfE4KyakML9qVO4GJ7igUlYvdF/F"
    "9DuTuFEkHbFuWsWzorrU+Rf6p3OZLRF63xyCqcZsBYa5CXMBE+mpuXKXNatWvQF0KHas/nv7yZubG+8U74RB6GilDE40mXw+nQ=="};

namespace {

std::mutex Gate;
void *_production = nullptr;
void *_staging = nullptr;

// Availability is asked first, so a missing library never raises out of a Try operation; a
// refused params value does (see the header).
bool ready(bool staging)
{
    if (!LibRovoziNative::IsAvailable())
        return false;
    GroupV2AuthNative::EnsureServerParams(staging);
    return true;
}

} // namespace

QByteArray GroupV2AuthNative::OfficialServerPublicParams(bool staging)
{
    const QString text = staging ? StagingServerPublicParamsBase64 : ProductionServerPublicParamsBase64;
    return Core::Util::RovoziBase64::DecodeStandard(text);
}

quint64 GroupV2AuthNative::DayStartUnixSeconds(const QDateTime &now)
{
    return quint64(now.toSecsSinceEpoch()) / 86400 * 86400;
}

QString GroupV2AuthNative::FormatStorageBasicAuth(QByteArrayView publicParams, QByteArrayView presentation)
{
    const QString credential = Hex(publicParams) + QLatin1Char(':') + Hex(presentation);
    return QString::fromLatin1(credential.toUtf8().toBase64());
}

QString GroupV2AuthNative::NormalizePni(const QString &pni)
{
    const QString trimmed = pni.trimmed();
    if (Corvanti::ServiceIds::HasPniPrefix(trimmed))
        return trimmed;
    return QStringLiteral("PNI:") + trimmed;
}

RovoziConstPointer GroupV2AuthNative::ServerParamsHandle(bool staging)
{
    return EnsureServerParams(staging);
}

RovoziConstPointer GroupV2AuthNative::EnsureServerParams(bool staging)
{
    const std::lock_guard lock(Gate);
    void *&handle = staging ? _staging : _production;
    if (!handle) {
        const QByteArray params = OfficialServerPublicParams(staging);
        RovoziMutPointer created{nullptr};
        LibRovoziInterop::Check(
            Exports::rovozi_server_public_params_deserialize(&created, RovoziBorrowedBuffer::From(params)));
        handle = created.Raw;
    }
    return RovoziConstPointer{handle};
}

std::optional<QByteArray> GroupV2AuthNative::TryReceiveAuthCredential(bool staging, const QString &aci,
                                                                      const QString &pni, quint64 redemptionTimeSeconds,
                                                                      QByteArrayView credentialResponse)
{
    if (!ready(staging) || credentialResponse.isEmpty())
        return std::nullopt;
    QByteArray aciId, pniId;
    if (!GroupV2Native::TryEncodeServiceId(aci, aciId) || !GroupV2Native::TryEncodeServiceId(NormalizePni(pni), pniId))
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        const RovoziConstPointer serverParams = ServerParamsHandle(staging);
        return TakeOwned([&](RovoziOwnedBuffer *out) {
            return Exports::rovozi_server_public_params_receive_auth_credential_with_pni_as_service_id(
                out, serverParams, In<17>(aciId), In<17>(pniId), redemptionTimeSeconds,
                RovoziBorrowedBuffer::From(credentialResponse));
        });
    });
}

std::optional<QByteArray> GroupV2AuthNative::TryCreatePresentation(bool staging, QByteArrayView secretParams289,
                                                                   QByteArrayView authCredential)
{
    if (!ready(staging) || secretParams289.size() != GroupV2Native::SecretParamsLength || authCredential.isEmpty())
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        const RovoziConstPointer serverParams = ServerParamsHandle(staging);
        const QByteArray randomness = Randomness();
        return TakeOwned([&](RovoziOwnedBuffer *out) {
            return Exports::rovozi_server_public_params_create_auth_credential_with_pni_presentation_deterministic(
                out, serverParams, In<32>(randomness), In<289>(secretParams289),
                RovoziBorrowedBuffer::From(authCredential));
        });
    });
}

bool GroupV2AuthNative::TryCreateProfileKeyCredentialRequest(bool staging, const QString &serviceId,
                                                             QByteArrayView profileKey32, QByteArray &context473,
                                                             QByteArray &request329)
{
    context473 = QByteArray();
    request329 = QByteArray();
    if (!ready(staging) || profileKey32.size() != GroupV2Native::ProfileKeyLength)
        return false;
    QByteArray userId;
    if (!GroupV2Native::TryEncodeServiceId(serviceId, userId))
        return false;
    return Guarded([&]() -> bool {
        const RovoziConstPointer serverParams = ServerParamsHandle(staging);
        const QByteArray randomness = Randomness();
        QByteArray context = NewFixed<473>();
        LibRovoziInterop::Check(
            Exports::rovozi_server_public_params_create_profile_key_credential_request_context_deterministic(
                Out<473>(context), serverParams, In<32>(randomness), In<17>(userId), In<32>(profileKey32)));
        QByteArray request = NewFixed<329>();
        LibRovoziInterop::Check(
            Exports::rovozi_profile_key_credential_request_context_get_request(Out<329>(request), In<473>(context)));
        context473 = context;
        request329 = request;
        return true;
    });
}

std::optional<QByteArray> GroupV2AuthNative::TryReceiveExpiringProfileKeyCredential(bool staging,
                                                                                    QByteArrayView context473,
                                                                                    QByteArrayView response497)
{
    if (!ready(staging) || context473.size() != ProfileKeyCredentialRequestContextLength ||
        response497.size() != ProfileKeyCredentialResponseLength)
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        const RovoziConstPointer serverParams = ServerParamsHandle(staging);
        QByteArray credential = NewFixed<153>();
        LibRovoziInterop::Check(Exports::rovozi_server_public_params_receive_expiring_profile_key_credential(
            Out<153>(credential), serverParams, In<473>(context473), In<497>(response497), NowUnixSeconds()));
        return credential;
    });
}

std::optional<QByteArray> GroupV2AuthNative::TryCreateProfileKeyPresentation(bool staging,
                                                                             QByteArrayView secretParams289,
                                                                             QByteArrayView credential153)
{
    if (!ready(staging) || secretParams289.size() != GroupV2Native::SecretParamsLength ||
        credential153.size() != ExpiringProfileKeyCredentialLength)
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        const RovoziConstPointer serverParams = ServerParamsHandle(staging);
        const QByteArray randomness = Randomness();
        return TakeOwned([&](RovoziOwnedBuffer *out) {
            return Exports::
                rovozi_server_public_params_create_expiring_profile_key_credential_presentation_deterministic(
                    out, serverParams, In<32>(randomness), In<289>(secretParams289), In<153>(credential153));
        });
    });
}

} // namespace Quelvan::LibRovozi::Native
