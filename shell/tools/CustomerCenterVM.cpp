#include "shell/tools/CustomerCenterVM.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/backend/Services.h"
#include "core/state/CurrentUserUtil.h"

#include <QMetaProperty>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>

#include <mutex>

namespace Corvanti::Tools {

using SupabaseClient::Models::CustomerModel;
using SupabaseClient::Models::GroupModel;
using SupabaseClient::Models::UserSubCountModel;

namespace {

std::mutex g_settingsMutex;
std::function<QDate()> g_clock;
std::optional<quint32> g_seed;

QDate today()
{
    std::lock_guard lock(g_settingsMutex);
    return g_clock ? g_clock() : QDate::currentDate();
}

QString text(const std::optional<QString> &t)
{
    return t.value_or(QString());
}

enum class Period { Today, Week, Month };

Period periodOf(const QString &type)
{
    if (type == QLatin1String("today"))
        return Period::Today;
    if (type == QLatin1String("this_week"))
        return Period::Week;
    return Period::Month;
}

// The x position of a row, or -1 when it fills none. The day's axis runs from 1:00 to 23:00 and has
// no place for hour 0; the month's days come from the row's own time stamp, since the rows carry no
// day-of-month field.
template <typename Row>
int positionOf(Period period, const Row &row, const QDate &day)
{
    switch (period) {
    case Period::Today:
        return row.hour_of_day >= 1 && row.hour_of_day <= 23 ? row.hour_of_day - 1 : -1;
    case Period::Week:
        if (row.day_of_week >= 1 && row.day_of_week <= 6)
            return row.day_of_week - 1;
        return row.day_of_week == 0 ? 6 : -1;
    case Period::Month: {
        if (!row.time_point.isValid())
            return -1;
        const QDate d = row.time_point.toLocalTime().date();
        return d.year() == day.year() && d.month() == day.month() ? d.day() - 1 : -1;
    }
    }
    return -1;
}

// One value per position: the count of the first row of the series that fills it.
template <typename Row, typename Belongs>
QList<double> valuesOf(const QList<Row> &rows, Period period, int positions, const QDate &day, Belongs belongs)
{
    QList<double> values(positions, 0.0);
    QList<bool> filled(positions, false);
    for (const Row &row : rows) {
        if (!belongs(row))
            continue;
        const int p = positionOf(period, row, day);
        if (p < 0 || p >= positions || filled[p])
            continue;
        filled[p] = true;
        values[p] = row.customer_count;
    }
    return values;
}

// The search fields every list query filters by.
CustomerModel filterOf(const QString &name, const QString &country, const QString &email)
{
    CustomerModel filter;
    filter.Name = name;
    filter.country = country;
    filter.Email = email;
    return filter;
}

QList<CustomerRow> rowsOf(const std::optional<QList<CustomerModel>> &models)
{
    QList<CustomerRow> list;
    if (models)
        for (const CustomerModel &m : *models)
            list.append(CusTomerModelVM::FromModel(m));
    return list;
}

} // namespace

struct CustomerCenterVM::Buckets {
    Period period;
    QStringList labels;
    QDate day;
};

std::shared_ptr<CusTomerModelVM> CusTomerModelVM::FromModel(const CustomerModel &m)
{
    auto row = std::make_shared<CusTomerModelVM>();
    row->m_Id = m.Id;
    row->m_userId = text(m.UserId);
    row->m_Name = text(m.Name);
    row->m_Email = text(m.Email);
    row->m_PhoneNumber = text(m.PhoneNumber);
    row->m_Notes = text(m.Notes);
    row->m_parentId = text(m.parentId);
    row->m_isShare = m.isShare;
    row->m_reamkeName = text(m.reamkeName);
    row->m_country = text(m.country);
    row->m_gender = m.gender;
    row->m_mIsChecked = m.gender == Gender::Male;
    row->m_IsChecked = m.gender == Gender::Female;
    row->m_grade = text(m.grade);
    row->m_orderStage = text(m.orderStage);
    row->m_saleStage = text(m.saleStage);
    row->m_mediaSources = text(m.mediaSources);
    row->m_customTags = text(m.customTags);
    row->m_company = text(m.company);
    row->m_position = text(m.position);
    row->m_remake = text(m.remake);
    row->m_createdAt = m.created_at;
    row->m_application = text(m.application);
    return row;
}

void CusTomerModelVM::CopyFrom(const CusTomerModelVM &other)
{
    const QMetaObject *meta = metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const char *name = meta->property(i).name();
        SetValue(QString::fromLatin1(name), other.GetValue(QString::fromLatin1(name)));
    }
}

CustomerCenterVM::CustomerCenterVM(std::shared_ptr<SupabaseClient::Service::ICusTomerService> cusTomerService,
                                   QObject *parent)
    : ObservableObject(parent),
      m_service(std::move(cusTomerService)),
      m_userid(Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId)
{
    if (!m_service)
        throw ArgumentNullException(QStringLiteral("cusTomerService"));
}

void CustomerCenterVM::setSelectedValue(CustomerRow row)
{
    if (m_SelectedValue == row)
        return;
    emit PropertyChanging(QStringLiteral("SelectedValue"));
    m_SelectedValue = std::move(row);
    emit PropertyChanged(QStringLiteral("SelectedValue"));
}

void CustomerCenterVM::SetClock(std::function<QDate()> clock)
{
    std::lock_guard lock(g_settingsMutex);
    g_clock = std::move(clock);
}

void CustomerCenterVM::SetColourSeed(std::optional<quint32> seed)
{
    std::lock_guard lock(g_settingsMutex);
    g_seed = seed;
}

QCoro::Task<void> CustomerCenterVM::Init()
{
    // The centre may close (and its view model go) while any of these loads: none goes on then.
    QPointer<CustomerCenterVM> self(this);
    co_await groupCount(QStringLiteral("today"));
    if (!self)
        co_return;
    co_await UserCount(QStringLiteral("today"));
    if (!self)
        co_return;
    co_await subgroupCount(QStringLiteral("today"));
    if (!self)
        co_return;
    co_await subUserCount(QStringLiteral("today"));
    if (!self)
        co_return;
    co_await UserSubCustomerCount(QStringLiteral("today"));
    if (!self)
        co_return;
    co_await getCustomeList(1, FirstPageSize);
}

QCoro::Task<void> CustomerCenterVM::reload()
{
    try {
        co_await Init();
    } catch (const std::exception &e) {
        Log::warning(QStringLiteral("Customer centre reload failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> CustomerCenterVM::getCustomeList(int page, int pageSize)
{
    const quint64 generation = ++m_listGeneration;
    auto service = m_service;
    if (!m_CustomerModels.isEmpty()) {
        m_CustomerModels.clear();
        RaisePropertyChanged(QStringLiteral("CustomerModels"));
    }
    const CustomerModel filter = filterOf(m_Name, m_Country, m_Email);
    const int from = (page - 1) * pageSize;
    const int to = from + pageSize - 1;
    const int kind = m_ConcatType;
    const QString user = m_userid;
    QPointer<CustomerCenterVM> self(this);
    const auto rows = co_await service->GetCustomerList(filter, kind, user, from, to);
    const int total = co_await service->GetCustomerCount(filter, kind, user);
    if (!self || generation != m_listGeneration)
        co_return; // a later load owns the grid now
    setTotalItems(total);
    m_CustomerModels = rowsOf(rows);
    RaisePropertyChanged(QStringLiteral("CustomerModels"));
}

QCoro::Task<void> CustomerCenterVM::serachCusTomer()
{
    const quint64 generation = ++m_listGeneration;
    auto service = m_service;
    m_CustomerModels.clear();
    const CustomerModel filter = filterOf(m_Name, m_Country, m_Email);
    const int kind = m_ConcatType;
    const QString user = m_userid;
    QPointer<CustomerCenterVM> self(this);
    const auto rows = co_await service->serachCusTomerList(filter, kind, user);
    if (!self || generation != m_listGeneration)
        co_return;
    m_CustomerModels = rowsOf(rows);
    RaisePropertyChanged(QStringLiteral("CustomerModels"));
}

bool CustomerCenterVM::IsAcceptablePhone(const QString &phone)
{
    if (phone.isEmpty())
        return true;
    static const QRegularExpression pattern(QStringLiteral("^\\+?[0-9]+([ -]?[0-9]+)*$"));
    return pattern.match(phone).hasMatch();
}

QCoro::Task<bool> CustomerCenterVM::editCustomer(QString type)
{
    const CustomerRow row = m_SelectedValue;
    if (!row)
        co_return false;
    // A remark alone is saved whatever the phone field holds.
    if (type != QLatin1String("4") && !IsAcceptablePhone(row->PhoneNumber()))
        co_return false;
    CustomerModel m;
    m.Id = row->Id();
    m.Name = row->Name();
    m.Email = row->Email();
    m.PhoneNumber = row->PhoneNumber();
    m.Notes = row->Notes();
    m.reamkeName = row->reamkeName();
    m.country = row->country();
    m.grade = row->grade();
    m.orderStage = row->orderStage();
    m.saleStage = row->saleStage();
    m.mediaSources = row->mediaSources();
    m.customTags = row->customTags();
    m.company = row->company();
    m.position = row->position();
    m.remake = row->remake();
    m.UserId = row->userId();
    m.parentId = row->parentId();
    m.application = row->application();
    m.created_at = row->createdAt();
    m.updated_at = QDateTime::currentDateTime();
    m.gender = row->mIsChecked() ? Gender::Male : row->IsChecked() ? Gender::Female : row->gender();
    if (type == QLatin1String("2"))
        m.isShare = 0;
    else if (type == QLatin1String("3"))
        m.isShare = 1;
    else
        m.isShare = row->isShare();
    // remakeDatas stays unset: the stored dated remarks are not touched.
    auto service = m_service;
    QPointer<CustomerCenterVM> self(this);
    const bool ok = co_await service->UpdateCus(m);
    if (!self)
        co_return ok;
    QCoro::Task<void> reloading = reload();
    co_await std::move(reloading);
    co_return ok;
}

QCoro::Task<bool> CustomerCenterVM::DeleteCustomer()
{
    const CustomerRow row = m_SelectedValue;
    if (!row)
        co_return false;
    auto service = m_service;
    QPointer<CustomerCenterVM> self(this);
    const bool ok = co_await service->DeleteCus(row->Id());
    if (!self)
        co_return ok;
    QCoro::Task<void> reloading = reload();
    co_await std::move(reloading);
    co_return ok;
}

void CustomerCenterVM::TabControl_SelectionChanged(QTabWidget *sender)
{
    if (!sender || sender->currentIndex() < 0)
        return;
    const int i = sender->currentIndex();
    const QVariant source = sender->tabBar()->tabData(i);
    SelectTab(source.isValid() ? source.toString() : sender->tabText(i));
}

void CustomerCenterVM::SelectTab(const QString &header)
{
    int kind = -1;
    if (header == QStringLiteral("我的联系人管理"))
        kind = 0;
    else if (header == QStringLiteral("子账户联系人"))
        kind = 1;
    else if (header == QStringLiteral("共享联系人管理"))
        kind = 2;
    else if (header == QStringLiteral("联系人统计")) {
        setConcatType(3);
        return;
    }
    if (kind < 0)
        return;
    setConcatType(kind);
    fireAndForget(Init(), QStringLiteral("CustomerCenterVM.Init"));
}

QStringList CustomerCenterVM::GetDaysOfCurrentMonth()
{
    const QDate d = today();
    const QDate first(d.year(), d.month(), 1);
    const QDate last = first.addMonths(1).addDays(-1);
    QStringList days;
    for (QDate day = first; day <= last; day = day.addDays(1))
        days.append(QString::number(day.day()) + QStringLiteral("日"));
    return days;
}

CustomerCenterVM::Buckets CustomerCenterVM::bucketsFor(const QString &type)
{
    Buckets b{periodOf(type), {}, today()};
    switch (b.period) {
    case Period::Today:
        for (int h = 1; h <= 23; ++h)
            b.labels.append(QString::number(h) + QStringLiteral(":00"));
        break;
    case Period::Week:
        b.labels = {QStringLiteral("周一"), QStringLiteral("周二"), QStringLiteral("周三"), QStringLiteral("周四"),
                    QStringLiteral("周五"), QStringLiteral("周六"), QStringLiteral("周日")};
        break;
    case Period::Month:
        b.labels = GetDaysOfCurrentMonth();
        break;
    }
    return b;
}

QRandomGenerator CustomerCenterVM::freshGenerator()
{
    std::lock_guard lock(g_settingsMutex);
    return g_seed ? QRandomGenerator(*g_seed) : QRandomGenerator::securelySeeded();
}

QColor CustomerCenterVM::randomColour(QRandomGenerator &gen, bool blueOnly)
{
    if (blueOnly)
        return QColor(0, 0, gen.bounded(256));
    const int r = gen.bounded(256);
    const int g = gen.bounded(256);
    return QColor(r, g, gen.bounded(256));
}

namespace {

template <typename Row, typename Key>
QStringList distinctKeys(const QList<Row> &rows, Key key)
{
    QStringList keys;
    for (const Row &r : rows)
        if (!keys.contains(key(r)))
            keys.append(key(r));
    return keys;
}

} // namespace

// Per messenger: one series per application in first-seen order; three flat placeholders without rows.
static ChartSeriesList perMessenger(const QList<GroupModel> &rows, const QStringList &labels, Period period,
                                    const QDate &day, const std::function<QColor()> &colour)
{
    ChartSeriesList series;
    if (rows.isEmpty()) {
        for (const QString &name :
             {QStringLiteral("WhatsApp   "), QStringLiteral("Telegram   "), QStringLiteral("Facebook")})
            series.append({name, colour(), QList<double>(labels.size(), 0.0)});
        return series;
    }
    for (const QString &app : distinctKeys(rows, [](const GroupModel &r) { return r.application; }))
        series.append(
            {app + QLatin1Char(' '), colour(),
             valuesOf(rows, period, labels.size(), day, [&app](const GroupModel &r) { return r.application == app; })});
    return series;
}

void CustomerCenterVM::showChart(const QString &type, ChartSeriesList &target, const QString &name, bool sub,
                                 const std::function<ChartSeriesList(const Buckets &, QRandomGenerator &)> &build)
{
    const Buckets b = bucketsFor(type);
    QRandomGenerator gen = freshGenerator();
    target = build(b, gen);
    RaisePropertyChanged(name);
    if (sub)
        setsubmonth(b.labels);
    else
        setmonth(b.labels);
}

QCoro::Task<void> CustomerCenterVM::groupCount(QString type)
{
    auto service = m_service;
    QPointer<CustomerCenterVM> self(this);
    const QList<GroupModel> rows = co_await service->selectgroup(type, m_userid);
    if (!self)
        co_return;
    showChart(type, m_Data, QStringLiteral("Data"), false, [&rows](const Buckets &b, QRandomGenerator &gen) {
        return perMessenger(rows, b.labels, b.period, b.day, [&gen] { return randomColour(gen, false); });
    });
}

QCoro::Task<void> CustomerCenterVM::subgroupCount(QString type)
{
    auto service = m_service;
    QPointer<CustomerCenterVM> self(this);
    const QList<GroupModel> rows = co_await service->selectgroupsub(type, m_userid);
    if (!self)
        co_return;
    showChart(type, m_subData, QStringLiteral("subData"), true, [&rows](const Buckets &b, QRandomGenerator &gen) {
        return perMessenger(rows, b.labels, b.period, b.day, [&gen] { return randomColour(gen, false); });
    });
}

// The users' chart: one blue series of every row.
static ChartSeriesList usersSeries(const QList<GroupModel> &rows, const QStringList &labels, Period period,
                                   const QDate &day, const QColor &colour)
{
    return {{QStringLiteral("用户数据"), colour,
             valuesOf(rows, period, labels.size(), day, [](const GroupModel &) { return true; })}};
}

QCoro::Task<void> CustomerCenterVM::UserCount(QString type)
{
    auto service = m_service;
    QPointer<CustomerCenterVM> self(this);
    const QList<GroupModel> rows = co_await service->selectUser(type, m_userid);
    if (!self)
        co_return;
    showChart(type, m_UserData, QStringLiteral("UserData"), false, [&rows](const Buckets &b, QRandomGenerator &gen) {
        return usersSeries(rows, b.labels, b.period, b.day, randomColour(gen, true));
    });
}

QCoro::Task<void> CustomerCenterVM::subUserCount(QString type)
{
    auto service = m_service;
    QPointer<CustomerCenterVM> self(this);
    const QList<GroupModel> rows = co_await service->selectUsersub(type, m_userid);
    if (!self)
        co_return;
    showChart(type, m_subUserData, QStringLiteral("subUserData"), true,
              [&rows](const Buckets &b, QRandomGenerator &gen) {
                  return usersSeries(rows, b.labels, b.period, b.day, randomColour(gen, true));
              });
}

QCoro::Task<void> CustomerCenterVM::UserSubCustomerCount(QString type)
{
    auto service = m_service;
    QPointer<CustomerCenterVM> self(this);
    const QList<UserSubCountModel> rows = co_await service->selectUsersubCustomerCount(type, m_userid);
    if (!self)
        co_return;
    showChart(type, m_UserSubCount, QStringLiteral("UserSubCount"), true,
              [&rows](const Buckets &b, QRandomGenerator &gen) {
                  ChartSeriesList series;
                  for (const QString &name : distinctKeys(rows, [](const UserSubCountModel &r) { return r.user_name; }))
                      series.append({name, randomColour(gen, true),
                                     valuesOf(rows, b.period, b.labels.size(), b.day,
                                              [&name](const UserSubCountModel &r) { return r.user_name == name; })});
                  return series;
              });
}

} // namespace Corvanti::Tools
