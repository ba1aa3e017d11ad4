#pragma once
// One attested, encrypted session with the key-recovery (SVR2) enclave: created from the enclave's
// identity and its attestation message, one handshake, then requests out and answers in. The
// session owns librovozi's client state and destroys it once, on Dispose or at the latest when it
// goes. librovozi's errors raise LibRovoziException; one session serves one restore at a time.

#include "client/librovozi/native/RovoziFfi.h"

#include <QByteArray>
#include <QByteArrayView>

namespace Quelvan::LibRovozi::Native {

class Svr2SgxSession {
public:
    // Takes over the handle.
    explicit Svr2SgxSession(RovoziMutPointer client) noexcept : _client(client) {}
    ~Svr2SgxSession() { Dispose(); }
    Svr2SgxSession(const Svr2SgxSession &) = delete;
    Svr2SgxSession &operator=(const Svr2SgxSession &) = delete;
    Svr2SgxSession(Svr2SgxSession &&other) noexcept;
    Svr2SgxSession &operator=(Svr2SgxSession &&other) noexcept;

    // librovozi checks the attestation against the enclave identity at `unixSeconds`. Without
    // librovozi raises InvalidOperationException "解锁 Registration Lock 需要 rovozi_ffi。".
    static Svr2SgxSession Create(QByteArrayView mrenclave, QByteArrayView attestation, quint64 unixSeconds);

    QByteArray InitialRequest();
    void CompleteHandshake(QByteArrayView handshakeResponse);
    QByteArray EstablishedSend(QByteArrayView plaintext);
    QByteArray EstablishedRecv(QByteArrayView ciphertext);

    // Destroys the native state; later calls do nothing.
    void Dispose() noexcept;

private:
    RovoziConstPointer live() const;

    RovoziMutPointer _client;
};

} // namespace Quelvan::LibRovozi::Native
