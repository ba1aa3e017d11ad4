#include "client/librovozi/zk/CallLinkNative.h"

#include "client/core/text/RovoziBase64.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/librovozi/zk/ZkSupport.h"

namespace Quelvan::LibRovozi::Native {

using namespace Zk;

// The service's published params of each environment (225 bytes each).
const QLatin1StringView CallLinkAuthNative::ProductionGenericServerPublicParamsBase64{
    "Ev7SYu5lTX2RT47L8vwv52paXZscJVMfjQnGc2ViaksSKjQBed52e0SDPyi7/bwMrkQraTHvfse0/Ijl1Uea+2bh3XqZA7Lj6Ii/"
    "LHEJeoa2KyDcYHCeXnddj95wMK+BjobwxyAbTjBIOCpFyAdjxLRHAfSVH3uJI3PRzAOnfEVnJllK67QwXr+HbPMnhNtLDfYbRNWr"
    "K4BfWan4HJtIPcVjjsOzJIRscCt2W3/0l9M8mAWBfAWepdWNRfAJ+MLg3IdF5smq2lIPSiK6PJHJzL7oHP5I0MJTEhAEIBk9SlgO"};

const QLatin1StringView CallLinkAuthNative::StagingGenericServerPublicParamsBase64{
    "PVYGZihTDFr+Qihmauwz7CCa4HC7ICtQcaQ6+pnihqamLtPshlqBUeTzDPQd7uAQv18DuxFNNx0RczZ+9R3gdJsxFdePw7BBhMrO"
    "f5zjtQ6PI5IZDqkSqy5v0iN/P+ElNB65dg0agA77QCuU4gv7lBbqaOVzHsDToHDG7NvlK8+zaKZ2YmNkq0vrY4RDlbgmai3QmnE5"
    "l2kOABAzKDwjhdBRgxroenBk066uhzMa0zsNPpSPwyj1NvlAFemUY1GCqGbJP58NQCNU3iVCSPaxNLxrlQncILINDQiIaZqKcxEQ"};

namespace {

std::optional<QByteArray> encodeAci(const QString &aci)
{
    QByteArray userId;
    if (!GroupV2Native::TryEncodeServiceId(aci, userId))
        return std::nullopt;
    return userId;
}

RovoziBorrowedBuffer lent(QByteArrayView bytes)
{
    return RovoziBorrowedBuffer::From(bytes);
}

} // namespace

bool CallLinkAuthNative::IsSupported()
{
    return LibRovoziNative::IsAvailable();
}

QByteArray CallLinkAuthNative::OfficialGenericServerPublicParams(bool staging)
{
    const QString text = staging ? StagingGenericServerPublicParamsBase64 : ProductionGenericServerPublicParamsBase64;
    return Core::Util::RovoziBase64::DecodeStandard(text);
}

std::optional<QByteArray> CallLinkAuthNative::TryDeriveSecretParams(QByteArrayView rootKey)
{
    if (!IsSupported() || rootKey.size() != RootKeyLength)
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        return TakeOwned([&](RovoziOwnedBuffer *out) {
            return Exports::rovozi_call_link_secret_params_derive_from_root_key(out, lent(rootKey));
        });
    });
}

std::optional<QByteArray> CallLinkAuthNative::TryReceiveAuthCredential(bool staging, const QString &aci,
                                                                       quint64 redemptionTimeSeconds,
                                                                       QByteArrayView credentialResponse)
{
    if (!IsSupported() || credentialResponse.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> userId = encodeAci(aci);
    if (!userId)
        return std::nullopt;
    const QByteArray params = OfficialGenericServerPublicParams(staging);
    return Guarded([&]() -> std::optional<QByteArray> {
        return TakeOwned([&](RovoziOwnedBuffer *out) {
            return Exports::rovozi_call_link_auth_credential_response_receive(
                out, lent(credentialResponse), In<17>(*userId), redemptionTimeSeconds, lent(params));
        });
    });
}

std::optional<QByteArray> CallLinkAuthNative::TryCreatePresentation(bool staging, const QString &aci,
                                                                    quint64 redemptionTimeSeconds,
                                                                    QByteArrayView credential,
                                                                    QByteArrayView secretParams)
{
    if (!IsSupported() || credential.isEmpty() || secretParams.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> userId = encodeAci(aci);
    if (!userId)
        return std::nullopt;
    const QByteArray params = OfficialGenericServerPublicParams(staging);
    const QByteArray randomness = Randomness();
    return Guarded([&]() -> std::optional<QByteArray> {
        return TakeOwned([&](RovoziOwnedBuffer *out) {
            return Exports::rovozi_call_link_auth_credential_present_deterministic(
                out, lent(credential), In<17>(*userId), redemptionTimeSeconds, lent(params), lent(secretParams),
                In<32>(randomness));
        });
    });
}

bool CallLinkCreateNative::IsSupported()
{
    return LibRovoziNative::IsAvailable();
}

std::optional<CallLinkCreateNative::RequestContext> CallLinkCreateNative::TryNewRequest(QByteArrayView roomId)
{
    if (!IsSupported() || roomId.size() != RoomIdLength)
        return std::nullopt;
    const QByteArray randomness = Randomness();
    return Guarded([&]() -> std::optional<RequestContext> {
        const QByteArray context = TakeOwned([&](RovoziOwnedBuffer *out) {
            return Exports::rovozi_create_call_link_credential_request_context_new_deterministic(out, lent(roomId),
                                                                                                 In<32>(randomness));
        });
        if (context.isEmpty())
            return std::nullopt;
        const QByteArray request = TakeOwned([&](RovoziOwnedBuffer *out) {
            return Exports::rovozi_create_call_link_credential_request_context_get_request(out, lent(context));
        });
        if (request.isEmpty())
            return std::nullopt;
        return RequestContext{context, request};
    });
}

std::optional<QByteArray> CallLinkCreateNative::TryReceive(bool staging, const QString &aci, QByteArrayView context,
                                                           QByteArrayView response)
{
    if (!IsSupported() || context.isEmpty() || response.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> userId = encodeAci(aci);
    if (!userId)
        return std::nullopt;
    const QByteArray params = CallLinkAuthNative::OfficialGenericServerPublicParams(staging);
    return Guarded([&]() -> std::optional<QByteArray> {
        return TakeOwned([&](RovoziOwnedBuffer *out) {
            return Exports::rovozi_create_call_link_credential_request_context_receive_response(
                out, lent(context), lent(response), In<17>(*userId), lent(params));
        });
    });
}

std::optional<QByteArray> CallLinkCreateNative::TryPresent(bool staging, const QString &aci, QByteArrayView credential,
                                                           QByteArrayView roomId, QByteArrayView secretParams)
{
    if (!IsSupported() || credential.isEmpty() || roomId.size() != RoomIdLength || secretParams.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> userId = encodeAci(aci);
    if (!userId)
        return std::nullopt;
    const QByteArray params = CallLinkAuthNative::OfficialGenericServerPublicParams(staging);
    const QByteArray randomness = Randomness();
    return Guarded([&]() -> std::optional<QByteArray> {
        return TakeOwned([&](RovoziOwnedBuffer *out) {
            return Exports::rovozi_create_call_link_credential_present_deterministic(
                out, lent(credential), lent(roomId), In<17>(*userId), lent(params), lent(secretParams),
                In<32>(randomness));
        });
    });
}

std::optional<QByteArray> CallLinkCreateNative::TryGetPublicParams(QByteArrayView secretParams)
{
    if (!IsSupported() || secretParams.isEmpty())
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        return TakeOwned([&](RovoziOwnedBuffer *out) {
            return Exports::rovozi_call_link_secret_params_get_public_params(out, lent(secretParams));
        });
    });
}

} // namespace Quelvan::LibRovozi::Native
