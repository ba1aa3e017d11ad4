#include "shell/settings/SystemSettingCenter.h"

#include "common/Errors.h"
#include "core/i18n/T.h"
#include "core/startup/AppBuilder.h"
#include "core/state/AppItemVM.h"
#include "core/state/Globals.h"
#include "core/utils/IocUtil.h"
#include "platform/PlatformOptions.h"
#include "tests/shell/settings/SettingsTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTest>

#include <algorithm>

namespace Corvanti::Testing {
namespace {

using Core::Models::AppSuportListModel;
using Settings::SystemSettingCenter;
using ViewModel::AppItemVM;

class SystemSettingCenterTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        startCulture = Core::Utils::Globals::Instance().GlobalCultureName();
        entries = std::make_shared<Core::Service::AppSuportListService>(store);
        const QString user = QStringLiteral("login-1");
        int order = 0;
        for (const char *kind : {"WhatsApp", "Telegram", "Line"}) {
            AppSuportListModel r;
            r.ID = QString::fromLatin1(kind);
            r.AppName = r.ID;
            r.UserId = user;
            r.IsUsed = true;
            r.AppOrder = order++;
            entries->Update(r);
        }
    }

    QList<AppItemVM *> abc() const
    {
        return {new AppItemVM(QStringLiteral("WhatsApp"), 1, true, false),
                new AppItemVM(QStringLiteral("Telegram"), 3, true, false),
                new AppItemVM(QStringLiteral("Line"), 7, true, false)};
    }

    QStringList storedOrder() const
    {
        QList<AppSuportListModel> rows = entries->ListApp(QStringLiteral("login-1"));
        std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.AppOrder < b.AppOrder; });
        QStringList names;
        for (const auto &r : rows)
            if (r.AppOrder >= 0)
                names << r.AppName;
        return names;
    }

    static QStringList names(const QList<AppItemVM *> &list)
    {
        QStringList n;
        for (const AppItemVM *e : list)
            n << e->AppName();
        return n;
    }

    void TearDown() override
    {
        // Also after a failed check: the next test starts in the language this one found.
        Core::Utils::Globals::Instance().setGlobalCultureName(startCulture);
        SettingsTest::TearDown();
    }

    std::shared_ptr<Core::Service::AppSuportListService> entries;
    QString startCulture;
};

TEST_F(SystemSettingCenterTest, DropsReorderEntriesCardsAndTheStoredOrder)
{
    const QString A = QStringLiteral("WhatsApp"), B = QStringLiteral("Telegram"), C = QStringLiteral("Line");
    const struct {
        QString dragged, target;
        QStringList expected;
    } cases[] = {
        {A, C, {B, C, A}},
        {C, A, {C, A, B}},
        {B, B, {A, B, C}},
        {QStringLiteral("Nobody"), A, {A, B, C}},
    };
    for (const auto &c : cases) {
        SystemSettingCenter center;
        center.SetAppList(abc());
        AppItemVM *target = nullptr;
        for (AppItemVM *e : center.AppList())
            if (e->AppName() == c.target)
                target = e;
        ASSERT_TRUE(target);
        center.DropOn(target, c.dragged);
        EXPECT_EQ(names(center.AppList()), c.expected) << c.dragged.toStdString() << " onto " << c.target.toStdString();
        EXPECT_EQ(center.CardNames(), c.expected);
        if (c.dragged != QStringLiteral("Nobody"))
            EXPECT_EQ(storedOrder(), c.expected);
    }
}

// The global proxy test answers in the interface's language, a missing field at once.
TEST_F(SystemSettingCenterTest, TheProxyTestAnswersInTheInterfacesLanguage)
{
    Core::Utils::T::LoadAllLanguages();
    auto &globals = Core::Utils::Globals::Instance();
    const QString culture = globals.GlobalCultureName();
    struct Case {
        const char *culture;
        QString protocol, expected;
    };
    for (const Case &c : {Case{"zh-CN", {}, QStringLiteral("代理协议不能为空")},
                          Case{"en-US", {}, QStringLiteral("The proxy protocol must not be empty")},
                          Case{"en-US", QStringLiteral("HTTP"), QStringLiteral("The host must not be empty")},
                          Case{"ja-JP", QStringLiteral("HTTP"), QStringLiteral("ホストを入力してください")}}) {
        SCOPED_TRACE(c.culture);
        globals.setGlobalCultureName(QString::fromLatin1(c.culture));
        SystemSettingCenter center;
        center.settingCenterVM()->setProxyProtocol(c.protocol);
        center.settingCenterVM()->setHost(QString());
        shown.clear();
        Testing::waitFor(center.TestProxyClick());
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.first().text, c.expected);
    }
    globals.setGlobalCultureName(culture);
}

TEST_F(SystemSettingCenterTest, TheLanguageChosenIsWrittenToTheUsersRecordAndTheListFollowsIt)
{
    Core::Utils::T::LoadAllLanguages();
    auto &globals = Core::Utils::Globals::Instance();
    const QString culture = globals.GlobalCultureName();
    // First without a record of the user's, then with the one that choice wrote.
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "with a record" : "without one");
        globals.setGlobalCultureName(QStringLiteral("zh-CN"));
        ASSERT_EQ(settings->GetSystemSetting(QString::fromLatin1(UserId)).has_value(), stored);
        if (stored) {
            auto record = settings->GetSystemSetting(QString::fromLatin1(UserId));
            record->LandscapeMode = false;
            record->GlobalCultureName.clear();
            settings->UpdateSystemSetting(*record);
        }
        SystemSettingCenter center;
        auto *select = center.findChild<QComboBox *>(QStringLiteral("language"));
        ASSERT_TRUE(select);
        select->setCurrentIndex(select->findData(QStringLiteral("en-US")));
        const auto record = settings->GetSystemSetting(QString::fromLatin1(UserId));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->GlobalCultureName, QStringLiteral("en-US"));
        if (stored)
            EXPECT_FALSE(record->LandscapeMode); // the rest of the record stays
        EXPECT_EQ(globals.GlobalCultureName(), QStringLiteral("en-US"));
        // The names are renamed in place; the choice stays where it is.
        EXPECT_EQ(select->currentData().toString(), QStringLiteral("en-US"));
        EXPECT_EQ(select->currentText(), QStringLiteral("English"));
        EXPECT_EQ(select->itemText(select->findData(QStringLiteral("zh-CN"))), QStringLiteral("Simplified Chinese"));
    }
    globals.setGlobalCultureName(culture);
}

// A settings store that keeps new records but does not take a changed one: it says so, or fails.
class RefusingSettings : public Core::Service::ISystemSettingService {
public:
    RefusingSettings(std::shared_ptr<Core::Service::ISystemSettingService> inner, bool fails)
        : m_inner(std::move(inner)), m_fails(fails)
    {}
    void AddSystemSetting(const Core::Models::SystemSettingModel &setting) override
    {
        m_inner->AddSystemSetting(setting);
    }
    std::optional<Core::Models::SystemSettingModel> GetSystemSetting(const QString &id) override
    {
        return m_inner->GetSystemSetting(id);
    }
    bool UpdateSystemSetting(const Core::Models::SystemSettingModel &) override
    {
        if (m_fails)
            throw StorageException(QStringLiteral("disk full"));
        return false;
    }

private:
    std::shared_ptr<Core::Service::ISystemSettingService> m_inner;
    bool m_fails;
};

TEST_F(SystemSettingCenterTest, ALanguageThatCouldNotBeStoredIsInForceAndTheUserIsTold)
{
    Core::Utils::T::LoadAllLanguages();
    auto &globals = Core::Utils::Globals::Instance();
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the store fails" : "the store refuses");
        auto &ioc = Core::Utils::IocUtil::Instance();
        ioc.Builder().AddSingleton<Core::Service::ISystemSettingService>(
            std::make_shared<RefusingSettings>(settings, fails));
        Settings::AddSettingsViewModels(ioc.Builder());
        ioc.RegisterServices();
        globals.setGlobalCultureName(QStringLiteral("zh-CN"));
        SystemSettingCenter center;
        auto *select = center.findChild<QComboBox *>(QStringLiteral("language"));
        ASSERT_TRUE(select);
        shown.clear();
        select->setCurrentIndex(select->findData(QStringLiteral("en-US")));
        EXPECT_EQ(globals.GlobalCultureName(), QStringLiteral("en-US"));
        EXPECT_NE(settings->GetSystemSetting(QString::fromLatin1(UserId))->GlobalCultureName, QStringLiteral("en-US"));
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.first().text,
                  QStringLiteral(
                      "The interface language could not be saved; the next sign-in brings back the previous one."));
        EXPECT_EQ(shown.first().caption, QStringLiteral("Notice"));
    }
}

TEST_F(SystemSettingCenterTest, PortBoxStopsAt65535)
{
    SystemSettingCenter center;
    QSpinBox *port = center.PortBox();
    port->setValue(65535);
    EXPECT_EQ(center.settingCenterVM()->Port(), 65535);
    port->selectAll();
    QTest::keyClicks(port, QStringLiteral("65536"));
    EXPECT_LE(port->value(), 65535);
    EXPECT_NE(center.settingCenterVM()->Port(), 65536);
    EXPECT_EQ(port->maximum(), 65535);
}

// Each press says what it came to: a launcher written (pointing at this program when no copy is
// installed), one already there left alone, or no desktop folder to put it in; never a success
// with nothing made.
TEST_F(SystemSettingCenterTest, TheDesktopShortcutPressSaysWhatItMade)
{
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", temp.path().toLocal8Bit());
    const QString desktop = temp.path() + QStringLiteral("/Desktop");
    const QString shortcut = desktop + QStringLiteral("/Corvanti.desktop");
    auto previous = Core::AppBuilder::AddToDeskTop;
    Core::AppBuilder::AddToDeskTop = [] { return Platform::LinuxPlatformOptions().AddToDeskTop(); };
    const auto press = [this] {
        shown.clear();
        SystemSettingCenter center;
        center.show();
        auto *link = center.findChild<QLabel *>(QStringLiteral("createShortcut"));
        EXPECT_TRUE(link);
        if (link) {
            QTest::mousePress(link, Qt::LeftButton);
            QTest::mouseRelease(link, Qt::LeftButton);
        }
        return shown.size() == 1 ? shown.first().text : QStringLiteral("%1 messages").arg(shown.size());
    };

    // No desktop folder: it is not made up.
    EXPECT_EQ(press(), QStringLiteral("没有找到桌面文件夹，无法创建桌面快捷方式"));
    EXPECT_FALSE(QFileInfo::exists(desktop));

    ASSERT_TRUE(QDir().mkpath(desktop));
    EXPECT_EQ(press(), QStringLiteral("桌面快捷方式创建完成"));
    QFile file(shortcut);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no launcher was written";
    const QByteArray content = file.readAll();
    file.close();
    // Not installed: the launcher starts the program that runs now.
    EXPECT_TRUE(content.contains("\nExec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"))
        << content.constData();
    EXPECT_TRUE(QFileInfo(shortcut).permissions() & QFileDevice::ExeOwner);

    EXPECT_EQ(press(), QStringLiteral("桌面快捷方式已存在"));
    Core::AppBuilder::AddToDeskTop = previous;
    qputenv("HOME", oldHome);
}

// Whatever the press comes to, it is said in the interface's language, under the notice title.
TEST_F(SystemSettingCenterTest, TheDesktopShortcutPressAnswersInTheInterfacesLanguage)
{
    Core::Utils::T::LoadAllLanguages();
    auto &globals = Core::Utils::Globals::Instance();
    const QString culture = globals.GlobalCultureName();
    globals.setGlobalCultureName(QStringLiteral("en-US"));
    auto previous = Core::AppBuilder::AddToDeskTop;
    const QList<QPair<std::function<Platform::ShortcutResult()>, QString>> cases = {
        {{}, QStringLiteral("This platform cannot create desktop shortcuts yet")},
        {[]() -> Platform::ShortcutResult { throw StorageException(QStringLiteral("disk full")); },
         QStringLiteral("Creating the desktop shortcut failed: disk full")},
        {[] { return Platform::ShortcutResult::NoDesktopFolder; },
         QStringLiteral("No desktop folder was found, so the desktop shortcut cannot be created")},
    };
    for (const auto &[action, said] : cases) {
        Core::AppBuilder::AddToDeskTop = action;
        shown.clear();
        SystemSettingCenter center;
        center.CreateShortcutClick();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.first().text, said);
        EXPECT_EQ(shown.first().caption, QStringLiteral("Notice"));
    }
    Core::AppBuilder::AddToDeskTop = previous;
    globals.setGlobalCultureName(culture);
}

// The cleaning's message: done, and what stayed with the size the figure shows after; a cleaning
// that removed nothing says only what is left.
TEST_F(SystemSettingCenterTest, TheCleaningSaysWhatCouldNotBeRemoved)
{
    SystemSettingCenter center;
    using Cleaning = Settings::SystemSettingCenterVM::Cleaning;
    const QList<QPair<Cleaning, QString>> table = {
        {{2048, 0, 2048}, QStringLiteral("清理缓存完成")},
        {{0, 0, 0}, QStringLiteral("清理缓存完成")},
        {{4096, 2048, 2048}, QStringLiteral("清理缓存完成\n正在使用、未能清理的缓存：2 KB")},
        // Nothing went: all of it in use.
        {{2048, 2048, 0}, QStringLiteral("正在使用、未能清理的缓存：2 KB")},
        // What stayed grew meanwhile (the engine wrote to what it holds): the size is the one after.
        {{21504, 557056, 1024}, QStringLiteral("清理缓存完成\n正在使用、未能清理的缓存：544 KB")},
    };
    for (const auto &[cleaning, said] : table)
        EXPECT_EQ(center.cleaningText(cleaning), said) << cleaning.before << "/" << cleaning.after;
}

TEST_F(SystemSettingCenterTest, UpdateCheckWithoutInstallationSaysSoInTheInterfacesLanguage)
{
    Core::Utils::T::LoadAllLanguages();
    auto &globals = Core::Utils::Globals::Instance();
    const struct {
        const char *culture;
        QString text, caption;
    } cases[] = {
        {"zh-CN", QStringLiteral("当前程序不是通过安装包安装，无法自动升级。"), QStringLiteral("提示")},
        {"en-US", QStringLiteral("This copy was not installed from a package, so it cannot update itself."),
         QStringLiteral("Notice")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.culture);
        globals.setGlobalCultureName(QString::fromLatin1(c.culture));
        SystemSettingCenter center;
        shown.clear();
        Testing::waitFor(center.CheckUpdateClick());
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.first().text, c.text);
        EXPECT_EQ(shown.first().caption, c.caption);
    }
}

} // namespace
} // namespace Corvanti::Testing
