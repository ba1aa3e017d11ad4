#include "shell/assistant/OpenAiChatCreateVM.h"
#include "core/i18n/T.h"

#include "common/Errors.h"
#include "core/service/OpenAiService.h"
#include "core/startup/BuiltInPresets.h"
#include "core/state/CurrentUserUtil.h"
#include "platform/AtomicFile.h"
#include "shell/assistant/AgentDialogs.h"
#include "shell/assistant/AgentFile.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

namespace Corvanti::ViewModel {

OpenAiChatCreateVM::OpenAiChatCreateVM(std::shared_ptr<Core::Service::IOpenAiService> service)
    : openAiService(std::move(service)), privatekey(AgentFile::Key())
{
    if (!openAiService)
        throw ArgumentNullException(QStringLiteral("openAiService"));
}

void OpenAiChatCreateVM::Apply()
{
    Core::Models::OpenAiChatModel model;
    model.UserId = Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId;
    model.Name = Name();
    model.Prompts = Prompts();
    model.Model = Model();
    model.Key = Key();
    model.Encrypted = Encrypted();
    model.Description = Description();
    model.BuildIn = false;
    if (ID().isEmpty()) {
        openAiService->AddOpenAiChat(model);
        setID(model.ID.ToString());
        return;
    }
    model.ID = Core::Store::ObjectId::Parse(ID());
    openAiService->UpdateOpenAiChat(model);
}

namespace {

using View::AgentDialogs::MessageBoxButton;
using View::AgentDialogs::MessageBoxImage;

// The first open agent dialog owns the file choosers and the boxes.
QWidget *agentDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String("OpenAiChatCreate"))
            return w;
    return nullptr;
}

std::optional<QString> orNull(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

void tell(QWidget *owner, const QString &text)
{
    View::AgentDialogs::Show()(owner, text,
                               Core::Utils::T::L(QStringLiteral("OpenAiChatCreate"), QStringLiteral("提示")),
                               MessageBoxButton::OK, MessageBoxImage::None);
}

} // namespace

QString OpenAiChatCreateVM::ExportText() const
{
    AgentFileRecord record;
    record.ID = orNull(ID());
    // A built-in agent's password is the program's own; an agent applied from one still has it.
    const bool builtInKey = BuildIn() || Key() == Core::BuiltInPresets::Key();
    // Only a locked prompt needs its password to be opened again; locking anew always takes a
    // new one, so the password of an unlocked agent stays here.
    record.key = builtInKey || !Encrypted() ? std::nullopt : orNull(Key());
    record.Encrypted = Encrypted();
    record.Name = orNull(Name());
    record.Model = orNull(Model());
    record.Prompts = orNull(Prompts());
    record.Description = orNull(Description());
    return AgentFile::Write(record, privatekey);
}

void OpenAiChatCreateVM::ImportText(const QString &text)
{
    const AgentFileRecord record = AgentFile::Read(text, privatekey);
    setKey(record.key.value_or(QString()));
    setEncrypted(record.Encrypted);
    setName(record.Name.value_or(QString()));
    setModel(record.Model.value_or(QString()));
    setPrompts(record.Prompts.value_or(QString()));
    setDescription(record.Description.value_or(QString()));
    Apply();
}

void OpenAiChatCreateVM::Export()
{
    QWidget *owner = agentDialog();
    const QString path = View::AgentDialogs::SaveFile()(
        owner, Core::Utils::T::L(QStringLiteral("OpenAiChatCreate"), QStringLiteral("保存文件")),
        Name() + QStringLiteral(".aip"),
        Core::Utils::T::L(QStringLiteral("OpenAiChatCreate"), QStringLiteral("AI智能体文件 (*.aip)")));
    if (path.isEmpty())
        return;
    try {
        Platform::AtomicFile::WriteReplacing(path, ExportText().toLatin1(), 0644);
    } catch (const Corvanti::Exception &e) {
        tell(owner, Core::Utils::T::L(QStringLiteral("OpenAiChatCreate"), QStringLiteral("导出失败：")) + e.message());
        return;
    }
    tell(owner, Core::Utils::T::L(QStringLiteral("OpenAiChatCreate"), QStringLiteral("导出成功！")));
}

void OpenAiChatCreateVM::Import()
{
    QWidget *owner = agentDialog();
    const QString path = View::AgentDialogs::OpenFile()(
        owner, Core::Utils::T::L(QStringLiteral("OpenAiChatCreate"), QStringLiteral("导入AI智能体")), QString(),
        QStringLiteral("* (*.aip)"));
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        tell(owner, Core::Utils::T::L(QStringLiteral("OpenAiChatCreate"), QStringLiteral("导入失败：无法读取文件")));
        return;
    }
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Check the whole file before anything of it reaches the agent.
    try {
        (void)AgentFile::Read(text, privatekey);
    } catch (const Corvanti::Exception &) {
        tell(owner, Core::Utils::T::L(QStringLiteral("OpenAiChatCreate"),
                                      QStringLiteral("导入失败：文件不是有效的AI智能体文件，或由其他密钥导出")));
        return;
    }
    ImportText(text);
}

} // namespace Corvanti::ViewModel
