#pragma once
// Typed access to one collection of the document store. A record type T declares
//   static constexpr const char *CollectionName;  QString GetID() const;  and its ID member,
// optionally   static QStringList IndexedFields();   (fields with a column and an index).
// Secrets kept protected for the user at rest are fields with the ProtectedText codec.

#include "common/Json.h"
#include "common/Logging.h"
#include "core/store/DocumentStore.h"
#include "core/store/ObjectId.h"
#include "core/utils/IocUtil.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace Corvanti::Core::Store {

namespace detail {
template <class T, class = void>
struct Indexed {
    static QStringList get() { return {}; }
};
template <class T>
struct Indexed<T, std::void_t<decltype(T::IndexedFields())>> {
    static QStringList get() { return T::IndexedFields(); }
};
} // namespace detail

// The store's documents keep the records' own member names.
inline Json::Options StoreJsonOptions()
{
    return Json::Formats::WorkstationStore;
}

template <class T>
class Repository {
public:
    static constexpr bool HasObjectIdKey = std::is_same_v<std::remove_cvref_t<decltype(T::ID)>, ObjectId>;

    // Resolves the process's store from the service container.
    Repository() : Repository(Utils::IocUtil::Instance().Resolve<DocumentStore>()) {}

    explicit Repository(std::shared_ptr<DocumentStore> store) : m_store(std::move(store))
    {
        if (!m_store)
            throw StoreException("the document store is not registered");
        m_store->EnsureCollection(Name());
        for (const QString &field : detail::Indexed<T>::get())
            m_store->EnsureIndex(Name(), field);
    }

    static QString Name() { return QString::fromLatin1(T::CollectionName); }
    DocumentStore &collection() { return *m_store; }

    void EnsureIndex(const QString &field) { m_store->EnsureIndex(Name(), field); }

    QList<T> GetList() { return fromDocuments(m_store->All(Name())); }

    // Fails with DuplicateKeyException when a key is already stored (nothing of the batch is kept).
    // Records with an object-identifier key get a new one when they have none.
    QList<T> InsertIfAbsent(QList<T> records)
    {
        std::lock_guard lock(m_lock);
        QList<QPair<QString, Json::Value>> documents;
        documents.reserve(records.size());
        for (T &record : records) {
            if constexpr (HasObjectIdKey) {
                if (record.ID.IsEmpty())
                    record.ID = ObjectId::NewObjectId();
            }
            documents.append({record.GetID(), toDocument(record)});
        }
        m_store->Insert(Name(), documents);
        return records;
    }

    // Inserts one record and returns it as stored (with its new identifier when it got one).
    T Add(const T &record) { return InsertIfAbsent({record}).first(); }

    std::optional<T> FindByID(const QString &key)
    {
        if (auto document = m_store->FindById(Name(), key))
            return fromDocument(*document);
        return std::nullopt;
    }
    bool ExistsId(const QString &key) { return m_store->ExistsId(Name(), key); }

    std::optional<T> FindOne(const QList<FieldCondition> &conditions)
    {
        const auto found = m_store->FindByFields(Name(), conditions, 1);
        if (found.isEmpty())
            return std::nullopt;
        return fromDocument(found.first());
    }
    QList<T> FindAll(const QList<FieldCondition> &conditions)
    {
        return fromDocuments(m_store->FindByFields(Name(), conditions));
    }

    std::optional<T> FindByAppAndUserId(const QString &userId, const QString &appId)
    {
        return FindOne({{QStringLiteral("AppID"), appId}, {QStringLiteral("UserId"), userId}});
    }
    std::optional<T> FindByUserId(const QString &userId) { return FindOne({{QStringLiteral("UserId"), userId}}); }

    QList<T> Find(const std::function<bool(const T &)> &predicate)
    {
        QList<T> out;
        for (T &record : GetList())
            if (predicate(record))
                out.append(std::move(record));
        return out;
    }
    bool Exists(const std::function<bool(const T &)> &predicate)
    {
        for (const T &record : GetList())
            if (predicate(record))
                return true;
        return false;
    }
    qint64 Count() { return m_store->Count(Name()); }
    // Keeps the `keep` records of the largest keys (DocumentStore::TrimToNewest).
    qint64 TrimToNewest(qint64 keep) { return m_store->TrimToNewest(Name(), keep); }

    bool Update(const T &record) { return m_store->Update(Name(), record.GetID(), toDocument(record)); }
    void Upsert(const T &record) { m_store->Upsert(Name(), record.GetID(), toDocument(record)); }
    // The record stored under `key` becomes `record` (with its own, new key) in one step.
    bool Rekey(const QString &key, const T &record) { return m_store->Rekey(Name(), key, record.GetID(), toDocument(record)); }

    bool Delete(const T &record) { return !record.GetID().isEmpty() && m_store->Delete(Name(), record.GetID()); }
    bool Delete(const QString &key)
    {
        std::lock_guard lock(m_lock);
        return !key.isEmpty() && m_store->Delete(Name(), key);
    }

    static Json::Value toDocument(const T &record) { return Json::write(record, StoreJsonOptions()); }
    static T fromDocument(const Json::Value &document) { return Json::read<T>(document, StoreJsonOptions()); }

private:
    static QList<T> fromDocuments(const QList<Json::Value> &documents)
    {
        QList<T> out;
        out.reserve(documents.size());
        for (const Json::Value &d : documents)
            out.append(fromDocument(d));
        return out;
    }

    std::shared_ptr<DocumentStore> m_store;
    std::mutex m_lock;
};

} // namespace Corvanti::Core::Store
