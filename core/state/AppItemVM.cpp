#include "core/state/AppItemVM.h"

#include "core/state/CurrentAppUtil.h"

namespace Corvanti::ViewModel {

AppItemVM::AppItemVM(const QString &name, int type, bool used, bool group, QObject *parent) : ObservableObject(parent)
{
    m_AppName = name;
    m_AppType = type;
    m_IsUsed = used;
    m_IsGroup = group;
}

QString AppItemVM::AppImage() const
{
    return Core::Utils::CurrentAppUtil::GetImage(enumAppType(m_AppType));
}

void AppItemVM::SaveTranslationSettings()
{
    auto &apps = Core::Utils::CurrentAppUtil::Instance();
    apps.SaveAppList(this);
    for (AppItemVM *entry : apps.AppList()) {
        if (entry->AppName() == m_AppName) {
            entry->setIsUsed(m_IsUsed);
            break;
        }
    }
}

} // namespace Corvanti::ViewModel
