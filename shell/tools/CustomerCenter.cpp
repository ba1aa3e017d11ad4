/*
 * Builds the contact centre, with three list tabs and two statistics tabs on one view model, and
 * the windows that edit a contact. User actions start the view model's coroutines, and their
 * results come back as property changes, which the CustomerCenter constructor passes on to grids,
 * pagers and charts. The three grids show the same rows and differ in their row buttons. An edit
 * window works on a copy of a row and writes it back only after a successful save, and the row's
 * own change signal then updates the grid.
 */
#include "shell/tools/CustomerCenter.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "common/viewmodel/Binding.h"
#include "core/backend/Services.h"
#include "core/i18n/T.h"
#include "core/utils/IocUtil.h"
#include "core/utils/ResourceUtil.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/Grids.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/popups/MessageBox.h"
#include "shell/controls/PageControl.h"
#include "shell/controls/ThemedSheet.h"
#include "shell/tools/ChartView.h"
#include "shell/tools/FanRemarkVM.h"
#include "shell/tools/Prompts.h"

#include <QButtonGroup>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTabBar>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

// A static library's resources are registered by hand, outside any namespace.
static void initToolsResources()
{
    // The local static makes the first call do the registration and later calls skip it, so this
    // may be called before each read of a resource.
    static const bool done = [] {
        Q_INIT_RESOURCE(ToolsResources);
        return true;
    }();
    Q_UNUSED(done);
}

namespace Corvanti::Tools {

using Controls::ElButton;
using Controls::ElSelect;
using Controls::ElTextBox;
using Controls::PageControl;
using SupabaseClient::Service::ICusTomerService;

void AddCustomerTools(Core::Utils::ServiceCollection &services)
{
    // The factories look the customer service up when they run, not here, so it has to be
    // registered by the time one of these view models is resolved.
    services.AddTransient<CustomerCenterVM>([](Core::Utils::ServiceProvider &p) {
        return std::make_shared<CustomerCenterVM>(p.GetService<ICusTomerService>());
    });
    services.AddTransient<FanRemarkVM>([](Core::Utils::ServiceProvider &p) {
        return std::make_shared<FanRemarkVM>(p.GetService<ICusTomerService>());
    });
}

namespace {

// Uses the caller's view model if there is one and otherwise takes one from the container. A
// missing registration throws here, so the constructors that call this can use the result without
// testing for null.
std::shared_ptr<CustomerCenterVM> orResolve(std::shared_ptr<CustomerCenterVM> vm)
{
    if (vm)
        return vm;
    vm = Core::Utils::IocUtil::Instance().Resolve<CustomerCenterVM>();
    if (!vm)
        throw InvalidOperationException(QStringLiteral("CustomerCenterVM is not registered"));
    return vm;
}

// A page of the list, loaded with the view model held until it is in.
QCoro::Task<void> listPage(std::shared_ptr<CustomerCenterVM> vm, int page, int pageSize)
{
    co_await vm->getCustomeList(page, pageSize);
}

ElButton *button(const QString &caption, const QString &style, int width, int height, QWidget *parent)
{
    auto *b = new ElButton(parent);
    b->setText(caption);
    Controls::SetClasses(b, {style});
    // The width at least, wider where the caption in the interface's language needs it.
    b->setFixedHeight(height);
    b->setMinimumWidth(width);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Sized at once and not left to a layout, because the edit forms place their buttons by hand
    // with move(). A caption that needs 110 pixels makes a button of width 60 start at 110.
    b->resize(std::max(width, b->sizeHint().width()), height);
    return b;
}

QWidget *widgetBox(QWidget *parent)
{
    auto *box = new QFrame(parent);
    Controls::SetClasses(box, {QStringLiteral("widget")});
    auto *shadow = new QGraphicsDropShadowEffect(box);
    shadow->setColor(QColor(0, 0, 0, 0x33));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 0);
    box->setGraphicsEffect(shadow);
    return box;
}

QString customerCentreStyleSheet()
{
    // The resources must be registered before the file is opened. A file that cannot be opened
    // yields an empty sheet instead of an error.
    initToolsResources();
    QFile f(Core::Utils::ResourceUtil::ToFilePath(QStringLiteral("res://Corvanti/View/CustomerCenter.css")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// The order is fixed by the constructor: positions 0 to 2 are also the list kinds given to
// buildListTab, and 3 and 4 belong to the two statistics tabs.
const QStringList CustomerCenter::TabHeaders = {QStringLiteral("我的联系人管理"), QStringLiteral("子账户联系人"),
                                                QStringLiteral("共享联系人管理"), QStringLiteral("联系人统计"),
                                                QStringLiteral("子账户联系人统计")};
// Six columns: refreshGrids writes text into 0 to 4 and puts the row's buttons into 5, and
// buildListTab sets the widths by the same numbers. Moving a heading means changing both.
const QStringList CustomerCenter::ColumnHeaders = {QStringLiteral("ID"),       QStringLiteral("客户姓名"),
                                                   QStringLiteral("电话"),     QStringLiteral("邮箱"),
                                                   QStringLiteral("创建时间"), QStringLiteral("操作")};

CustomerCenter::CustomerCenter(std::shared_ptr<CustomerCenterVM> vm, QWidget *parent)
    : QWidget(parent), m_vm(orResolve(std::move(vm)))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setTabPosition(QTabWidget::North);
    layout->addWidget(m_tabs);
    // The builders also fill m_grids, m_pagers and m_charts as they go. The own statistics append
    // charts 0 and 1, the sub-account ones 2 to 4, and the handler below addresses them by these
    // positions, so the two statistics builders must keep their order.
    for (int kind = 0; kind < 3; ++kind)
        m_tabs->addTab(buildListTab(kind), TabHeaders[kind]);
    m_tabs->addTab(buildOwnStatistics(), TabHeaders[3]);
    m_tabs->addTab(buildSubStatistics(), TabHeaders[4]);
    // The shown headers get translated; the view model goes by the ones kept here.
    for (int i = 0; i < TabHeaders.size(); ++i)
        m_tabs->tabBar()->setTabData(i, TabHeaders[i]);
    // Connected after the tabs are in, because adding the first tab already changes the current
    // index and would call the view model too early.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int) { m_vm->TabControl_SelectionChanged(m_tabs); });

    // With this as the context, the connection ends with the widget, even if a running load keeps
    // the view model alive for longer.
    connect(m_vm.get(), &ObservableObject::PropertyChanged, this, [this](const QString &name) {
        if (name == QLatin1String("CustomerModels")) {
            // Later, from the event loop: a row button whose action reloaded the list is still running.
            if (!m_refreshQueued) {
                // Several changes before the event loop runs again lead to one rebuild of the
                // grids, not one each.
                m_refreshQueued = true;
                QMetaObject::invokeMethod(
                    this, [this] { refreshGrids(); }, Qt::QueuedConnection);
            }
        } else if (name == QLatin1String("TotalItems"))
            for (PageControl *pager : m_pagers)
                pager->SetTotalItems(m_vm->TotalItems());
        else if (name == QLatin1String("Data"))
            m_charts[0]->SetSeries(m_vm->Data());
        else if (name == QLatin1String("UserData"))
            m_charts[1]->SetSeries(m_vm->UserData());
        else if (name == QLatin1String("month")) {
            m_charts[0]->SetLabels(m_vm->month());
            m_charts[1]->SetLabels(m_vm->month());
        } else if (name == QLatin1String("subData"))
            m_charts[2]->SetSeries(m_vm->subData());
        else if (name == QLatin1String("subUserData"))
            m_charts[3]->SetSeries(m_vm->subUserData());
        else if (name == QLatin1String("UserSubCount"))
            m_charts[4]->SetSeries(m_vm->UserSubCount());
        else if (name == QLatin1String("submonth"))
            for (int i = 2; i < 5; ++i)
                m_charts[i]->SetLabels(m_vm->submonth());
    });
    fireAndForget(Core::Utils::T::InitCultureOnLoaded(this), QStringLiteral("CustomerCenter translation"));
    // Started once the view listens, so that nothing the first load sets goes unseen.
    // Each of its loads holds the view model until it ends: the centre may close meanwhile.
    fireAndForget([](std::shared_ptr<CustomerCenterVM> vm) -> QCoro::Task<void> { co_await vm->Init(); }(m_vm),
                  QStringLiteral("CustomerCenterVM.Init"));
}

// Builds the list tab for one kind: 0 for own contacts, 1 for those of sub-accounts, 2 for shared
// ones. Here the kind only sets the width of the last column and is stored on the grid for
// refreshGrids. The search boxes of all three tabs are bound to the same view model properties, so
// the tabs share one set of search terms.
QWidget *CustomerCenter::buildListTab(int kind)
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    auto *search = new QHBoxLayout;
    const struct {
        const char *label;
        const char *placeholder;
        const char *property;
    } fields[] = {
        {"姓名：", "请输入姓名", "Name"}, {"国家：", "请输入国家", "Country"}, {"邮箱：", "请输入邮箱", "Email"}};
    for (const auto &f : fields) {
        auto *group = new QWidget(tab);
        group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        Controls::SetClasses(group, {QStringLiteral("oneLine")});
        auto *g = new QHBoxLayout(group);
        g->setContentsMargins(0, 0, 0, 0);
        auto *label = new QLabel(QString::fromUtf8(f.label), group);
        Controls::SetClasses(label, {QStringLiteral("label")});
        auto *box = new ElTextBox(group);
        Controls::SetClasses(box, {QStringLiteral("single"), QStringLiteral("el-textbox")});
        box->setFixedSize(100, 30);
        box->SetPlaceholder(QString::fromUtf8(f.placeholder));
        Binding::bind(box, "Text", m_vm.get(), QString::fromLatin1(f.property), BindingMode::TwoWay);
        g->addWidget(label);
        g->addWidget(box);
        search->addWidget(group);
    }
    auto *query = button(QStringLiteral("查询"), QStringLiteral("primary"), 60, 26, tab);
    // A search starts again at page 1, since its result may have fewer pages than the list shown
    // before.
    connect(query, &QPushButton::clicked, this, [this] {
        fireAndForget(listPage(m_vm, 1, CustomerCenterVM::FirstPageSize), QStringLiteral("查询"));
    });
    search->addWidget(query);
    search->addStretch();
    layout->addLayout(search);

    auto *box = widgetBox(tab);
    auto *boxLayout = new QVBoxLayout(box);
    auto *grid = new QTableWidget(0, ColumnHeaders.size(), box);
    // refreshGrids reads this property back, by the same name, to choose the buttons for each row.
    grid->setProperty("listKind", kind);
    grid->setHorizontalHeaderLabels(ColumnHeaders);
    grid->setAlternatingRowColors(true);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    QHeaderView *header = grid->horizontalHeader();
    // The four middle columns share the free width, while the ID and the buttons keep fixed
    // widths. The last column starts at a width set by its kind, and refreshGrids may widen it but
    // does not make it narrower.
    for (int c = 1; c < 5; ++c)
        header->setSectionResizeMode(c, QHeaderView::Stretch);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->resizeSection(0, 30);
    header->setSectionResizeMode(5, QHeaderView::Fixed);
    header->resizeSection(5, kind == 0 ? 135 : kind == 1 ? 100 : 120);
    Controls::FitColumnsToHeadings(grid);
    // The row is -1 when no cell is current, as after the grid is emptied, and the selection then
    // stays as it was. The upper bound matters because the grid still shows the old rows between a
    // change of the list and the queued rebuild, and the new list may be shorter.
    connect(grid, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (row >= 0 && row < m_vm->CustomerModels().size())
            m_vm->setSelectedValue(m_vm->CustomerModels()[row]);
    });
    boxLayout->addWidget(grid);
    layout->addWidget(box, 1);
    m_grids.append(grid);

    auto *pager = new PageControl(tab);
    // The pager only asks for a page. The rows and the total come back through the property
    // changes handled in the constructor.
    connect(pager, &PageControl::PageChanged, this, [this](const Controls::PageChangedEventArgs &e) {
        fireAndForget(listPage(m_vm, e.page, e.pagesize), QStringLiteral("PageChanged"));
    });
    layout->addWidget(pager);
    m_pagers.append(pager);
    return tab;
}

// Fills all three grids from the view model's one list, including those on hidden tabs. It is
// queued by the constructor's handler because it destroys the row buttons, one of which may have
// started the reload.
void CustomerCenter::refreshGrids()
{
    // Cleared before the work, so that a change arriving during the rebuild can queue another one.
    m_refreshQueued = false;
    const QList<CustomerRow> &rows = m_vm->CustomerModels();
    for (QTableWidget *grid : m_grids) {
        const int kind = grid->property("listKind").toInt();
        // Going through zero rows drops the old items and button cells, and with the cells go
        // their connections to the old rows. Setting only the new count would keep those that
        // still fit.
        grid->setRowCount(0);
        grid->setRowCount(int(rows.size()));
        for (int r = 0; r < rows.size(); ++r) {
            const CustomerRow &row = rows[r];
            const QStringList cells = {QString::number(row->Id()), row->Name(), row->PhoneNumber(), row->Email(),
                                       row->createdAt().toLocalTime().toString(QStringLiteral("yyyy/M/d H:mm:ss"))};
            for (int c = 0; c < cells.size(); ++c)
                grid->setItem(r, c, new QTableWidgetItem(cells[c]));
            QWidget *cell = nullptr;
            if (kind == 0)
                cell = new OperationCellTemplate(row, m_vm.get());
            else if (kind == 1)
                cell = new OperationCellTemplateSub(row, m_vm.get());
            else
                cell = new OperationCellTemplateShare(row, m_vm.get());
            grid->setCellWidget(r, 5, cell);
            // The operations column holds its buttons in the interface's language.
            QHeaderView *header = grid->horizontalHeader();
            // The present width is the lower limit, so the column ends up as wide as its widest
            // cell: at 135, a cell that needs 160 widens it to 160, and a later one of 120 leaves
            // it there.
            header->resizeSection(5, std::max(header->sectionSize(5), cell->sizeHint().width()));
            // A row saved by an edit form shows its new values; the cell lives as long as the row.
            CusTomerModelVM *model = row.get();
            // The cell is the context object, so the connection ends when a rebuild removes the
            // cell, and the captured row number cannot outlive its grid contents. A plain model
            // pointer is enough, as the cell holds its own reference to the row. The creation time
            // is not refreshed here.
            connect(model, &ObservableObject::PropertyChanged, cell, [grid, r, model] {
                const QStringList now = {QString::number(model->Id()), model->Name(), model->PhoneNumber(),
                                         model->Email()};
                for (int c = 0; c < now.size(); ++c)
                    if (QTableWidgetItem *item = grid->item(r, c))
                        item->setText(now[c]);
            });
        }
    }
}

namespace {

// Builds the period choices as one exclusive group and hands the code paired with the clicked text
// to the callback. The first choice starts checked, but setChecked does not emit clicked, so
// building the group loads nothing.
QWidget *radioGroup(const QString &name, QWidget *parent, std::function<void(QString)> clicked)
{
    auto *row = new QWidget(parent);
    Controls::SetClasses(row, {QStringLiteral("radioGroup")});
    row->setObjectName(name);
    auto *l = new QHBoxLayout(row);
    auto *group = new QButtonGroup(row);
    const QList<QPair<QString, QString>> periods = {{QStringLiteral("今日"), QStringLiteral("today")},
                                                    {QStringLiteral("本周"), QStringLiteral("this_week")},
                                                    {QStringLiteral("本月"), QStringLiteral("this_year")}};
    for (const auto &[text, period] : periods) {
        auto *radio = new QRadioButton(text, row);
        radio->setFixedHeight(35);
        radio->setChecked(period == QLatin1String("today"));
        group->addButton(radio);
        l->addWidget(radio);
        QObject::connect(radio, &QRadioButton::clicked, row, [clicked, p = period] { clicked(p); });
    }
    l->addStretch();
    return row;
}

// Takes a chart made without a parent, which belongs to the box from here on. The stretch gives
// the chart the height that the title leaves over.
QWidget *chartBox(const QString &title, ChartView *chart, QWidget *parent)
{
    auto *box = widgetBox(parent);
    auto *l = new QVBoxLayout(box);
    auto *label = new QLabel(title, box);
    Controls::SetClasses(label, {QStringLiteral("title")});
    l->addWidget(label);
    l->addWidget(chart, 1);
    chart->setParent(box);
    return box;
}

} // namespace

QWidget *CustomerCenter::buildOwnStatistics()
{
    auto *tab = new QWidget;
    auto *l = new QVBoxLayout(tab);
    // The view model and the period are parameters of the inner coroutine, not captures.
    // Parameters are copied into the coroutine's frame, whereas the captures of a temporary lambda
    // would be gone after the first suspension. The callback itself holds the shared pointer and
    // does not touch the widget, so the tab may close while a load runs.
    l->addWidget(radioGroup(QStringLiteral("分组1"), tab, [vm = m_vm](QString period) {
        fireAndForget(
            [](std::shared_ptr<CustomerCenterVM> vm, QString period) -> QCoro::Task<void> {
                co_await vm->groupCount(period);
                co_await vm->UserCount(period);
            }(vm, period),
            QStringLiteral("联系人统计"));
    }));
    auto *apps = new ChartView(ChartView::Kind::Line);
    auto *total = new ChartView(ChartView::Kind::Line);
    m_charts << apps << total;
    l->addWidget(chartBox(QStringLiteral("应用增长曲线图"), apps, tab), 1);
    l->addWidget(chartBox(QStringLiteral("用户增长曲线图"), total, tab), 1);
    return tab;
}

QWidget *CustomerCenter::buildSubStatistics()
{
    auto *tab = new QWidget;
    auto *l = new QVBoxLayout(tab);
    l->addWidget(radioGroup(QStringLiteral("分组2"), tab, [vm = m_vm](QString period) {
        fireAndForget(
            [](std::shared_ptr<CustomerCenterVM> vm, QString period) -> QCoro::Task<void> {
                // The three loads run one after the other, and an exception in one skips those
                // after it. Each result reaches its chart through the property it sets.
                co_await vm->subgroupCount(period);
                co_await vm->subUserCount(period);
                co_await vm->UserSubCustomerCount(period);
            }(vm, period),
            QStringLiteral("子账户联系人统计"));
    }));
    auto *apps = new ChartView(ChartView::Kind::Line);
    auto *total = new ChartView(ChartView::Kind::Line);
    auto *perSub = new ChartView(ChartView::Kind::Bar);
    m_charts << apps << total << perSub;
    l->addWidget(chartBox(QStringLiteral("应用增长曲线图"), apps, tab), 1);
    l->addWidget(chartBox(QStringLiteral("用户增长曲线图"), total, tab), 1);
    l->addWidget(chartBox(QStringLiteral("子账户客户数量增长曲线图"), perSub, tab), 1);
    return tab;
}

// kind must be 0, 1 or 2, since it also indexes the section names at the end. Own contacts get
// edit, share and delete, sub-account contacts edit and delete, and shared ones a remark and an
// end to the sharing. The row is held by shared pointer, but the view model is not owned, so it
// has to outlive the cell.
OperationCell::OperationCell(int kind, CustomerRow row, CustomerCenterVM *vm, QWidget *parent)
    : QFrame(parent), m_row(std::move(row)), m_vm(vm)
{
    Controls::SetClasses(this, {QStringLiteral("DataGridCell")});
    setFocusPolicy(Qt::ClickFocus);
    auto *l = new QHBoxLayout(this);
    l->setContentsMargins(2, 2, 2, 2);
    l->setSpacing(4);
    const auto add = [&](const QString &caption, const QString &style, int width, auto action) {
        auto *b = button(caption, style, width, 24, this);
        connect(b, &QPushButton::clicked, this, action);
        l->addWidget(b);
    };
    const QString primary = QStringLiteral("primary");
    const QString plain = QStringLiteral("plain");
    if (kind == 0 || kind == 1)
        add(QStringLiteral("编辑"), primary, 38, [this] { Edit(); });
    if (kind == 0)
        add(QStringLiteral("共享"), primary, 38, [this] { fireAndForget(Share(), QStringLiteral("共享")); });
    if (kind == 0 || kind == 1)
        add(QStringLiteral("删除"), plain, 35, [this] { fireAndForget(Delete(), QStringLiteral("删除")); });
    if (kind == 2) {
        add(QStringLiteral("添加备注"), primary, 60, [this] { AddRemark(); });
        add(QStringLiteral("解除"), plain, 45, [this] { fireAndForget(Unshare(), QStringLiteral("解除")); });
    }
    l->addStretch();
    static const char *const sections[] = {"OperationCellTemplate", "OperationCellTemplateSub",
                                           "OperationCellTemplateShare"};
    Core::Utils::T::UpdateControlsLanguage(QString::fromLatin1(sections[kind]), this);
}

void OperationCell::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    QFrame::mousePressEvent(event);
}

// The window has no parent and deletes itself on close. It is not modal, so the list may reload
// and remove this cell while it is open; the window holds its own reference to the row for that
// case.
void OperationCell::Edit()
{
    auto *w = new EditCusTomer();
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setcustomerModel(m_row);
    // Over the window the user works in, not at the screen's corner.
    Controls::CentreOnMainWindow(w);
    w->show();
}

void OperationCell::AddRemark()
{
    auto *w = new EditCusTomerRemake();
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setcustomerModel(m_row);
    // Over the window the user works in, not at the screen's corner.
    Controls::CentreOnMainWindow(w);
    w->show();
}

QCoro::Task<void> OperationCell::Share()
{
    if (!Prompts::Confirm(
            Core::Utils::T::L(QStringLiteral("CustomerCenter"), QStringLiteral("你确认要设置为共享联系人吗？")),
            Core::Utils::T::L(QStringLiteral("CustomerCenter"), QStringLiteral("设置共享联系人"))))
        co_return;
    // Copied to a local because the list may reload during the wait and take this cell with it.
    // After the co_await only locals may be used, no members.
    CustomerCenterVM *vm = m_vm;
    // editCustomer is given only a code, not a contact, so the row has to be the selected value
    // before the call.
    vm->setSelectedValue(m_row);
    // The code tells the view model which change to make: sharing passes 3 and ending it 2, while
    // the full form passes 1 and the remark form 4.
    const bool ok = co_await vm->editCustomer(QStringLiteral("3"));
    Prompts::Notify(ok ? Core::Utils::T::L(QStringLiteral("CustomerCenter"), QStringLiteral("设置成功"))
                       : Core::Utils::T::L(QStringLiteral("CustomerCenter"), QStringLiteral("设置失败")));
}

QCoro::Task<void> OperationCell::Delete()
{
    if (!Prompts::Confirm(
            Core::Utils::T::L(QStringLiteral("CustomerCenter"), QStringLiteral("你确认要删除当前联系人吗？")),
            Core::Utils::T::L(QStringLiteral("CustomerCenter"), QStringLiteral("删除联系人"))))
        co_return;
    // The same order as in Share: ask, copy the pointer, select the row, then wait. Nothing after
    // the wait touches the cell, which the reload may have removed.
    CustomerCenterVM *vm = m_vm;
    vm->setSelectedValue(m_row);
    co_await vm->DeleteCustomer(); // a refused deletion leaves the row in the reloaded list
}

QCoro::Task<void> OperationCell::Unshare()
{
    if (!Prompts::Confirm(
            Core::Utils::T::L(QStringLiteral("CustomerCenter"), QStringLiteral("你确认要解除当前共享联系人吗？")),
            Core::Utils::T::L(QStringLiteral("CustomerCenter"), QStringLiteral("解除共享联系人"))))
        co_return;
    CustomerCenterVM *vm = m_vm;
    vm->setSelectedValue(m_row);
    // The counterpart of Share, with the same selection step before it. The notice needs only the
    // result and no member of the cell.
    const bool ok = co_await vm->editCustomer(QStringLiteral("2"));
    Prompts::Notify(ok ? Core::Utils::T::L(QStringLiteral("CustomerCenter"), QStringLiteral("解除成功"))
                       : Core::Utils::T::L(QStringLiteral("CustomerCenter"), QStringLiteral("解除失败")));
}

// Builds what both edit forms share: the theme, a thin border, a scroll area and the empty m_panel
// that the derived constructors fill. m_copy is created here and only ever refilled, so fields
// bound to it in a derived constructor stay bound when setcustomerModel brings the row later.
EditCustomerWindowBase::EditCustomerWindowBase(std::shared_ptr<CustomerCenterVM> vm, QWidget *parent)
    : QWidget(parent, Qt::Window), m_vm(orResolve(std::move(vm))), m_copy(std::make_shared<CusTomerModelVM>())
{
    // At night the forms' labels and choices take a light grey that reads on the dark face.
    Controls::FollowTheme(this, customerCentreStyleSheet(),
                          QStringLiteral("*[class~=\"label\"], *[class~=\"radioGroup\"] QRadioButton { color: #c0c4cc; }"
                                         "*[class~=\"title\"] { color: #e5e6eb; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *border = new QFrame(this);
    border->setObjectName(QStringLiteral("editBorder"));
    border->setStyleSheet(QStringLiteral("#editBorder { border: 1px solid #DCDFE6; }"));
    outer->addWidget(border);
    // The fields keep their places; a window smaller than they need scrolls to them.
    auto *scroll = new QScrollArea(border);
    scroll->setObjectName(QStringLiteral("editScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The panel grows with the window but not below its minimum size, and that is where scrolling
    // begins. This is why reach works on the panel's minimum size.
    scroll->setWidgetResizable(true);
    m_panel = new QWidget;
    scroll->setWidget(m_panel);
    auto *inner = new QVBoxLayout(border);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(scroll);
}

// Fills the existing copy, which the fields are bound to, and leaves the list's row alone until a
// save succeeds. The copy and not the row becomes the selected value, so that a save sends what
// was typed. With a null row the copy keeps its values and SaveClicked has nothing to write back
// to.
void EditCustomerWindowBase::setcustomerModel(CustomerRow row)
{
    m_row = std::move(row);
    if (m_row)
        m_copy->CopyFrom(*m_row);
    m_vm->setSelectedValue(m_copy);
}

namespace {

// A labelled group: it grows with its label's text (a language's longer words), and the panel
// keeps it in reach of its scroll bars.
class LabelledGroup : public QFrame {
public:
    LabelledGroup(QWidget *panel, std::function<void(const QWidget *)> grown) : QFrame(panel), m_grown(std::move(grown))
    {
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QFrame::resizeEvent(event);
        // The geometry is already the new one when a resize event arrives, so the callback can
        // measure the group right away.
        m_grown(this);
    }

private:
    std::function<void(const QWidget *)> m_grown;
};

} // namespace

// Puts a label and its input into one frame on the panel, which takes over the input. With
// inputLeft from 0 up, the input starts at that x within the group and the group is as wide as the
// two need. A negative inputLeft pushes the input to the right end of a group of 245 by 38, so
// that fields below each other line up.
QWidget *EditCustomerWindowBase::group(QWidget *panel, int left, int top, const QString &label, QWidget *input,
                                       int inputLeft)
{
    auto *g = new LabelledGroup(panel, [panel](const QWidget *placed) { reach(panel, placed); });
    Controls::SetClasses(g, {QStringLiteral("oneLine")});
    g->setProperty("groupLabel", label);
    auto *text = new QLabel(label, g);
    Controls::SetClasses(text, {QStringLiteral("label")});
    input->setParent(g);
    // The label and its input side by side: a longer label moves the input on rather than under it.
    auto *row = new QHBoxLayout(g);
    row->setContentsMargins(7, 0, 8, 0);
    row->setSpacing(8);
    row->setSizeConstraint(QLayout::SetMinimumSize); // the group grows with its label
    // The input's height is read before any layout has run, so it must arrive with its size set.
    // The remark boxes, 131 high, count as tall and get their label near the top instead of
    // halfway down.
    const bool tall = input->height() > 38;
    row->addWidget(text, 0, tall ? Qt::AlignTop : Qt::AlignVCenter);
    if (tall)
        text->setContentsMargins(0, 8, 0, 0);
    if (inputLeft >= 0) {
        // 7 is the left margin and 8 the spacing: for inputLeft 80 the label is at least 65 wide,
        // and 7 + 65 + 8 puts the input at 80. A longer label moves it further right.
        text->setMinimumWidth(inputLeft - 7 - 8);
        row->addWidget(input, 0, Qt::AlignVCenter);
        g->setGeometry(left, top, inputLeft + input->width() + 8, std::max(38, input->height()));
    } else {
        row->addStretch();
        row->addWidget(input, 0, Qt::AlignVCenter);
        g->setGeometry(left, top, 245, 38);
    }
    // Called directly as well, because a widget that is not shown yet gets its resize event only
    // later.
    reach(panel, g);
    return g;
}

// Only ever raises the panel's minimum size, so the order of the calls does not matter. QRect's
// right and bottom are the last pixels inside, hence the + 1: a group at 19 with a width of 245
// ends at 263 and asks for 263 + 1 + 19 = 283.
void EditCustomerWindowBase::reach(QWidget *panel, const QWidget *placed)
{
    // The panel scrolls to what it holds, with the margin it has on the left and top.
    const QRect r = placed->geometry();
    panel->setMinimumSize(panel->minimumSize().expandedTo(QSize(r.right() + 1 + 19, r.bottom() + 1 + 19)));
}

// The property is looked up by its name at run time, so the compiler does not notice when one is
// renamed in CusTomerModelVM.
void EditCustomerWindowBase::bindText(QWidget *box, const char *property)
{
    Binding::bind(box, "Text", m_copy.get(), QString::fromLatin1(property), BindingMode::TwoWay);
}

// The derived class chooses the kind of save in editCustomer. On success the copy goes back into
// the list's row, whose change signal updates the grid without a reload, and the window closes
// last because closing may delete it. On failure the row stays as it was and the typed values
// remain in the copy.
QCoro::Task<void> EditCustomerWindowBase::SaveClicked()
{
    const bool ok = co_await editCustomer();
    if (ok) {
        if (m_row)
            m_row->CopyFrom(*m_copy);
        Prompts::Show(Core::Utils::T::L(QStringLiteral("CustomerCenter"), QStringLiteral("修改成功")));
        close();
    } else {
        onSaveFailed();
    }
}

namespace {

ElTextBox *textBox(int width = 158, int height = 30)
{
    auto *box = new ElTextBox;
    Controls::SetClasses(box, {QStringLiteral("singleLine"), QStringLiteral("textBox")});
    box->setFixedSize(width, height);
    // A one-line box never scrolls: the night sheet's frame leaves its line a few pixels short of
    // the box, and a scroll bar would then stand beside the text.
    if (height <= 34)
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return box;
}

// The narrowest a one-line field of the customer form becomes beside a long label.
constexpr int FieldLeastWidth = 100;

ElSelect *dropDown(const QStringList &choices)
{
    auto *box = new ElSelect;
    box->addItems(choices);
    // No choice is selected until the binding sets one; otherwise the first option would look like
    // the contact's own value.
    box->setCurrentIndex(-1);
    box->setFixedSize(158, 29);
    return box;
}

// width and height are fractions of the usable screen area. Without a screen it reckons with 1600
// by 1000, so 0.5 and 0.5 give 800 by 500.
void sizeToScreen(QWidget *w, double width, double height)
{
    const QScreen *screen = w->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1600, 1000);
    w->resize(int(area.width() * width), int(area.height() * height));
}

} // namespace

// Places the groups by coordinates first and then hands them to a grid that works out rows and
// columns from those same coordinates. A left or top added to the tables here must therefore also
// be in the lists tops and lefts below, or the grid leaves that group out.
EditCusTomer::EditCusTomer(std::shared_ptr<CustomerCenterVM> vm, QWidget *parent)
    : EditCustomerWindowBase(std::move(vm), parent)
{
    setWindowTitle(QStringLiteral("修改信息"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    sizeToScreen(this, 0.5, 0.5);
    const struct {
        int left, top;
        const char *label;
        const char *property;
    } texts[] = {{19, 19, "客户姓名", "Name"},           {300, 19, "备注名", "reamkeName"},
                 {600, 19, "电话号码", "PhoneNumber"},   {19, 57, "国家", "country"},
                 {300, 131, "自定义标签", "customTags"}, {19, 168, "公司", "company"},
                 {300, 168, "职位", "position"}};
    for (const auto &t : texts) {
        auto *box = textBox();
        group(m_panel, t.left, t.top, QString::fromUtf8(t.label), box);
        bindText(box, t.property);
    }
    auto *genders = new QWidget;
    genders->setFixedSize(140, 30);
    auto *male = new QRadioButton(QStringLiteral("男"), genders);
    auto *female = new QRadioButton(QStringLiteral("女"), genders);
    auto *gender = new QButtonGroup(genders);
    gender->setObjectName(QStringLiteral("Gender"));
    gender->addButton(male);
    gender->addButton(female);
    male->move(0, 5);
    female->move(67, 5);
    group(m_panel, 300, 57, QStringLiteral("性别"), genders, 100);
    // Each button has a property of its own on the copy. The button group lets only one be
    // checked, so choosing one unchecks the other and both properties follow.
    Binding::bind(male, "checked", m_copy.get(), QStringLiteral("mIsChecked"), BindingMode::TwoWay);
    Binding::bind(female, "checked", m_copy.get(), QStringLiteral("IsChecked"), BindingMode::TwoWay);

    const struct {
        int left, top;
        const char *label;
        const char *property;
        // Points to the static option lists of FanRemarkVM, so the choices are kept in one place.
        const QStringList *choices;
    } drops[] = {{19, 95, "客户等级", "grade", &FanRemarkVM::GradeOptions},
                 {300, 95, "订单阶段", "orderStage", &FanRemarkVM::OrderStageOptions},
                 {600, 95, "销售阶段", "saleStage", &FanRemarkVM::SaleStageOptions},
                 {19, 131, "媒体来源", "mediaSources", &FanRemarkVM::MediaSourcesOptions}};
    for (const auto &d : drops) {
        auto *box = dropDown(*d.choices);
        group(m_panel, d.left, d.top, QString::fromUtf8(d.label), box);
        Binding::bind(box, "currentText", m_copy.get(), QString::fromLatin1(d.property), BindingMode::TwoWay);
    }
    auto *remark = textBox(230, 131);
    remark->SetAcceptsReturn(true);
    group(m_panel, 19, 280, QStringLiteral("备注"), remark, 80);
    bindText(remark, "remake");

    auto *buttons = new QWidget(m_panel);
    buttons->setGeometry(300, 420, 89 + 200 + 89, 34);
    auto *save = button(QStringLiteral("保存"), QStringLiteral("primary"), 89, 34, buttons);
    auto *closeButton = button(QStringLiteral("关闭"), QStringLiteral("primary"), 89, 34, buttons);
    closeButton->move(89 + 200, 0);
    // The strip has no layout and so no size hint of its own; without this minimum the grid could
    // shrink it. Its width is 89 + 200 + 89 = 378.
    buttons->setMinimumSize(buttons->size());
    // The places above name the groups' rows and columns: a grid keeps each column as wide as its
    // widest label makes it (a language's longer words), so that no group runs into the next and
    // the buttons stand under the remark, not on it.
    auto *grid = new QGridLayout(m_panel);
    grid->setContentsMargins(19, 19, 19, 19);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(0);
    // The index in these lists is the grid's row or column: the group at 600, 95 lands in row 2,
    // column 2.
    const QList<int> tops = {19, 57, 95, 131, 168, 280, 420};
    const QList<int> lefts = {19, 300, 600};
    for (QWidget *placed : m_panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const int row = int(tops.indexOf(placed->y())), column = int(lefts.indexOf(placed->x()));
        // indexOf returns -1 for a place that is not listed, and the grid must not be given a
        // negative cell.
        if (row < 0 || column < 0)
            continue;
        // A one-line field gives up some of its width to a longer label before its column grows.
        for (QWidget *field : placed->findChildren<ElTextBox *>(QString(), Qt::FindDirectChildrenOnly))
            if (field->height() <= 34) {
                // textBox fixed the width at 158, which set minimum and maximum alike. Lowering
                // only the minimum lets the layout choose between 100 and 158. The tall remark box
                // is passed over and keeps its size.
                field->setMinimumWidth(FieldLeastWidth);
                field->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            }
        for (QWidget *field : placed->findChildren<ElSelect *>(QString(), Qt::FindDirectChildrenOnly)) {
            field->setMinimumWidth(FieldLeastWidth);
            field->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        }
        // These two span two columns, so that their width does not have to fit into one, and they
        // stay at the top left of their cells. The other groups fill theirs.
        const bool wide = placed == buttons || placed->height() > 38; // the buttons, the remark
        grid->addWidget(placed, row, column, 1, wide ? 2 : 1, wide ? Qt::AlignLeft | Qt::AlignTop : Qt::Alignment());
        grid->setRowMinimumHeight(row, placed->height());
    }
    // Adds 36 pixels of space between the company row and the remark. It has to follow the loop,
    // which sets this row's height from its groups.
    grid->setRowMinimumHeight(4, 38 + 36);
    // Row 7 is empty and takes all spare height, which keeps the rows above it together in a tall
    // window.
    grid->setRowStretch(int(tops.size()), 1);
    // The reach of the places above is no more: the grid's groups set it again as they are laid.
    m_panel->setMinimumSize(0, 0);
    connect(save, &QPushButton::clicked, this, [this] { fireAndForget(SaveClicked(), QStringLiteral("保存")); });
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    fireAndForget(Core::Utils::T::InitCultureOnLoaded(this), QStringLiteral("EditCusTomer translation"));
}

QCoro::Task<bool> EditCusTomer::editCustomer()
{
    // The local copy lives in the coroutine's frame and keeps the view model alive if the window
    // is closed and deleted during the wait.
    auto vm = m_vm;
    co_return co_await vm->editCustomer(QStringLiteral("1"));
}

void EditCusTomer::onSaveFailed()
{
    Prompts::Show(Core::Utils::T::L(QStringLiteral("EditCusTomer"), QStringLiteral("请检查电话号码是否正确！")), this);
}

EditCusTomerRemake::EditCusTomerRemake(std::shared_ptr<CustomerCenterVM> vm, QWidget *parent)
    : EditCustomerWindowBase(std::move(vm), parent)
{
    // The remark form keeps its Chinese texts in every UI language.
    setWindowTitle(QStringLiteral("添加备注"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    sizeToScreen(this, 0.2, 0.3);
    // A fifth of the screen wide: the remark and the buttons under it fit it.
    auto *remark = textBox(180, 131);
    remark->SetAcceptsReturn(true);
    group(m_panel, 19, 50, QStringLiteral("备注"), remark, 80);
    bindText(remark, "remake");
    auto *buttons = new QWidget(m_panel);
    buttons->setGeometry(35, 190, 89 + 20 + 89, 34);
    auto *save = button(QStringLiteral("保存"), QStringLiteral("primary"), 89, 34, buttons);
    auto *closeButton = button(QStringLiteral("关闭"), QStringLiteral("primary"), 89, 34, buttons);
    closeButton->move(89 + 20, 0);
    // The button strip is no LabelledGroup and does not report its own size, so without this call
    // the panel might not scroll down to it. The remark group asks for 306 by 200 and the strip
    // for 252 by 243, which makes 306 by 243 together.
    reach(m_panel, buttons);
    connect(save, &QPushButton::clicked, this, [this] { fireAndForget(SaveClicked(), QStringLiteral("保存")); });
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    fireAndForget(Core::Utils::T::InitCultureOnLoaded(this), QStringLiteral("EditCusTomerRemake translation"));
}

QCoro::Task<bool> EditCusTomerRemake::editCustomer()
{
    // Held for the length of the wait, as in EditCusTomer; only the code differs, so the view
    // model can tell a remark from a full edit.
    auto vm = m_vm;
    co_return co_await vm->editCustomer(QStringLiteral("4"));
}

} // namespace Corvanti::Tools
