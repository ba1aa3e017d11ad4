#include "shell/tools/GroupMessageVM.h"
#include "core/i18n/T.h"

#include "common/Errors.h"
#include "common/Tasks.h"
#include "core/backend/Services.h"
#include "core/service/ContractReader.h"
#include "core/state/CurrentAppUtil.h"
#include "core/state/CurrentUserUtil.h"
#include "shell/pages/BaseApp.h"
#include "shell/tools/Prompts.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>

namespace Corvanti::Tools {

GroupMessageHooks GroupMessageHooks::Defaults()
{
    GroupMessageHooks h;
    h.currentApp = [] { return Core::Utils::CurrentAppUtil::Instance().App(); };
    h.send = [](QObject *app, QString to, QString text) {
        if (auto *page = qobject_cast<View::BaseApp *>(app))
            page->addAndSendMsgToChat(to, text);
    };
    h.sleep = [](int seconds) -> QCoro::Task<void> {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(std::chrono::seconds(seconds));
        co_await timer;
    };
    h.random = [](int lowest, int highest) { return int(QRandomGenerator::global()->bounded(lowest, highest + 1)); };
    h.contacts = [](QObject *app) -> QCoro::Task<QStringList> {
        QPointer<View::BaseApp> page = qobject_cast<View::BaseApp *>(app);
        QStringList names;
        if (!page)
            co_return names;
        const std::optional<QList<View::ContactUser>> contacts = co_await page->AllContacts();
        if (contacts)
            for (const View::ContactUser &c : *contacts)
                names << c.value;
        co_return names;
    };
    h.finishedAppId = [] { return Core::Utils::CurrentAppUtil::Instance().FinishLoadedAppId(); };
    return h;
}

GroupMessageVM::GroupMessageVM(std::shared_ptr<SupabaseClient::Service::IQuickReplyService> quickReplies,
                               std::shared_ptr<Core::Service::IContractReader> reader, GroupMessageHooks hooks,
                               QObject *parent)
    : ObservableObject(parent),
      m_quickReplies(std::move(quickReplies)),
      m_reader(std::move(reader)),
      m_hooks(std::move(hooks))
{
    m_StartInterval = 10;
    m_EndInterval = 15;
}

QCoro::Task<void> GroupMessageVM::Init()
{
    QPointer<GroupMessageVM> self(this);
    QList<SupabaseClient::Models::QuickReplyModel> rows;
    if (m_quickReplies) // without the backend there are no presets
        rows = co_await m_quickReplies->GetQuickReplyList();
    if (!self)
        co_return;
    // Only public templates and the user's own: other users' personal ones are not offered.
    const QUuid me = QUuid::fromString(Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId);
    QStringList names;
    m_presets.clear();
    for (const auto &row : rows) {
        if (!row.is_public && (me.isNull() || row.user_id != me))
            continue;
        const QString name = row.name.value_or(QString());
        if (names.contains(name))
            continue;
        names << name;
        m_presets.append({name, row.content.value_or(QString())});
    }
    setNames(names);
    if (m_hooks.finishedAppId && !m_hooks.finishedAppId().isEmpty())
        fireAndForget(GetHavedContacts(), QStringLiteral("loading the page's contacts"));
}

QCoro::Task<void> GroupMessageVM::GetHavedContacts()
{
    QPointer<GroupMessageVM> self(this);
    QObject *app = m_hooks.currentApp ? m_hooks.currentApp() : nullptr;
    if (!app || !m_hooks.contacts)
        co_return;
    QCoro::Task<QStringList> asking = m_hooks.contacts(app);
    const QStringList names = co_await std::move(asking);
    if (!self)
        co_return;
    HavedContacts = names; // a refresh replaces the list, it never doubles it
    emit ContactsChanged();
}

void GroupMessageVM::ImportInputContacts()
{
    if (InputContacts().isEmpty())
        return;
    QString text = InputContacts();
    text.replace(QStringLiteral("，"), QStringLiteral(","));
    ImportContacts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    ImportContactsSelected = ImportContacts;
    emit ContactsChanged();
}

void GroupMessageVM::ImportExcelContacts(const QString &path)
{
    QStringList cells;
    if (!m_reader)
        return;
    try {
        cells = m_reader->WhatsAppReader(path);
    } catch (const std::exception &e) {
        Prompts::Message(Core::Utils::T::L(QStringLiteral("GroupMessageView"), QStringLiteral("无法读取文件：")) +
                             describeException(e),
                         Core::Utils::T::L(QStringLiteral("GroupMessageView"), QStringLiteral("提示")));
        return;
    }
    ImportContacts = cells;
    ImportContactsSelected = cells;
    emit ContactsChanged();
}

bool GroupMessageVM::SaveTemplate(const QString &templateName, const QString &path)
{
    if (path.isEmpty())
        return false;
    QFile source(QStringLiteral(":/Corvanti/Resources/Excel/") + templateName);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = source.readAll();
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size() || !target.commit()) {
        Prompts::Message(Core::Utils::T::L(QStringLiteral("GroupMessageView"), QStringLiteral("保存失败：")) +
                             target.errorString(),
                         Core::Utils::T::L(QStringLiteral("GroupMessageView"), QStringLiteral("提示")));
        return false;
    }
    return true;
}

QString GroupMessageVM::MessageText() const
{
    if (!MsgContent().trimmed().isEmpty())
        return MsgContent();
    for (const auto &[name, content] : m_presets)
        if (!SelectName().isEmpty() && name == SelectName())
            return content;
    return QString();
}

QList<SendPlanEntry> GroupMessageVM::GenerateSendPlan(const QStringList &names)
{
    const int lowest = std::max(0, std::min(StartInterval(), EndInterval()));
    const int highest = std::max(lowest, std::max(StartInterval(), EndInterval()));
    const QString text = MessageText();
    QList<SendPlanEntry> plan;
    for (const QString &name : names)
        plan.append({name, text, m_hooks.random(lowest, highest)});
    std::stable_sort(plan.begin(), plan.end(), [](const auto &a, const auto &b) { return a.delay < b.delay; });
    return plan;
}

QCoro::Task<void> GroupMessageVM::StartGroupSend()
{
    if (IsSending())
        co_return; // one run at a time
    if (!HavedContactsSelected.isEmpty() && MessageText().isEmpty()) {
        Prompts::Message(
            Core::Utils::T::L(QStringLiteral("GroupMessageView"), QStringLiteral("请输入群发内容或选择快捷回复。")),
            Core::Utils::T::L(QStringLiteral("GroupMessageView"), QStringLiteral("提示")));
        co_return;
    }
    const QList<SendPlanEntry> plan = GenerateSendPlan(HavedContactsSelected);
    QCoro::Task<void> run = ExecuteSendPlan(plan);
    co_await std::move(run);
}

QCoro::Task<void> GroupMessageVM::ExecuteSendPlan(QList<SendPlanEntry> plan)
{
    QPointer<GroupMessageVM> self(this);
    setIsSending(true);
    // Bound to the page selected at the start: an account switch must not redirect the rest.
    QPointer<QObject> app = m_hooks.currentApp ? m_hooks.currentApp() : nullptr;
    for (const SendPlanEntry &entry : plan) {
        if (!self)
            co_return;
        if (!app) {
            log(Core::Utils::T::L(QStringLiteral("GroupMessageView"), QStringLiteral("账号已关闭，群发已停止。")));
            setIsSending(false);
            co_return;
        }
        log(Core::Utils::T::L(QStringLiteral("GroupMessageView"), QStringLiteral("向")) + entry.contact +
            Core::Utils::T::L(QStringLiteral("GroupMessageView"), QStringLiteral("发送:\n")) + entry.text);
        m_hooks.send(app, entry.contact, entry.text);
        QCoro::Task<void> pause = m_hooks.sleep(entry.delay);
        co_await std::move(pause);
    }
    if (!self)
        co_return;
    log(Core::Utils::T::L(QStringLiteral("GroupMessageView"), QStringLiteral("发送完毕!")));
    setIsSending(false);
}

void GroupMessageVM::log(const QString &line)
{
    m_logs.append(line);
    emit LogsChanged();
}

} // namespace Corvanti::Tools
