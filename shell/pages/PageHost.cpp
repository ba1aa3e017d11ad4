#include "shell/pages/PageHost.h"

#include "shell/pages/BaseAppVM.h"

namespace Corvanti::ViewModel {

PageHost::PageHost(BaseAppVM *vm) : QObject(vm), m_vm(vm)
{
    connect(vm, &ObservableObject::PropertyChanged, this, [this](const QString &name) {
        if (name == QLatin1String("ID"))
            emit IDChanged();
    });
}

QString PageHost::ID() const
{
    return m_vm ? m_vm->ID() : QString();
}

void PageHost::CorvantiLoadFinished()
{
    if (m_vm)
        m_vm->CorvantiLoadFinished();
}

void PageHost::CorvantiCurrentInfo(const QString &conversationId)
{
    if (m_vm)
        m_vm->CorvantiCurrentInfo(conversationId);
}

bool PageHost::Corvanti_SendInterceptChinese()
{
    return m_vm && m_vm->Corvanti_SendInterceptChinese();
}

void PageHost::UpdateSetting()
{
    if (m_vm)
        m_vm->UpdateSetting();
}

} // namespace Corvanti::ViewModel
