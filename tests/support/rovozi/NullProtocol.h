#pragma once
// A protocol service that does nothing: for parts that need one to hand on but never encrypt or
// decrypt through it. It says whether it is the native library, which decides how sessions are
// listed and kept.

#include "client/librovozi/protocol/IRovoziProtocolService.h"

namespace Corvanti::Testing {

class NullProtocol final : public Quelvan::LibRovozi::Protocol::IRovoziProtocolService {
public:
    explicit NullProtocol(bool native = false) : m_native(native) {}
    bool UsesNativeFfi() const override { return m_native; }
    qint32 GenerateRegistrationId() override { return 1; }
    QCoro::Task<Quelvan::LibRovozi::Protocol::GeneratedDeviceKeys>
    GenerateDeviceKeysAsync(Quelvan::Core::Models::AccountCredentials, bool, std::stop_token) override
    {
        co_return {};
    }
    QCoro::Task<void> ProcessPreKeyBundleAsync(QString, qint32, Quelvan::LibRovozi::Protocol::RemotePreKeyBundle,
                                               std::stop_token) override
    {
        co_return;
    }
    QCoro::Task<Quelvan::LibRovozi::Protocol::EncryptedPayload> EncryptAsync(QString, qint32, QByteArray,
                                                                             std::stop_token) override
    {
        co_return {};
    }
    QCoro::Task<Quelvan::LibRovozi::Protocol::EncryptedPayload> EncryptAsync(QString, qint32, QByteArray, QByteArray,
                                                                             std::stop_token) override
    {
        co_return {};
    }
    QCoro::Task<Quelvan::LibRovozi::Protocol::DecryptResult> DecryptAsync(QString, qint32, qint32, QByteArray,
                                                                          std::stop_token) override
    {
        co_return {};
    }

private:
    bool m_native;
};

} // namespace Corvanti::Testing
