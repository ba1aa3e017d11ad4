#include "shell/assistant/SendAfterConfirmTrans.h"

#include "shell/controls/ControlBase.h"

#include <QLabel>
#include <QVBoxLayout>

namespace Corvanti::View {

SendAfterConfirmTrans::SendAfterConfirmTrans(std::shared_ptr<ViewModel::SendAfterConfirmTransVM> vm, QWidget *parent)
    : QWidget(parent, Qt::Window), m_vm(std::move(vm))
{
    setObjectName(QStringLiteral("SendAfterConfirmTrans"));
    setAttribute(Qt::WA_DeleteOnClose);
    Controls::SetDataContext(this, m_vm.get());
    auto *layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("Text"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_target = new QLabel(this);
    m_target->setObjectName(QStringLiteral("langTarget"));
    m_target->setTextFormat(Qt::PlainText);
    layout->addWidget(m_text);
    layout->addWidget(m_target);
    connect(m_vm.get(), &ObservableObject::PropertyChanged, this, &SendAfterConfirmTrans::refresh);
    refresh();
}

void SendAfterConfirmTrans::refresh()
{
    m_text->setText(m_vm->Text());
    m_target->setText(m_vm->langTarget());
}

} // namespace Corvanti::View
