// The check for interface texts left in Chinese, on small shown windows in Japanese, whose texts
// share the Chinese characters: a Chinese text is reported whether or not a table translates it,
// while Japanese texts (with kana, of kanji alone, or put together from the tables' texts) and what
// is stored or typed (a field's text, a table's rows, the stored values of the shell's lists, a name
// the caller names) pass.
#include "tests/shell/controls/ChineseTextCheck.h"

#include "core/i18n/T.h"
#include "core/state/Globals.h"
#include "core/utils/ResourceUtil.h"
#include "shell/controls/Inputs.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using Corvanti::Testing::ChineseTexts;

namespace {

class ChineseTextCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        Corvanti::Core::Utils::T::LoadAllLanguages();
        m_culture = Corvanti::Core::Utils::Globals::Instance().GlobalCultureName();
        Corvanti::Core::Utils::Globals::Instance().setGlobalCultureName(QStringLiteral("ja-JP"));
    }
    void TearDown() override { Corvanti::Core::Utils::Globals::Instance().setGlobalCultureName(m_culture); }

    QString m_culture;
};

QLabel *label(const char *text, QWidget *parent)
{
    return new QLabel(QString::fromUtf8(text), parent);
}

} // namespace

TEST_F(ChineseTextCheck, InJapaneseEveryChineseTextIsFoundAndJapaneseOrStoredTextsPass)
{
    using Make = std::function<void(QWidget *)>;
    const struct {
        const char *name;
        Make make;
        QStringList allowed;
        bool found;
    } cases[] = {
        {"a Chinese text no table translates", [](QWidget *w) { label("这段说明还没有翻译", w); }, {}, true},
        {"a Chinese text a table translates", [](QWidget *w) { label("翻译确认", w); }, {}, true},
        {"a Chinese button no table translates",
         [](QWidget *w) { new QPushButton(QStringLiteral("重新连接服务器"), w); }, {}, true},
        {"a Chinese word in a Japanese text", [](QWidget *w) { label("ルート未设定", w); }, {}, true},
        {"two Japanese words glued into a Chinese text", [](QWidget *w) { label("保存成功", w); }, {}, true},
        {"Japanese with kana", [](QWidget *w) { label("翻訳の確認", w); }, {}, false},
        {"Japanese of kanji alone", [](QWidget *w) { label("英語", w); }, {}, false},
        {"Japanese put together from the tables", [](QWidget *w) { label("英語 → 日本語（2）", w); }, {}, false},
        {"a shown name the caller knows", [](QWidget *w) { label("李 娜", w); }, {QStringLiteral("李 娜")}, false},
        {"the same name, not named", [](QWidget *w) { label("李 娜", w); }, {}, true},
        {"a name typed into a field", [](QWidget *w) { new QLineEdit(QStringLiteral("王芳"), w); }, {}, false},
        {"a table's row",
         [](QWidget *w) {
             auto *table = new QTableWidget(1, 1, w);
             table->setHorizontalHeaderLabels({QStringLiteral("Name")});
             table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("王芳")));
         },
         {}, false},
        {"language names stored as the values of the shell's list",
         [](QWidget *w) {
             auto *select = new Corvanti::Controls::ElSelect(w);
             select->addItems({QStringLiteral("英语"), QStringLiteral("日语")});
         },
         {}, false},
        {"language names stored as the values of a list the user may type into",
         [](QWidget *w) {
             auto *select = new Corvanti::Controls::ElSelect(w);
             select->setEditable(true);
             select->SetStoredChoices({QStringLiteral("英语"), QStringLiteral("日语")});
         },
         {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(300, 200);
        new QVBoxLayout(&window);
        c.make(&window);
        for (QWidget *w : window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            window.layout()->addWidget(w);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QStringList found = ChineseTexts(&window, c.allowed);
        EXPECT_EQ(!found.isEmpty(), c.found) << found.join(QStringLiteral(" | ")).toStdString();
    }
}

// Over the whole Japanese table: each of its Japanese texts passes, and each Chinese text it
// translates otherwise is found when shown as it is, unless Japanese writes it so too (a Japanese
// text of the tables).
TEST_F(ChineseTextCheck, EveryJapaneseTextOfTheTablesPassesAndEveryChineseTextItTranslatesIsFound)
{
    using namespace Corvanti::Testing::chinesecheck;
    QFile file(Corvanti::Core::Utils::ResourceUtil::ToFilePath(
        QString::fromLatin1(Corvanti::Core::Utils::T::ResourceBase) + QStringLiteral("ja-JP.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    int chinese = 0;
    QStringList wrong;
    for (auto category = root.begin(); category != root.end(); ++category) {
        const QJsonObject members = category.value().toObject();
        for (auto member = members.begin(); member != members.end(); ++member) {
            const QString source = member.key();
            const QString japanese = member.value().toString();
            if (untranslated(japanese))
                wrong << QStringLiteral("Japanese \"%1\" found").arg(japanese);
            if (japanese.isEmpty() || japanese == source || !holdsChinese(source) ||
                japaneseTexts().contains(source.trimmed()))
                continue;
            ++chinese;
            if (!untranslated(source))
                wrong << QStringLiteral("Chinese \"%1\" (\"%2\") passed").arg(source, japanese);
        }
    }
    EXPECT_GT(chinese, 500); // the table was read
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QStringLiteral("\n")).toStdString();
}
