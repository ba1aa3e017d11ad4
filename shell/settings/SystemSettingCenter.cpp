#include "shell/settings/SystemSettingCenter.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "common/viewmodel/Binding.h"
#include "core/i18n/T.h"
#include "core/startup/AppBuilder.h"
#include "core/state/AppItemVM.h"
#include "core/state/CurrentAppUtil.h"
#include "core/state/CurrentUserUtil.h"
#include "core/state/Globals.h"
#include "core/utils/IocUtil.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/Images.h"
#include "shell/controls/Inputs.h"
#include "shell/settings/SettingsPrompts.h"
#include "shell/settings/SystemSettingCenterVM.h"
#include "shell/settings/UpdateWindow.h"
#include "shell/settings/UpdateWindowVM.h"

#include <QButtonGroup>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace Corvanti::Settings {

using Core::Utils::CurrentAppUtil;
using Core::Utils::CurrentUserUtil;
using Core::Utils::Globals;
using ViewModel::AppItemVM;

namespace {

SystemSettingCenter::UpdateWindowPresenter &updatePresenter()
{
    static SystemSettingCenter::UpdateWindowPresenter presenter;
    return presenter;
}

// The centre's messages in the interface language; `detail` (a failure's own message) as it is.
void tell(QWidget *owner, const QString &text, const QString &caption, const QString &detail = {})
{
    const QString category = QStringLiteral("SystemSettingCenter");
    SettingsPrompts::Show(Core::Utils::T::L(category, text) + detail,
                          caption.isEmpty() ? caption : Core::Utils::T::L(category, caption), owner);
}

// Lays its widgets out left to right, wrapping to the next row where the width ends.
class WrapLayout : public QLayout {
public:
    explicit WrapLayout(QWidget *parent) : QLayout(parent) { setContentsMargins(40, 0, 40, 0); }
    ~WrapLayout() override
    {
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem *item) override { m_items.append(item); }
    void insertWidgetAt(int index, QWidget *w)
    {
        addChildWidget(w);
        m_items.insert(index < 0 || index > m_items.size() ? m_items.size() : index, new QWidgetItem(w));
        invalidate();
    }
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int i) const override { return i >= 0 && i < m_items.size() ? m_items.at(i) : nullptr; }
    QLayoutItem *takeAt(int i) override { return i >= 0 && i < m_items.size() ? m_items.takeAt(i) : nullptr; }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override
    {
        return QSize(260, heightForWidth(geometry().width() > 0 ? geometry().width() : 900));
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        place(rect, true);
    }

private:
    int place(const QRect &rect, bool apply) const
    {
        const QMargins m = contentsMargins();
        const QRect area = rect.marginsRemoved(m);
        int x = area.x(), y = area.y() + 5, rowHeight = 0;
        for (QLayoutItem *item : m_items) {
            const QSize size = item->sizeHint();
            if (x + size.width() > area.right() && x > area.x()) {
                x = area.x();
                y += rowHeight + 10;
                rowHeight = 0;
            }
            if (apply)
                item->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + 10;
            rowHeight = qMax(rowHeight, size.height());
        }
        return y + rowHeight + 5 - rect.y() + m.bottom();
    }
    QList<QLayoutItem *> m_items;
};

// One entry's card: icon, name and the switch; a drag source and a drop target.
class AppCard : public QFrame {
public:
    AppCard(AppItemVM *entry, SystemSettingCenter *center) : m_entry(entry), m_center(center)
    {
        setObjectName(QStringLiteral("appCard"));
        setFixedSize(200, 60);
        setAcceptDrops(true);
        setBorder(false);
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(2);
        shadow->setOffset(0, 0);
        setGraphicsEffect(shadow);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 4, 0);
        auto *icon = new Controls::Picture(this);
        icon->setFixedSize(20, 20);
        Binding::bind(icon, "Source", entry, QStringLiteral("AppImage"));
        row->addWidget(icon);
        row->addSpacing(10);
        auto *name = new QLabel(this);
        name->setObjectName(QStringLiteral("appName"));
        Binding::bind(name, "text", entry, QStringLiteral("AppName"));
        row->addWidget(name, 1);
        auto *toggle = new Controls::ElSwitch(this);
        toggle->setObjectName(QStringLiteral("appUsed"));
        Binding::bind(toggle, "IsChecked", entry, QStringLiteral("IsUsed"), BindingMode::TwoWay);
        QPointer<AppItemVM> guarded(entry);
        connect(toggle, &Controls::ElSwitch::IsCheckedChanged, this, [guarded] {
            if (guarded)
                guarded->SaveTranslationSettings();
        });
        row->addWidget(toggle);
    }
    AppItemVM *Entry() const { return m_entry; }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || !m_entry)
            return QFrame::mousePressEvent(event);
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setText(m_entry->AppName());
        drag->setMimeData(data);
        drag->exec(Qt::MoveAction);
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (!event->mimeData()->hasText())
            return;
        event->setDropAction(Qt::MoveAction);
        event->accept();
        setBorder(true);
    }
    void dragLeaveEvent(QDragLeaveEvent *) override { setBorder(false); }
    void dropEvent(QDropEvent *event) override
    {
        setBorder(false);
        event->setDropAction(Qt::MoveAction);
        event->accept();
        if (m_center && m_entry)
            m_center->DropOn(m_entry, event->mimeData()->text());
    }

private:
    void setBorder(bool over)
    {
        setStyleSheet(QStringLiteral("#appCard { border: 1px solid %1; background: palette(base); }")
                          .arg(over ? QStringLiteral("#f00") : QStringLiteral("#DCDFE6")));
    }
    QPointer<AppItemVM> m_entry;
    QPointer<SystemSettingCenter> m_center;
};

QLabel *link(const QString &text, QWidget *parent, const QString &name)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setCursor(Qt::PointingHandCursor);
    label->setStyleSheet(QStringLiteral("color: #409eff;"));
    return label;
}

// Runs the action on a left mouse press of the watched label.
class PressFilter : public QObject {
public:
    PressFilter(QWidget *target, std::function<void()> action) : QObject(target), m_action(std::move(action))
    {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_action();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_action;
};

QLabel *label(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setMinimumWidth(80);
    return l;
}

} // namespace

void SystemSettingCenter::SetUpdateWindowPresenter(UpdateWindowPresenter presenter)
{
    updatePresenter() = std::move(presenter);
}

SystemSettingCenter::SystemSettingCenter(QWidget *parent) : QWidget(parent), m_alive(std::make_shared<bool>(true))
{
    setObjectName(QStringLiteral("SystemSettingCenter"));
    m_vm = Core::Utils::IocUtil::Instance().Resolve<SystemSettingCenterVM>();
    if (!m_vm)
        throw InvalidOperationException(QStringLiteral("SystemSettingCenterVM is not registered"));

    auto &user = CurrentUserUtil::Instance();
    m_vm->setDayMode(user.DayMode());
    m_vm->setLandscapeMode(user.LandscapeMode());

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(scroll);
    auto *stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 0, 0, 20);
    const QList<QWidget *> sections = {
        buildSection(
            QStringLiteral("应用设置"),
            QStringLiteral("自定义左侧栏平台展示，鼠标拖拽可以更换显示顺序，如需要支持其他平台，可与我们联系。"),
            buildAppSection()),
        buildSection(QStringLiteral("系统语言"), {}, buildLanguage()),
        buildSection(QStringLiteral("显示设置"), {}, buildLayoutChoice()),
        buildSection(QStringLiteral("代理设置（全局）"),
                     QStringLiteral("全局代理设置，对于未进行单独设置的会话，代理设置和全局代理设置一致。"),
                     buildProxy()),
        buildSection(QStringLiteral("系统设置"), {}, buildSystem()),
        buildSection(QStringLiteral("关于"), {}, buildAbout()),
    };
    for (int i = 0; i < sections.size(); ++i) {
        if (i > 0) {
            auto *rule = new QFrame(page);
            rule->setFixedHeight(1);
            rule->setStyleSheet(QStringLiteral("background: #E4E7ED;"));
            auto *ruleRow = new QHBoxLayout;
            ruleRow->setContentsMargins(40, 20, 200, 0);
            ruleRow->addWidget(rule);
            stack->addLayout(ruleRow);
        }
        stack->addWidget(sections.at(i));
    }
    stack->addStretch();
    scroll->setWidget(page);
    outer->addWidget(scroll);
    OnInitialized();
}

SystemSettingCenter::~SystemSettingCenter()
{
    *m_alive = false;
    // The cards that show the entries go before the entries.
    if (m_appListPanel)
        while (QLayoutItem *item = m_appListPanel->layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    qDeleteAll(m_appList);
}

QWidget *SystemSettingCenter::buildSection(const QString &title, const QString &description, QWidget *controls)
{
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("settingCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#settingCard { background: palette(base); }"));
    auto *grid = new QGridLayout(card);
    grid->setContentsMargins(0, 0, 0, 0);
    auto *heading = new QLabel(title, card);
    heading->setStyleSheet(QStringLiteral("font-size: 20px;"));
    heading->setContentsMargins(40, 0, 0, 0);
    heading->setFixedHeight(50);
    grid->addWidget(heading, 0, 0);
    auto *text = new QLabel(description, card);
    text->setStyleSheet(QStringLiteral("font-size: 14px;"));
    text->setContentsMargins(40, 0, 0, 0);
    text->setFixedHeight(40);
    grid->addWidget(text, 1, 0);
    controls->setParent(card);
    grid->addWidget(controls, 2, 0);
    return card;
}

QWidget *SystemSettingCenter::buildAppSection()
{
    m_appListPanel = new QWidget;
    m_appListPanel->setObjectName(QStringLiteral("appListPanel"));
    new WrapLayout(m_appListPanel);
    return m_appListPanel;
}

QWidget *SystemSettingCenter::buildLanguage()
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(40, 0, 40, 0);
    auto *select = new Controls::ElSelect(box);
    select->setObjectName(QStringLiteral("language"));
    auto &globals = Globals::Instance();
    for (const Core::Utils::CultureName &culture : globals.CultureNames())
        select->addItem(culture.first, culture.second);
    select->setCurrentIndex(select->findData(globals.GlobalCultureName()));
    SystemSettingCenterVM *vm = m_vm.get();
    connect(select, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [select, vm](int index) {
        if (index < 0)
            return;
        const QString culture = select->itemData(index).toString();
        // The choice holds for this run even when it could not be kept for the next one.
        const bool kept = vm->SaveCultureName(culture);
        Globals::Instance().setGlobalCultureName(culture);
        if (!kept)
            tell(select->window(), QStringLiteral("界面语言未能保存，下次登录时将恢复原来的语言。"),
                 QStringLiteral("提示"));
    });
    // The languages' names follow the interface language (renamed in place: the choice stays).
    connect(&globals, &ObservableObject::PropertyChanged, select, [select](const QString &name) {
        if (name != QLatin1String("CultureNames"))
            return;
        for (const Core::Utils::CultureName &culture : Globals::Instance().CultureNames())
            if (const int i = select->findData(culture.second); i >= 0)
                select->setItemText(i, culture.first);
    });
    row->addWidget(select);
    row->addStretch();
    return box;
}

QWidget *SystemSettingCenter::buildLayoutChoice()
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(40, 0, 40, 0);
    auto *top = new QRadioButton(QStringLiteral("应用列表置于顶部"), box);
    top->setObjectName(QStringLiteral("layoutTop"));
    auto *left = new QRadioButton(QStringLiteral("应用列表置于左侧"), box);
    left->setObjectName(QStringLiteral("layoutLeft"));
    auto *group = new QButtonGroup(box);
    group->addButton(top);
    group->addButton(left);
    SystemSettingCenterVM *vm = m_vm.get();
    const auto show = [top, left, vm] {
        const QSignalBlocker a(top), b(left);
        (vm->LandscapeMode() ? left : top)->setChecked(true);
    };
    show();
    connect(vm, &ObservableObject::PropertyChanged, box, [show](const QString &name) {
        if (name == QLatin1String("LandscapeMode"))
            show();
    });
    connect(top, &QRadioButton::toggled, this, [vm](bool on) {
        if (!on)
            return;
        vm->setLandscapeMode(false);
        vm->Save();
    });
    connect(left, &QRadioButton::toggled, this, [vm](bool on) {
        if (!on)
            return;
        vm->setLandscapeMode(true);
        vm->Save();
    });
    row->addWidget(top);
    row->addWidget(left);
    row->addStretch();
    return box;
}

QWidget *SystemSettingCenter::buildProxy()
{
    auto *box = new QWidget;
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(40, 0, 40, 0);
    SystemSettingCenterVM *vm = m_vm.get();
    int r = 0;
    auto *toggle = new Controls::ElSwitch(box);
    toggle->setObjectName(QStringLiteral("globalUseProxy"));
    Binding::bind(toggle, "IsChecked", vm, QStringLiteral("UseProxy"), BindingMode::TwoWay);
    grid->addWidget(label(QStringLiteral("开启代理"), box), r, 0);
    grid->addWidget(toggle, r++, 1, Qt::AlignLeft);

    auto *protocol = new Controls::ElSelect(box);
    protocol->setObjectName(QStringLiteral("globalProtocol"));
    protocol->SetPlaceholder(QStringLiteral("请选择代理协议"));
    protocol->addItems({QStringLiteral("HTTP"), QStringLiteral("HTTPS")});
    protocol->setCurrentIndex(-1);
    Binding::bind(protocol, "currentText", vm, QStringLiteral("ProxyProtocol"), BindingMode::TwoWay);
    grid->addWidget(label(QStringLiteral("*代理协议"), box), r, 0);
    grid->addWidget(protocol, r++, 1);

    auto *host = new Controls::ElTextBox(box);
    host->setObjectName(QStringLiteral("globalHost"));
    host->SetPlaceholder(QStringLiteral("请输入主机"));
    host->setFixedHeight(32);
    Binding::bind(host, "Text", vm, QStringLiteral("Host"), BindingMode::TwoWay);
    grid->addWidget(label(QStringLiteral("*主机"), box), r, 0);
    grid->addWidget(host, r++, 1);

    m_port = new QSpinBox(box);
    m_port->setObjectName(QStringLiteral("globalPort"));
    m_port->setRange(0, 65535);
    m_port->setFixedWidth(300);
    Binding::bind(m_port, "value", vm, QStringLiteral("Port"), BindingMode::TwoWay);
    grid->addWidget(label(QStringLiteral("*端口"), box), r, 0);
    grid->addWidget(m_port, r++, 1, Qt::AlignLeft);

    auto *user = new Controls::ElTextBox(box);
    user->setObjectName(QStringLiteral("globalUserName"));
    user->SetPlaceholder(QStringLiteral("请输入用户名"));
    user->setFixedHeight(32);
    Binding::bind(user, "Text", vm, QStringLiteral("UserName"), BindingMode::TwoWay);
    grid->addWidget(label(QStringLiteral("用户名"), box), r, 0);
    grid->addWidget(user, r++, 1);

    auto *password = new QLineEdit(box);
    password->setObjectName(QStringLiteral("globalPassword"));
    password->setEchoMode(QLineEdit::Password);
    password->setPlaceholderText(QStringLiteral("请输入密码"));
    Binding::bind(password, "text", vm, QStringLiteral("Password"), BindingMode::TwoWay);
    grid->addWidget(label(QStringLiteral("密码"), box), r, 0);
    grid->addWidget(password, r++, 1);

    auto *local = new QLabel(QStringLiteral("0.0.0.0"), box);
    local->setObjectName(QStringLiteral("globalLocalIP"));
    connect(vm, &ObservableObject::PropertyChanged, local, [local, vm](const QString &name) {
        if (name == QLatin1String("localIP"))
            local->setText(vm->localIP());
    });
    grid->addWidget(label(QStringLiteral("本机IP："), box), r, 0);
    grid->addWidget(local, r++, 1);

    auto *exit = new QLabel(box);
    exit->setObjectName(QStringLiteral("globalProxyIP"));
    Binding::bind(exit, "text", vm, QStringLiteral("ProxyIP"));
    grid->addWidget(label(QStringLiteral("代理IP："), box), r, 0);
    grid->addWidget(exit, r++, 1);

    auto *buttons = new QHBoxLayout;
    auto *test = new Controls::ElButton(box);
    test->setObjectName(QStringLiteral("globalTest"));
    test->setText(QStringLiteral("测试代理"));
    test->setProperty("class", QStringLiteral("primary"));
    auto *apply = new Controls::ElButton(box);
    apply->setObjectName(QStringLiteral("globalApply"));
    apply->setText(QStringLiteral("应用"));
    apply->setProperty("class", QStringLiteral("primary"));
    std::shared_ptr<bool> alive = m_alive;
    connect(test, &QPushButton::pressed, this, [this, alive] {
        if (*alive)
            fireAndForget(TestProxyClick(), QStringLiteral("proxy test"));
    });
    connect(apply, &QPushButton::pressed, this, &SystemSettingCenter::ApplyProxyClick);
    buttons->addWidget(test);
    buttons->addWidget(apply);
    buttons->addStretch();
    grid->addLayout(buttons, r++, 1);
    grid->setColumnStretch(1, 1);
    return box;
}

QWidget *SystemSettingCenter::buildSystem()
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(40, 0, 40, 0);
    auto *day = new QRadioButton(QStringLiteral("日间模式"), box);
    day->setObjectName(QStringLiteral("dayMode"));
    auto *night = new QRadioButton(QStringLiteral("夜间模式"), box);
    night->setObjectName(QStringLiteral("nightMode"));
    auto *group = new QButtonGroup(box);
    group->addButton(day);
    group->addButton(night);
    SystemSettingCenterVM *vm = m_vm.get();
    const auto show = [day, night, vm] {
        const QSignalBlocker a(day), b(night);
        (vm->DayMode() ? day : night)->setChecked(true);
    };
    show();
    connect(vm, &ObservableObject::PropertyChanged, box, [show](const QString &name) {
        if (name == QLatin1String("DayMode"))
            show();
    });
    // The title bar's switch changes the theme in force while the centre is open: it shows that.
    connect(&CurrentUserUtil::Instance(), &ObservableObject::PropertyChanged, box, [vm](const QString &name) {
        if (name == QLatin1String("DayMode"))
            vm->setDayMode(CurrentUserUtil::Instance().DayMode());
    });
    connect(day, &QRadioButton::toggled, this, [vm](bool on) {
        if (!on)
            return;
        vm->setDayMode(true);
        vm->Save();
    });
    connect(night, &QRadioButton::toggled, this, [vm](bool on) {
        if (!on)
            return;
        vm->setDayMode(false);
        vm->Save();
    });
    row->addWidget(day);
    row->addWidget(night);
    row->addSpacing(20);
    auto *shortcut = link(QStringLiteral("创建桌面快捷方式"), box, QStringLiteral("createShortcut"));
    new PressFilter(shortcut, [this] { CreateShortcutClick(); });
    row->addWidget(shortcut);
    row->addStretch();
    return box;
}

QWidget *SystemSettingCenter::buildAbout()
{
    auto *box = new QWidget;
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(40, 0, 40, 0);
    grid->addWidget(label(QStringLiteral("版本号"), box), 0, 0);
    grid->addWidget(new QLabel(QString::fromLatin1(Globals::SOFTWARE_VERSION), box), 0, 1);
    auto *check = link(QStringLiteral("检查更新"), box, QStringLiteral("checkUpdate"));
    std::shared_ptr<bool> alive = m_alive;
    new PressFilter(check, [this, alive] {
        if (*alive)
            fireAndForget(CheckUpdateClick(), QStringLiteral("update check"));
    });
    grid->addWidget(check, 0, 2);
    grid->addWidget(label(QStringLiteral("清理缓存"), box), 1, 0);
    auto *sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(QStringLiteral("当前缓存"), box));
    auto *size = new QLabel(box);
    size->setObjectName(QStringLiteral("cacheSize"));
    Binding::bind(size, "text", m_vm.get(), QStringLiteral("totalCount"));
    sizeRow->addWidget(size);
    grid->addLayout(sizeRow, 1, 1);
    auto *clean = link(QStringLiteral("立即清理"), box, QStringLiteral("cleanCache"));
    new PressFilter(clean, [this, alive] {
        if (*alive)
            fireAndForget(CleanCacheClick(), QStringLiteral("cache cleaning"));
    });
    grid->addWidget(clean, 1, 2);
    grid->setColumnStretch(3, 1);
    return box;
}

void SystemSettingCenter::OnInitialized()
{
    fireAndForget(m_vm->Init(), QStringLiteral("settings"));
    SetAppList(CurrentAppUtil::AppListItem(false));
    fireAndForget(Core::Utils::T::InitCultureOnLoaded(this), QStringLiteral("settings texts"));
}

void SystemSettingCenter::SetAppList(const QList<AppItemVM *> &entries)
{
    auto *layout = static_cast<WrapLayout *>(m_appListPanel->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    qDeleteAll(m_appList);
    m_appList = entries;
    for (AppItemVM *entry : m_appList) {
        entry->setParent(nullptr);
        AddApp(entry, -1);
    }
}

void SystemSettingCenter::AddApp(AppItemVM *entry, int index)
{
    auto *layout = static_cast<WrapLayout *>(m_appListPanel->layout());
    layout->insertWidgetAt(index, new AppCard(entry, this));
}

QStringList SystemSettingCenter::CardNames() const
{
    QStringList names;
    auto *layout = m_appListPanel->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (auto *card = dynamic_cast<AppCard *>(layout->itemAt(i)->widget()))
            names << card->Entry()->AppName();
    return names;
}

void SystemSettingCenter::DropOn(AppItemVM *target, const QString &dragged)
{
    auto *layout = static_cast<WrapLayout *>(m_appListPanel->layout());
    const QString targetName = target->AppName();
    const auto cardAt = [layout](int i) { return static_cast<AppCard *>(layout->itemAt(i)->widget()); };
    int a = -1, cardIndex = -1;
    for (int i = 0; i < layout->count(); ++i) {
        if (a < 0 && cardAt(i)->Entry()->AppName() == targetName)
            a = i;
        if (cardIndex < 0 && cardAt(i)->Entry()->AppName() == dragged)
            cardIndex = i;
    }
    int e = -1, b = -1;
    for (int i = 0; i < m_appList.size(); ++i) {
        if (e < 0 && m_appList.at(i)->AppName() == dragged)
            e = i;
        if (b < 0 && m_appList.at(i)->AppName() == targetName)
            b = i;
    }
    if (e < 0 || cardIndex < 0 || a < 0 || b < 0)
        return;
    // Both positions are taken before the removal.
    AppItemVM *entry = m_appList.takeAt(e);
    m_appList.insert(qMin<qsizetype>(b, m_appList.size()), entry);
    QLayoutItem *item = layout->takeAt(cardIndex);
    QWidget *card = item->widget();
    delete item;
    layout->insertWidgetAt(qMin(a, layout->count()), card);
    QList<AppItemVM *> order = m_appList;
    CurrentAppUtil::Instance().UpdateList(order);
}

QString SystemSettingCenter::proxyTestText(const QString &answer) const
{
    // The test's answer in the interface's language; a failure keeps its own message after it.
    const QString failed = QStringLiteral("测试代理错误，错误消息");
    if (answer.startsWith(failed))
        return Core::Utils::T::L(this, failed) + answer.mid(failed.size());
    return Core::Utils::T::L(this, answer);
}

QCoro::Task<void> SystemSettingCenter::TestProxyClick()
{
    std::shared_ptr<bool> alive = m_alive;
    std::shared_ptr<SystemSettingCenterVM> vm = m_vm;
    QCoro::Task<QString> testing = vm->TestPoxy();
    const QString text = co_await std::move(testing);
    if (*alive)
        SettingsPrompts::Show(proxyTestText(text), {}, this);
}

void SystemSettingCenter::ApplyProxyClick()
{
    try {
        m_vm->ApplyProxy();
    } catch (const std::exception &e) {
        tell(this, {}, QStringLiteral("提示"), describeException(e));
    }
}

void SystemSettingCenter::CreateShortcutClick()
{
    if (!Core::AppBuilder::AddToDeskTop) {
        tell(this, QStringLiteral("当前平台暂不支持创建桌面快捷方式"), QStringLiteral("提示"));
        return;
    }
    try {
        QString said;
        switch (Core::AppBuilder::AddToDeskTop()) {
        case Platform::ShortcutResult::Created:
            said = QStringLiteral("桌面快捷方式创建完成");
            break;
        case Platform::ShortcutResult::AlreadyThere:
            said = QStringLiteral("桌面快捷方式已存在");
            break;
        case Platform::ShortcutResult::NoDesktopFolder:
            said = QStringLiteral("没有找到桌面文件夹，无法创建桌面快捷方式");
            break;
        }
        tell(this, said, QStringLiteral("提示"));
    } catch (const std::exception &e) {
        tell(this, QStringLiteral("创建桌面快捷方式失败："), QStringLiteral("提示"), describeException(e));
    }
}

QCoro::Task<void> SystemSettingCenter::CheckUpdateClick()
{
    std::shared_ptr<bool> alive = m_alive;
    QString message, detail;
    try {
        std::shared_ptr<Core::Utils::IUpdateManager> manager = Globals::CreateUpdateManager();
        QCoro::Task<std::optional<Core::Utils::UpdateInfo>> checking = manager->CheckForUpdatesAsync();
        std::optional<Core::Utils::UpdateInfo> found = co_await std::move(checking);
        if (!*alive)
            co_return;
        if (found) {
            UpdateWindowVM vm(manager, found);
            if (updatePresenter()) {
                updatePresenter()(&vm);
            } else {
                UpdateWindow window(&vm, this);
                window.exec();
            }
            co_return;
        }
        message = QStringLiteral("已经是最新版本!");
    } catch (const Core::Utils::NotInstalledException &) {
        message = QStringLiteral("当前程序不是通过安装包安装，无法自动升级。");
    } catch (const std::exception &e) {
        message = QStringLiteral("检查更新失败：");
        detail = describeException(e);
    }
    if (*alive)
        tell(this, message, QStringLiteral("提示"), detail);
}

QString SystemSettingCenter::cleaningText(const SystemSettingCenterVM::Cleaning &cleaning) const
{
    // What stayed is the figure after, told with the figure's own size; a cleaning that removed
    // nothing of what it found is no success.
    const QString done = Core::Utils::T::L(this, QStringLiteral("清理缓存完成"));
    if (cleaning.after <= 0)
        return done;
    const QString left = Core::Utils::T::L(this, QStringLiteral("正在使用、未能清理的缓存：")) +
                         SystemSettingCenterVM::FormatSize(cleaning.after);
    return cleaning.removed > 0 ? done + QLatin1Char('\n') + left : left;
}

QCoro::Task<void> SystemSettingCenter::CleanCacheClick()
{
    std::shared_ptr<bool> alive = m_alive;
    std::shared_ptr<SystemSettingCenterVM> vm = m_vm;
    QString said;
    try {
        QCoro::Task<SystemSettingCenterVM::Cleaning> cleaning = vm->ClearTempFilesInRoaming();
        const SystemSettingCenterVM::Cleaning cleaned = co_await std::move(cleaning);
        if (*alive)
            said = cleaningText(cleaned);
    } catch (const std::exception &e) {
        Log::info(QStringLiteral("cache cleaning: %1").arg(describeException(e)));
        if (*alive)
            said = Core::Utils::T::L(this, QStringLiteral("清理缓存失败：")) + describeException(e);
    }
    if (!*alive)
        co_return;
    SettingsPrompts::Show(said, {}, this);
    // Measured anew: what the engine removed after the box came up shows too.
    if (*alive)
        fireAndForget(vm->GetTempFilesInRoaming(), QStringLiteral("cache size"));
}

} // namespace Corvanti::Settings
