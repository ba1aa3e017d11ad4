#include "core/i18n/T.h"
#include "core/net/ServerSettings.h"
#include "core/state/Globals.h"

#include "tests/support/TaskWait.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <thread>

using namespace Corvanti;
using namespace Corvanti::Core::Utils;

namespace Corvanti::Testing {

// Named like the shell's views, so their class names are table categories.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

class TranslationSettingsView : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
};

// A text box with a placeholder of its own, as the shell's boxes have.
class OwnPlaceholderBox : public QPlainTextEdit {
    Q_OBJECT
    Q_PROPERTY(QString Placeholder READ Placeholder WRITE SetPlaceholder)
public:
    using QPlainTextEdit::QPlainTextEdit;
    QString Placeholder() const { return m_placeholder; }
    void SetPlaceholder(const QString &text) { m_placeholder = text; }

private:
    QString m_placeholder;
};

} // namespace Corvanti::Testing

namespace {

class LanguageTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { T::LoadAllLanguages(); }
    void TearDown() override { Globals::Instance().setGlobalCultureName(QString()); }
    static void culture(const char *code) { Globals::Instance().setGlobalCultureName(QString::fromLatin1(code)); }
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST_F(LanguageTables, ShippedTablesAnswerLookupsInEveryCulture)
{
    struct Case {
        const char *culture;
        const char *category;
        QString text;
        QString expected;
    } cases[] = {
        {"ja-JP", "Globals", "singapore 1", QStringLiteral("新加坡 1")}, // case-insensitive, from another language
        {"en-US", "Globals", QStringLiteral("新加坡1"), "Singapore 1"},
        {"es-ES", "Globals", QStringLiteral("在线"), QStringLiteral("En línea")},
        {"zh-CN", "MainWindow", "Close", QStringLiteral("关闭")},
        {"es-ES", "EditCusTomer", QStringLiteral("修改信息"), "Editar datos"},
        {"ja-JP", "SystemSettingCenter", QStringLiteral("系统语言"), QStringLiteral("表示言語")},
        {"en-US", "CustomerCenter", QStringLiteral("联系人统计"), "Contact statistics"},
        {"en-US", "EditCusTomer", QStringLiteral("修改信息"), "Edit details"},
        {"en-US", "Globals", QStringLiteral("没有的文字"), QStringLiteral("没有的文字")},
        {"en-US", "NoSuchView", QStringLiteral("关闭"), QStringLiteral("关闭")},
        {"fr-FR", "Globals", QStringLiteral("新加坡1"), QStringLiteral("新加坡1")},
        {"", "Globals", QStringLiteral("新加坡1"), QStringLiteral("新加坡1")},
    };
    for (const auto &c : cases) {
        culture(c.culture);
        EXPECT_EQ(T::L(QString::fromLatin1(c.category), c.text), c.expected) << c.culture << " " << c.category;
    }
    for (const char *category : {"Globals", "Login", "MainWindow", "AddChatWindow", "EditChatWindow", "LumeroView",
                                 "QuickReplyView", "TranslationSettingsView", "FanRemarkView", "ProxySettingsView",
                                 "SystemSettingCenter", "CustomerCenter", "UserCenter", "OperationCellTemplateShare",
                                 "OperationCellTemplateSub", "OperationCellTemplate", "EditCusTomer"})
        EXPECT_TRUE(T::ContainsCategory(QString::fromLatin1(category))) << category;
}

TEST_F(LanguageTables, EmptyTextsNeverMatchUntranslatedFields)
{
    culture("en-US");
    EXPECT_EQ(T::L("EditCusTomer", ""), "");
    EXPECT_EQ(T::L("EditCusTomer", "  "), "  ");
    culture("zh-CN");
    EXPECT_EQ(T::L("EditCusTomer", ""), "");

    // A category only one file has: its groups have empty fields in the other languages, which
    // a match answers with an empty text; "" itself finds none of them.
    QTemporaryDir dir;
    writeFile(dir.filePath("en-US.json"), "{\"EditCusTomer\": {\"修改信息\": \"Edit details\"}}");
    writeFile(dir.filePath("es-ES.json"), "{}");
    writeFile(dir.filePath("ja-JP.json"), "{}");
    LanguageDictionary onlyEnglish;
    onlyEnglish.LoadAllLanguages(dir.path() + "/");
    EXPECT_EQ(onlyEnglish.GetTranslation("EditCusTomer", QStringLiteral("修改信息"), "es-ES"), QString());
    EXPECT_FALSE(onlyEnglish.GetTranslation("EditCusTomer", "", "es-ES").has_value());

    const LanguageGroup group{QStringLiteral("关闭"), "Close", "", ""};
    EXPECT_FALSE(group.GetTranslation("", "en-US").has_value());
    EXPECT_EQ(group.GetTranslation("CLOSE", "ja-JP"), QString()); // a match with an empty field is ""
    EXPECT_EQ(group.GetTranslation(QStringLiteral("关闭"), "en-US"), "Close");
    EXPECT_FALSE(group.GetTranslation(QStringLiteral("关闭"), "fr-FR").has_value());
}

TEST_F(LanguageTables, BadFileKeepsEarlierGroupsAndOtherFilesStillLoad)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("en-US.json"),
              R"({"Skip": 5, "Globals": {"一": "One", "空": null, "二": 2, "三": "Three"}, "Later": {"四": "Four"}})");
    writeFile(dir.filePath("es-ES.json"), "{ not json");
    writeFile(dir.filePath("ja-JP.json"), R"({"Globals": {"一": "一つ", "三": "三つ"}})");
    LanguageDictionary dictionary;
    EXPECT_EQ(dictionary.LoadAllLanguages(dir.path() + "/"), QStringList{"ja-JP"});
    EXPECT_EQ(dictionary.GetTranslation("Globals", QStringLiteral("一"), "en-US"), "One");
    EXPECT_EQ(dictionary.GetTranslation("Globals", QStringLiteral("空"), "zh-CN"), QStringLiteral("空"));
    EXPECT_EQ(dictionary.GetTranslation("Globals", "One", "ja-JP"), QStringLiteral("一つ"));
    // Stopped at the number: "三" only has its Japanese text, "Later" never came.
    EXPECT_EQ(dictionary.GetTranslation("Globals", QStringLiteral("三"), "en-US"), QString());
    EXPECT_EQ(dictionary.GetTranslation("Globals", QStringLiteral("三"), "ja-JP"), QStringLiteral("三つ"));
    EXPECT_FALSE(dictionary.ContainsCategory("Later"));
    EXPECT_FALSE(dictionary.ContainsCategory("Skip"));
    // A missing file is one more failed file.
    LanguageDictionary none;
    EXPECT_TRUE(none.LoadAllLanguages(dir.filePath("missing/")).isEmpty());
}

TEST_F(LanguageTables, TwoLineKeysAndFileFormat)
{
    QFile f(":/Corvanti/Resources/i18n/en-US.json");
    LanguageDictionary dictionary;
    EXPECT_TRUE(dictionary.LoadFile("res://Corvanti/Resources/i18n/en-US.json", "en-US"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains("\r\n"));
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));

    QTemporaryDir dir;
    writeFile(dir.filePath("en-US.json"), "{\"MainWindow\": {\"翻译\\r\\n设置\": \"Translation\\r\\nsettings\"}}");
    LanguageDictionary twoLines;
    twoLines.LoadAllLanguages(dir.path() + "/");
    EXPECT_EQ(twoLines.GetTranslation("MainWindow", QStringLiteral("翻译\r\n设置"), "en-US"),
              "Translation\r\nsettings");
    EXPECT_FALSE(twoLines.GetTranslation("MainWindow", QStringLiteral("翻译\n设置"), "en-US").has_value());
}

// A change of language looks up the text a control shows now, in whichever language that is: every
// text of the shipped tables must lead back to its own source text, or a switch reads otherwise
// than a start in the new language ("公告" in Japanese is also "提示"'s Japanese, and the home
// heading became "Notice" after Japanese to English). For each text of each group, in each
// language, the lookup gives what the group's Chinese source gives: a start in that language.
TEST_F(LanguageTables, EveryShownTextLeadsBackToItsOwnSourceInEveryLanguage)
{
    LanguageDictionary dictionary;
    ASSERT_EQ(dictionary.LoadAllLanguages(QString::fromLatin1(T::ResourceBase)).size(), 3);
    QStringList categories;
    for (const char *culture : {"en-US", "es-ES", "ja-JP"}) {
        QFile f(QStringLiteral(":/Corvanti/Resources/i18n/%1.json").arg(QString::fromLatin1(culture)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << culture;
        for (const QString &category : QJsonDocument::fromJson(f.readAll()).object().keys())
            if (!categories.contains(category))
                categories << category;
    }
    const QStringList cultures = {QStringLiteral("zh-CN"), QStringLiteral("en-US"), QStringLiteral("ja-JP"),
                                  QStringLiteral("es-ES")};
    QStringList astray;
    for (const QString &category : std::as_const(categories)) {
        const QList<LanguageGroup> groups = dictionary.GetOrCreateLanguageGroup(category);
        for (const LanguageGroup &group : groups)
            for (const QString &shown : {group.Chinese, group.English, group.Japanese, group.Spanish}) {
                if (shown.isEmpty())
                    continue;
                for (const QString &culture : cultures) {
                    const auto fresh = dictionary.GetTranslation(category, group.Chinese, culture);
                    const auto switched = dictionary.GetTranslation(category, shown, culture);
                    if (fresh != switched)
                        astray << QStringLiteral("%1: \"%2\" (of \"%3\") becomes \"%4\" in %5, a start shows \"%6\"")
                                      .arg(category, shown, group.Chinese, switched.value_or(shown), culture,
                                           fresh.value_or(group.Chinese));
                }
            }
    }
    EXPECT_TRUE(astray.isEmpty()) << astray.size() << " texts:\n  " << astray.join(QStringLiteral("\n  ")).toStdString();
    EXPECT_GT(categories.size(), 15);
}

TEST_F(LanguageTables, CultureChangeRenamesRoutesAndCultureNames)
{
    Globals &g = Globals::Instance();
    culture("zh-CN");
    const Core::Net::ServerSettings saved = Core::Net::ServerSettings::Current();
    Core::Net::ServerSettings withRoute = saved;
    withRoute.RouteServers = {{QStringLiteral("新加坡1"), QStringLiteral("https://127.0.0.1:1")}};
    Core::Net::ServerSettings::SetCurrent(withRoute);
    g.getRootes();
    Core::Net::ServerSettings::SetCurrent(saved);
    ASSERT_EQ(g.Routes().size(), 1);
    EXPECT_EQ(g.Routes()[0]->RouteName(), QStringLiteral("新加坡1"));
    culture("en-US");
    EXPECT_EQ(g.Routes()[0]->RouteName(), "Singapore 1");
    EXPECT_EQ(g.CultureNames(),
              (QList<CultureName>{
                  {"Simplified Chinese", "zh-CN"}, {"English", "en-US"}, {"Japanese", "ja-JP"}, {"Spanish", "es-ES"}}));
    culture("ja-JP");
    EXPECT_EQ(g.Routes()[0]->RouteName(), QStringLiteral("新加坡 1"));
    EXPECT_EQ(g.CultureNames()[3].first, QStringLiteral("スペイン語"));
    EXPECT_EQ(g.Routes()[0]->ToString(), QStringLiteral("新加坡 1(%1ms)").arg(g.Routes()[0]->millisecond()));
    culture("zh-CN");
    EXPECT_EQ(g.Routes()[0]->RouteName(), QStringLiteral("新加坡1"));
    EXPECT_EQ(g.CultureNames()[0].first, QStringLiteral("简体中文"));
}

TEST_F(LanguageTables, WindowTreesAreTranslatedByCategoryAndFollowTheCulture)
{
    culture("zh-CN");
    Testing::MainWindow window;
    window.setWindowTitle(QStringLiteral("提示"));
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(QStringLiteral("关闭"));
    auto *send = new QPushButton(QStringLiteral("发送"));
    send->setToolTip(QStringLiteral("取消"));
    auto *radio = new QRadioButton(QStringLiteral("确认"));
    auto *edit = new QLineEdit;
    edit->setToolTip(QStringLiteral("取消"));
    edit->setPlaceholderText(QStringLiteral("确认"));
    edit->setText(QStringLiteral("关闭"));
    auto *tabs = new QTabWidget;
    tabs->addTab(new QWidget, QStringLiteral("快捷回复"));
    auto *table = new QTableWidget(0, 2);
    table->setHorizontalHeaderLabels({QStringLiteral("翻译设置"), QStringLiteral("没有的列")});
    auto *panel = new QFrame;
    panel->setToolTip(QStringLiteral("代理设置"));
    auto *view = new Testing::TranslationSettingsView;
    auto *inner = new QLabel(QStringLiteral("字体颜色"), view);
    auto *empty = new QLabel;
    // What a view sets beside the texts the pass always read: a box's own placeholder and the
    // toolkit's one on the same box, a text's tip, a tab's tip, a context menu's commands.
    auto *own = new Testing::OwnPlaceholderBox;
    own->SetPlaceholder(QStringLiteral("确认"));
    auto *toolkit = new Testing::OwnPlaceholderBox;
    toolkit->setPlaceholderText(QStringLiteral("取消"));
    label->setToolTip(QStringLiteral("发送"));
    tabs->setTabToolTip(0, QStringLiteral("关闭"));
    auto *menu = new QMenu(own);
    QAction *copy = menu->addAction(QStringLiteral("发送"));
    QAction *data = menu->addAction(QStringLiteral("没有的命令"));
    for (QWidget *w : std::initializer_list<QWidget *>{label, send, radio, edit, tabs, table, panel, view, empty, own, toolkit})
        layout->addWidget(w);
    window.show();
    EXPECT_EQ(T::L(&window, QStringLiteral("关闭")), QStringLiteral("关闭")); // culture zh-CN

    culture("en-US"); // translates the open window
    EXPECT_EQ(window.windowTitle(), "Notice");
    EXPECT_EQ(label->text(), "Close");
    EXPECT_EQ(send->text(), "Send");
    EXPECT_EQ(send->toolTip(), "Cancel");
    EXPECT_EQ(radio->text(), "OK");
    // A text field's tip and placeholder are shown texts too; what it holds is the user's.
    EXPECT_EQ(edit->toolTip(), "Cancel");
    EXPECT_EQ(edit->placeholderText(), "OK");
    EXPECT_EQ(edit->text(), QStringLiteral("关闭"));
    EXPECT_EQ(tabs->tabText(0), "Quick replies");
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Translation settings");
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("没有的列"));
    EXPECT_EQ(panel->toolTip(), "Proxy settings");
    EXPECT_EQ(inner->text(), "Font colour"); // its own class's category
    EXPECT_EQ(empty->text(), "");
    EXPECT_EQ(own->Placeholder(), "OK");
    EXPECT_EQ(toolkit->placeholderText(), "Cancel");
    EXPECT_EQ(label->toolTip(), "Send");
    EXPECT_EQ(tabs->tabToolTip(0), "Close");
    EXPECT_EQ(copy->text(), "Send");
    EXPECT_EQ(data->text(), QStringLiteral("没有的命令"));
    EXPECT_EQ(T::L(&window, QStringLiteral("关闭")), "Close");
    EXPECT_FALSE(Globals::Instance().Icon().isNull());

    culture("ja-JP"); // from the English texts on screen
    EXPECT_EQ(label->text(), QStringLiteral("閉じる"));
    EXPECT_EQ(toolkit->placeholderText(), T::L(QStringLiteral("MainWindow"), QStringLiteral("取消")));
    EXPECT_EQ(copy->text(), T::L(QStringLiteral("MainWindow"), QStringLiteral("发送")));
    EXPECT_EQ(inner->text(), QStringLiteral("文字の色"));
    culture("zh-CN");
    EXPECT_EQ(send->text(), QStringLiteral("发送"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("提示"));

    // From another thread the work is queued to the widget's thread.
    culture("es-ES");
    label->setText(QStringLiteral("关闭"));
    std::thread([&window] { T::UpdateControlsLanguage("MainWindow", &window); }).join();
    EXPECT_TRUE(Testing::waitUntil([&] { return label->text() == "Cerrar"; }));
}

#include "LanguageTablesTest.moc"
