#include "shell/workspace/EditGroupWindow.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/viewmodel/Binding.h"
#include "core/i18n/T.h"
#include "core/models/enumAppType.h"
#include "core/state/AppItemVM.h"
#include "core/state/CurrentAppUtil.h"
#include "core/state/CurrentUserUtil.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/Grids.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/ThemedSheet.h"
#include "shell/controls/popups/MessageBox.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/pages/BaseAppVM.h"

#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace Corvanti::ViewModel {

using Core::Utils::CurrentAppUtil;
using Core::Utils::CurrentUserUtil;

EditGroupWindowVM::EditGroupWindowVM(MainWindowVM *mainVM, QObject *parent) : ObservableObject(parent), _mainVM(mainVM)
{
    RefreshGroupNames();
    RefreshAppsInGroup();
    if (!m_GroupNames.isEmpty())
        setSelectedGroup(m_GroupNames.first());
}

EditGroupWindowVM::~EditGroupWindowVM() = default;

void EditGroupWindowVM::setSelectedGroup(AppItemVM *group)
{
    if (m_SelectedGroup != group) {
        emit PropertyChanging(QStringLiteral("SelectedGroup"));
        m_SelectedGroup = group;
        emit PropertyChanged(QStringLiteral("SelectedGroup"));
    }
    setEditingGroupName(SelectedGroupName());
    RefreshAppsInGroup();
}

QString EditGroupWindowVM::SelectedGroupName() const
{
    return m_SelectedGroup ? m_SelectedGroup->AppName() : QString();
}

AppItemVM *EditGroupWindowVM::groupNamed(const QString &name) const
{
    for (AppItemVM *g : m_GroupNames)
        if (g->AppName() == name)
            return g;
    return nullptr;
}

bool EditGroupWindowVM::nameTaken(const QString &name) const
{
    // The system entry is not listed here, but the left column holds it: a group of its name would
    // stand beside it as a second tile.
    return groupNamed(name) || name == QString::fromUtf8(CurrentAppUtil::SystemGroupName);
}

void EditGroupWindowVM::RefreshGroupNames()
{
    if (!_mainVM)
        return;
    for (AppItemVM *g : std::as_const(m_GroupNames))
        if (g->parent() == this && g != m_SelectedGroup)
            g->deleteLater();
    m_GroupNames.clear();
    for (AppItemVM *entry : CurrentAppUtil::AppListItem(true)) {
        if (entry->AppName() == QString::fromUtf8(CurrentAppUtil::SystemGroupName)) {
            delete entry;
            continue;
        }
        entry->setParent(this);
        m_GroupNames.append(entry);
    }
    RaisePropertyChanged(QStringLiteral("GroupNames"));
}

void EditGroupWindowVM::RefreshAppsInGroup()
{
    if (!_mainVM)
        return;
    m_AppsInGroup.clear();
    m_AppsNotInGroup.clear();
    const QString selected = SelectedGroupName();
    for (BaseAppVM *app : std::as_const(_mainVM->AppList)) {
        const bool known = !app->AppGroup().isEmpty() && groupNamed(app->AppGroup());
        if (!known)
            m_AppsNotInGroup.append(app);
        else if (!selected.isEmpty() && app->AppGroup() == selected)
            m_AppsInGroup.append(app);
    }
    RaisePropertyChanged(QStringLiteral("AppsInGroup"));
    RaisePropertyChanged(QStringLiteral("AppsNotInGroup"));
}

QString EditGroupWindowVM::refusal(const QString &name) const
{
    if (name.isEmpty())
        return QStringLiteral("请输入分组名称。");
    if (name == QString::fromUtf8(CurrentAppUtil::SystemGroupName))
        return QStringLiteral("该名称是系统分组的名称，请换一个名称。");
    if (groupNamed(name))
        return QStringLiteral("已有同名的分组，请换一个名称。");
    // A group is stored under its name, beside the service kinds under theirs.
    for (int kind = 0; kind <= int(enumAppType::Rovozi); ++kind)
        if (name == EnumAppTypeName(enumAppType(kind)))
            return QStringLiteral("该名称是系统分组的名称，请换一个名称。");
    return {};
}

QString EditGroupWindowVM::AddGroup()
{
    const QString name = EditingGroupName().trimmed();
    if (const QString why = refusal(name); !why.isEmpty())
        return why;
    auto *entry = new AppItemVM(name, int(enumAppType::UserDefined), true, true, this);
    m_GroupNames.append(entry);
    RaisePropertyChanged(QStringLiteral("GroupNames"));
    setSelectedGroup(entry);
    CurrentAppUtil &apps = CurrentAppUtil::Instance();
    apps.SaveAppList(entry);
    QList<AppItemVM *> live = apps.AppList();
    const bool inLive = std::any_of(live.begin(), live.end(), [&](AppItemVM *e) { return e->AppName() == name; });
    if (!inLive && CurrentUserUtil::Instance().IsGroupView()) {
        // The live column owns its entries: it gets its own copy.
        live.append(new AppItemVM(name, int(enumAppType::UserDefined), true, true));
        apps.setAppList(live);
    }
    return {};
}

QString EditGroupWindowVM::RenameGroup()
{
    const QString name = EditingGroupName().trimmed();
    AppItemVM *group = m_SelectedGroup;
    if (!group || group->AppName().isEmpty() || group->AppName() == name)
        return {};
    if (const QString why = refusal(name); !why.isEmpty())
        return why;
    const QString old = group->AppName();
    CurrentAppUtil &apps = CurrentAppUtil::Instance();
    // The group's tile stays where it is under the new name, and opens the same accounts.
    try {
        apps.RenameGroup(old, name);
    } catch (const std::exception &e) {
        Log::warning(QStringLiteral("a group was not renamed: ") + describeException(e));
        return QStringLiteral("分组未能重命名，请换一个名称。");
    }
    group->setAppName(name);
    if (_mainVM)
        for (BaseAppVM *app : std::as_const(_mainVM->AppList))
            if (app->AppGroup() == old)
                app->setAppGroup(name);
    apps.SaveAppList(group);
    if (_mainVM)
        _mainVM->UpdateList();
    setSelectedGroup(group);
    return {};
}

void EditGroupWindowVM::DeleteGroup()
{
    AppItemVM *group = m_SelectedGroup;
    if (!group)
        return;
    const QString name = group->AppName();
    // Its accounts have no group from now on: no value, as when taken out one by one, so every
    // view that lists accounts without a group lists them.
    if (_mainVM)
        for (BaseAppVM *app : std::as_const(_mainVM->AppList))
            if (app->AppGroup() == name)
                app->setAppGroup(QString());
    for (int i = 0; i < m_GroupNames.size(); ++i)
        if (m_GroupNames[i]->AppName() == name) {
            m_GroupNames.removeAt(i);
            break;
        }
    RaisePropertyChanged(QStringLiteral("GroupNames"));
    CurrentAppUtil::Instance().DelAppList(group);
    group->deleteLater();
    m_SelectedGroup = nullptr;
    setSelectedGroup(m_GroupNames.value(0));
    if (_mainVM)
        _mainVM->UpdateList();
    RefreshAppsInGroup();
}

void EditGroupWindowVM::AddAppToGroup(BaseAppVM *app)
{
    if (!app || SelectedGroupName().isEmpty() || !_mainVM)
        return;
    app->setAppGroup(SelectedGroupName());
    _mainVM->UpdateList();
    RefreshAppsInGroup();
}

void EditGroupWindowVM::RemoveAppFromGroup(BaseAppVM *app)
{
    if (!app || !_mainVM)
        return;
    app->setAppGroup(QString());
    _mainVM->UpdateList();
    RefreshAppsInGroup();
}

void EditGroupWindowVM::MoveAppUpInGroup(BaseAppVM *app)
{
    moveInGroup(app, -1);
}

void EditGroupWindowVM::MoveAppDownInGroup(BaseAppVM *app)
{
    moveInGroup(app, +1);
}

void EditGroupWindowVM::moveInGroup(BaseAppVM *app, int step)
{
    if (!app || !_mainVM || app->AppGroup().isEmpty())
        return;
    QList<BaseAppVM *> &list = _mainVM->AppList;
    std::stable_sort(list.begin(), list.end(),
                     [](const BaseAppVM *a, const BaseAppVM *b) { return a->AppOrder() < b->AppOrder(); });
    const int at = int(list.indexOf(app));
    if (at < 0)
        return;
    int other = -1;
    for (int i = at + step; i >= 0 && i < list.size(); i += step)
        if (list[i]->AppGroup() == app->AppGroup()) {
            other = i;
            break;
        }
    if (other < 0)
        return;
    list.swapItemsAt(at, other);
    for (int i = 0; i < list.size(); ++i)
        list[i]->setAppOrder(i);
    _mainVM->UpdateList();
    RefreshAppsInGroup();
}

void EditGroupWindowVM::DropExchange(const QString &dragged, const QString &target)
{
    AppItemVM *moved = groupNamed(dragged);
    AppItemVM *onto = groupNamed(target);
    if (!moved || !onto || dragged == target)
        return;
    const int to = int(m_GroupNames.indexOf(onto));
    m_GroupNames.removeOne(moved);
    m_GroupNames.insert(to, moved);
    RaisePropertyChanged(QStringLiteral("GroupNames"));

    const auto moveIn = [&](QList<AppItemVM *> &list) {
        int from = -1, dest = -1;
        for (int i = 0; i < list.size(); ++i) {
            if (from < 0 && list[i]->AppName() == dragged)
                from = i;
            if (dest < 0 && list[i]->AppName() == target)
                dest = i;
        }
        if (from >= 0 && dest >= 0)
            list.move(from, dest);
    };
    CurrentAppUtil &apps = CurrentAppUtil::Instance();
    QList<AppItemVM *> live = apps.AppList();
    const bool inLive = std::any_of(live.begin(), live.end(), [&](AppItemVM *e) { return e->AppName() == dragged; });
    if (inLive) {
        moveIn(live);
        QList<AppItemVM *> order = live;
        apps.UpdateList(order);
        apps.setAppList(live);
    } else {
        QList<AppItemVM *> stored = CurrentAppUtil::AppListItem(true);
        moveIn(stored);
        QList<AppItemVM *> order = stored;
        apps.UpdateList(order);
        qDeleteAll(stored);
    }
}

} // namespace Corvanti::ViewModel

namespace Corvanti::View {

using Core::Utils::T;
using ViewModel::BaseAppVM;

namespace {

QTableWidget *accountGrid(const QString &name, bool operations, QWidget *parent)
{
    auto *grid = new QTableWidget(parent);
    grid->setObjectName(name);
    grid->setColumnCount(operations ? 4 : 3);
    QStringList headers = {QStringLiteral("类型"), QStringLiteral("名称"), QStringLiteral("账户")};
    if (operations)
        headers << QStringLiteral("操作");
    grid->setHorizontalHeaderLabels(headers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    if (operations) {
        grid->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Fixed);
        grid->setColumnWidth(3, 98);
    }
    Controls::FitColumnsToHeadings(grid);
    grid->setStyleSheet(
        QStringLiteral("QTableWidget { font-size: 12px; border: 1px solid #E4E7ED; border-radius: 6px; }"));
    return grid;
}

QList<BaseAppVM *> selectedAccounts(QTableWidget *grid, const QList<BaseAppVM *> &rows)
{
    QList<BaseAppVM *> out;
    for (const QModelIndex &index : grid->selectionModel()->selectedRows())
        if (index.row() < rows.size())
            out.append(rows[index.row()]);
    return out;
}

} // namespace

namespace {
// Every editor from its creation until it is closed, oldest first.
QList<QPointer<EditGroupWindow>> &openEditors()
{
    static QList<QPointer<EditGroupWindow>> editors;
    return editors;
}
} // namespace

EditGroupWindow::~EditGroupWindow()
{
    openEditors().removeAll(QPointer<EditGroupWindow>(this));
}

QList<EditGroupWindow *> EditGroupWindow::OpenWindows()
{
    QList<EditGroupWindow *> out;
    for (const QPointer<EditGroupWindow> &w : openEditors())
        if (w)
            out << w.data();
    return out;
}

void EditGroupWindow::done(int result)
{
    openEditors().removeAll(QPointer<EditGroupWindow>(this));
    QDialog::done(result);
}

EditGroupAppOperationCellTemplate::EditGroupAppOperationCellTemplate(ViewModel::BaseAppVM *app, QObject *commandContext,
                                                                     QWidget *parent)
    : QWidget(parent), m_app(app), m_commandContext(commandContext)
{
    m_up = new QPushButton(QStringLiteral("上移"), this);
    m_up->setGeometry(4, 2, 40, 24);
    m_down = new QPushButton(QStringLiteral("下移"), this);
    m_down->setGeometry(50, 2, 40, 24);
    connect(m_up, &QPushButton::clicked, this, [this] {
        if (ViewModel::EditGroupWindowVM *vm = editor(); vm && m_app) {
            vm->MoveAppUpInGroup(m_app);
            emit Moved();
        }
    });
    connect(m_down, &QPushButton::clicked, this, [this] {
        if (ViewModel::EditGroupWindowVM *vm = editor(); vm && m_app) {
            vm->MoveAppDownInGroup(m_app);
            emit Moved();
        }
    });
}

ViewModel::EditGroupWindowVM *EditGroupAppOperationCellTemplate::FindEditorViewModel()
{
    const QList<EditGroupWindow *> open = EditGroupWindow::OpenWindows();
    if (open.isEmpty())
        return nullptr;
    return qobject_cast<ViewModel::EditGroupWindowVM *>(open.first()->DataContext());
}

ViewModel::EditGroupWindowVM *EditGroupAppOperationCellTemplate::editor() const
{
    if (auto *vm = qobject_cast<ViewModel::EditGroupWindowVM *>(m_commandContext.data()))
        return vm;
    return FindEditorViewModel();
}

EditGroupWindow::EditGroupWindow(ViewModel::EditGroupWindowVM *vm, QWidget *parent)
    : QDialog(parent), m_vm(vm), m_dataContext(vm)
{
    openEditors().append(QPointer<EditGroupWindow>(this));
    setObjectName(QStringLiteral("EditGroupWindow"));
    setWindowTitle(QStringLiteral("编辑分组"));
    resize(900, 600);
    auto *outer = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("开启自定义分组"), this));
    auto *toggle = new Controls::ElSwitch(this);
    toggle->setObjectName(QStringLiteral("groupViewSwitch"));
    toggle->setToolTip(QStringLiteral("打开开启自定义分组"));
    // Both ways: the left column's entries draw themselves as group tiles or as logos by the same switch.
    Binding::bind(toggle, "IsChecked", &Core::Utils::CurrentUserUtil::Instance(), QStringLiteral("IsGroupView"),
                  BindingMode::TwoWay);
    connect(toggle, &QAbstractButton::toggled, this,
            [](bool on) { Core::Utils::CurrentUserUtil::Instance().ReloadAppList(on); });
    top->addWidget(toggle);
    top->addStretch();
    outer->addLayout(top);

    auto *body = new QGridLayout;
    body->setContentsMargins(16, 20, 16, 16);
    auto *left = new QVBoxLayout;
    auto *heading = new QLabel(QStringLiteral("未分组"), this);
    Controls::FollowTheme(heading, QStringLiteral("font-size: 15px; font-weight: bold; color: #303133;"),
                          QStringLiteral("color: #e5e6eb;"));
    left->addWidget(heading);
    m_notInGroup = accountGrid(QStringLiteral("dataGridNotInGroup"), false, this);
    m_notInGroup->setMinimumHeight(140);
    left->addWidget(m_notInGroup);
    body->addLayout(left, 0, 0);

    auto *middle = new QVBoxLayout;
    auto *in = new QPushButton(QStringLiteral("-->"), this);
    in->setObjectName(QStringLiteral("toGroup"));
    Controls::SetClasses(in, {QStringLiteral("success")});
    in->setFixedSize(40, 32);
    auto *out = new QPushButton(QStringLiteral("<--"), this);
    out->setObjectName(QStringLiteral("fromGroup"));
    Controls::SetClasses(out, {QStringLiteral("warning")});
    out->setFixedSize(40, 32);
    middle->addStretch();
    middle->addWidget(in);
    middle->addSpacing(40);
    middle->addWidget(out);
    middle->addStretch();
    body->addLayout(middle, 0, 1);

    auto *right = new QVBoxLayout;
    auto *heading2 = new QLabel(QStringLiteral("分组与分组内应用"), this);
    Controls::FollowTheme(heading2, QStringLiteral("font-size: 15px; font-weight: bold; color: #303133;"),
                          QStringLiteral("color: #e5e6eb;"));
    right->addWidget(heading2);
    auto *rightBody = new QHBoxLayout;
    m_groups = new QListWidget(this);
    m_groups->setObjectName(QStringLiteral("groupList"));
    m_groups->setFixedWidth(60);
    m_groups->setDragDropMode(QAbstractItemView::DragDrop);
    m_groups->setDefaultDropAction(Qt::MoveAction);
    m_groups->viewport()->installEventFilter(this);
    rightBody->addWidget(m_groups);
    auto *editing = new QVBoxLayout;
    auto *nameRow = new QHBoxLayout;
    m_name = new Controls::ElTextBox(this);
    m_name->setObjectName(QStringLiteral("groupName"));
    m_name->SetPlaceholder(QStringLiteral("分组名称"));
    m_name->setFixedHeight(32);
    m_name->setMinimumWidth(80);
    nameRow->addWidget(m_name);
    // Plain calls, no pointer to a member: GCC 12's vptr check (the sanitized build) reads the
    // object of `(m_vm->*action)()` inside a lambda from the wrong place and calls through garbage.
    const auto button = [this, nameRow](const char *text, const char *cls, const char *name,
                                        std::function<void()> action) {
        auto *b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        Controls::SetClasses(b, {QString::fromLatin1(cls)});
        b->setFixedHeight(32);
        connect(b, &QPushButton::clicked, this, [this, action = std::move(action)] {
            action();
            refresh();
        });
        nameRow->addWidget(b);
    };
    // A name that is refused says why.
    const auto tell = [this](const QString &why) {
        if (!why.isEmpty())
            Controls::MessageBox::MessageBox::Show(Core::Utils::T::L(this, why), Core::Utils::T::L(this, QStringLiteral("提示")),
                                                   this);
    };
    button("重命名", "info", "renameGroup", [this, tell] { tell(m_vm->RenameGroup()); });
    button("新建分组", "primary", "addGroup", [this, tell] { tell(m_vm->AddGroup()); });
    button("删除分组", "danger", "deleteGroup", [this] { m_vm->DeleteGroup(); });
    editing->addLayout(nameRow);
    m_inGroup = accountGrid(QStringLiteral("dataGridInGroup"), true, this);
    m_inGroup->setMinimumHeight(100);
    editing->addWidget(m_inGroup);
    rightBody->addLayout(editing);
    right->addLayout(rightBody);
    body->addLayout(right, 0, 2);
    body->setColumnStretch(0, 2);
    body->setColumnMinimumWidth(1, 50);
    body->setColumnStretch(2, 3);
    outer->addLayout(body, 1);

    connect(m_name, &Controls::ElTextBox::TextChanged, this, [this](const QString &text) {
        if (!m_refreshing)
            m_vm->setEditingGroupName(text);
    });
    connect(m_groups, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_refreshing || row < 0 || row >= m_vm->GroupNames().size())
            return;
        m_vm->setSelectedGroup(m_vm->GroupNames()[row]);
        refresh();
    });
    connect(in, &QPushButton::clicked, this, [this] {
        for (BaseAppVM *app : selectedAccounts(m_notInGroup, m_vm->AppsNotInGroup()))
            m_vm->AddAppToGroup(app);
        refresh();
    });
    connect(out, &QPushButton::clicked, this, [this] {
        for (BaseAppVM *app : selectedAccounts(m_inGroup, m_vm->AppsInGroup()))
            m_vm->RemoveAppFromGroup(app);
        refresh();
    });
    refresh();
    // Built in Chinese: shown in the interface language.
    Core::Utils::T::UpdateControlsLanguage(Core::Utils::T::CategoryOf(this), this);
}

void EditGroupWindow::refresh()
{
    m_refreshing = true;
    m_groups->clear();
    for (ViewModel::AppItemVM *g : m_vm->GroupNames()) {
        auto *item = new QListWidgetItem(g->AppName(), m_groups);
        item->setToolTip(g->AppName());
    }
    m_groups->setCurrentRow(int(m_vm->GroupNames().indexOf(m_vm->SelectedGroup())));
    if (m_name->Text() != m_vm->EditingGroupName())
        m_name->SetText(m_vm->EditingGroupName());
    const auto fill = [](QTableWidget *grid, const QList<BaseAppVM *> &rows) {
        grid->setRowCount(int(rows.size()));
        for (int r = 0; r < rows.size(); ++r) {
            grid->setItem(r, 0, new QTableWidgetItem(ViewModel::EnumAppTypeName(rows[r]->AppType())));
            grid->setItem(r, 1, new QTableWidgetItem(rows[r]->AppName()));
            grid->setItem(r, 2, new QTableWidgetItem(rows[r]->CurrentUser()));
        }
    };
    fill(m_notInGroup, m_vm->AppsNotInGroup());
    fill(m_inGroup, m_vm->AppsInGroup());
    for (int r = 0; r < m_vm->AppsInGroup().size(); ++r) {
        auto *cell = new EditGroupAppOperationCellTemplate(m_vm->AppsInGroup()[r], m_vm, m_inGroup);
        connect(cell, &EditGroupAppOperationCellTemplate::Moved, this, [this] {
            QMetaObject::invokeMethod(
                this, [this] { refresh(); }, Qt::QueuedConnection);
        });
        m_inGroup->setCellWidget(r, 3, cell);
    }
    m_refreshing = false;
}

bool EditGroupWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_groups->viewport() && event->type() == QEvent::Drop) {
        auto *drop = static_cast<QDropEvent *>(event);
        QListWidgetItem *source = m_groups->currentItem();
        QListWidgetItem *target = m_groups->itemAt(drop->position().toPoint());
        if (source && target && source->text() != target->text())
            m_vm->DropExchange(source->text(), target->text());
        drop->setDropAction(Qt::IgnoreAction);
        drop->accept();
        QMetaObject::invokeMethod(
            this, [this] { refresh(); }, Qt::QueuedConnection);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void EditGroupWindow::Open(ViewModel::MainWindowVM *mainVm, QWidget *parent)
{
    ViewModel::EditGroupWindowVM vm(mainVm);
    EditGroupWindow window(&vm, parent);
    window.exec();
}

} // namespace Corvanti::View
