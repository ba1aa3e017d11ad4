#pragma once
// One verification session on the chat service for one number, run by librovozi's registration
// service (which opens its own chat connection through the process-wide connection manager). Every
// step reports the session's state as a VerificationSessionResponse. Used by one registration flow
// at a time.

#include "client/core/abstractions/ChatApiTransports.h"
#include "client/librovozi/native/RovoziFfi.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Net::Ffi {

class FfiRegistrationService final : public IFfiRegistrationService {
public:
    // The refusal without the library, before any native call.
    static const QString LibraryMissing;

    static QCoro::Task<std::shared_ptr<FfiRegistrationService>> CreateAsync(Http::OptionsPtr options, QString number,
                                                                            std::stop_token ct = {});

    FfiRegistrationService(LibRovozi::Native::RovoziMutPointer service, Http::OptionsPtr options, QString number);
    // Releases the native service when it was not disposed.
    ~FfiRegistrationService() override;
    FfiRegistrationService(const FfiRegistrationService &) = delete;
    FfiRegistrationService &operator=(const FfiRegistrationService &) = delete;

    // Replaces the native service by one resumed for the same session; a failed or cancelled resume
    // leaves the current one in place.
    QCoro::Task<void> ResumeAsync(std::stop_token ct) override;
    QCoro::Task<Http::VerificationSessionResponse> SubmitCaptchaAsync(QString captcha, std::stop_token ct) override;
    QCoro::Task<Http::VerificationSessionResponse>
    RequestCodeAsync(QString transport, QString client, QList<QString> languages, std::stop_token ct) override;
    QCoro::Task<Http::VerificationSessionResponse> SubmitCodeAsync(QString code, std::stop_token ct) override;
    Http::VerificationSessionResponse ReadState() override;
    QCoro::Task<void> DisposeAsync() override;

    // 4294967295 (all bits set) means none.
    static std::optional<qint64> OptionalSeconds(quint32 value);
    // 0 "pushChallenge", 1 "captcha", any other value "unknown:" and its number.
    static QList<QString> RequestedInformation(const QByteArray &codes);

private:
    void EnsureAlive() const;

    LibRovozi::Native::RovoziMutPointer m_service;
    const Http::OptionsPtr m_options;
    const QString m_number;
};

} // namespace Quelvan::Net::Ffi
