// The translation settings panel on screen: which column it shows for the open chat, creating and
// deleting a contact's own setting, and following the selected account.
#include "shell/assistant/TranslationSettingsView.h"

#include "core/i18n/T.h"
#include "core/service/LocalServices.h"
#include "core/state/Globals.h"
#include "core/store/DocumentStore.h"
#include "shell/assistant/TranslationSettingsVM.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/Sentence.h"
#include "shell/pages/BaseAppVM.h"
#include "tests/shell/controls/ControlTestSupport.h"
#include "tests/shell/controls/LayoutCheck.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TempDataDir.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using Corvanti::Controls::TextBlock;
using Corvanti::Core::Service::TranslateService;
using Corvanti::View::TranslationSettingsView;
using Corvanti::ViewModel::BaseAppVM;
using Corvanti::ViewModel::TranslationSettingsVM;

namespace {

class SettingsPanel : public Corvanti::Testing::TempDataDirTest {
protected:
    void SetUp() override
    {
        app.setID(QStringLiteral("a1"));
        panel = std::make_unique<TranslationSettingsView>(nullptr, std::make_shared<TranslationSettingsVM>(service()),
                                                          std::make_shared<TranslationSettingsVM>(service()));
        panel->resize(360, 900);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }

    std::shared_ptr<TranslateService> service() { return std::make_shared<TranslateService>(store); }

    // A text shown in the panel, or none.
    TextBlock *shown(const QString &text) const
    {
        for (TextBlock *block : panel->findChildren<TextBlock *>())
            if (block->isVisible() && (block->text() == text || (qobject_cast<Corvanti::Controls::Sentence *>(block) &&
                                                                  static_cast<Corvanti::Controls::Sentence *>(block)
                                                                      ->PlainText()
                                                                      .contains(text))))
                return block;
        return nullptr;
    }
    QWidget *named(const char *name) const { return panel->findChild<QWidget *>(QString::fromLatin1(name)); }
    QRadioButton *radio(const char *name) const { return panel->findChild<QRadioButton *>(QString::fromLatin1(name)); }
    void click(const char *name) const { QTest::mouseClick(named(name), Qt::LeftButton); }

    std::shared_ptr<Corvanti::Core::Store::DocumentStore> store =
        std::make_shared<Corvanti::Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
    TranslateService settings{store};
    BaseAppVM app{store};
    std::unique_ptr<TranslationSettingsView> panel;
};

} // namespace

TEST_F(SettingsPanel, WithoutAnOpenChatTheAccountColumnIsShownAndTheContactSideSaysSo)
{
    panel->SetDataContext(&app);
    EXPECT_TRUE(panel->UseGlobelConfig());
    EXPECT_FALSE(panel->UseUserConfig());
    EXPECT_TRUE(shown(QStringLiteral("*应用全局翻译设置")));
    EXPECT_TRUE(radio("globel")->isChecked());
    EXPECT_TRUE(radio("current")->isVisible());
    ASSERT_TRUE(panel->AccountVM()->Record());
    EXPECT_EQ(panel->AccountVM()->Record()->ID, QStringLiteral("a1"));
    QTest::qWait(Corvanti::Controls::ElSwitch::TransitionMs + 100);
    Corvanti::Testing::saveShot(panel.get(), QStringLiteral("TranslationSettingsView-account"));

    QTest::mouseClick(radio("current"), Qt::LeftButton, {}, QPoint(5, radio("current")->height() / 2));
    EXPECT_TRUE(panel->UseUserConfig());
    EXPECT_TRUE(shown(QStringLiteral("未选中联系人")));
    EXPECT_FALSE(shown(QStringLiteral("*应用全局翻译设置")));
    EXPECT_FALSE(named("offer")->isVisible());
    EXPECT_FALSE(named("contactSettings")->isVisible());
}

TEST_F(SettingsPanel, AContactsOwnSettingIsCreatedFromTheAccountsAndDeletedBackToIt)
{
    auto account = settings.GetGlobelTranslateSetting(QStringLiteral("a1"));
    account.SendLangTarget = QStringLiteral("日语");
    settings.UpdateTranslateSetting(account);
    app.setCurrentContact(QStringLiteral("Bob"));
    panel->SetDataContext(&app);
    EXPECT_TRUE(radio("globel")->isVisible());
    EXPECT_TRUE(panel->UseGlobelConfig());

    QTest::mouseClick(radio("current"), Qt::LeftButton, {}, QPoint(5, radio("current")->height() / 2));
    EXPECT_TRUE(named("offer")->isVisible());
    EXPECT_FALSE(named("contactSettings")->isVisible());

    click("create");
    EXPECT_TRUE(settings.ExistingUserSetting(QStringLiteral("a1"), QStringLiteral("Bob")));
    EXPECT_EQ(settings.GetTranslateSetting(QStringLiteral("a1"), QStringLiteral("Bob")).SendLangTarget,
              QStringLiteral("日语"));
    EXPECT_TRUE(panel->UseUserConfig());
    EXPECT_TRUE(radio("current")->isChecked());
    EXPECT_FALSE(radio("globel")->isVisible());
    EXPECT_EQ(static_cast<Corvanti::Controls::Sentence *>(named("heading"))->PlainText(), QStringLiteral("Bob的翻译设置"));
    EXPECT_TRUE(named("heading")->isVisible());
    EXPECT_TRUE(shown(QStringLiteral("的翻译设置")));
    EXPECT_TRUE(named("delete")->isVisible());
    EXPECT_EQ(panel->ContactVM()->Record()->ID, QStringLiteral("a1Bob"));
    auto *translateSend =
        named("contactSettings")->findChild<Corvanti::Controls::ElSwitch *>(QStringLiteral("TranslateSend"));
    ASSERT_TRUE(translateSend);
    EXPECT_TRUE(translateSend->isChecked());
    auto *sendLanguage = named("contactSettings")->findChild<QComboBox *>(QStringLiteral("SendLangTarget"));
    ASSERT_TRUE(sendLanguage);
    EXPECT_EQ(sendLanguage->currentText(), QStringLiteral("日语"));
    QTest::qWait(Corvanti::Controls::ElSwitch::TransitionMs + 100);
    Corvanti::Testing::saveShot(panel.get(), QStringLiteral("TranslationSettingsView-contact"));

    // An edit of the contact's setting stays the contact's; colour and size stay the account's.
    panel->ContactVM()->setLang(QStringLiteral("法语"));
    QTest::mouseClick(named("FontColorRed"), Qt::LeftButton, {}, QPoint(5, named("FontColorRed")->height() / 2));
    EXPECT_EQ(settings.GetTranslateSetting(QStringLiteral("a1"), QStringLiteral("Bob")).Lang, QStringLiteral("法语"));
    EXPECT_EQ(settings.GetGlobelTranslateSetting(QStringLiteral("a1")).Lang, QStringLiteral("自动识别"));
    EXPECT_EQ(settings.GetGlobelTranslateSetting(QStringLiteral("a1")).FontColor, QStringLiteral("#F56C6C"));

    // The composer's language goes into the contact's own setting.
    app.setSendLangTarget(QStringLiteral("韩语"));
    EXPECT_EQ(settings.GetTranslateSetting(QStringLiteral("a1"), QStringLiteral("Bob")).SendLangTarget,
              QStringLiteral("韩语"));
    EXPECT_EQ(settings.GetGlobelTranslateSetting(QStringLiteral("a1")).SendLangTarget, QStringLiteral("日语"));

    click("delete");
    EXPECT_FALSE(settings.ExistingUserSetting(QStringLiteral("a1"), QStringLiteral("Bob")));
    EXPECT_TRUE(radio("globel")->isChecked());
    EXPECT_TRUE(radio("globel")->isVisible());
    EXPECT_TRUE(panel->UseGlobelConfig());
    EXPECT_TRUE(shown(QStringLiteral("*应用全局翻译设置")));
    EXPECT_EQ(app.SendLangTarget(), QStringLiteral("日语"));
    EXPECT_EQ(app.CurrentContact(), QStringLiteral("Bob"));
}

TEST_F(SettingsPanel, AContactWithItsOwnSettingOpensInTheContactColumn)
{
    settings.AddTranslateSetting(QStringLiteral("a1"), QStringLiteral("Carol"));
    app.setCurrentContact(QStringLiteral("Carol"));
    panel->SetDataContext(&app);
    EXPECT_TRUE(panel->UseUserConfig());
    EXPECT_FALSE(radio("globel")->isVisible());
    EXPECT_EQ(panel->ContactVM()->Record()->ID, QStringLiteral("a1Carol"));

    // Another chat without one: back to the account column.
    app.setCurrentContact(QStringLiteral("Dave"));
    EXPECT_TRUE(panel->UseGlobelConfig());
    EXPECT_TRUE(radio("globel")->isVisible());
}

TEST_F(SettingsPanel, AnAccountSwitchReattachesBothAndOnlyTheShownAccountIsFollowed)
{
    BaseAppVM second(store);
    second.setID(QStringLiteral("a2"));
    app.setCurrentContact(QStringLiteral("Bob"));
    second.setCurrentContact(QStringLiteral("Bob")); // the same chat name on both accounts
    settings.AddTranslateSetting(QStringLiteral("a1"), QStringLiteral("Bob"));
    settings.AddTranslateSetting(QStringLiteral("a2"), QStringLiteral("Bob"));
    panel->SetDataContext(&app);
    panel->SetDataContext(&second);
    EXPECT_EQ(panel->AccountVM()->Record()->ID, QStringLiteral("a2"));
    EXPECT_EQ(panel->ContactVM()->Record()->ID, QStringLiteral("a2Bob"));

    // An edit goes to the account shown now.
    panel->AccountVM()->setFontSize(20);
    EXPECT_EQ(settings.GetGlobelTranslateSetting(QStringLiteral("a2")).FontSize, 20);
    EXPECT_EQ(settings.GetGlobelTranslateSetting(QStringLiteral("a1")).FontSize, 14);

    // The earlier account's composer changes nothing here.
    app.setSendLangTarget(QStringLiteral("俄语"));
    EXPECT_EQ(settings.GetTranslateSetting(QStringLiteral("a2"), QStringLiteral("Bob")).SendLangTarget,
              QStringLiteral("英语"));
    EXPECT_EQ(panel->ContactVM()->SendLangTarget(), QStringLiteral("英语"));

    // And without an account: the all-accounts setting, nothing followed.
    panel->SetDataContext(nullptr);
    EXPECT_EQ(panel->AccountVM()->Record()->ID, QStringLiteral("globel"));
    EXPECT_FALSE(radio("current")->isVisible());
    EXPECT_TRUE(panel->UseGlobelConfig());
}

// In another interface language the language lists read in it, while what they store stays the
// program's own Chinese value: a choice picked from the open list, a change of language while the
// panel is open, and a language the user types in, which is stored as typed.
TEST_F(SettingsPanel, TheLanguageListsReadInTheInterfaceLanguageAndStoreTheirChineseValues)
{
    auto &globals = Corvanti::Core::Utils::Globals::Instance();
    struct Back {
        QString culture = Corvanti::Core::Utils::Globals::Instance().GlobalCultureName();
        ~Back() { Corvanti::Core::Utils::Globals::Instance().setGlobalCultureName(culture); }
    } back;
    Corvanti::Core::Utils::T::LoadAllLanguages();
    globals.setGlobalCultureName(QStringLiteral("en-US"));
    auto account = settings.GetGlobelTranslateSetting(QStringLiteral("a1"));
    account.SendLangTarget = QStringLiteral("日语");
    settings.UpdateTranslateSetting(account);
    panel->SetDataContext(&app);
    QComboBox *send = nullptr;
    for (auto *select : panel->findChildren<QComboBox *>(QStringLiteral("SendLangTarget")))
        if (select->isVisible())
            send = select;
    ASSERT_TRUE(send);
    EXPECT_EQ(send->currentText(), QStringLiteral("Japanese"));

    // Korean, picked with a click in the open list.
    send->showPopup();
    QAbstractItemView *list = send->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const QModelIndex korean = list->model()->index(send->findData(QStringLiteral("韩语")), 0);
    ASSERT_TRUE(korean.isValid());
    list->scrollTo(korean);
    QApplication::processEvents();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(korean).center());
    QApplication::processEvents();
    EXPECT_EQ(send->currentText(), QStringLiteral("Korean"));
    EXPECT_EQ(settings.GetGlobelTranslateSetting(QStringLiteral("a1")).SendLangTarget, QStringLiteral("韩语"));

    // Another interface language re-reads the list and stores nothing new.
    globals.setGlobalCultureName(QStringLiteral("es-ES"));
    QApplication::processEvents();
    EXPECT_EQ(send->currentText(), QStringLiteral("Coreano"));
    EXPECT_EQ(settings.GetGlobelTranslateSetting(QStringLiteral("a1")).SendLangTarget, QStringLiteral("韩语"));

    // A language typed as the list shows it is the list's value; another is stored as typed.
    const struct {
        const char *typed;
        QString stored;
    } typing[] = {{"Klingon", QStringLiteral("克林贡语")}, {"Zorblaxian", QStringLiteral("Zorblaxian")}};
    globals.setGlobalCultureName(QStringLiteral("en-US"));
    for (const auto &t : typing) {
        SCOPED_TRACE(t.typed);
        send->lineEdit()->selectAll();
        QTest::keyClicks(send->lineEdit(), QString::fromLatin1(t.typed));
        EXPECT_EQ(send->currentText(), QString::fromLatin1(t.typed));
        EXPECT_EQ(settings.GetGlobelTranslateSetting(QStringLiteral("a1")).SendLangTarget, t.stored);
    }
}

// In the right side's 200 pixels, the offer to create a contact's own setting and the heading of
// that setting read as sentences in every interface language ("未找到 … 个性化翻译 …" broke into
// a grid of fragments, each piece wrapping on its own), nothing of them cut: read from what the
// panel draws, with a short and a long contact name, in the Latin and the CJK face.
TEST_F(SettingsPanel, TheOfferAndTheHeadingReadAsSentencesInEveryLanguage)
{
    Corvanti::Core::Utils::T::LoadAllLanguages();
    auto &globals = Corvanti::Core::Utils::Globals::Instance();
    const QString culture = globals.GlobalCultureName();
    const QFont desktop = QApplication::font();
    QFont cjk = desktop;
    cjk.setFamilies({QStringLiteral("Noto Sans CJK SC")});
    QStringList faults;
    for (const char *language : {"zh-CN", "en-US", "es-ES", "ja-JP"})
        for (const QFont &face : {desktop, cjk})
            for (const QString &contact : {QStringLiteral("Emma Clark"), QStringLiteral("Maximilian Alexander Rodríguez")})
                for (const bool own : {false, true}) {
                    globals.setGlobalCultureName(QString::fromLatin1(language));
                    QApplication::setFont(face);
                    BaseAppVM page(store);
                    page.setID(QStringLiteral("a1"));
                    page.setCurrentContact(contact);
                    if (own)
                        TranslationSettingsVM(service()).Create(QStringLiteral("a1"), contact);
                    TranslationSettingsView view(nullptr, std::make_shared<TranslationSettingsVM>(service()),
                                                 std::make_shared<TranslationSettingsVM>(service()));
                    view.resize(200, 900);
                    view.show();
                    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
                    view.SetDataContext(&page);
                    auto *current = view.findChild<QRadioButton *>(QStringLiteral("current"));
                    if (!current->isChecked())
                        QTest::mouseClick(current, Qt::LeftButton, {}, QPoint(5, current->height() / 2));
                    QApplication::processEvents();
                    QWidget *part = view.findChild<QWidget *>(own ? QStringLiteral("contactSettings") : QStringLiteral("offer"));
                    EXPECT_TRUE(part->isVisible()) << language << (own ? " own" : " offer");
                    const QString where = QStringLiteral("%1 %2 %3 %4: ").arg(QString::fromLatin1(language),
                                                                              QFontInfo(face).family(), contact,
                                                                              own ? QStringLiteral("own") : QStringLiteral("offer"));
                    for (const QString &fault : Corvanti::Testing::LayoutFaults(&view))
                        faults << where + fault;
                    Corvanti::Testing::saveShot(&view, QStringLiteral("translation-offer-%1-%2-%3-%4")
                                                           .arg(QString::fromLatin1(language), face == cjk ? "cjk" : "latin",
                                                                contact.size() > 12 ? "long" : "short", own ? "own" : "offer"));
                    if (own)
                        settings.DeleteTranslateSetting(QStringLiteral("a1"), contact);
                }
    QApplication::setFont(desktop);
    globals.setGlobalCultureName(culture);
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
}
