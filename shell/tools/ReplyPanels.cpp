#include "shell/tools/ReplyPanels.h"

#include "common/Errors.h"
#include "common/Tasks.h"
#include "core/backend/Services.h"
#include "core/i18n/T.h"
#include "core/service/LocalServices.h"
#include "core/state/CurrentAppUtil.h"
#include "core/utils/IocUtil.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/ListBox.h"
#include "shell/controls/ReplyEntries.h"
#include "shell/pages/BaseApp.h"
#include "shell/replies/QuickReplyItemVM.h"
#include "shell/tools/AutoReplyVM.h"
#include "shell/tools/QuickReplyVM.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Corvanti::Tools {

namespace {

// Two choices beside each other while the row holds both whole, one under the other otherwise
// (a longer translation in the narrow side panel).
class BesideOrUnder : public QObject {
public:
    BesideOrUnder(QWidget *row, QBoxLayout *layout) : QObject(row), m_row(row), m_layout(layout)
    {
        row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest ||
            event->type() == QEvent::Show)
            place();
        return false;
    }

private:
    void place()
    {
        int beside = m_layout->contentsMargins().left() + m_layout->contentsMargins().right();
        for (int i = 0; i < m_layout->count(); ++i)
            if (QWidget *w = m_layout->itemAt(i)->widget())
                beside += w->sizeHint().width() + (i > 0 ? qMax(0, m_layout->spacing()) : 0);
        const auto direction = beside <= m_row->width() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (m_layout->direction() != direction)
            m_layout->setDirection(direction);
    }
    QWidget *m_row;
    QBoxLayout *m_layout;
};
void clear(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
}

// The container's quick-reply service; null before start-up registered the services.
std::shared_ptr<SupabaseClient::Service::IQuickReplyService> resolvedReplies()
{
    try {
        return Core::Utils::IocUtil::Instance().Resolve<SupabaseClient::Service::IQuickReplyService>();
    } catch (const Exception &) {
        return nullptr;
    }
}
} // namespace

AutoReplyView::AutoReplyView(AutoReplyVM *vm, QWidget *parent)
    : QWidget(parent), m_vm(vm ? vm : new AutoReplyVM(std::make_shared<Core::Service::AutoReplyService>(), this))
{
    if (vm)
        vm->setParent(this);
    auto *v = new QVBoxLayout(this);
    auto *head = new QHBoxLayout;
    head->addWidget(new QLabel(QStringLiteral("自动回复--"), this));
    auto *status = new QLabel(this);
    status->setObjectName(QStringLiteral("autoReplyStatus"));
    status->setStyleSheet(QStringLiteral("color: #F56C6C;"));
    head->addWidget(status);
    head->addSpacing(40);
    auto *toggle = new QCheckBox(this);
    toggle->setObjectName(QStringLiteral("autoReplySwitch"));
    head->addWidget(toggle);
    head->addStretch();
    v->addLayout(head);
    auto showState = [this, status, toggle] {
        status->setText(m_vm->UseAutoReply()
                            ? Core::Utils::T::L(QStringLiteral("AutoReplyView"), QStringLiteral("已开启"))
                            : Core::Utils::T::L(QStringLiteral("AutoReplyView"), QStringLiteral("未开启")));
        toggle->setChecked(m_vm->UseAutoReply());
    };
    showState();
    connect(toggle, &QCheckBox::toggled, m_vm, &AutoReplyVM::setUseAutoReply);
    connect(m_vm, &ObservableObject::PropertyChanged, this, showState);
    v->addWidget(new QLabel(
        QStringLiteral(
            "注：开启监控群消息后，如果命中\n自动回复，会对发送人打开一对一\n聊天框后，在自动发送回复内容。"),
        this));
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget(scroll);
    auto *bodyLayout = new QVBoxLayout(body);
    m_rules = new QVBoxLayout;
    bodyLayout->addLayout(m_rules);
    auto *add = new QPushButton(QStringLiteral("添加自动回复"), body);
    add->setFixedHeight(30);
    bodyLayout->addWidget(add);
    bodyLayout->addSpacing(60);
    bodyLayout->addStretch();
    scroll->setWidget(body);
    v->addWidget(scroll, 1);
    connect(add, &QPushButton::clicked, m_vm, [this] { m_vm->OnClick(); });
    connect(m_vm, &AutoReplyVM::DatasChanged, this, &AutoReplyView::rebuild);
    rebuild();
}

void AutoReplyView::rebuild()
{
    clear(m_rules);
    for (AutoReplyItemVM *rule : m_vm->Datas()) {
        auto *box = new QFrame;
        box->setObjectName(QStringLiteral("autoReplyRule"));
        auto *v = new QVBoxLayout(box);
        auto *top = new QHBoxLayout;
        top->addWidget(new QLabel(Core::Utils::T::L(QStringLiteral("AutoReplyView"), QStringLiteral("回复")) +
                                      QString::number(rule->Index()),
                                  box));
        top->addStretch();
        auto *del = new QPushButton(QStringLiteral("删除"), box);
        top->addWidget(del);
        v->addLayout(top);
        v->addWidget(new QLabel(QStringLiteral("自动回复内容"), box));
        auto *notes = new QLineEdit(rule->Notes(), box);
        notes->setPlaceholderText(Core::Utils::T::L(QStringLiteral("AutoReplyView"), QStringLiteral("请输入备注名")));
        connect(notes, &QLineEdit::textChanged, rule, &AutoReplyItemVM::setNotes);
        v->addWidget(notes);
        auto *group = new QCheckBox(QStringLiteral("同时监控群消息"), box);
        group->setChecked(rule->UseGroup());
        connect(group, &QCheckBox::toggled, rule, &AutoReplyItemVM::setUseGroup);
        v->addWidget(group);
        for (AutoReplyItemInfoVM *trigger : rule->Datas()) {
            auto *row = new QFrame(box);
            row->setObjectName(QStringLiteral("autoReplyTrigger"));
            auto *t = new QVBoxLayout(row);
            auto *label = new QHBoxLayout;
            label->addWidget(new QLabel(QStringLiteral("监控关键词"), row));
            auto *remove = new QPushButton(QStringLiteral("删除"), row);
            label->addWidget(remove);
            t->addLayout(label);
            auto *key = new QLineEdit(trigger->KeyWord(), row);
            key->setPlaceholderText(
                Core::Utils::T::L(QStringLiteral("AutoReplyView"), QStringLiteral("请输监控关键词")));
            connect(key, &QLineEdit::textChanged, trigger, &AutoReplyItemInfoVM::setKeyWord);
            t->addWidget(key);
            auto *modes = new QHBoxLayout;
            modes->addWidget(new QLabel(QStringLiteral("匹配模式"), row));
            auto *exact = new QRadioButton(QStringLiteral("完全匹配"), row);
            auto *loose = new QRadioButton(QStringLiteral("模糊匹配"), row);
            auto *buttons = new QButtonGroup(row); // one group per trigger
            buttons->addButton(exact);
            buttons->addButton(loose);
            (trigger->AllEquals() ? exact : loose)->setChecked(true);
            connect(exact, &QRadioButton::toggled, trigger, &AutoReplyItemInfoVM::setAllEquals);
            modes->addWidget(exact);
            modes->addWidget(loose);
            t->addLayout(modes);
            v->addWidget(row);
            connect(remove, &QPushButton::clicked, this, [this, trigger] { m_vm->DeleteItem(trigger); });
        }
        auto *addTrigger = new QPushButton(QStringLiteral("添加触发规则"), box);
        v->addWidget(addTrigger);
        connect(addTrigger, &QPushButton::clicked, this, [this, rule] { m_vm->OnItemClick(rule); });
        connect(del, &QPushButton::clicked, this, [this, rule] { m_vm->Delete(rule); });
        m_rules->addWidget(box);
    }
    // The rows are built in Chinese: shown in the interface language.
    Core::Utils::T::UpdateControlsLanguage(QStringLiteral("AutoReplyView"), this);
}

QuickReplyView::QuickReplyView(QuickReplyVM *vm, std::function<void(const QString &)> send, QWidget *parent)
    : QWidget(parent), m_vm(vm ? vm : new QuickReplyVM(resolvedReplies(), this)), m_send(std::move(send))
{
    if (vm)
        vm->setParent(this);
    auto *v = new QVBoxLayout(this);
    auto *labels = new QComboBox(this);
    labels->setPlaceholderText(Core::Utils::T::L(QStringLiteral("QuickReplyView"), QStringLiteral("请选择标签")));
    auto *name = new QLineEdit(this);
    name->setPlaceholderText(Core::Utils::T::L(QStringLiteral("QuickReplyView"), QStringLiteral("请输入标题")));
    auto *personal = new QRadioButton(QStringLiteral("个人模板"), this);
    auto *shared = new QRadioButton(QStringLiteral("公用模板"), this);
    v->addWidget(labels);
    v->addWidget(name);
    auto *kindsRow = new QWidget(this);
    auto *kinds = new QBoxLayout(QBoxLayout::LeftToRight, kindsRow);
    kinds->setContentsMargins(0, 0, 0, 0);
    personal->setParent(kindsRow);
    shared->setParent(kindsRow);
    kinds->addWidget(personal);
    kinds->addWidget(shared);
    new BesideOrUnder(kindsRow, kinds);
    v->addWidget(kindsRow);
    if (!m_vm->HasService()) {
        auto *empty = new QLabel(Core::Utils::T::L(QStringLiteral("QuickReplyView"),
                                                   QStringLiteral("暂无快捷回复：未连接到服务器，请重新登录。")),
                                 this);
        empty->setObjectName(QStringLiteral("quickReplyUnavailable"));
        empty->setWordWrap(true);
        v->addWidget(empty);
    }
    // The rows' send buttons call "OnSendMsg" on the list's command context: this panel, which
    // hands the row to the page on screen at the moment of the click.
    m_list = new Controls::ListBox(this);
    m_list->setObjectName(QStringLiteral("quickReplies"));
    m_list->SetItemTemplate([] { return new Controls::ListBoxItemTemplate; });
    Controls::SetCommandContext(m_list, this);
    v->addWidget(m_list, 1);
    auto reload = [this] { fireAndForget(m_vm->GetQuickReplyList(), QStringLiteral("loading the quick replies")); };
    connect(labels, &QComboBox::currentTextChanged, m_vm, [this, reload](const QString &t) {
        m_vm->setSelectLable(t);
        reload();
    });
    connect(name, &QLineEdit::textChanged, m_vm, [this, reload](const QString &t) {
        m_vm->setSelectName(t);
        reload();
    });
    connect(shared, &QRadioButton::toggled, m_vm, [this, reload](bool on) {
        m_vm->setIsPublic(on);
        m_vm->setIsPersonal(!on);
        reload();
    });
    connect(m_vm, &ObservableObject::PropertyChanged, this, [this, labels, shared](const QString &p) {
        if (p == QLatin1String("Lables")) {
            const QSignalBlocker block(labels);
            labels->clear();
            labels->addItems(m_vm->Lables());
            labels->setCurrentIndex(-1);
        } else if (p == QLatin1String("IsPublic")) {
            shared->setChecked(m_vm->IsPublic());
        }
    });
    connect(m_vm, &QuickReplyVM::DatasChanged, this, &QuickReplyView::rebuild);
    fireAndForget(m_vm->Init(), QStringLiteral("loading the quick-reply labels"));
    fireAndForget(Core::Utils::T::InitCultureOnLoaded(this), QStringLiteral("QuickReplyView translation"));
}

void QuickReplyView::OnSendMsg(QObject *sender, const QVariant &eventArgs)
{
    auto *reply = qobject_cast<ViewModel::QuickReplyItemVM *>(Controls::DataContextOf(sender));
    if (!reply)
        return;
    if (m_send) {
        m_send(reply->Content());
        return;
    }
    if (auto *page = qobject_cast<View::BaseApp *>(Core::Utils::CurrentAppUtil::Instance().App()))
        page->OnSendMsg(sender, eventArgs);
}

void QuickReplyView::rebuild()
{
    // The rows' view models live until the next list replaces them.
    QList<QObject *> rows;
    auto *owner = new QObject(this);
    for (const QuickReplyItemVM &item : m_vm->Datas()) {
        auto *row = new ViewModel::QuickReplyItemVM(owner);
        row->setName(item.Name);
        row->setLabel(item.Label);
        row->setContent(item.Content);
        rows << row;
    }
    m_list->SetItemsSource(QVariant::fromValue(rows));
    if (m_rows)
        m_rows->deleteLater();
    m_rows = owner;
}

} // namespace Corvanti::Tools
