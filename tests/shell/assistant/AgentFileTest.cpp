// The agent file: what export writes, what import accepts, and that a bad file changes nothing.
#include "shell/assistant/AgentFile.h"

#include "common/Errors.h"
#include "common/Json.h"
#include "core/startup/BuiltInPresets.h"
#include "core/utils/AESHelper.h"
#include "shell/assistant/OpenAiChatCreateVM.h"
#include "shell/assistant/AgentDialogs.h"
#include "tests/shell/assistant/AgentTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTimer>
#include <QRegularExpression>

using Corvanti::Core::Utils::AESHelper;
using Corvanti::ViewModel::AgentFile;
using Corvanti::ViewModel::OpenAiChatCreateVM;

namespace {

// A failed open is reported with EXPECT, because ASSERT can't be used in a function that returns a
// value; the caller then gets empty bytes.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Truncates, so that one path can serve many cases in turn without leftovers of a longer file. The
// bytes reach the disk when f is destroyed on return, before the caller imports the file.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

const QString DefaultKey = QString::fromLatin1(AgentFile::DefaultKey);

// A snapshot of what an agent shows to the outside. The defaulted comparison covers each member,
// so one EXPECT_EQ proves that a failed import has left no field half changed. A field added here
// is compared without further code.
struct Fields {
    QString ID, Key, Name, Model, Prompts, Description;
    bool Encrypted, BuildIn;
    bool operator==(const Fields &) const = default;
};

// The values are matched to the members of Fields by position, so both lists must keep the same
// order. Swapping two strings or the two flags would still compile.
Fields fieldsOf(const OpenAiChatCreateVM &vm)
{
    return {vm.ID(), vm.Key(), vm.Name(), vm.Model(), vm.Prompts(), vm.Description(), vm.Encrypted(), vm.BuildIn()};
}

// The tests use chosen as the path the file chooser answers with, empty for a cancelled one, and
// read back from boxes, chooserTitles, proposedNames and filters what the user would have seen.
class AgentFileTest : public Corvanti::Testing::AgentTest {};

} // namespace

TEST_F(AgentFileTest, ExportWritesOneBase64LineOfTheMembersInOrderWithNullsUnderTheConfiguredKey)
{
    OpenAiChatCreateVM agent(service);
    agent.setName(QStringLiteral("翻译助手"));
    agent.setModel(QStringLiteral("GPT-5 mini"));
    // Holds quotes, a backslash followed by the letter n, and a real line break. The last two must
    // stay distinct through the JSON escapes, and the break must not split the exported text into
    // two lines.
    agent.setPrompts(QStringLiteral("say \"hi\"\\n\nthen 再见"));
    agent.setKey(QStringLiteral("pw-1"));
    agent.setEncrypted(true);
    chosen = temp.file(QStringLiteral("out.aip"));
    agent.Export();

    ASSERT_EQ(proposedNames, QStringList{QStringLiteral("翻译助手.aip")});
    EXPECT_EQ(chooserTitles, QStringList{QStringLiteral("保存文件")});
    EXPECT_TRUE(filters[0].contains(QStringLiteral("AI智能体文件")) && filters[0].contains(QStringLiteral("*.aip")));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, QStringLiteral("导出成功！"));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("提示"));

    const QByteArray file = readAll(chosen);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]+={0,2}$")).match(QString::fromLatin1(file)).hasMatch())
        << file.constData();
    EXPECT_FALSE(file.startsWith("\xEF\xBB\xBF"));
    EXPECT_FALSE(file.contains('\n') || file.contains('\r'));

    // Decrypts with AESHelper directly instead of importing, so that the exact JSON text can be
    // checked and not just that export and import agree with each other.
    const QString json = AESHelper::Decrypt(QString::fromLatin1(file), DefaultKey);
    EXPECT_TRUE(json.startsWith(QStringLiteral("{\"ID\":"))) << json.toStdString();
    EXPECT_FALSE(json.contains(QLatin1Char('\n')));
    const Corvanti::Json::Value v = Corvanti::Json::parse(json.toUtf8());
    std::vector<std::string> names;
    for (const auto &[name, value] : v.items())
        names.push_back(name);
    // The order counts, so the parsed value must keep the members as written; sorted by name, the
    // list would start with Description.
    EXPECT_EQ(names, (std::vector<std::string>{"ID", "key", "Encrypted", "Name", "Model", "Prompts", "Description"}));
    EXPECT_TRUE(v["ID"].is_null()); // never stored
    // The description was never set; an empty text is written as null, as the name is further
    // down.
    EXPECT_TRUE(v["Description"].is_null());
    EXPECT_EQ(v["key"], "pw-1");
    EXPECT_EQ(v["Encrypted"], true);
    EXPECT_EQ(QString::fromStdString(v["Prompts"].get<std::string>()), agent.Prompts());
    // Non-ASCII text stands as it is, not as \u escapes.
    EXPECT_TRUE(json.contains(QStringLiteral("\"翻译助手\"")));

    // A stored agent carries its ID; a nameless one proposes ".aip"; nothing chosen writes nothing.
    agent.Apply();
    agent.setName(QString());
    chosen = temp.file(QStringLiteral("second.aip"));
    agent.Export();
    EXPECT_EQ(proposedNames.last(), QStringLiteral(".aip"));
    const auto second =
        Corvanti::Json::parse(AESHelper::Decrypt(QString::fromLatin1(readAll(chosen)), DefaultKey).toUtf8());
    // Apply has stored the agent and given it an ID, which the file now carries in place of the
    // null seen in the first export.
    EXPECT_EQ(QString::fromStdString(second["ID"].get<std::string>()), agent.ID());
    EXPECT_TRUE(second["Name"].is_null());
    // An empty path stands for a cancelled chooser. The boxes are cleared too, so that the earlier
    // success messages don't hide what this call shows.
    chosen.clear();
    boxes.clear();
    agent.Export();
    EXPECT_TRUE(boxes.isEmpty());

    // A place that cannot be written: a failure, not the success message.
    chosen = temp.file(QStringLiteral("no-such-folder/agent.aip"));
    agent.Export();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("导出失败"))) << boxes[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(chosen));
}

TEST_F(AgentFileTest, TheBuiltInLockPasswordNeverLeavesTheProgram)
{
    // The first pass marks the agent as built-in; in the second only the password itself tells
    // that it must be held back. The lock flag is still exported as true in both.
    for (const bool builtIn : {true, false}) {
        OpenAiChatCreateVM agent(service);
        agent.setName(QStringLiteral("中文-法语"));
        agent.setBuildIn(builtIn);
        agent.setEncrypted(true);
        // Without the flag: a built-in agent the user has applied, which keeps the password.
        agent.setKey(Corvanti::Core::BuiltInPresets::Key());
        const auto v = Corvanti::Json::parse(AESHelper::Decrypt(agent.ExportText(), DefaultKey).toUtf8());
        EXPECT_TRUE(v["key"].is_null()) << builtIn;
        EXPECT_EQ(v["Encrypted"], true);
    }
}

TEST_F(AgentFileTest, OnlyALockedPromptCarriesItsPasswordIntoTheFile)
{
    // Unlocked, the password of an earlier lock is of no use to the reader: locking takes a new one.
    OpenAiChatCreateVM agent(service);
    agent.setName(QStringLiteral("mine"));
    agent.setKey(QStringLiteral("earlier-pw"));
    agent.setEncrypted(false);
    auto v = Corvanti::Json::parse(AESHelper::Decrypt(agent.ExportText(), DefaultKey).toUtf8());
    // Only the file leaves the password out; the agent keeps it, which is why locking again below
    // exports the same one.
    EXPECT_TRUE(v["key"].is_null());
    EXPECT_EQ(v["Encrypted"], false);
    agent.setEncrypted(true);
    v = Corvanti::Json::parse(AESHelper::Decrypt(agent.ExportText(), DefaultKey).toUtf8());
    EXPECT_EQ(v["key"], "earlier-pw");
}

TEST_F(AgentFileTest, ImportTakesAnyCaseKeepsOrMakesTheIdAndKeepsTheLock)
{
    // A file of another writer, with "Key" in capitals and members in another order.
    const QString capitals = AESHelper::Encrypt(
        QStringLiteral(R"({"Name":"导入的","Key":"Secret","encrypted":true,"MODEL":"DeepSeek","Prompts":"p",)"
                       R"("Description":"d","ID":"0123456789abcdef01234567","Extra":1})"),
        DefaultKey);
    OpenAiChatCreateVM fresh(service);
    // Importing into an agent that has no ID also stores it, so the count is 1 without a call to
    // Apply.
    fresh.ImportText(capitals);
    EXPECT_EQ(fresh.Key(), QStringLiteral("Secret"));
    EXPECT_TRUE(fresh.Encrypted());
    EXPECT_EQ(fresh.Name(), QStringLiteral("导入的"));
    EXPECT_EQ(fresh.Model(), QStringLiteral("DeepSeek"));
    EXPECT_EQ(fresh.Description(), QStringLiteral("d"));
    // The file's ID is not taken: a new agent gets one of its own.
    ASSERT_EQ(fresh.ID().size(), 24);
    EXPECT_NE(fresh.ID(), QStringLiteral("0123456789abcdef01234567"));
    EXPECT_EQ(agentCount(), 1);

    // Export and import into a new agent: a second agent, same content, new ID.
    chosen = temp.file(QStringLiteral("agent.aip"));
    fresh.Export();
    OpenAiChatCreateVM other(service);
    // Reads back the file that fresh.Export has just written, since chosen still names it. The two
    // imports into existing and other depend on that file as well.
    other.Import();
    EXPECT_EQ(chooserTitles.last(), QStringLiteral("导入AI智能体"));
    EXPECT_EQ(agentCount(), 2);
    EXPECT_NE(other.ID(), fresh.ID());
    Fields a = fieldsOf(fresh), b = fieldsOf(other);
    // The IDs have just been shown to differ, so one is copied over the other to compare all
    // remaining fields at once.
    a.ID = b.ID;
    EXPECT_EQ(a, b);
    // Read from the service, not from the view model, to show that the import reached the store.
    const auto stored = service->GetOpenAiChat(Corvanti::Core::Store::ObjectId::Parse(other.ID()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Key, QStringLiteral("Secret"));
    EXPECT_TRUE(stored->Encrypted);

    // Into an existing agent: that agent is overwritten and keeps its ID.
    OpenAiChatCreateVM existing(service);
    existing.setName(QStringLiteral("old"));
    existing.setModel(QStringLiteral("GPT-5 mini"));
    existing.Apply();
    // Taken before the import, so that a changed ID would be noticed.
    const QString id = existing.ID();
    ASSERT_EQ(agentCount(), 3);
    existing.Import();
    EXPECT_EQ(existing.ID(), id);
    EXPECT_EQ(existing.Name(), QStringLiteral("导入的"));
    // Still fresh, other and existing: overwriting adds no record.
    EXPECT_EQ(agentCount(), 3);
    EXPECT_EQ(service->GetOpenAiChat(Corvanti::Core::Store::ObjectId::Parse(id))->Name, QStringLiteral("导入的"));
    // The one message is from fresh.Export above; the two imports that followed added none.
    EXPECT_TRUE(boxes.size() == 1 && boxes[0].text == QStringLiteral("导出成功！")); // import shows nothing
}

TEST_F(AgentFileTest, AFileThatCannotBeReadChangesNeitherTheAgentNorTheStore)
{
    const QString otherKey = QStringLiteral("another-key-entirely-0123456789");
    // Complete and valid content, so that in the case with another key nothing but the key can be
    // the cause of the failure.
    const QByteArray good = R"({"ID":null,"key":"k","Encrypted":true,"Name":"n","Model":"DeepSeek","Prompts":"p",)"
                            R"("Description":null})";
    // The cases fail for different reasons: text that isn't Base64, a wrong key, valid JSON that
    // isn't an object, JSON cut off, a member of the wrong type, and no content. The wrong type
    // matters most for half-done work, as the JSON itself parses there.
    const struct {
        const char *name;
        QByteArray file;
    } cases[] = {
        {"not Base64", "this is not base64!"},
        {"another key", AESHelper::Encrypt(QString::fromLatin1(good), otherKey).toLatin1()},
        {"a JSON array", AESHelper::Encrypt(QStringLiteral("[1,2]"), DefaultKey).toLatin1()},
        {"a JSON text", AESHelper::Encrypt(QStringLiteral("\"agent\""), DefaultKey).toLatin1()},
        {"broken JSON", AESHelper::Encrypt(QStringLiteral("{\"Name\":"), DefaultKey).toLatin1()},
        {"a member of another type", AESHelper::Encrypt(QStringLiteral(R"({"Name":["x"]})"), DefaultKey).toLatin1()},
        {"empty", QByteArray()},
    };
    OpenAiChatCreateVM agent(service);
    agent.setName(QStringLiteral("mine"));
    agent.setModel(QStringLiteral("GPT-5 mini"));
    agent.setPrompts(QStringLiteral("keep me"));
    agent.Apply();
    // Both snapshots are taken after Apply, so the agent has its ID and its record. Comparing the
    // whole collection would also show a stray new record, not just a changed one.
    const Fields before = fieldsOf(agent);
    const auto storedBefore = store->All(QStringLiteral("OpenAiChatModel"));
    chosen = temp.file(QStringLiteral("bad.aip"));
    for (const auto &c : cases) {
        writeAll(chosen, c.file);
        boxes.clear();
        agent.Import();
        EXPECT_EQ(fieldsOf(agent), before) << c.name;
        EXPECT_EQ(store->All(QStringLiteral("OpenAiChatModel")), storedBefore) << c.name;
        ASSERT_EQ(boxes.size(), 1) << c.name;
        EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("导入失败"))) << c.name;
        // Import turns the failure into a message box, while ImportText lets the exception through
        // to its caller. Neither may touch the agent, hence the second comparison.
        EXPECT_ANY_THROW(agent.ImportText(QString::fromLatin1(c.file))) << c.name;
        EXPECT_EQ(fieldsOf(agent), before) << c.name;
    }
    // Nothing chosen, or a file that is not there: nothing happens.
    boxes.clear();
    // Unlike a file with bad content, a missing file brings up no message at all, the same as a
    // cancelled chooser.
    chosen = temp.file(QStringLiteral("missing.aip"));
    agent.Import();
    chosen.clear();
    agent.Import();
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(fieldsOf(agent), before);
}

TEST_F(AgentFileTest, TheKeyIsASettingAndFilesOpenOnlyUnderTheSameKey)
{
    OpenAiChatCreateVM writer(service);
    writer.setName(QStringLiteral("a"));
    // Must be exported before the variable is set, so that this text is under the default key.
    const QString underDefault = writer.ExportText();
    qputenv("CORVANTI_AGENT_FILE_KEY", "deployment-own-agent-file-key-32");
    OpenAiChatCreateVM configured(service);
    const QString underOwn = configured.ExportText();
    EXPECT_ANY_THROW(configured.ImportText(underDefault));
    qunsetenv("CORVANTI_AGENT_FILE_KEY");
    // The default is back as soon as the variable is gone, so the key in use a moment ago has not
    // been kept for the rest of the process.
    EXPECT_EQ(AgentFile::Key(), DefaultKey);
    // The text exported under the deployment's key opens with that key alone, which shows that the
    // setting really reached the encryption and not just AgentFile::Key.
    EXPECT_NO_THROW(AESHelper::Decrypt(underOwn, QStringLiteral("deployment-own-agent-file-key-32")));
    EXPECT_ANY_THROW(AESHelper::Decrypt(underOwn, DefaultKey));
}

// The program's own choosers, as export and import open them: they start in the user's home folder,
// not in the folder the program happens to run in, and export proposes the agent's file there.
TEST_F(AgentFileTest, ExportAndImportChoosersStartInTheHomeFolder)
{
    // From here on a real QFileDialog opens instead of the fixture's recorded answer, so something
    // has to close it or the test would hang.
    Corvanti::View::AgentDialogs::Reset();
    const QString home = temp.file(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    // The home folder is the process's: it is given back however the test ends.
    struct HomeFolder {
        // Member initialisers run before the constructor body, so the old value is read before
        // qputenv replaces it. The destructor also runs when an ASSERT returns early.
        QByteArray saved = qgetenv("HOME");
        explicit HomeFolder(const QString &path) { qputenv("HOME", path.toUtf8()); }
        ~HomeFolder() { qputenv("HOME", saved); }
    } homeFolder(home);
    // If both folders were the same, a chooser that starts in the current folder would pass
    // unnoticed.
    ASSERT_NE(QDir::currentPath(), QDir(home).absolutePath());
    struct Seen {
        QString folder, file;
    };
    // The call to open blocks inside the dialog's own event loop, so the dialog is handled from a
    // timer that fires in that loop. Every 20 ms it looks for a visible file dialog, notes its
    // folder and file and rejects it, which lets open return. If no dialog appears, Seen stays
    // empty and the checks below fail.
    const auto chooserOf = [](const std::function<void()> &open) {
        Seen seen;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible()) {
                    seen.folder = dialog->directory().absolutePath();
                    // value(0) gives an empty string when nothing is selected, where indexing an
                    // empty list would be an error.
                    seen.file = dialog->selectedFiles().value(0);
                    dialog->reject();
                }
        });
        // Must come before open, which doesn't return until the dialog is closed.
        poll.start();
        open();
        return seen;
    };
    OpenAiChatCreateVM agent(service);
    agent.setName(QStringLiteral("翻译助手"));
    const Seen exported = chooserOf([&] { agent.Export(); });
    EXPECT_EQ(exported.folder, QDir(home).absolutePath());
    // Rejecting the dialog cancels the export, so the proposed name is checked without a file
    // being written.
    EXPECT_EQ(exported.file, QDir(home).filePath(QStringLiteral("翻译助手.aip")));
    const Seen imported = chooserOf([&] { agent.Import(); });
    EXPECT_EQ(imported.folder, QDir(home).absolutePath());
}
