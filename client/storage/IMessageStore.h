#pragma once
// The message database of one client instance, as the client, its handlers and the view models
// use it. Every operation runs off the calling thread, one at a time on the store's connection.

#include "client/storage/meta/CdsiLookupState.h"

#include "client/core/models/GroupModels.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QStringList>

#include <optional>
#include <stop_token>

namespace Quelvan::Storage {

class IMessageStore {
public:
    virtual ~IMessageStore() = default;

    // Must complete before any other operation.
    virtual QCoro::Task<void> InitializeAsync(std::stop_token ct = {}) = 0;
    // Closes the connection; a second call does nothing.
    virtual QCoro::Task<void> DisposeAsync() = 0;

    // Meta records.
    virtual QCoro::Task<void> SaveSenderCertificateAsync(QByteArray certificate, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> LoadSenderCertificateAsync(std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SaveCdsiLookupStateAsync(std::optional<QByteArray> token,
                                                       std::optional<QStringList> previousE164s,
                                                       std::stop_token ct = {}) = 0;
    virtual QCoro::Task<CdsiLookupState> LoadCdsiLookupStateAsync(std::stop_token ct = {}) = 0;
    // Stored as given: no sorting, limit or removal of duplicates.
    virtual QCoro::Task<void> SaveGifRecentsAsync(std::optional<QList<Core::Models::GifSearchHit>> recents,
                                                  std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<Core::Models::GifSearchHit>> LoadGifRecentsAsync(std::stop_token ct = {}) = 0;
};

} // namespace Quelvan::Storage
