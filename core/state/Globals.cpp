/*
 * Keeps the shell's shared state and runs the jobs that change it: choosing a route, switching the
 * interface language and checking for updates. getRootes builds the route list and starts a ping,
 * which measures the routes one after another and moves the choice to the quickest so far. A new
 * culture name starts a coroutine that renames the lists, translates the windows and then picks
 * the logo. The route address, the culture name and the update factory have mutexes so that other
 * threads can use them; the route list and the other members are handled without a lock.
 */
#include "core/state/Globals.h"

#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/i18n/T.h"
#include "core/net/RoutePing.h"
#include "core/net/ServerSettings.h"
#include "core/utils/ResourceUtil.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QMutexLocker>
#include <QThread>
#include <QWidget>

#include <mutex>

namespace Corvanti::Core::Utils {

namespace {

// Guards only the string below: a worker can read the address without touching the route object,
// which may be deleted in the meantime.
QMutex g_routeMutex;
QString g_routeUrl; // mirror of CurrentRoute's address for other threads

const QString GlobalsCategory = QStringLiteral("Globals");

} // namespace

Globals &Globals::Instance()
{
    // A local static is initialised once even when several threads call at the same time. The
    // object is not deleted, so references to it stay valid through program exit.
    static Globals *instance = [] {
        auto *g = new Globals();
        // Shell state belongs to the UI thread, whoever asks first.
        if (QCoreApplication::instance() && g->thread() != QCoreApplication::instance()->thread())
            g->moveToThread(QCoreApplication::instance()->thread());
        return g;
    }();
    return *instance;
}

Globals::Globals(QObject *parent) : ObservableObject(parent)
{
    // Each pair holds the display name first and the culture code second; a culture change
    // replaces the name and keeps the code.
    m_CultureNames = {
        {QStringLiteral("简体中文"), QStringLiteral("zh-CN")},
        {QStringLiteral("英语"), QStringLiteral("en-US")},
        {QStringLiteral("日语"), QStringLiteral("ja-JP")},
        {QStringLiteral("西班牙语"), QStringLiteral("es-ES")},
    };
}

void Globals::setCurrentRoute(WelcomeRouteVM *route)
{
    // Choosing the route that is already chosen emits nothing.
    if (m_CurrentRoute == route)
        return;
    emit PropertyChanging(QStringLiteral("CurrentRoute"));
    m_CurrentRoute = route;
    {
        // The lock covers just the copy of the address and is released before PropertyChanged, so
        // a handler that calls RouteUrl() does not wait on a mutex its own thread holds.
        QMutexLocker lock(&g_routeMutex);
        g_routeUrl = route ? route->RouteUrl() : QString();
    }
    emit PropertyChanged(QStringLiteral("CurrentRoute"));
}

QString Globals::RouteUrl()
{
    // The caller gets its own copy, which is empty until a route is chosen and again after the
    // choice is cleared.
    QMutexLocker lock(&g_routeMutex);
    return g_routeUrl;
}

QString Globals::GlobalCultureName() const
{
    QMutexLocker lock(&m_cultureMutex);
    return m_GlobalCultureName;
}

void Globals::setGlobalCultureName(const QString &name)
{
    {
        // The comparison and the store lock separately so that the signal between them is emitted
        // unlocked: a handler may call GlobalCultureName(), which takes this same non-recursive
        // mutex.
        QMutexLocker lock(&m_cultureMutex);
        if (m_GlobalCultureName == name)
            return;
    }
    const QString n = QStringLiteral("GlobalCultureName");
    emit PropertyChanging(n);
    {
        QMutexLocker lock(&m_cultureMutex);
        m_GlobalCultureName = name;
    }
    emit PropertyChanged(n);
    // The follow-up is a coroutine that awaits each window, so this setter can return while
    // windows are still being translated.
    fireAndForget(GlobalCultureNameChanges(), QStringLiteral("GlobalCultureNameChanges"));
}

QCoro::Task<void> Globals::GlobalCultureNameChanges()
{
    for (WelcomeRouteVM *route : std::as_const(m_Routes))
        route->setRouteName(T::L(GlobalsCategory, route->RouteName()));
    QList<CultureName> renamed;
    for (const CultureName &pair : std::as_const(m_CultureNames))
        renamed.append({T::L(GlobalsCategory, pair.first), pair.second});
    // The lists are compared as a whole, so listeners hear of a change only when at least one name
    // came out different.
    if (renamed != m_CultureNames) {
        emit PropertyChanging(QStringLiteral("CultureNames"));
        m_CultureNames = renamed;
        emit PropertyChanged(QStringLiteral("CultureNames"));
    }

    // The windows are collected as guarded pointers before the first co_await: one destroyed while
    // the coroutine is suspended reads as null and is passed over below.
    QList<QPointer<QWidget>> windows;
    // Widgets exist only under a QApplication. With a plain QCoreApplication the list stays empty
    // and the coroutine ends before it touches the logo.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // Hidden windows too: the sign-in window waits hidden while the main window is open.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isWindow())
                windows.append(w);
        }
    }
    for (const QPointer<QWidget> &w : windows) {
        if (w)
            co_await T::InitCultureOnLoaded(w);
    }
    if (windows.isEmpty())
        co_return;
    // The culture is read after the awaits, so the logo follows the one in force by then: "zh-CN"
    // gives head.png, and any other code, such as "ja-JP", gives head_en.png.
    const QString logo = GlobalCultureName() == QLatin1String("zh-CN")
                             ? QStringLiteral("res://Corvanti/Resources/head.png")
                             : QStringLiteral("res://Corvanti/Resources/head_en.png");
    setIcon(QImage(ResourceUtil::ToFilePath(logo)));
}

void Globals::setRoutes(const QList<WelcomeRouteVM *> &routes)
{
    // A route that is also in the new list is kept. The others go through deleteLater rather than
    // delete, so code still running with an old pointer can finish first.
    for (WelcomeRouteVM *old : std::as_const(m_Routes))
        if (!routes.contains(old))
            old->deleteLater();
    emit PropertyChanging(QStringLiteral("Routes"));
    m_Routes = routes;
    for (WelcomeRouteVM *route : routes)
        route->setParent(this);
    // A PingAsync suspended in a measurement compares this number when it resumes and gives up if
    // it has moved on.
    ++m_routesGeneration;
    emit PropertyChanged(QStringLiteral("Routes"));
}

void Globals::getRootes()
{
    // Every call makes new route objects, so earlier measurements are not carried over and a ping
    // in progress is overtaken even when the configuration is unchanged.
    QList<WelcomeRouteVM *> routes;
    for (const Net::RouteServer &server : Net::ServerSettings::Current().RouteServers)
        routes.append(new WelcomeRouteVM(server.Name, server.Url, this));
    setRoutes(routes);
    // Without a route nothing stays chosen.
    if (routes.isEmpty())
        setCurrentRoute(nullptr);
    ping();
}

void Globals::ping()
{
    fireAndForget(PingAsync(), QStringLiteral("PingAsync"));
}

QCoro::Task<void> Globals::PingAsync()
{
    // This start value is also a ceiling: an answer of 9999 ms or slower is recorded on its route
    // but does not win the choice.
    int best = 9999;
    if (m_Routes.isEmpty())
        co_return;
    // The generation and the guarded pointers are a snapshot, because setRoutes can run during any
    // co_await below and schedule these routes for deletion.
    const quint64 generation = m_routesGeneration;
    QList<QPointer<WelcomeRouteVM>> routes;
    for (WelcomeRouteVM *r : std::as_const(m_Routes))
        routes.append(r);
    // The first route is the choice while measuring goes on, so an address is available meanwhile,
    // and it stays chosen when no route answers.
    setCurrentRoute(routes.first());
    for (const QPointer<WelcomeRouteVM> &route : routes) {
        // A route that has vanished ends the whole run instead of being skipped.
        if (!route)
            co_return;
        int ms = -1;
        // Any failure of a measurement, an unusable address included, counts as no answer.
        try {
            const QString address = route->RouteUrl() + QStringLiteral("/api/TransRoute");
            if (m_pinger)
                ms = co_await m_pinger(address);
            else
                ms = co_await Net::RoutePing::Ping(address);
        } catch (...) {
            ms = -1;
        }
        // The list was replaced while this route was measured: the newer ping owns the choice.
        if (!route || generation != m_routesGeneration)
            co_return;
        // The result is stored even when it is -1, so a route that stopped answering does not keep
        // its old time.
        route->setmillisecond(ms);
        // Zero and -1 do not count as answers, and a tie keeps the earlier route. Times of 80, -1,
        // 35 and 35 keep the first route, then choose the third, and the fourth changes nothing.
        if (ms > 0 && ms < best) {
            best = ms;
            setCurrentRoute(route);
        }
    }
}

namespace {
std::mutex g_updateMutex;
Globals::UpdateManagerFactory g_updateFramework;
} // namespace

QString Globals::UPDATE_URL()
{
    // Read from the current settings at each call, so a manager made later uses the address
    // configured by then.
    return Net::ServerSettings::Current().UPDATE_URL;
}

void Globals::SetUpdateFramework(UpdateManagerFactory factory)
{
    std::lock_guard lock(g_updateMutex);
    g_updateFramework = std::move(factory);
}

std::shared_ptr<IUpdateManager> Globals::CreateUpdateManager()
{
    UpdateManagerFactory factory;
    {
        // The factory is copied under the lock and called outside it, so a slow factory does not
        // block registration and one that registers another does not deadlock.
        std::lock_guard lock(g_updateMutex);
        factory = g_updateFramework;
    }
    if (!factory)
        throw NotInstalledException();
    auto manager = factory(UPDATE_URL());
    // A factory that returns null is treated like having none, so callers get either a usable
    // pointer or the exception.
    if (!manager)
        throw NotInstalledException();
    return manager;
}

QCoro::Task<void> Globals::AutoUpdate()
{
    std::shared_ptr<IUpdateManager> manager;
    std::optional<UpdateInfo> update;
    bool installed = true;
    try {
        manager = CreateUpdateManager();
        // NotInstalledException can come from making the manager or from the check itself; both
        // end in the log line below.
        update = co_await manager->CheckForUpdatesAsync();
    } catch (const NotInstalledException &) {
        installed = false;
    }
    if (!installed) {
        Log::info(
            QStringLiteral("AutoUpdate: the program was not installed through the update framework; no update check"));
        co_return;
    }
    if (!update)
        co_return;
    // The presenter receives the manager along with the update, because downloading and installing
    // go through that same object. With no presenter set, a found update is not shown.
    if (m_updatePresenter)
        co_await m_updatePresenter(manager, *update);
}

const QList<QPair<QString, QString>> &Globals::LanguageMap()
{
    // A list of pairs keeps the order in which GetLangCode returns the names. These codes are
    // separate from the culture codes in CultureNames: Simplified Chinese is "zh-CHS" here and
    // "zh-CN" there.
    static const QList<QPair<QString, QString>> map = {
        {QStringLiteral("阿布哈兹语"), QStringLiteral("ab")},
        {QStringLiteral("简体中文"), QStringLiteral("zh-CHS")},
        {QStringLiteral("繁体中文"), QStringLiteral("zh-CHT")},
        {QStringLiteral("英语"), QStringLiteral("en")},
        {QStringLiteral("日语"), QStringLiteral("ja")},
        {QStringLiteral("韩语"), QStringLiteral("ko")},
        {QStringLiteral("法语"), QStringLiteral("fr")},
        {QStringLiteral("西班牙语"), QStringLiteral("es")},
        {QStringLiteral("德语"), QStringLiteral("de")},
        {QStringLiteral("俄语"), QStringLiteral("ru")},
        {QStringLiteral("越南语"), QStringLiteral("vi")},
        {QStringLiteral("印度尼西亚语"), QStringLiteral("id")},
        {QStringLiteral("葡萄牙语"), QStringLiteral("pt")},
        {QStringLiteral("意大利语"), QStringLiteral("it")},
        {QStringLiteral("荷兰语"), QStringLiteral("nl")},
        {QStringLiteral("泰语"), QStringLiteral("th")},
        {QStringLiteral("阿拉伯语"), QStringLiteral("ar")},
        {QStringLiteral("印地语"), QStringLiteral("hi")},
        {QStringLiteral("希腊语"), QStringLiteral("el")},
        {QStringLiteral("捷克语"), QStringLiteral("cs")},
        {QStringLiteral("丹麦语"), QStringLiteral("da")},
        {QStringLiteral("芬兰语"), QStringLiteral("fi")},
        {QStringLiteral("瑞典语"), QStringLiteral("sv")},
        {QStringLiteral("挪威语"), QStringLiteral("no")},
        {QStringLiteral("冰岛语"), QStringLiteral("is")},
        {QStringLiteral("匈牙利语"), QStringLiteral("hu")},
        {QStringLiteral("波兰语"), QStringLiteral("pl")},
        {QStringLiteral("罗马尼亚语"), QStringLiteral("ro")},
        {QStringLiteral("斯洛伐克语"), QStringLiteral("sk")},
        {QStringLiteral("斯洛文尼亚语"), QStringLiteral("sl")},
        {QStringLiteral("乌克兰语"), QStringLiteral("uk")},
        {QStringLiteral("保加利亚语"), QStringLiteral("bg")},
        {QStringLiteral("白俄罗斯语"), QStringLiteral("be")},
        {QStringLiteral("爱沙尼亚语"), QStringLiteral("et")},
        {QStringLiteral("拉脱维亚语"), QStringLiteral("lv")},
        {QStringLiteral("立陶宛语"), QStringLiteral("lt")},
        {QStringLiteral("爱尔兰语"), QStringLiteral("ga")},
        {QStringLiteral("威尔士语"), QStringLiteral("cy")},
        {QStringLiteral("巴斯克语"), QStringLiteral("eu")},
        {QStringLiteral("加泰隆语"), QStringLiteral("ca")},
        {QStringLiteral("加利西亚语"), QStringLiteral("gl")},
        {QStringLiteral("世界语"), QStringLiteral("eo")},
        {QStringLiteral("拉丁语"), QStringLiteral("la")},
        {QStringLiteral("卢森堡语"), QStringLiteral("lb")},
        {QStringLiteral("马耳他语"), QStringLiteral("mt")},
        {QStringLiteral("阿尔巴尼亚语"), QStringLiteral("sq")},
        {QStringLiteral("克罗地亚语"), QStringLiteral("hr")},
        {QStringLiteral("波斯尼亚语"), QStringLiteral("bs")},
        {QStringLiteral("塞尔维亚语(西里尔文)"), QStringLiteral("sr-Cyrl")},
        {QStringLiteral("塞尔维亚语(拉丁文)"), QStringLiteral("sr-Latn")},
        {QStringLiteral("马其顿语"), QStringLiteral("mk")},
        {QStringLiteral("波斯语"), QStringLiteral("fa")},
        {QStringLiteral("希伯来语"), QStringLiteral("he")},
        {QStringLiteral("乌尔都语"), QStringLiteral("ur")},
        {QStringLiteral("普什图语"), QStringLiteral("ps")},
        {QStringLiteral("旁遮普语"), QStringLiteral("pa")},
        {QStringLiteral("信德语"), QStringLiteral("sd")},
        {QStringLiteral("古吉拉特语"), QStringLiteral("gu")},
        {QStringLiteral("马拉地语"), QStringLiteral("mr")},
        {QStringLiteral("尼泊尔语"), QStringLiteral("ne")},
        {QStringLiteral("泰米尔语"), QStringLiteral("ta")},
        {QStringLiteral("泰卢固语"), QStringLiteral("te")},
        {QStringLiteral("卡纳达语"), QStringLiteral("kn")},
        {QStringLiteral("马拉雅拉姆语"), QStringLiteral("ml")},
        {QStringLiteral("僧伽罗语"), QStringLiteral("si")},
        {QStringLiteral("马来语"), QStringLiteral("ms")},
        {QStringLiteral("菲律宾语"), QStringLiteral("tl")},
        {QStringLiteral("缅甸语"), QStringLiteral("my")},
        {QStringLiteral("高棉语"), QStringLiteral("km")},
        {QStringLiteral("老挝语"), QStringLiteral("lo")},
        {QStringLiteral("蒙古语"), QStringLiteral("mn")},
        {QStringLiteral("哈萨克语"), QStringLiteral("kk")},
        {QStringLiteral("吉尔吉斯语"), QStringLiteral("ky")},
        {QStringLiteral("乌兹别克语"), QStringLiteral("uz")},
        {QStringLiteral("塔吉克语"), QStringLiteral("tg")},
        {QStringLiteral("格鲁吉亚语"), QStringLiteral("ka")},
        {QStringLiteral("亚美尼亚语"), QStringLiteral("hy")},
        {QStringLiteral("斯瓦希里语"), QStringLiteral("sw")},
        {QStringLiteral("索马里语"), QStringLiteral("so")},
        {QStringLiteral("约鲁巴语"), QStringLiteral("yo")},
        {QStringLiteral("南非荷兰语"), QStringLiteral("af")},
        {QStringLiteral("阿姆哈拉语"), QStringLiteral("am")},
        {QStringLiteral("豪萨语"), QStringLiteral("ha")},
        {QStringLiteral("修纳语"), QStringLiteral("sn")},
        {QStringLiteral("祖鲁语"), QStringLiteral("zu")},
        {QStringLiteral("科萨语"), QStringLiteral("xh")},
        {QStringLiteral("粤语"), QStringLiteral("yue")},
        {QStringLiteral("意第绪语"), QStringLiteral("yi")},
        {QStringLiteral("白苗语"), QStringLiteral("mww")},
        {QStringLiteral("萨摩亚语"), QStringLiteral("sm")},
        {QStringLiteral("毛利语"), QStringLiteral("mi")},
        {QStringLiteral("马尔加什语"), QStringLiteral("mg")},
        {QStringLiteral("夏威夷语"), QStringLiteral("haw")},
        {QStringLiteral("斐济语"), QStringLiteral("fj")},
        {QStringLiteral("克林贡语"), QStringLiteral("tlh")},
        {QStringLiteral("尤卡坦玛雅语"), QStringLiteral("yua")},
        {QStringLiteral("奥托米语"), QStringLiteral("otq")},
        {QStringLiteral("汤加语"), QStringLiteral("to")},
        {QStringLiteral("塔希提语"), QStringLiteral("ty")},
    };
    return map;
}

QStringList Globals::GetLangCode()
{
    QStringList names;
    names.reserve(LanguageMap().size());
    for (const auto &entry : LanguageMap())
        names.append(entry.first);
    return names;
}

QStringList Globals::GetLangCodeWithAuto()
{
    QStringList names = GetLangCode();
    const QString automatic = QStringLiteral("自动识别");
    // The automatic entry goes in front of the languages, and the test keeps it single should the
    // map ever list that name itself.
    if (!names.contains(automatic))
        names.prepend(automatic);
    return names;
}

QString Globals::GenerateHash(const QString &text)
{
    // toHex gives lower-case digits, hence toUpper; a digest compared with this result must be in
    // upper case too. An empty text still yields 64 digits.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().toUpper());
}

} // namespace Corvanti::Core::Utils
