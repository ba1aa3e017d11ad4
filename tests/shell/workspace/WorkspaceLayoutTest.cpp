#include "tests/shell/workspace/WorkspaceTestSupport.h"

#include "shell/controls/Buttons.h"
#include "shell/controls/Inputs.h"

#include <QPushButton>
#include <QTest>

using namespace Corvanti;
using namespace Corvanti::Testing;
using ViewModel::enumAppType;

namespace {

// Counts the composer's translate-then-send runs.
class CountingWorkspace : public AppCenterView {
public:
    using AppCenterView::AppCenterView;
    QCoro::Task<void> TransMsg() override
    {
        ++runs;
        co_return;
    }
    int runs = 0;
};

} // namespace

TEST_F(WorkspaceTest, TheSwitchTileStoresTheLayoutAndTheChoiceSurvivesARestart)
{
    Core::Models::SystemSettingModel row;
    row.ID = QString::fromLatin1(UserId);
    row.UserId = QString::fromLatin1(UserId);
    row.LandscapeMode = true;
    settings->AddSystemSetting(row);
    AppCenterView *w = open();
    w->resize(1000, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    auto *column = w->findChild<QWidget *>(QStringLiteral("AccountColumn"));
    auto *bar = w->findChild<QWidget *>(QStringLiteral("AccountBar"));
    auto *add = w->findChild<Controls::ElButton *>(QStringLiteral("addButton"));

    // Expanded and collapsed column.
    EXPECT_EQ(column->width(), 140);
    EXPECT_EQ(add->text(), QStringLiteral("添加账户"));
    w->ClickShowOrHide();
    QApplication::processEvents();
    EXPECT_EQ(w->LeftWidth(), 60);
    EXPECT_EQ(column->width(), 60);
    EXPECT_TRUE(add->text().isEmpty());
    EXPECT_EQ(add->width(), 40);
    w->ClickShowOrHide();
    QApplication::processEvents();
    EXPECT_EQ(column->width(), 140);

    QTest::mouseClick(w->findChild<QWidget *>(QStringLiteral("switchToTop")), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(Core::Utils::CurrentUserUtil::Instance().LandscapeMode());
    EXPECT_FALSE(column->isVisible());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->height(), 58);

    // At the next start the sign-in takes the choice from the stored row, read from the file anew.
    view.reset();
    auto &user = Core::Utils::CurrentUserUtil::Instance();
    user.setLandscapeMode(true);
    auto reopened = std::make_shared<Core::Store::DocumentStore>(temp.file(QStringLiteral("data/Brevanto/store.db")));
    const auto again = Core::Service::SystemSettingService(reopened).GetSystemSetting(QString::fromLatin1(UserId));
    ASSERT_TRUE(again);
    user.setLandscapeMode(again->LandscapeMode);
    AppCenterView *next = open();
    next->resize(1000, 700);
    next->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(next));
    EXPECT_FALSE(next->findChild<QWidget *>(QStringLiteral("AccountColumn"))->isVisible());
    EXPECT_TRUE(next->findChild<QWidget *>(QStringLiteral("AccountBar"))->isVisible());

    QTest::mouseClick(next->findChild<QWidget *>(QStringLiteral("switchToLeft")), Qt::LeftButton);
    EXPECT_TRUE(user.LandscapeMode());
    EXPECT_TRUE(settings->GetSystemSetting(QString::fromLatin1(UserId))->LandscapeMode);
    EXPECT_TRUE(next->findChild<QWidget *>(QStringLiteral("AccountColumn"))->isVisible());
}

TEST_F(WorkspaceTest, EnterTranslatesModifiedEnterBreaksTheLineAndEditingDisarms)
{
    saveAccounts({{"w1", "WhatsApp", 0, nullptr}});
    QObject entries;
    auto *w = open<CountingWorkspace>(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    auto *input = w->findChild<Controls::ElTextBox *>(QStringLiteral("msgInput"));
    auto *send = w->findChild<QPushButton *>(QStringLiteral("send"));
    input->SetText(QStringLiteral("hello"));

    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(w->runs, 1);
    EXPECT_EQ(input->Text(), QStringLiteral("hello"));
    QTest::keyClick(input, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(w->runs, 2);

    for (Qt::KeyboardModifier modifier : {Qt::ControlModifier, Qt::AltModifier, Qt::ShiftModifier}) {
        input->SetText(QStringLiteral("a"));
        input->moveCursor(QTextCursor::End);
        QTest::keyClick(input, Qt::Key_Return, modifier);
        EXPECT_EQ(input->Text(), QStringLiteral("a\n")) << modifier;
    }
    EXPECT_EQ(w->runs, 2);

    w->setIsSendMode(true);
    send->setProperty("Tag", QStringLiteral("translated"));
    EXPECT_EQ(send->text(), QStringLiteral("回车直接发送"));
    QTest::keyClick(input, Qt::Key_X);
    EXPECT_FALSE(w->IsSendMode());
    EXPECT_FALSE(send->property("Tag").isValid());
    EXPECT_EQ(send->text(), QStringLiteral("翻译"));

    send->click();
    EXPECT_EQ(w->runs, 3);
}

TEST_F(WorkspaceTest, WithoutAnAccountTheLanguageSelectorShowsANewAccountsTargetLanguage)
{
    QObject entries;
    AppCenterView *w = open(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    ASSERT_EQ(w->CurrentAppVM(), nullptr);
    auto *select = w->findChild<Controls::ElSelect *>(QStringLiteral("sendLangTarget"));
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->currentText(), QStringLiteral("英语"));
}

TEST_F(WorkspaceTest, TheLanguageSelectorWritesTheChatsTargetLanguage)
{
    saveAccounts({{"w1", "WhatsApp", 0, nullptr}});
    QObject entries;
    AppCenterView *w = open(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    ViewModel::BaseAppVM *vm = w->CurrentAppVM();
    vm->setCurrentContact(QStringLiteral("Bob"));
    auto *select = w->findChild<Controls::ElSelect *>(QStringLiteral("sendLangTarget"));
    const QString language = Core::Utils::Globals::GetLangCode().value(2);
    const int index = select->findText(language);
    ASSERT_GE(index, 0);
    select->setCurrentIndex(index);
    emit select->activated(index);
    EXPECT_EQ(vm->SendLangTarget(), language);
    EXPECT_EQ(vm->GetTranslateSetting(QStringLiteral("Bob")).SendLangTarget, language);
    EXPECT_EQ(w->TranslateSettingSource(), QStringLiteral("当前联系人设置"));
}
