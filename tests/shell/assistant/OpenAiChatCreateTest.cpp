// The agent dialog: the lock over the prompt, the model choices, and what a built-in agent offers.
#include "shell/assistant/OpenAiChatCreate.h"

#include "shell/assistant/OpenAiChatCreateVM.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/Inputs.h"
#include "tests/shell/assistant/AgentTestSupport.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using Corvanti::View::OpenAiChatCreate;
using Corvanti::ViewModel::OpenAiChatCreateVM;

namespace {

// The tests take service, boxes and agentCount() from AgentTest; this layer adds the lookup of a
// dialog's widgets by object name.
class AgentDialogTest : public Corvanti::Testing::AgentTest {
protected:
    template <typename T>
    T *child(const OpenAiChatCreate &dialog, const char *name)
    {
        // ASSERT_TRUE needs a function returning void, so a missing widget is recorded with its
        // name and the null pointer still goes back to the caller.
        T *w = dialog.findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
};

} // namespace

TEST_F(AgentDialogTest, LockingStoresTheAgentMasksThePromptAndOnlyTheExactPasswordUnlocks)
{
    // The test keeps its own share of the view model, so it can compare what the widgets show with
    // what the agent holds.
    auto vm = std::make_shared<OpenAiChatCreateVM>(service);
    vm->setName(QStringLiteral("助手"));
    vm->setModel(QStringLiteral("DeepSeek"));
    OpenAiChatCreate dialog(vm);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("新建智能体"));
    auto *password = child<QLineEdit>(dialog, "Encryptedpwd");
    auto *prompt = child<QPlainTextEdit>(dialog, "Prompts");
    auto *lock = child<Corvanti::Controls::ElButton>(dialog, "lock");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(lock->text(), QStringLiteral("加密提示词"));

    // Typing into the prompt reaches the agent while it is open.
    prompt->setFocus();
    // Real key events go through the editor's own edit path, which a direct setPrompts() on the
    // view model would skip.
    QTest::keyClicks(prompt, QStringLiteral("Be kind"));
    EXPECT_EQ(vm->Prompts(), QStringLiteral("Be kind"));

    // No password: a box, nothing stored.
    QTest::mouseClick(lock, Qt::LeftButton);
    // Fatal, because boxes[0] is indexed next.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, QStringLiteral("请先输入密码"));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("提示"));
    EXPECT_FALSE(vm->Encrypted());
    // Zero also shows that neither opening the dialog nor typing the prompt has stored anything.
    EXPECT_EQ(agentCount(), 0);

    // Locking a new agent stores it at once.
    password->setText(QStringLiteral("Secret"));
    QTest::mouseClick(lock, Qt::LeftButton);
    // Still the one box from before: locking with a password asks nothing.
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_TRUE(vm->Encrypted());
    EXPECT_EQ(vm->Key(), QStringLiteral("Secret"));
    // An unsaved agent gets its 24-character ID from the store; the last line parses it back to
    // find the record.
    ASSERT_EQ(vm->ID().size(), 24);
    EXPECT_EQ(agentCount(), 1);
    EXPECT_EQ(prompt->toPlainText(), QStringLiteral("*******"));
    // Without this, keys typed over the stars could reach Prompts() by the same path as above and
    // replace the real text.
    EXPECT_TRUE(prompt->isReadOnly());
    EXPECT_EQ(lock->text(), QStringLiteral("显示提示词"));
    EXPECT_EQ(vm->Prompts(), QStringLiteral("Be kind")); // the stars are only shown
    EXPECT_EQ(password->text(), QStringLiteral("Secret"));

    // A password differing only in case does not unlock.
    password->setText(QStringLiteral("secret"));
    // One button serves both ways: while the agent is locked, a click is an attempt to unlock with
    // whatever the field holds.
    QTest::mouseClick(lock, Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1].text, QStringLiteral("密码错误，请重新输入！"));
    EXPECT_TRUE(boxes[1].caption.isEmpty());
    EXPECT_TRUE(vm->Encrypted());

    // The right one does, and stores the agent again.
    password->setText(QStringLiteral("Secret"));
    QTest::mouseClick(lock, Qt::LeftButton);
    EXPECT_FALSE(vm->Encrypted());
    EXPECT_EQ(prompt->toPlainText(), QStringLiteral("Be kind"));
    EXPECT_FALSE(prompt->isReadOnly());
    EXPECT_EQ(lock->text(), QStringLiteral("加密提示词"));
    // Storing again under the same ID replaces the record, so the count stays at 1.
    EXPECT_EQ(agentCount(), 1);
    // Read from the service, not from the view model, so the unlocked state is known to be in the
    // store.
    EXPECT_FALSE(service->GetOpenAiChat(Corvanti::Core::Store::ObjectId::Parse(vm->ID()))->Encrypted);
}

TEST_F(AgentDialogTest, ModelChoicesStoreTheirValuesAndABuiltInAgentCannotBeRenamedOrImportedInto)
{
    auto vm = std::make_shared<OpenAiChatCreateVM>(service);
    // Set before the dialog exists, so this covers the first selection: the stored value 通义千问-Max
    // appears under its label 国产大模型2.
    vm->setModel(QStringLiteral("通义千问-Max"));
    OpenAiChatCreate dialog(vm);
    dialog.show();
    auto *model = child<Corvanti::Controls::ElSelect>(dialog, "Model");
    ASSERT_EQ(model->count(), 3);
    EXPECT_EQ(model->currentText(), QStringLiteral("国产大模型2"));
    model->setCurrentIndex(0);
    EXPECT_EQ(vm->Model(), QStringLiteral("DeepSeek"));
    // The other direction: a change in the view model moves the selection of an open dialog. Here
    // label and stored value are the same.
    vm->setModel(QStringLiteral("GPT-5 mini"));
    EXPECT_EQ(model->currentText(), QStringLiteral("GPT-5 mini"));

    auto *name = child<Corvanti::Controls::ElTextBox>(dialog, "Name");
    auto *import = child<QWidget>(dialog, "import");
    EXPECT_FALSE(name->isReadOnly());
    // isVisible() is true only inside a shown window, which is why show() has to come first.
    EXPECT_TRUE(import->isVisible());
    // Set while the dialog is open, so the widgets must follow the change and not just the state
    // at construction.
    vm->setBuildIn(true);
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_FALSE(import->isVisible());
    EXPECT_TRUE(child<QWidget>(dialog, "export")->isVisible());

    // "应用" stores whatever the fields hold and closes.
    auto empty = std::make_shared<OpenAiChatCreateVM>(service);
    // This view model has neither name nor model, so applying shows that blank fields do not stop
    // the store.
    OpenAiChatCreate second(empty);
    second.show();
    QTest::mouseClick(child<QWidget>(second, "apply"), Qt::LeftButton);
    EXPECT_EQ(second.result(), QDialog::Accepted);
    EXPECT_EQ(empty->ID().size(), 24);
    // The first dialog was never applied, so the one record comes from the second.
    EXPECT_EQ(agentCount(), 1);
}
