#include "client/librovozi/net/CdsiNative.h"

#include "client/core/config/Environment.h"
#include "client/librovozi/native/ChatConnectionNative.h"
#include "client/librovozi/native/LibRovoziInterop.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/native/PromiseInvoker.h"
#include "client/librovozi/native/RovoziNetRecords.h"
#include "common/Errors.h"
#include "common/Identifiers.h"

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace Quelvan::LibRovozi::Native {

namespace {

// Serialises creation of this bridge's runtime and creation or replacement of its manager.
std::mutex &gate()
{
    static std::mutex mutex;
    return mutex;
}

std::atomic<void *> s_runtime{nullptr}; // created once, never destroyed
ConnectionManagerLease s_manager;
quint8 s_environment = CdsiNative::EnvironmentProduction;

void cancelOnCdsiRuntime(quint64 cancellationId)
{
    void *runtime = s_runtime.load(std::memory_order_acquire);
    if (cancellationId == 0 || !runtime)
        return;
    LibRovoziInterop::Check(Exports::rovozi_async_context_cancel(RovoziConstPointer{runtime}, cancellationId));
}

template <typename Call>
void quietly(Call &&call) noexcept
{
    try {
        LibRovoziInterop::Ignore(call());
    } catch (...) {
    }
}

struct Bridge {
    RovoziConstPointer runtime;
    ConnectionManagerLease manager;
};

// The runtime, and the manager for the environment (created, or replaced when the other one is asked
// for; a manager still used by a running lookup lives on until that lookup ends).
Bridge ensureRuntime(quint8 environment, const std::optional<QString> &userAgent)
{
    std::lock_guard lock(gate());
    if (!s_runtime.load(std::memory_order_acquire)) {
        RovoziMutPointer runtime{nullptr};
        LibRovoziInterop::Check(Exports::rovozi_async_context_new(&runtime));
        s_runtime.store(runtime.Raw, std::memory_order_release);
    }
    const RovoziConstPointer runtime{s_runtime.load(std::memory_order_acquire)};
    if (s_manager && s_environment == environment)
        return Bridge{runtime, s_manager};
    s_manager = ConnectionManagerLease();

    RovoziMutPointer remoteConfig{nullptr};
    LibRovoziInterop::Check(Exports::rovozi_bridged_string_map_new(&remoteConfig, 0));
    const QString agent = !userAgent || Core::IsBlank(*userAgent) ? QString(CdsiNative::DefaultUserAgent) : *userAgent;
    const QByteArray agentText = ChatConnectionNative::Utf8Z(agent);
    RovoziMutPointer manager{nullptr};
    RovoziError *created = nullptr;
    try {
        created = Exports::rovozi_connection_manager_new(&manager, environment, agentText.constData(),
                                                         RovoziConstPointer::From(remoteConfig),
                                                         CdsiNative::BuildVariantProduction);
    } catch (...) {
        quietly([&] { return Exports::rovozi_bridged_string_map_destroy(remoteConfig); });
        throw;
    }
    // The manager only borrows the map.
    quietly([&] { return Exports::rovozi_bridged_string_map_destroy(remoteConfig); });
    LibRovoziInterop::Check(created);
    s_manager = ConnectionManagerLease::Adopt(manager);
    s_environment = environment;
    return Bridge{runtime, s_manager};
}

void addE164s(RovoziConstPointer request, const QList<QString> &numbers,
              RovoziError *(*add)(RovoziConstPointer, const char *))
{
    for (const QString &raw : numbers) {
        quint64 value = 0;
        if (!CdsiNative::TryParseE164(raw, value))
            continue;
        const QByteArray text = ChatConnectionNative::Utf8Z(CdsiNative::FormatE164(value));
        LibRovoziInterop::Check(add(request, text.constData()));
    }
}

RovoziError *addNew(RovoziConstPointer request, const char *e164)
{
    return Exports::rovozi_lookup_request_add_e164(request, e164);
}

RovoziError *addPrevious(RovoziConstPointer request, const char *e164)
{
    return Exports::rovozi_lookup_request_add_previous_e164(request, e164);
}

QByteArray takeLookupToken(RovoziConstPointer lookup)
{
    RovoziOwnedBuffer token{nullptr, 0};
    LibRovoziInterop::Check(Exports::rovozi_cdsi_lookup_token(&token, lookup));
    return LibRovoziInterop::TakeBuffer(token);
}

QList<CdsiLookupEntry> takeEntries(const RovoziFfiCdsiLookupResponse &response)
{
    QList<CdsiLookupEntry> entries;
    if (!response.Entries.Base || response.Entries.Length == 0)
        return entries;
    for (std::size_t i = 0; i < response.Entries.Length; ++i) {
        const RovoziFfiCdsiLookupResponseEntry &entry = response.Entries.Base[i];
        if (entry.E164 == 0)
            continue;
        entries.append(
            CdsiLookupEntry{CdsiNative::FormatE164(entry.E164),
                            CdsiNative::GuidFromUuid16(QByteArrayView(reinterpret_cast<const char *>(entry.Aci), 16)),
                            CdsiNative::GuidFromUuid16(QByteArrayView(reinterpret_cast<const char *>(entry.Pni), 16))});
    }
    return entries;
}

LibRovoziException noResult()
{
    return LibRovoziException(QStringLiteral("CDSI produced no result"), 0);
}

QCoro::Task<CdsiLookupResult> lookup(quint8 environment, std::optional<QString> userAgent, QString username,
                                     QString password, QList<QString> e164s,
                                     std::optional<QList<QString>> previousE164s, std::optional<QByteArray> token,
                                     std::stop_token ct)
{
    if (!CdsiNative::IsSupported())
        throw Corvanti::InvalidOperationException(QStringLiteral("CDSI 需要 rovozi_ffi。"));
    if (Core::IsBlank(username) || Core::IsBlank(password))
        throw Corvanti::ArgumentException(QStringLiteral("CDSI 目录凭证为空。"));
    if (e164s.isEmpty()) {
        CdsiLookupResult nothing{{}, token.value_or(QByteArray())};
        co_return nothing;
    }
    const Bridge bridge = ensureRuntime(environment, userAgent);

    RovoziMutPointer request{nullptr};
    LibRovoziInterop::Check(Exports::rovozi_lookup_request_new(&request));
    const RovoziConstPointer lentRequest = RovoziConstPointer::From(request);
    RovoziMutPointer lookupHandle{nullptr};
    std::optional<RovoziFfiCdsiLookupResponse> response;
    std::exception_ptr failure;
    CdsiLookupResult result;
    try {
        addE164s(lentRequest, e164s, &addNew);
        const bool hasPrevious = previousE164s && !previousE164s->isEmpty();
        if (hasPrevious)
            addE164s(lentRequest, *previousE164s, &addPrevious);
        if (token && !token->isEmpty() && hasPrevious)
            LibRovoziInterop::WithBorrowedBuffer(*token, [&](RovoziBorrowedBuffer lent) {
                LibRovoziInterop::Check(Exports::rovozi_lookup_request_set_token(lentRequest, lent));
            });

        const QByteArray user = ChatConnectionNative::Utf8Z(username);
        const QByteArray secret = ChatConnectionNative::Utf8Z(password);
        const RovoziConstPointer manager = bridge.manager.Get();
        auto connecting = PromiseInvoker::InvokePtrAsync(
            [&](PromiseInvoker::Promise *promise) {
                return Exports::rovozi_cdsi_lookup_new(promise, bridge.runtime, manager, user.constData(),
                                                       secret.constData(), lentRequest);
            },
            ct, [](RovoziMutPointer late) { quietly([&] { return Exports::rovozi_cdsi_lookup_destroy(late); }); },
            &cancelOnCdsiRuntime);
        lookupHandle = co_await std::move(connecting);
        if (!lookupHandle.Raw)
            throw noResult();
        const RovoziConstPointer lentLookup = RovoziConstPointer::From(lookupHandle);
        result.Token = takeLookupToken(lentLookup);

        auto completing = PromiseInvoker::InvokeLookupResponseAsync(
            [&](PromiseInvoker::Promise *promise) {
                return Exports::rovozi_cdsi_lookup_complete(promise, bridge.runtime, lentLookup);
            },
            ct, &cancelOnCdsiRuntime);
        response = co_await std::move(completing);
        if (!response)
            throw noResult();
        result.Entries = takeEntries(*response);
    } catch (...) {
        failure = std::current_exception();
    }
    if (response && response->Entries.Base)
        Exports::rovozi_free_lookup_response_entry_list(
            std::exchange(response->Entries, RovoziOwnedLookupResponseEntryList{nullptr, 0}));
    if (lookupHandle.Raw)
        quietly([&] { return Exports::rovozi_cdsi_lookup_destroy(lookupHandle); });
    quietly([&] { return Exports::rovozi_lookup_request_destroy(request); });
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QString optionalText(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("");
}

} // namespace

QString CdsiLookupEntry::ToString() const
{
    return QStringLiteral("CdsiLookupEntry { E164 = %1, Aci = %2, Pni = %3 }")
        .arg(E164, optionalText(Aci), optionalText(Pni));
}

QString CdsiLookupResult::ToString() const
{
    QStringList entries;
    for (const CdsiLookupEntry &entry : Entries)
        entries.append(entry.ToString());
    return QStringLiteral("CdsiLookupResult { Entries = [%1], Token = %2 }")
        .arg(entries.join(QStringLiteral(", ")), QString::fromLatin1(Token.toBase64()));
}

bool CdsiNative::IsSupported()
{
    return LibRovoziNative::IsAvailable();
}

QCoro::Task<CdsiLookupResult> CdsiNative::LookupAsync(quint8 environment, std::optional<QString> userAgent,
                                                      QString username, QString password, QList<QString> e164s,
                                                      std::stop_token ct)
{
    return lookup(environment, std::move(userAgent), std::move(username), std::move(password), std::move(e164s),
                  std::nullopt, std::nullopt, std::move(ct));
}

QCoro::Task<CdsiLookupResult> CdsiNative::LookupAsync(quint8 environment, std::optional<QString> userAgent,
                                                      QString username, QString password, QList<QString> e164s,
                                                      std::optional<QList<QString>> previousE164s,
                                                      std::optional<QByteArray> token, std::stop_token ct)
{
    return lookup(environment, std::move(userAgent), std::move(username), std::move(password), std::move(e164s),
                  std::move(previousE164s), std::move(token), std::move(ct));
}

QString CdsiNative::FormatE164(quint64 value)
{
    return QLatin1Char('+') + QString::number(value);
}

bool CdsiNative::TryParseE164(const QString &raw, quint64 &value)
{
    value = 0;
    if (Core::IsBlank(raw))
        return false;
    QString digits;
    for (const QChar c : raw)
        if (c.isDigit())
            digits.append(c);
    if (digits.size() < 6 || digits.size() > 15)
        return false;
    quint64 parsed = 0;
    for (const QChar c : std::as_const(digits)) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        parsed = parsed * 10 + static_cast<quint64>(c.unicode() - u'0');
    }
    if (parsed == 0)
        return false;
    value = parsed;
    return true;
}

std::optional<QString> CdsiNative::GuidFromUuid16(QByteArrayView bytes)
{
    if (bytes.size() != 16)
        return std::nullopt;
    if (std::all_of(bytes.begin(), bytes.end(), [](char b) { return b == 0; }))
        return std::nullopt;
    const auto uuid = Corvanti::Uuid::TryFromBytes(bytes);
    if (!uuid)
        return std::nullopt;
    return Corvanti::Uuid::ToText(*uuid);
}

} // namespace Quelvan::LibRovozi::Native
