// The translating host functions of an account page against a stand-in AI gateway and a real store:
// the history as the cache, the marker answers, the round trip of a sent text and calls at once.
#include "shell/pages/AccountTranslation.h"
#include "core/service/LocalServices.h"
#include "core/service/OpenAiService.h"
#include "core/store/DocumentStore.h"
#include "shell/assistant/OpenAiChatVM.h"
#include "shell/pages/BaseAppVM.h"
#include "shell/pages/PageHost.h"
#include "tests/shell/pages/GatewayStandIn.h"
#include "tests/support/TempDataDir.h"

#include <QCryptographicHash>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using Corvanti::Core::Models::TranslateSettingModel;
using Corvanti::Testing::GatewayStandIn;
using Corvanti::ViewModel::BaseAppVM;

namespace {

const QString Account = QStringLiteral("1700000000001");
const QString Alice = QStringLiteral("Alice");

QString hashOf(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().toUpper());
}

class AccountTranslation : public Corvanti::Testing::TempDataDirTest {
protected:
    void SetUp() override
    {
        vm.setID(Account);
        vm.setAppName(QStringLiteral("work"));
        vm.setAppType(Corvanti::ViewModel::enumAppType::WhatsApp);
        vm.setCurrentContact(Alice);
        // Distinct routes, so that a call shows which one it took.
        changeAll([](TranslateSettingModel &s) {
            s.SendTranslationSettings = QStringLiteral("Google");
            s.AssistantTranslationSettings = QStringLiteral("DeepL");
        });
    }

    template <typename F>
    void changeAccount(F change)
    {
        TranslateSettingModel s = settings.GetGlobelTranslateSetting(Account);
        change(s);
        ASSERT_TRUE(settings.UpdateTranslateSetting(s));
    }
    template <typename F>
    void changeAll(F change)
    {
        TranslateSettingModel s = settings.GetGlobelTranslateSetting(QString());
        change(s);
        ASSERT_TRUE(settings.UpdateTranslateSetting(s));
    }

    // A host function's answer as the page gets it; its failure is thrown.
    static QString answer(QFuture<QString> future)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 20000));
        return future.result();
    }
    QString received(const QString &text, bool isGroup = false, bool forceReload = false)
    {
        return answer(vm.Host()->Corvanti_GetMessageFromDB(text, Alice, isGroup, false, false, forceReload));
    }
    QString own(const QString &text, bool isHistory = false, bool forceReload = false)
    {
        return answer(vm.Host()->Corvanti_GetMessageFromDB(text, Alice, false, isHistory, true, forceReload));
    }
    std::optional<Corvanti::Core::Models::TranslateHistoryListModel> record(const QString &key)
    {
        return settings.GetTranslateHistory(Account, key);
    }
    QHash<QString, QString> remembered() const { return vm.Translation()->TmpMessages(); }

    GatewayStandIn gateway;
    std::shared_ptr<Corvanti::Core::Store::DocumentStore> store =
        std::make_shared<Corvanti::Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
    Corvanti::Core::Service::TranslateService settings{store};
    BaseAppVM vm{store, nullptr,
                 std::make_shared<Corvanti::ViewModel::OpenAiChatVM>(
                     std::make_shared<Corvanti::Core::Service::OpenAiService>(store), nullptr)};
};

} // namespace

TEST_F(AccountTranslation, AReceivedTextIsTranslatedOnceThenAnsweredFromTheHistoryUnderItsLanguagesKey)
{
    const QString first = received(QStringLiteral("Bonjour"));
    EXPECT_EQ(first, QStringLiteral("译文：[简体中文] Bonjour"));
    ASSERT_EQ(gateway.count(), 1);
    EXPECT_EQ(gateway.calls()[0].model, QStringLiteral("Google"));
    EXPECT_EQ(gateway.calls()[0].appType, QStringLiteral("WhatsApp"));

    const auto stored = record(hashOf(QStringLiteral("简体中文Bonjour")));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->Message, QStringLiteral("Bonjour"));
    EXPECT_EQ(stored->TranslatedText, QStringLiteral("[简体中文] Bonjour"));
    EXPECT_EQ(stored->TranslationRoute, QStringLiteral("Google"));
    EXPECT_EQ(stored->AppType, QStringLiteral("WhatsApp"));
    EXPECT_EQ(stored->AppName, QStringLiteral("work"));
    EXPECT_EQ(stored->ConversationId, Alice);

    // The history answers, with what it holds, not with a new translation.
    Corvanti::Core::Models::TranslateHistoryListModel changed = *stored;
    changed.TranslatedText = QStringLiteral("from the history");
    ASSERT_TRUE(settings.UpdateTranslateHistory(changed));
    EXPECT_EQ(received(QStringLiteral("Bonjour")), QStringLiteral("译文：from the history"));
    EXPECT_EQ(gateway.count(), 1);

    // Another language is another key.
    changeAccount([](TranslateSettingModel &s) { s.LangTarget = QStringLiteral("日语"); });
    EXPECT_EQ(received(QStringLiteral("Bonjour")), QStringLiteral("译文：[日语] Bonjour"));
    EXPECT_EQ(gateway.count(), 2);
    EXPECT_TRUE(record(hashOf(QStringLiteral("日语Bonjour"))).has_value());
}

TEST_F(AccountTranslation, MarkersAreAnsweredAgainUntilAForcedTranslationFillsTheRecord)
{
    changeAccount([](TranslateSettingModel &s) {
        s.AutoTranslateReceive = false;
        s.AutoTranslateGroupReceive = false;
        s.TranslateHistory = false;
    });
    struct Case {
        const char *text;
        bool sentByMe, isGroup, isHistory;
        QString marker;
    };
    const Case cases[] = {
        {"one to one", false, false, false, QStringLiteral("手动翻译")},
        {"in a group", false, true, false, QStringLiteral("群消息不翻译")},
        {"my old one", true, false, true, QStringLiteral("历史消息不翻译")},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString key = hashOf((c.sentByMe ? QStringLiteral("英语") : QStringLiteral("简体中文")) + text);
        std::optional<Corvanti::Core::Models::TranslateHistoryListModel> first;
        for (int round = 0; round < 2; ++round) {
            const QString got =
                answer(vm.Host()->Corvanti_GetMessageFromDB(text, Alice, c.isGroup, c.isHistory, c.sentByMe, false));
            EXPECT_EQ(got, c.marker) << c.text << " round " << round;
            if (round == 0) {
                first = record(key);
                QTest::qWait(5);
            }
        }
        const auto stored = record(key);
        ASSERT_TRUE(stored.has_value() && first.has_value()) << c.text;
        EXPECT_TRUE(stored->TranslatedText.isEmpty()) << c.text;
        // Asked again, the record is left as it was written.
        EXPECT_EQ(stored->CreatedAt, first->CreatedAt) << c.text;
    }
    EXPECT_EQ(gateway.count(), 0);

    // No text: nothing to show and nothing recorded.
    EXPECT_EQ(received(QString()), QString());
    EXPECT_EQ(settings.QueryTranslateHistory(QStringLiteral("work"), true, true).size(), 3);

    // Asked for on demand: translated on the forced route, and from then on answered from the record.
    EXPECT_EQ(received(QStringLiteral("one to one"), false, true), QStringLiteral("译文：[简体中文] one to one"));
    ASSERT_EQ(gateway.count(), 1);
    EXPECT_EQ(gateway.calls()[0].model, QStringLiteral("GPT-5 mini"));
    EXPECT_EQ(received(QStringLiteral("one to one")), QStringLiteral("译文：[简体中文] one to one"));
    EXPECT_EQ(gateway.count(), 1);
}

TEST_F(AccountTranslation, ASentTranslationShowsWhatWasTypedOnceAndIsRecorded)
{
    changeAccount([](TranslateSettingModel &s) { s.TranslateBack = false; });
    const QString sent = answer(vm.Host()->TranslateHackMessage(QStringLiteral("hello")));
    EXPECT_EQ(sent, QStringLiteral("[英语] hello"));
    ASSERT_EQ(gateway.count(), 1);
    EXPECT_EQ(gateway.calls()[0].model, QStringLiteral("DeepL"));
    EXPECT_EQ(remembered().value(sent), QStringLiteral("hello"));

    // Sent again before its line was asked for: it goes as it is.
    EXPECT_EQ(answer(vm.Host()->TranslateHackMessage(sent)), sent);
    EXPECT_EQ(gateway.count(), 1);

    EXPECT_EQ(own(sent), QStringLiteral("原文：hello"));
    EXPECT_TRUE(remembered().isEmpty());
    const auto stored = record(hashOf(QStringLiteral("英语") + sent));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->Message, QStringLiteral("hello"));
    EXPECT_EQ(stored->TranslatedText, sent);
    EXPECT_TRUE(stored->IsSentByMe);
    EXPECT_EQ(stored->TranslationRoute, QStringLiteral("Google"));
    // Later lines come from that record.
    EXPECT_EQ(own(sent), QStringLiteral("原文：hello"));
    EXPECT_EQ(gateway.count(), 1);

    changeAccount([](TranslateSettingModel &s) { s.TranslateSend = false; });
    EXPECT_EQ(answer(vm.Host()->TranslateHackMessage(QStringLiteral("hola"))), QStringLiteral("hola"));
    EXPECT_TRUE(remembered().isEmpty());
    EXPECT_EQ(gateway.count(), 1);
}

TEST_F(AccountTranslation, ATextPutIntoThePageUntranslatedIsSentAsItIsAndItsLineShowsItsTranslation)
{
    vm.AddTmpMessage(QStringLiteral("merci"), QString());
    EXPECT_EQ(answer(vm.Host()->TranslateHackMessage(QStringLiteral("merci"))), QStringLiteral("merci"));
    ASSERT_EQ(gateway.count(), 1);
    EXPECT_EQ(gateway.calls()[0].langTarget, QStringLiteral("简体中文"));
    EXPECT_EQ(remembered(), (QHash<QString, QString>{{QStringLiteral("merci"), QStringLiteral("[简体中文] merci")}}));
    // With the back-translation on, the line is the translation into the user's language.
    EXPECT_EQ(own(QStringLiteral("merci")), QStringLiteral("译文：[简体中文] merci"));
    EXPECT_EQ(gateway.calls().last().model, QStringLiteral("GPT-5 mini"));
}

TEST_F(AccountTranslation, AFailedTranslationFailsTheCallAndLeavesNothingBehind)
{
    gateway.failing = true;
    EXPECT_ANY_THROW(received(QStringLiteral("Bonjour")));
    EXPECT_FALSE(record(hashOf(QStringLiteral("简体中文Bonjour"))).has_value());
    EXPECT_ANY_THROW(answer(vm.Host()->TranslateHackMessage(QStringLiteral("hello"))));
    EXPECT_TRUE(remembered().isEmpty());

    gateway.failing = false;
    EXPECT_EQ(received(QStringLiteral("Bonjour")), QStringLiteral("译文：[简体中文] Bonjour"));
}

TEST_F(AccountTranslation, FiftyHostCallsAtOnceKeepTheRememberedPairsWhole)
{
    changeAccount([](TranslateSettingModel &s) { s.TranslateBack = false; });
    gateway.delayMs = 20; // the calls overlap
    constexpr int Texts = 25;
    std::vector<QFuture<QString>> sending;
    for (int i = 0; i < Texts; ++i)
        sending.push_back(vm.Host()->TranslateHackMessage(QStringLiteral("t%1").arg(i)));
    // Meanwhile other threads remember texts the workspace put into the page, enough of them that
    // unguarded pairs would be lost or torn even without a race detector.
    constexpr int Puts = 1000;
    std::vector<std::thread> putters;
    for (int t = 0; t < 4; ++t)
        putters.emplace_back([this, t] {
            for (int i = 0; i < Puts; ++i)
                vm.AddTmpMessage(QStringLiteral("put %1 %2").arg(t).arg(i), QString());
        });
    for (auto &p : putters)
        p.join();
    for (int i = 0; i < Texts; ++i)
        EXPECT_EQ(answer(sending[i]), QStringLiteral("[英语] t%1").arg(i));
    QHash<QString, QString> pairs = remembered();
    EXPECT_EQ(pairs.size(), Texts + 4 * Puts);
    for (int i = 0; i < Texts; ++i)
        EXPECT_EQ(pairs.value(QStringLiteral("[英语] t%1").arg(i)), QStringLiteral("t%1").arg(i));

    std::vector<QFuture<QString>> lines;
    for (int i = 0; i < Texts; ++i)
        lines.push_back(vm.Host()->Corvanti_GetMessageFromDB(QStringLiteral("[英语] t%1").arg(i), Alice, false, false,
                                                             true, false));
    for (int i = 0; i < Texts; ++i)
        EXPECT_EQ(answer(lines[i]), QStringLiteral("原文：t%1").arg(i));
    EXPECT_EQ(remembered().size(), 4 * Puts);
}

TEST_F(AccountTranslation, TheRememberedPairsAreBoundedTheOldestDroppedFirst)
{
    using Corvanti::ViewModel::AccountTranslation;
    constexpr int Extra = 300;
    for (int i = 0; i < AccountTranslation::MaxTmpMessages + Extra; ++i)
        vm.AddTmpMessage(QStringLiteral("sent %1").arg(i), QStringLiteral("shown %1").arg(i));
    QHash<QString, QString> pairs = remembered();
    EXPECT_EQ(pairs.size(), AccountTranslation::MaxTmpMessages);
    EXPECT_FALSE(pairs.contains(QStringLiteral("shown 0")));
    EXPECT_FALSE(pairs.contains(QStringLiteral("shown %1").arg(Extra - 1)));
    EXPECT_EQ(pairs.value(QStringLiteral("shown %1").arg(Extra)), QStringLiteral("sent %1").arg(Extra));
    EXPECT_TRUE(pairs.contains(QStringLiteral("shown %1").arg(AccountTranslation::MaxTmpMessages + Extra - 1)));

    // Long texts: bounded by their characters together, the newest kept.
    const QString longText(64 * 1024, QLatin1Char('z'));
    for (int i = 0; i < 100; ++i)
        vm.AddTmpMessage(longText + QString::number(i), QString());
    pairs = remembered();
    qsizetype chars = 0;
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it)
        chars += it.key().size() + it.value().size();
    EXPECT_LE(chars, AccountTranslation::MaxTmpChars);
    EXPECT_TRUE(pairs.contains(longText + QStringLiteral("99")));
    EXPECT_FALSE(pairs.contains(longText + QStringLiteral("0")));
    EXPECT_FALSE(pairs.contains(QStringLiteral("shown %1").arg(AccountTranslation::MaxTmpMessages + Extra - 1)));
}
