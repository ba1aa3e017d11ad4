#pragma once
// The customer centre's state: the paged customer lists of the three list tabs, editing, sharing and
// deleting one record, and the growth statistics of the two statistics tabs.

#include "common/viewmodel/ObservableObject.h"
#include "core/backend/Models.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QRandomGenerator;
class QTabWidget;

namespace Corvanti::SupabaseClient::Service {
class ICusTomerService;
}

namespace Corvanti::Tools {

// One line or bar series of a chart: legend text, colour and one value per x-axis label.
struct ChartSeries {
    QString Name;
    QColor Color;
    QList<double> Values;
    bool operator==(const ChartSeries &) const = default;
};
using ChartSeriesList = QList<ChartSeries>;

// Gender as every view stores it: 0 not given, 1 male, 2 female.
namespace Gender {
constexpr int Unknown = 0;
constexpr int Male = 1;
constexpr int Female = 2;
} // namespace Gender

// One grid row: an observable copy of one backend customer record.
class CusTomerModelVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(int Id READ Id WRITE setId)
    Q_PROPERTY(QString userId READ userId WRITE setuserId)
    Q_PROPERTY(QString Name READ Name WRITE setName)
    Q_PROPERTY(QString Email READ Email WRITE setEmail)
    Q_PROPERTY(QString PhoneNumber READ PhoneNumber WRITE setPhoneNumber)
    Q_PROPERTY(QString Notes READ Notes WRITE setNotes)
    Q_PROPERTY(QString parentId READ parentId WRITE setparentId)
    Q_PROPERTY(int isShare READ isShare WRITE setisShare)
    Q_PROPERTY(QString reamkeName READ reamkeName WRITE setreamkeName)
    Q_PROPERTY(QString country READ country WRITE setcountry)
    Q_PROPERTY(int gender READ gender WRITE setgender)
    Q_PROPERTY(bool mIsChecked READ mIsChecked WRITE setmIsChecked)
    Q_PROPERTY(bool IsChecked READ IsChecked WRITE setIsChecked)
    Q_PROPERTY(QString grade READ grade WRITE setgrade)
    Q_PROPERTY(QString orderStage READ orderStage WRITE setorderStage)
    Q_PROPERTY(QString saleStage READ saleStage WRITE setsaleStage)
    Q_PROPERTY(QString mediaSources READ mediaSources WRITE setmediaSources)
    Q_PROPERTY(QString customTags READ customTags WRITE setcustomTags)
    Q_PROPERTY(QString company READ company WRITE setcompany)
    Q_PROPERTY(QString position READ position WRITE setposition)
    Q_PROPERTY(QString remake READ remake WRITE setremake)
    Q_PROPERTY(QDateTime createdAt READ createdAt WRITE setcreatedAt)
    Q_PROPERTY(QString application READ application WRITE setapplication)
    Q_PROPERTY(bool IsActive READ IsActive WRITE setIsActive)
    CORVANTI_OBSERVABLE(int, Id)
    CORVANTI_OBSERVABLE(QString, userId)
    CORVANTI_OBSERVABLE(QString, Name)
    CORVANTI_OBSERVABLE(QString, Email)
    CORVANTI_OBSERVABLE(QString, PhoneNumber)
    CORVANTI_OBSERVABLE(QString, Notes)
    CORVANTI_OBSERVABLE(QString, parentId)
    CORVANTI_OBSERVABLE(int, isShare)
    CORVANTI_OBSERVABLE(QString, reamkeName)
    CORVANTI_OBSERVABLE(QString, country)
    CORVANTI_OBSERVABLE(int, gender)
    CORVANTI_OBSERVABLE(bool, mIsChecked)
    CORVANTI_OBSERVABLE(bool, IsChecked)
    CORVANTI_OBSERVABLE(QString, grade)
    CORVANTI_OBSERVABLE(QString, orderStage)
    CORVANTI_OBSERVABLE(QString, saleStage)
    CORVANTI_OBSERVABLE(QString, mediaSources)
    CORVANTI_OBSERVABLE(QString, customTags)
    CORVANTI_OBSERVABLE(QString, company)
    CORVANTI_OBSERVABLE(QString, position)
    CORVANTI_OBSERVABLE(QString, remake)
    CORVANTI_OBSERVABLE(QDateTime, createdAt)
    CORVANTI_OBSERVABLE(QString, application)
    CORVANTI_OBSERVABLE(bool, IsActive)
public:
    explicit CusTomerModelVM(QObject *parent = nullptr) : ObservableObject(parent) {}

    static std::shared_ptr<CusTomerModelVM> FromModel(const SupabaseClient::Models::CustomerModel &m);
    // Every property of the other row (an edit form's copy goes back to the grid row this way).
    void CopyFrom(const CusTomerModelVM &other);
};

using CustomerRow = std::shared_ptr<CusTomerModelVM>;

class CustomerCenterVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE setName)
    Q_PROPERTY(QString Country READ Country WRITE setCountry)
    Q_PROPERTY(QString Email READ Email WRITE setEmail)
    Q_PROPERTY(int TotalItems READ TotalItems WRITE setTotalItems)
    Q_PROPERTY(int ConcatType READ ConcatType WRITE setConcatType)
    Q_PROPERTY(QStringList month READ month WRITE setmonth)
    Q_PROPERTY(QStringList submonth READ submonth WRITE setsubmonth)
    CORVANTI_OBSERVABLE(QString, Name)
    CORVANTI_OBSERVABLE(QString, Country)
    CORVANTI_OBSERVABLE(QString, Email)
    CORVANTI_OBSERVABLE(int, TotalItems)
    CORVANTI_OBSERVABLE(int, ConcatType)
    CORVANTI_OBSERVABLE(QStringList, month)
    CORVANTI_OBSERVABLE(QStringList, submonth)
public:
    // Reads the signed-in user's id now; it is not refreshed later.
    explicit CustomerCenterVM(std::shared_ptr<SupabaseClient::Service::ICusTomerService> cusTomerService,
                              QObject *parent = nullptr);

    // Observable under their own names (PropertyChanged).
    const QList<CustomerRow> &CustomerModels() const { return m_CustomerModels; }
    const CustomerRow &SelectedValue() const { return m_SelectedValue; }
    void setSelectedValue(CustomerRow row);
    const ChartSeriesList &Data() const { return m_Data; }
    const ChartSeriesList &UserData() const { return m_UserData; }
    const ChartSeriesList &subData() const { return m_subData; }
    const ChartSeriesList &subUserData() const { return m_subUserData; }
    const ChartSeriesList &UserSubCount() const { return m_UserSubCount; }
    QString userid() const { return m_userid; }

    QCoro::Task<void> Init();
    QCoro::Task<void> getCustomeList(int page, int pageSize);
    QCoro::Task<void> serachCusTomer();
    // "1" keep the sharing state, "2" unshare, "3" share, anything else keep (the remark form sends "4").
    QCoro::Task<bool> editCustomer(QString type);
    QCoro::Task<bool> DeleteCustomer();
    // Maps the selected tab's untranslated header to the list kind and reloads a list tab.
    void TabControl_SelectionChanged(QTabWidget *sender);
    // The same by header text (the view keeps the untranslated header for this).
    void SelectTab(const QString &header);

    QCoro::Task<void> groupCount(QString type);
    QCoro::Task<void> UserCount(QString type);
    QCoro::Task<void> subgroupCount(QString type);
    QCoro::Task<void> subUserCount(QString type);
    QCoro::Task<void> UserSubCustomerCount(QString type);

    static QStringList GetDaysOfCurrentMonth();
    // True for an empty number and for digits with an optional leading "+" and spaces or dashes between.
    static bool IsAcceptablePhone(const QString &phone);

    // The local date the statistics work from; tests fix it.
    static void SetClock(std::function<QDate()> clock);
    // Series colours are random; a fixed seed makes them repeatable.
    static void SetColourSeed(std::optional<quint32> seed);

    static constexpr int FirstPageSize = 13;

private:
    struct Buckets;
    static Buckets bucketsFor(const QString &type);
    static QRandomGenerator freshGenerator();
    static QColor randomColour(QRandomGenerator &gen, bool blueOnly);
    // Builds one chart's series for the period, tells its name and sets the x labels of its side
    // (the sub-accounts' side or the user's own).
    void showChart(const QString &type, ChartSeriesList &target, const QString &name, bool sub,
                   const std::function<ChartSeriesList(const Buckets &, QRandomGenerator &)> &build);
    // Loads everything again after a change; a failure is logged, the change stands.
    QCoro::Task<void> reload();

    std::shared_ptr<SupabaseClient::Service::ICusTomerService> m_service;
    QString m_userid;
    QList<CustomerRow> m_CustomerModels;
    CustomerRow m_SelectedValue;
    ChartSeriesList m_Data, m_UserData, m_subData, m_subUserData, m_UserSubCount;
    quint64 m_listGeneration = 0;
};

} // namespace Corvanti::Tools
