#include "client/librovozi/zk/Svr2SgxSession.h"

#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/ZkSupport.h"
#include "common/Errors.h"

#include <utility>

namespace Quelvan::LibRovozi::Native {

using namespace Zk;

Svr2SgxSession::Svr2SgxSession(Svr2SgxSession &&other) noexcept
    : _client(std::exchange(other._client, RovoziMutPointer{nullptr}))
{}

Svr2SgxSession &Svr2SgxSession::operator=(Svr2SgxSession &&other) noexcept
{
    if (this != &other) {
        Dispose();
        _client = std::exchange(other._client, RovoziMutPointer{nullptr});
    }
    return *this;
}

Svr2SgxSession Svr2SgxSession::Create(QByteArrayView mrenclave, QByteArrayView attestation, quint64 unixSeconds)
{
    // The restore refuses earlier with the same words; this keeps a load failure from surfacing here.
    if (!LibRovoziNative::IsAvailable())
        throw Corvanti::InvalidOperationException(QStringLiteral("解锁 Registration Lock 需要 rovozi_ffi。"));
    RovoziMutPointer client{nullptr};
    LibRovoziInterop::Check(Exports::rovozi_svr2_client_new(&client, RovoziBorrowedBuffer::From(mrenclave),
                                                            RovoziBorrowedBuffer::From(attestation), unixSeconds));
    return Svr2SgxSession(client);
}

RovoziConstPointer Svr2SgxSession::live() const
{
    if (!_client.Raw)
        throw Corvanti::InvalidOperationException(QStringLiteral("The SVR2 session has been disposed."));
    return RovoziConstPointer::From(_client);
}

QByteArray Svr2SgxSession::InitialRequest()
{
    const RovoziConstPointer client = live();
    return TakeOwned(
        [&](RovoziOwnedBuffer *out) { return Exports::rovozi_sgx_client_state_initial_request(out, client); });
}

void Svr2SgxSession::CompleteHandshake(QByteArrayView handshakeResponse)
{
    LibRovoziInterop::Check(
        Exports::rovozi_sgx_client_state_complete_handshake(live(), RovoziBorrowedBuffer::From(handshakeResponse)));
}

QByteArray Svr2SgxSession::EstablishedSend(QByteArrayView plaintext)
{
    const RovoziConstPointer client = live();
    return TakeOwned([&](RovoziOwnedBuffer *out) {
        return Exports::rovozi_sgx_client_state_established_send(out, client, RovoziBorrowedBuffer::From(plaintext));
    });
}

QByteArray Svr2SgxSession::EstablishedRecv(QByteArrayView ciphertext)
{
    const RovoziConstPointer client = live();
    return TakeOwned([&](RovoziOwnedBuffer *out) {
        return Exports::rovozi_sgx_client_state_established_recv(out, client, RovoziBorrowedBuffer::From(ciphertext));
    });
}

void Svr2SgxSession::Dispose() noexcept
{
    const RovoziMutPointer client = std::exchange(_client, RovoziMutPointer{nullptr});
    if (!client.Raw)
        return;
    try {
        LibRovoziInterop::Ignore(Exports::rovozi_sgx_client_state_destroy(client));
    } catch (...) {
    }
}

} // namespace Quelvan::LibRovozi::Native
