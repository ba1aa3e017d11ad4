#include "shell/tools/FanRemarkView.h"

#include "common/Tasks.h"
#include "common/viewmodel/Binding.h"
#include "core/i18n/T.h"
#include "core/utils/IocUtil.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/ListBox.h"
#include "shell/controls/ReplyEntries.h"
#include "shell/controls/popups/MessageBox.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Corvanti::Tools {

using Controls::ElButton;
using Controls::ElSelect;
using Controls::ElTextBox;

namespace {

std::shared_ptr<FanRemarkVM> orResolve(std::shared_ptr<FanRemarkVM> vm)
{
    if (vm)
        return vm;
    vm = Core::Utils::IocUtil::Instance().Resolve<FanRemarkVM>();
    if (!vm)
        throw InvalidOperationException(QStringLiteral("FanRemarkVM is not registered"));
    return vm;
}

} // namespace

FanRemarkView::FanRemarkView(std::shared_ptr<FanRemarkVM> vm, QWidget *parent)
    : QWidget(parent), m_vm(orResolve(std::move(vm)))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *header = new QWidget(this);
    header->setFixedHeight(30);
    auto *h = new QHBoxLayout(header);
    h->addWidget(new QLabel(QStringLiteral("客户"), header));
    m_contact = new QLabel(header);
    m_contact->setObjectName(QStringLiteral("contactName"));
    h->addWidget(m_contact, 1);
    outer->addWidget(header);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    FanRemarkVM *model = m_vm.get();

    const auto textRow = [&](QFormLayout *form, const QString &label, const QString &placeholder,
                             const char *property) {
        auto *box = new ElTextBox;
        box->SetPlaceholder(placeholder);
        box->setFixedHeight(30);
        Binding::bind(box, "Text", model, QString::fromLatin1(property), BindingMode::TwoWay);
        form->addRow(label, box);
    };
    const auto selectRow = [&](QFormLayout *form, const QString &label, const QString &placeholder,
                               const QStringList &options, const char *property) {
        auto *box = new ElSelect;
        // Sized by the panel, not by the longest option.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(4);
        box->SetPlaceholder(placeholder);
        box->addItems(options);
        box->setCurrentIndex(-1);
        Binding::bind(box, "currentText", model, QString::fromLatin1(property), BindingMode::TwoWay);
        form->addRow(label, box);
    };

    // The panel is 200 wide: each caption stands above its field.
    auto *basic = new QFormLayout(section(content, QStringLiteral("基本信息")));
    basic->setRowWrapPolicy(QFormLayout::WrapAllRows);
    textRow(basic, QStringLiteral("备注名"), QStringLiteral("请输入备注名"), "Notes");
    textRow(basic, QStringLiteral("电话"), QStringLiteral("请输入电话"), "PhoneNumber");
    textRow(basic, QStringLiteral("国家"), QStringLiteral("请输入国家"), "Country");
    auto *genders = new QWidget;
    auto *g = new QHBoxLayout(genders);
    g->setContentsMargins(0, 0, 0, 0);
    auto *man = new QRadioButton(QStringLiteral("男"), genders);
    auto *woman = new QRadioButton(QStringLiteral("女"), genders);
    auto *group = new QButtonGroup(genders);
    group->setObjectName(QStringLiteral("FanRemarkVM.Gender"));
    group->addButton(man);
    group->addButton(woman);
    g->addWidget(man);
    g->addWidget(woman);
    g->addStretch();
    Binding::bind(man, "checked", model, QStringLiteral("IsMan"), BindingMode::TwoWay);
    Binding::bind(woman, "checked", model, QStringLiteral("IsWoman"), BindingMode::TwoWay);
    // A record without a gender shows neither choice.
    connect(model, &ObservableObject::PropertyChanged, genders, [model, group](const QString &name) {
        if (name == QLatin1String("Gender") && !model->IsMan() && !model->IsWoman() && group->checkedButton()) {
            group->setExclusive(false);
            group->checkedButton()->setChecked(false);
            group->setExclusive(true);
        }
    });
    basic->addRow(QStringLiteral("性别"), genders);
    column->addWidget(basic->parentWidget()->parentWidget());

    auto *sales = new QFormLayout(section(content, QStringLiteral("销售信息")));
    sales->setRowWrapPolicy(QFormLayout::WrapAllRows);
    selectRow(sales, QStringLiteral("客户等级"), QStringLiteral("请选择客户等级"), FanRemarkVM::GradeOptions, "Grade");
    selectRow(sales, QStringLiteral("订单阶段"), QStringLiteral("请选择订单阶段"), FanRemarkVM::OrderStageOptions,
              "OrderStage");
    selectRow(sales, QStringLiteral("销售阶段"), QStringLiteral("请选择销售阶段"), FanRemarkVM::SaleStageOptions,
              "SaleStage");
    selectRow(sales, QStringLiteral("媒体来源"), QStringLiteral("请选择媒体来源"), FanRemarkVM::MediaSourcesOptions,
              "MediaSources");
    textRow(sales, QStringLiteral("自定义标签"), QString(), "CustomTags");
    column->addWidget(sales->parentWidget()->parentWidget());

    auto *company = new QFormLayout(section(content, QStringLiteral("公司信息")));
    company->setRowWrapPolicy(QFormLayout::WrapAllRows);
    textRow(company, QStringLiteral("公司"), QStringLiteral("请输入公司"), "Company");
    textRow(company, QStringLiteral("职位"), QStringLiteral("请输入职位"), "Position");
    column->addWidget(company->parentWidget()->parentWidget());

    QWidget *notes = section(content, QStringLiteral("备注"));
    auto *n = new QVBoxLayout(notes);
    m_list = new Controls::ListBox(notes);
    m_list->setMaximumHeight(220);
    Controls::SetDataContext(m_list, model);
    m_list->SetItemTemplate([] { return new Controls::ListBoxItemFanRemark; });
    n->addWidget(m_list);
    auto *input = new ElTextBox(notes);
    input->SetPlaceholder(QStringLiteral("请输入内容"));
    input->SetAcceptsReturn(true);
    input->setFixedHeight(60);
    Binding::bind(input, "Text", model, QStringLiteral("Remake"), BindingMode::TwoWay);
    n->addWidget(input);
    auto *buttons = new QHBoxLayout;
    auto *add = new ElButton(notes);
    add->setText(QStringLiteral("添加备注"));
    Controls::SetClasses(add, {QStringLiteral("primary")});
    auto *save = new ElButton(notes);
    save->setText(QStringLiteral("保存"));
    Controls::SetClasses(save, {QStringLiteral("primary")});
    connect(add, &QPushButton::clicked, model, [model] { model->AddItem(); });
    connect(save, &QPushButton::clicked, model, [model] { model->SaveItem(); });
    // What a save came to is said (done, or not stored).
    connect(model, &FanRemarkVM::Said, this, [this](const QString &text) {
        Controls::MessageBox::MessageBox::Show(Core::Utils::T::L(this, text), Core::Utils::T::L(this, QStringLiteral("提示")),
                                               this);
    });
    buttons->addWidget(add);
    buttons->addWidget(save);
    buttons->addStretch();
    n->addLayout(buttons);
    column->addWidget(notes->parentWidget());
    column->addStretch();

    connect(model, &ObservableObject::PropertyChanged, this, [this, model](const QString &name) {
        if (name != QLatin1String("RemakeDatas"))
            return;
        QList<QObject *> items;
        for (const FanRemarkItem &item : model->RemakeDatas())
            items.append(item.get());
        m_list->SetItemsSource(QVariant::fromValue(items));
    });
    fireAndForget(Core::Utils::T::InitCultureOnLoaded(this), QStringLiteral("FanRemarkView translation"));
}

QWidget *FanRemarkView::section(QWidget *parent, const QString &heading)
{
    // A thin rule over the heading, then the section's rows, laid out under the heading (whatever
    // height its font and language give it); the rows' widget is returned, in the section's frame.
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("remarkSection"));
    box->setStyleSheet(QStringLiteral("#remarkSection { border: none; border-top: 1px solid #DCDFE6; }"));
    box->setProperty("sectionHeading", heading);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 6, 0, 0);
    stack->setSpacing(0);
    auto *title = new QLabel(heading, box);
    Controls::SetClasses(title, {QStringLiteral("title")});
    stack->addWidget(title);
    auto *rows = new QWidget(box);
    rows->setObjectName(QStringLiteral("sectionRows"));
    stack->addWidget(rows);
    return rows;
}

void FanRemarkView::SetAppViewModel(ObservableObject *appVm)
{
    if (m_appVm)
        disconnect(m_appVm, nullptr, this, nullptr);
    m_appVm = appVm;
    if (appVm)
        connect(appVm, &ObservableObject::PropertyChanged, this, [this](const QString &name) {
            if (name == QLatin1String("CurrentContact"))
                followContact();
        });
    followContact();
}

void FanRemarkView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    followContact();
}

void FanRemarkView::followContact()
{
    const QString contact = m_appVm ? m_appVm->GetValue(QStringLiteral("CurrentContact")).toString() : QString();
    m_contact->setText(contact);
    if (!m_appVm)
        return;
    // A hidden panel loads nothing; it catches up once shown, so it never shows a stale contact.
    if (!isVisible() || contact == m_shownContact)
        return;
    m_shownContact = contact;
    m_vm->setApp(m_appVm->GetValue(QStringLiteral("AppType")).value<ViewModel::enumAppType>());
    m_vm->setCurrentContact(contact);
    fireAndForget(m_vm->Init(), QStringLiteral("FanRemarkVM.Init"));
}

} // namespace Corvanti::Tools
