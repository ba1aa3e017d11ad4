#include "core/state/CurrentAppUtil.h"

#include "common/Errors.h"
#include "core/service/LocalServices.h"
#include "core/state/CurrentUserUtil.h"
#include "core/utils/IocUtil.h"

#include <QCoreApplication>

namespace Corvanti::Core::Utils {

namespace {

struct DefaultKind {
    const char *name;
    enumAppType type;
    bool used;
};

const DefaultKind DefaultKinds[] = {
    {"WhatsApp", enumAppType::WhatsApp, true},   {"Telegram", enumAppType::Telegram, true},
    {"Facebook", enumAppType::Facebook, true},   {"Messenger", enumAppType::Messenger, true},
    {"Line", enumAppType::Line, true},           {"Zalo", enumAppType::Zalo, false},
    {"Instagram", enumAppType::Instagram, true}, {"Tiktok", enumAppType::Tiktok, false},
    {"Discord", enumAppType::Discord, false},    {"Skype", enumAppType::Skype, false},
    {"Rovozi", enumAppType::Rovozi, true},
};

std::shared_ptr<Service::IAppSuportListService> entries()
{
    auto service = IocUtil::Instance().Resolve<Service::IAppSuportListService>();
    if (!service)
        throw InvalidOperationException("IAppSuportListService is not registered");
    return service;
}

} // namespace

CurrentAppUtil &CurrentAppUtil::Instance()
{
    static CurrentAppUtil *instance = [] {
        auto *util = new CurrentAppUtil();
        if (QCoreApplication::instance() && util->thread() != QCoreApplication::instance()->thread())
            util->moveToThread(QCoreApplication::instance()->thread());
        return util;
    }();
    return *instance;
}

CurrentAppUtil::CurrentAppUtil(QObject *parent) : ObservableObject(parent)
{
    setAppList(AppListItem(CurrentUserUtil::Instance().IsGroupView()));
}

void CurrentAppUtil::setApp(QObject *app)
{
    if (m_App == app)
        return;
    emit PropertyChanging(QStringLiteral("App"));
    m_App = app;
    emit PropertyChanged(QStringLiteral("App"));
}

void CurrentAppUtil::setAppList(const QList<AppItemVM *> &list)
{
    emit PropertyChanging(QStringLiteral("AppList"));
    const QList<AppItemVM *> old = std::exchange(m_AppList, list);
    for (AppItemVM *entry : m_AppList)
        entry->setParent(this);
    for (AppItemVM *entry : old) {
        if (!m_AppList.contains(entry))
            entry->deleteLater();
    }
    emit PropertyChanged(QStringLiteral("AppList"));
}

QString CurrentAppUtil::userKey()
{
    return CurrentUserUtil::Instance().CurrentUser.ID;
}

QString CurrentAppUtil::keyOf(const AppItemVM *entry)
{
    return entry->IsGroup() ? entry->AppName() : Corvanti::ViewModel::EnumAppTypeName(enumAppType(entry->AppType()));
}

QList<AppItemVM *> CurrentAppUtil::AppListItem(bool groupView)
{
    const QList<Models::AppSuportListModel> stored = entries()->ListApp(userKey());
    QList<AppItemVM *> list;
    const int userDefined = int(enumAppType::UserDefined);
    if (groupView) {
        list.append(new AppItemVM(QString::fromUtf8(SystemGroupName), userDefined, true, true));
        for (const auto &record : stored) {
            if (record.IsGroup)
                list.append(new AppItemVM(record.AppName, userDefined, true, true));
        }
        return list;
    }
    for (const DefaultKind &kind : DefaultKinds) {
        auto *entry = new AppItemVM(QString::fromLatin1(kind.name), int(kind.type), kind.used, false);
        const QString name = Corvanti::ViewModel::EnumAppTypeName(kind.type);
        for (const auto &record : stored) {
            if (record.ID == name) {
                entry->setIsUsed(record.IsUsed);
                break;
            }
        }
        list.append(entry);
    }
    return list;
}

void CurrentAppUtil::SaveAppList(const AppItemVM *entry)
{
    if (entry->AppName() == QString::fromUtf8(SystemGroupName))
        return;
    auto service = entries();
    const QString user = userKey();
    const QString key = keyOf(entry);
    Models::AppSuportListModel record;
    if (auto found = service->GetApp(key, user)) {
        record = *found;
        if (record.UserId.isEmpty())
            record.UserId = user;
    } else {
        record.ID = key;
        record.AppName = entry->AppName();
        record.UserId = user;
    }
    record.IsUsed = entry->IsUsed();
    record.IsGroup = entry->IsGroup();
    service->Update(record);
}

void CurrentAppUtil::UpdateList(QList<AppItemVM *> &list)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i)->AppName() == QString::fromUtf8(SystemGroupName)) {
            list.removeAt(i);
            break;
        }
    }
    auto service = entries();
    QList<Models::AppSuportListModel> records = service->ListApp(userKey());
    for (auto &record : records) {
        record.AppOrder = -1;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const AppItemVM *entry = list.at(i);
            const bool match = entry->IsGroup()
                                   ? entry->AppName() == record.ID
                                   : Corvanti::ViewModel::EnumAppTypeName(enumAppType(entry->AppType())) == record.ID;
            if (match) {
                record.AppOrder = qint32(i);
                break;
            }
        }
    }
    service->UpdateList(records);
}

void CurrentAppUtil::DelAppList(const AppItemVM *entry)
{
    auto service = entries();
    const QString name = entry->AppName();
    if (auto found = service->GetApp(keyOf(entry), userKey()))
        service->Delete(*found);
    for (qsizetype i = 0; i < m_AppList.size(); ++i) {
        if (m_AppList.at(i)->AppName() == name) {
            QList<AppItemVM *> list = m_AppList;
            list.removeAt(i);
            setAppList(list);
            break;
        }
    }
}

void CurrentAppUtil::RenameGroup(const QString &oldName, const QString &newName)
{
    auto service = entries();
    if (auto found = service->GetApp(oldName, userKey()); found && found->IsGroup) {
        // One update: a failure keeps the group under its old name, never loses it.
        Models::AppSuportListModel renamed = *found;
        renamed.ID = newName;
        renamed.AppName = newName;
        service->Rename(oldName, renamed);
    }
    for (AppItemVM *entry : std::as_const(m_AppList))
        if (entry->IsGroup() && entry->AppName() == oldName) {
            entry->setAppName(newName);
            break;
        }
}

QString CurrentAppUtil::GetImage(enumAppType type)
{
    const char *file = nullptr;
    switch (type) {
    case enumAppType::WhatsApp:
        file = "whatsapp.png";
        break;
    case enumAppType::WhatsAppPlus:
        file = "whatsappplus.png";
        break;
    case enumAppType::Telegram:
        file = "telegramZ.png";
        break;
    case enumAppType::Facebook:
    case enumAppType::FacebookBusiness:
        file = "facebook.png";
        break;
    case enumAppType::Messenger:
        file = "messenger.png";
        break;
    case enumAppType::Line:
        file = "line.png";
        break;
    case enumAppType::Zalo:
        file = "zalo.png";
        break;
    case enumAppType::Instagram:
        file = "instagram.png";
        break;
    case enumAppType::GoogleVoice:
        file = "google-voice.png";
        break;
    case enumAppType::Tiktok:
        file = "tiktok.png";
        break;
    case enumAppType::Discord:
        file = "discord.png";
        break;
    case enumAppType::Skype:
        file = "skype.png";
        break;
    case enumAppType::TelegramK:
        file = "telegramK.png";
        break;
    case enumAppType::WeChat:
        file = "wechat.png";
        break;
    case enumAppType::Rovozi:
        file = "Rovozi.png";
        break;
    default:
        return QString();
    }
    return QStringLiteral("res://Corvanti/Resources/logo/") + QString::fromLatin1(file);
}

} // namespace Corvanti::Core::Utils
