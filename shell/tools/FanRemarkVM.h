#pragma once
// The customer-remarks panel beside a chat: the record of the open contact, found or created on first
// use, its fields written back as they change, and its list of dated remarks written on "保存".

#include "common/viewmodel/ObservableObject.h"
#include "core/backend/Models.h"
#include "core/models/enumAppType.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QVariant>

#include <memory>
#include <optional>

namespace Corvanti::SupabaseClient::Service {
class ICusTomerService;
}

namespace Corvanti::Tools {

class FanRemarkItemVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString Remake READ Remake WRITE setRemake)
    Q_PROPERTY(QDateTime createdAt READ createdAt WRITE setcreatedAt)
    CORVANTI_OBSERVABLE(QString, Remake)
    CORVANTI_OBSERVABLE(QDateTime, createdAt)
public:
    explicit FanRemarkItemVM(QObject *parent = nullptr) : ObservableObject(parent) {}
};

using FanRemarkItem = std::shared_ptr<FanRemarkItemVM>;

struct DiallingPrefix {
    const char16_t *Prefix;
    const char16_t *Name;
};

class FanRemarkVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(bool IsEditing READ IsEditing WRITE setIsEditing)
    Q_PROPERTY(int Id READ Id WRITE setId)
    Q_PROPERTY(QString CurrentContact READ CurrentContact WRITE setCurrentContact)
    Q_PROPERTY(QString Email READ Email WRITE setEmail)
    Q_PROPERTY(QString PhoneNumber READ PhoneNumber WRITE setPhoneNumber)
    Q_PROPERTY(QString Notes READ Notes WRITE setNotes)
    Q_PROPERTY(QString ReamkeName READ ReamkeName WRITE setReamkeName)
    Q_PROPERTY(QString Country READ Country WRITE setCountry)
    Q_PROPERTY(int Gender READ Gender WRITE setGender)
    Q_PROPERTY(bool IsMan READ IsMan WRITE setIsMan)
    Q_PROPERTY(bool IsWoman READ IsWoman WRITE setIsWoman)
    Q_PROPERTY(QString Grade READ Grade WRITE setGrade)
    Q_PROPERTY(QString OrderStage READ OrderStage WRITE setOrderStage)
    Q_PROPERTY(QString SaleStage READ SaleStage WRITE setSaleStage)
    Q_PROPERTY(QString MediaSources READ MediaSources WRITE setMediaSources)
    Q_PROPERTY(QString CustomTags READ CustomTags WRITE setCustomTags)
    Q_PROPERTY(QString Company READ Company WRITE setCompany)
    Q_PROPERTY(QString Position READ Position WRITE setPosition)
    Q_PROPERTY(QString Remake READ Remake WRITE setRemake)
    CORVANTI_OBSERVABLE(bool, IsEditing)
    CORVANTI_OBSERVABLE(int, Id)
    CORVANTI_OBSERVABLE(QString, CurrentContact)
    CORVANTI_OBSERVABLE(QString, Email)
    CORVANTI_OBSERVABLE(QString, PhoneNumber)
    CORVANTI_OBSERVABLE(QString, Notes)
    CORVANTI_OBSERVABLE(QString, ReamkeName)
    CORVANTI_OBSERVABLE(QString, Country)
    CORVANTI_OBSERVABLE(QString, Grade)
    CORVANTI_OBSERVABLE(QString, OrderStage)
    CORVANTI_OBSERVABLE(QString, SaleStage)
    CORVANTI_OBSERVABLE(QString, MediaSources)
    CORVANTI_OBSERVABLE(QString, CustomTags)
    CORVANTI_OBSERVABLE(QString, Company)
    CORVANTI_OBSERVABLE(QString, Position)
    CORVANTI_OBSERVABLE(QString, Remake)
public:
    explicit FanRemarkVM(std::shared_ptr<SupabaseClient::Service::ICusTomerService> cusTomerService,
                         QObject *parent = nullptr);

    // 0 not given, 1 man, 2 woman: the coding the customer centre stores too.
    int Gender() const { return m_Gender; }
    void setGender(int value);
    bool IsMan() const { return m_Gender == 1; }
    bool IsWoman() const { return m_Gender == 2; }
    // A checked radio button sets the gender; unchecking leaves it to the other button.
    void setIsMan(bool on);
    void setIsWoman(bool on);

    ViewModel::enumAppType App() const { return m_App; }
    void setApp(ViewModel::enumAppType app) { m_App = app; }

    const QList<FanRemarkItem> &RemakeDatas() const { return m_RemakeDatas; }
    bool HasRecord() const { return m_record.has_value(); }
    // True while a write of the record is on its way or waiting.
    bool IsWriting() const { return m_writing; }

    QCoro::Task<void> Init();
    // Field write after a change of one of the record's properties.
    void Save(const QVariant &newValue, const QVariant &oldValue, const QString &attribute);
    void AddItem();
    void DeleteItem(const FanRemarkItem &item);
    void SaveItem();
    // The buttons' handlers, by name; the sender of DeleteItem has the entry as its data context.
    Q_INVOKABLE void AddItem(QObject *sender, const QVariant &eventArgs);
    Q_INVOKABLE void DeleteItem(QObject *sender, const QVariant &eventArgs);
    Q_INVOKABLE void SaveItem(QObject *sender, const QVariant &eventArgs);

    static QString getCountryByPhone(const QString &phone);
    static const QList<DiallingPrefix> &DiallingPrefixes();

    static const QStringList GradeOptions;
    static const QStringList OrderStageOptions;
    static const QStringList SaleStageOptions;
    static const QStringList MediaSourcesOptions;

signals:
    // What a save came to, for the user: the press of "保存" done, or any write that failed.
    void Said(const QString &text);

private:
    void copyIntoRecord(const QString &attribute);
    // `told`: the user pressed "保存" and hears that it is done.
    void write(bool told = false);
    QCoro::Task<void> pumpWrites();

    std::shared_ptr<SupabaseClient::Service::ICusTomerService> m_service;
    std::optional<SupabaseClient::Models::CustomerModel> m_record;
    ViewModel::enumAppType m_App = ViewModel::enumAppType::WhatsApp;
    int m_Gender = 0;
    QList<FanRemarkItem> m_RemakeDatas;
    quint64 m_loadGeneration = 0;
    // Writes go one at a time; while one is out only the newest snapshot of each record waits.
    bool m_writing = false;
    bool m_failureTold = false;
    struct PendingWrite {
        SupabaseClient::Models::CustomerModel record;
        bool told = false;
    };
    QList<PendingWrite> m_pendingWrites;
};

} // namespace Corvanti::Tools
