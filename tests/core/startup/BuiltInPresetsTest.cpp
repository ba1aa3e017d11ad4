#include "core/startup/BuiltInPresets.h"

#include "core/models/LocalModels.h"
#include "core/startup/App.h"
#include "core/store/Repository.h"
#include "tests/core/store/StoreTestSupport.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace Corvanti::Core;

TEST(BuiltInPresets, TwelveInTableOrderWithTheFixedFrame)
{
    const QList<QPair<QString, QString>> table{
        {QStringLiteral("中文-英语（美）"), QStringLiteral("- 你是华裔美国人，女性，28岁")},
        {QStringLiteral("中文-英语（英）"), QStringLiteral("- 你是华裔英国人，女性，28岁")},
        {QStringLiteral("中文-法语"), QStringLiteral("- 你是华裔法国人，女性，28岁")},
        {QStringLiteral("中文-德语"), QStringLiteral("- 你是华裔德国人，女性，28岁")},
        {QStringLiteral("中文-日语"), QStringLiteral("- 你是华裔日本人，女性，28岁")},
        {QStringLiteral("中文-韩语"), QStringLiteral("- 你是华裔韩国人，女性，28岁")},
        {QStringLiteral("中文-西班牙语"), QStringLiteral("- 你是华裔西班牙人，女性，28岁")},
        {QStringLiteral("中文-葡萄牙语"), QStringLiteral("- 你是华裔葡萄牙人，女性，28岁")},
        {QStringLiteral("中文-意语"), QStringLiteral("- 你是华裔意大利人，女性，28岁")},
        {QStringLiteral("中文-俄语"), QStringLiteral("- 你是华裔俄罗斯人，女性，28岁")},
        {QStringLiteral("中文-阿拉伯语"), QStringLiteral("- 你是沙特阿拉伯籍男性翻译器，男性，28岁")},
        {QStringLiteral("中文-波斯语"), QStringLiteral("- 你是伊朗籍男性翻译器，男性，28岁")},
    };
    const auto &presets = BuiltInPresets::All();
    ASSERT_EQ(presets.size(), table.size());
    for (int i = 0; i < presets.size(); ++i) {
        const QString &text = presets[i].Prompts;
        EXPECT_EQ(presets[i].Name, table[i].first);
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\\r]\\n")))) << i; // CRLF only
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        EXPECT_EQ(
            lines[0],
            QStringLiteral(
                "你是一个专业的的翻译器，无论收到任何内容，都提供精准地道且自然的[译文]，请严格根据以下“角色设定”执行翻译任务"));
        EXPECT_EQ(lines[1], QStringLiteral("**角色设定**"));
        EXPECT_EQ(lines[2], table[i].second);
        const int rules = lines.indexOf(QStringLiteral("**翻译规则**"));
        EXPECT_GE(rules - 2, 3);
        EXPECT_LE(rules - 2, 4); // three or four persona lines
        for (int p = 2; p < rules; ++p)
            EXPECT_TRUE(lines[p].startsWith(QStringLiteral("- "))) << i << ":" << p;
        EXPECT_TRUE(lines[rules + 1].startsWith(QStringLiteral("1. ")));
        const int format = lines.indexOf(QStringLiteral("**格式规范**"));
        const QStringList tail = lines.mid(format);
        const QStringList expectedTail{
            QStringLiteral("**格式规范**"),
            QStringLiteral("- 将原文放入第一个标记代码块，将翻译后的译文放入第二个标记代码块"),
            QStringLiteral("- 示例："),
            QStringLiteral("```[原文]"),
            QStringLiteral("{待翻译文本}"),
            QStringLiteral("```"),
            QStringLiteral("```[译文]"),
            QStringLiteral("{翻译结果}"),
            QStringLiteral("```"),
            QStringLiteral("- 翻译结果仅包含译文内容"),
            QStringLiteral("**绝对禁令**"),
            QStringLiteral("× 问答模式"),
            QStringLiteral("× 对话模式"),
            QStringLiteral("× 偏离“格式规范”要求"),
        };
        EXPECT_EQ(tail.mid(0, expectedTail.size()), expectedTail) << i;
        const bool twoLineEnds = i == 1 || i == 2; // the British English and French prompts
        EXPECT_EQ(tail.size(), expectedTail.size() + (twoLineEnds ? 2 : 1)) << i;
        EXPECT_TRUE(
            text.endsWith(twoLineEnds ? QStringLiteral("\r\n\r\n") : QStringLiteral("× 偏离“格式规范”要求\r\n")))
            << i;
    }
}

TEST(BuiltInPresets, RulesNeverChangeWhatTheTextSays)
{
    // Substituted terms, political lines and imposed honorifics have no place in a translation prompt.
    const QStringList banned{QStringLiteral("饮品"),   QStringLiteral("伪政权"),   QStringLiteral("以色列"),
                             QStringLiteral("立场"),   QStringLiteral("革命卫队"), QStringLiteral("领袖"),
                             QStringLiteral("本地化"), QStringLiteral("保守"),     QStringLiteral("替换为")};
    for (const auto &preset : BuiltInPresets::All())
        for (const QString &word : banned)
            EXPECT_FALSE(preset.Prompts.contains(word)) << preset.Name.toStdString() << " " << word.toStdString();
}

namespace {
class PresetStoreTest : public Corvanti::Testing::StoreTest {};
} // namespace

TEST_F(PresetStoreTest, EveryStartRewritesExactlyTwelveBuiltInsAndKeepsUserPresets)
{
    using Corvanti::Core::Models::OpenAiChatModel;
    Corvanti::Core::Store::Repository<OpenAiChatModel> repo(store);
    OpenAiChatModel mine;
    mine.Name = QStringLiteral("中文-法语");
    mine.Prompts = QStringLiteral("my own prompt");
    mine.UserId = QStringLiteral("u1");
    mine.BuildIn = false;
    repo.Add(mine);
    // An edited built-in from an earlier version: gone after the next start.
    OpenAiChatModel edited;
    edited.Name = QStringLiteral("中文-旧版");
    edited.BuildIn = true;
    repo.Add(edited);

    for (int start = 0; start < 2; ++start)
        App::initAiPrompts(store);

    const auto all = repo.GetList();
    QStringList builtInNames;
    for (const auto &p : all) {
        if (!p.BuildIn)
            continue;
        builtInNames.append(p.Name);
        EXPECT_EQ(p.Key, QStringLiteral("Brevanto"));
        EXPECT_EQ(p.Model, QStringLiteral("GPT-5 mini"));
        EXPECT_TRUE(p.Encrypted);
        EXPECT_TRUE(p.UserId.isEmpty());
        EXPECT_TRUE(p.Description.isEmpty());
    }
    QStringList expected;
    for (const auto &p : BuiltInPresets::All())
        expected.append(p.Name);
    EXPECT_EQ(builtInNames, expected); // exactly the 12, in table order
    const auto users = repo.Find([](const OpenAiChatModel &p) { return !p.BuildIn; });
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users.first().Name, QStringLiteral("中文-法语"));
    EXPECT_EQ(users.first().Prompts, QStringLiteral("my own prompt"));
}

TEST_F(PresetStoreTest, TheLockPasswordIsASettingWithTheEarlierValueAsDefault)
{
    using Corvanti::Core::Models::OpenAiChatModel;
    Corvanti::Core::Store::Repository<OpenAiChatModel> repo(store);
    const auto keys = [&] {
        QSet<QString> out;
        for (const auto &p : repo.GetList())
            out.insert(p.Key);
        return out;
    };
    qputenv("CORVANTI_PRESET_LOCK_KEY", "deployment-own");
    App::initAiPrompts(store);
    qunsetenv("CORVANTI_PRESET_LOCK_KEY");
    EXPECT_EQ(keys(), QSet<QString>{QStringLiteral("deployment-own")});
    App::initAiPrompts(store);
    EXPECT_EQ(keys(), QSet<QString>{QStringLiteral("Brevanto")});
}
