#include "shell/tools/UserCenter.h"

#include "common/Errors.h"
#include "common/Tasks.h"
#include "core/i18n/T.h"
#include "core/state/CurrentUserUtil.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/Grids.h"
#include "shell/controls/popups/MessageBox.h"
#include "shell/controls/ThemedSheet.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/tools/Prompts.h"
#include "shell/tools/QuickReplyEditWindow.h"
#include "shell/tools/QuickReplyVM.h"
#include "shell/tools/SubAccountDialogsVM.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace Corvanti::Tools {

using Controls::ElButton;

namespace {

ElButton *button(const QString &caption, QWidget *parent, int width = 60, int height = 26)
{
    auto *b = new ElButton(parent);
    b->setText(caption);
    Controls::SetClasses(b, {QStringLiteral("primary")});
    // The width at least, wider where the caption in the interface's language needs it.
    b->setFixedHeight(height);
    b->setMinimumWidth(width);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    b->resize(std::max(width, b->sizeHint().width()), height);
    return b;
}

QTableWidget *grid(const QStringList &headers, QWidget *parent)
{
    auto *g = new QTableWidget(0, int(headers.size()), parent);
    g->setHorizontalHeaderLabels(headers);
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    g->verticalHeader()->hide();
    g->setAlternatingRowColors(true);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Controls::FitColumnsToHeadings(g);
    return g;
}

void setRow(QTableWidget *g, int row, const QStringList &cells)
{
    for (int c = 0; c < cells.size(); ++c)
        g->setItem(row, c, new QTableWidgetItem(cells[c]));
}

QLineEdit *line(QWidget *parent, const QString &text = {}, bool masked = false)
{
    auto *e = new QLineEdit(text, parent);
    if (masked) {
        e->setEchoMode(QLineEdit::Password);
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    }
    return e;
}

// A small modal form: fields above, "取 消" and a confirm button below. The confirm runs `submit`
// and closes the form when it returns true.
QDialog *form(const QString &title, QWidget *parent, QFormLayout **fields)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto *outer = new QVBoxLayout(dialog);
    *fields = new QFormLayout;
    outer->addLayout(*fields);
    return dialog;
}

void buttons(QDialog *dialog, const QString &confirmText, std::function<QCoro::Task<bool>()> submit)
{
    auto *row = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("取 消"), dialog);
    auto *confirm = new QPushButton(confirmText, dialog);
    row->addStretch();
    row->addWidget(cancel);
    row->addWidget(confirm);
    // Enter in a field confirms the form; only a click on "取 消" cancels it.
    cancel->setAutoDefault(false);
    confirm->setDefault(true);
    static_cast<QVBoxLayout *>(dialog->layout())->addLayout(row);
    // The form is complete: its title, labels and buttons in the interface language, its title whole.
    Core::Utils::T::UpdateControlsLanguage(QStringLiteral("UserCenter"), dialog);
    Controls::FitTitle(dialog);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, confirm, submit] {
        confirm->setEnabled(false);
        QPointer<QDialog> alive(dialog);
        QPointer<QPushButton> again(confirm);
        fireAndForget(
            [](std::function<QCoro::Task<bool>()> run, QPointer<QDialog> d,
               QPointer<QPushButton> b) -> QCoro::Task<void> {
                QCoro::Task<bool> running = run();
                const bool ok = co_await std::move(running);
                if (b)
                    b->setEnabled(true);
                if (ok && d)
                    d->accept();
            }(submit, alive, again),
            QStringLiteral("a user-centre dialog"));
    });
}

} // namespace

EditProfileWindow::EditProfileWindow(QWidget *parent) : QDialog(parent)
{
    InitializeComponent();
    // Built in Chinese: shown in the interface language.
    Core::Utils::T::UpdateControlsLanguage(QStringLiteral("UserCenter"), this);
}

void EditProfileWindow::InitializeComponent()
{
    setWindowTitle(QStringLiteral("编辑个人信息"));
    setFixedSize(400, 350);
    auto *v = new QVBoxLayout(this);
    auto *avatarRow = new QHBoxLayout;
    auto *avatarLabel = new QLabel(QStringLiteral("头像"), this);
    Controls::FollowTheme(avatarLabel, QStringLiteral("color: #374151;"), QStringLiteral("color: #e5e6eb;"));
    avatarRow->addWidget(avatarLabel);
    auto *frame = new QLabel(this);
    frame->setFixedSize(96, 96);
    frame->setAlignment(Qt::AlignCenter);
    frame->setStyleSheet(QStringLiteral("background: #F9FAFB; border: 2px solid #CBD5E1; border-radius: 8px;"));
    frame->setPixmap(QPixmap(QStringLiteral(":/Corvanti/Resources/user.jpg"))
                         .scaled(72, 72, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    avatarRow->addWidget(frame);
    avatarRow->addStretch();
    v->addLayout(avatarRow);
    v->addWidget(CreateInputRow(QStringLiteral("姓名"), Core::Utils::CurrentUserUtil::Instance().CurrentUser.UserName));
    m_save = new QPushButton(QStringLiteral("保存"), this);
    m_save->setFixedSize(120, 42);
    m_save->setStyleSheet(QStringLiteral(
        "QPushButton { color: #FFFFFF; background: #14B8A6; border: 1px solid #14B8A6; border-radius: 10px; }"));
    connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
    v->addWidget(m_save, 0, Qt::AlignHCenter);
    v->addStretch();
}

QWidget *EditProfileWindow::CreateInputRow(const QString &label, const QString &defaultValue)
{
    auto *row = new QWidget(this);
    row->setFixedHeight(94);
    auto *grid = new QGridLayout(row);
    grid->setContentsMargins(0, 10, 0, 0);
    grid->setColumnMinimumWidth(0, 72);
    auto *text = new QLabel(label, row);
    Controls::FollowTheme(text, QStringLiteral("font-size: 16px; color: #374151;"), QStringLiteral("color: #e5e6eb;"));
    grid->addWidget(text, 0, 0, Qt::AlignVCenter);
    m_name = new QLineEdit(defaultValue, row);
    m_name->setFixedSize(120, 42);
    m_name->setStyleSheet(QStringLiteral("font-size: 16px; color: #111827; background: #FFFFFF; "
                                         "border: 1px solid #D1D9E6; border-radius: 8px;"));
    grid->addWidget(m_name, 0, 1, Qt::AlignVCenter);
    grid->setColumnStretch(1, 1);
    return row;
}

QDialog *makeChangePasswordWindow(ViewModel::MainWindowVM *mainVm, QWidget *parent)
{
    QFormLayout *fields = nullptr;
    QDialog *dialog = form(QStringLiteral("修改密码"), parent, &fields);
    dialog->resize(420, 360);
    auto *vm = new ChangePasswordWindowVM(mainVm, dialog);
    auto *first = line(dialog, {}, true);
    auto *second = line(dialog, {}, true);
    first->setObjectName(QStringLiteral("NewPassword"));
    second->setObjectName(QStringLiteral("ConfirmPassword"));
    QObject::connect(first, &QLineEdit::textChanged, vm, &ChangePasswordWindowVM::setNewPassword);
    QObject::connect(second, &QLineEdit::textChanged, vm, &ChangePasswordWindowVM::setConfirmPassword);
    fields->addRow(QStringLiteral("新密码"), first);
    fields->addRow(QStringLiteral("确认密码"), second);
    buttons(dialog, QStringLiteral("确 定"), [vm] { return vm->TrySubmit(); });
    return dialog;
}

void openChangePasswordWindow(ViewModel::MainWindowVM *mainVm, QWidget *parent)
{
    if (!mainVm)
        return;
    makeChangePasswordWindow(mainVm, parent)->exec();
}

void openQuickReplyEditor(UserCenterVM *center, const std::optional<SupabaseClient::Models::QuickReplyModel> &row)
{
    auto *vm = new QuickReplyEditWindowVM(center, row);
    auto *window = new QuickReplyEditWindow(vm);
    vm->setParent(window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->exec();
}

QString UserCenter::L(const QString &text)
{
    return Core::Utils::T::L(QStringLiteral("UserCenter"), text);
}

UserCenter::UserCenter(QWidget *parent) : UserCenter(UserCenterServices::FromContainer(), parent) {}

UserCenter::UserCenter(UserCenterServices services, QWidget *parent)
    : QWidget(parent), m_vm(new UserCenterVM(std::move(services), this))
{
    build();
    connect(m_vm, &UserCenterVM::TranslateHistoryItemsChanged, this, &UserCenter::fillHistory);
    connect(m_vm, &UserCenterVM::UserProfilesChanged, this, &UserCenter::fillSubAccounts);
    connect(m_vm, &UserCenterVM::QuickReplyItemsChanged, this, &UserCenter::fillQuickReplies);
    fillHistory();
    fillSubAccounts();
    fillQuickReplies();
}

void UserCenter::SetMainViewModel(ViewModel::MainWindowVM *mainVm)
{
    m_main = mainVm;
}

void UserCenter::build()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_header = new QFrame(this);
    m_header->setObjectName(QStringLiteral("UserCenterHeader"));
    m_header->setFixedHeight(230);
    m_header->setStyleSheet(QStringLiteral("#UserCenterHeader { background: #11998E; }"));
    auto *head = new QHBoxLayout(m_header);
    head->setContentsMargins(24, 0, 14, 0);
    const auto &user = Core::Utils::CurrentUserUtil::Instance().CurrentUser;
    auto *identity = new QVBoxLayout;
    m_badge = new QLabel(user.parent.isEmpty() ? L(QStringLiteral("主账号")) : L(QStringLiteral("子账号")), m_header);
    m_badge->setFixedHeight(25);
    m_badge->setStyleSheet(QStringLiteral("background: #DBB292; color: #5C3A21; border-radius: 12px; font-size: 14px; "
                                          "padding: 0 5px;"));
    m_badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto *login = new QLabel(L(QStringLiteral("登录账户：")) + user.UserName, m_header);
    login->setStyleSheet(QStringLiteral("color: white; font-size: 18px;"));
    identity->addStretch();
    identity->addWidget(m_badge);
    identity->addWidget(login);
    identity->addStretch();
    head->addLayout(identity);
    head->addStretch();
    const QString hover =
        QStringLiteral("QPushButton { background: #FFFFFF; border: 1px solid #FFFFFF33; border-radius: 8px; }"
                       "QPushButton:hover { background: #FFFFFF1F; color: #FFFFFF; }"
                       // The white face keeps its dark caption in the night theme too.
                       "Corvanti--Controls--TextBlock { color: #303133; }");
    auto *edit = new ElButton(m_header);
    edit->setText(L(QStringLiteral("编辑个人信息")));
    edit->setFixedHeight(40);
    edit->setMinimumWidth(120);
    QSizePolicy keep = edit->sizePolicy();
    keep.setRetainSizeWhenHidden(true); // hidden, but it keeps its place in the row
    edit->setSizePolicy(keep);
    edit->hide();
    connect(edit, &QPushButton::clicked, this, [] {
        EditProfileWindow window;
        window.exec();
    });
    auto *password = new ElButton(m_header);
    password->setText(L(QStringLiteral("修改密码")));
    password->setFixedHeight(40);
    password->setMinimumWidth(110);
    m_changePassword = password;
    connect(password, &QPushButton::clicked, this, [this] { openChangePasswordWindow(m_main, this); });
    auto *signOut = new ElButton(m_header);
    signOut->setText(L(QStringLiteral("退出登录")));
    signOut->setFixedHeight(40);
    signOut->setMinimumWidth(120);
    for (QWidget *b :
         {static_cast<QWidget *>(edit), static_cast<QWidget *>(password), static_cast<QWidget *>(signOut)}) {
        b->setStyleSheet(hover);
        head->addWidget(b);
    }
    connect(signOut, &QPushButton::clicked, this, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (QString::fromLatin1(w->metaObject()->className()).endsWith(QLatin1String("MainWindow")) &&
                w->isVisible()) {
                w->close();
                return;
            }
    });
    root->addWidget(m_header);

    m_tabs = new QTabWidget(this);
    m_tabs->addTab(historyTab(), L(QStringLiteral("本地历史消息")));
    m_tabs->addTab(subAccountTab(), L(QStringLiteral("子账户")));
    m_tabs->addTab(quickReplyTab(), L(QStringLiteral("快捷回复")));
    root->addWidget(m_tabs, 1);
}

QWidget *UserCenter::historyTab()
{
    auto *tab = new QWidget;
    auto *v = new QVBoxLayout(tab);
    auto *tools = new QHBoxLayout;
    tools->addWidget(new QLabel(L(QStringLiteral("应用名称：")), tab));
    auto *name = line(tab);
    name->setPlaceholderText(L(QStringLiteral("请输入应用名称")));
    connect(name, &QLineEdit::textChanged, m_vm, &UserCenterVM::setQueryAppName);
    tools->addWidget(name);
    auto *ok = new QCheckBox(L(QStringLiteral("成功")), tab);
    ok->setChecked(m_vm->QuerySuccess());
    connect(ok, &QCheckBox::toggled, m_vm, &UserCenterVM::setQuerySuccess);
    auto *failed = new QCheckBox(L(QStringLiteral("失败")), tab);
    failed->setChecked(m_vm->QueryFailure());
    connect(failed, &QCheckBox::toggled, m_vm, &UserCenterVM::setQueryFailure);
    tools->addWidget(ok);
    tools->addWidget(failed);
    auto *query = button(L(QStringLiteral("查询")), tab);
    connect(query, &QPushButton::clicked, m_vm, &UserCenterVM::QueryTranslateHistory);
    tools->addWidget(query);
    tools->addStretch();
    v->addLayout(tools);
    QStringList headers;
    for (const char *h : {"应用类型", "应用名称", "客户", "翻译路由", "原文", "译文", "字符数"})
        headers << L(QString::fromUtf8(h));
    headers << QStringLiteral("Tokens"); // the same in every language
    for (const char *h : {"耗时（毫秒）", "创建时间", "是否成功"})
        headers << L(QString::fromUtf8(h));
    m_history = grid(headers, tab);
    v->addWidget(m_history, 1);
    return tab;
}

void UserCenter::fillHistory()
{
    const auto &rows = m_vm->TranslateHistoryItems();
    m_history->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const auto &r = rows[i];
        setRow(m_history, i,
               {r.AppType, r.AppName, r.CustomerName, L(r.TranslationRoute), r.OriginalText, r.TranslatedText,
                QString::number(r.SourceCharCount), QString::number(r.Tokens), QString::number(r.ElapsedMilliseconds),
                r.createdAt, L(r.Succeeded)});
    }
}

QWidget *UserCenter::subAccountTab()
{
    auto *tab = new QWidget;
    auto *v = new QVBoxLayout(tab);
    auto *tools = new QHBoxLayout;
    auto *create = button(L(QStringLiteral("新建子账号")), tab, 95, 30);
    auto *batch = button(L(QStringLiteral("批量创建")), tab, 85, 30);
    auto *query = button(L(QStringLiteral("查询")), tab);
    tools->addWidget(create);
    tools->addWidget(batch);
    tools->addWidget(query);
    tools->addStretch();
    v->addLayout(tools);
    m_subAccounts = grid({L(QStringLiteral("子账户名称")), L(QStringLiteral("创建时间")), L(QStringLiteral("是否启用")),
                          L(QStringLiteral("操作"))},
                         tab);
    v->addWidget(m_subAccounts, 1);

    connect(query, &QPushButton::clicked, this,
            [this] { m_vm->UserProfilesByParentId(Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId); });
    connect(create, &QPushButton::clicked, this, [this] {
        QFormLayout *fields = nullptr;
        QDialog *dialog = form(QStringLiteral("新建子账户"), nullptr, &fields);
        auto *vm = new CreateSubAccountWindowVM(m_vm, dialog);
        auto *name = line(dialog);
        auto *password = line(dialog, {}, true);
        connect(name, &QLineEdit::textChanged, vm, &CreateSubAccountWindowVM::setSubAccountName);
        connect(password, &QLineEdit::textChanged, vm, &CreateSubAccountWindowVM::setPassword);
        fields->addRow(QStringLiteral("名称"), name);
        fields->addRow(QStringLiteral("密码"), password);
        // The login is the name itself; the sign-in completes it.
        fields->addRow(new QLabel(QStringLiteral("登录账号即为名称"), dialog));
        buttons(dialog, QStringLiteral("确 定"), [vm] { return vm->TrySubmitAsync(); });
        dialog->exec();
    });
    connect(batch, &QPushButton::clicked, this, [this] {
        QFormLayout *fields = nullptr;
        QDialog *dialog = form(QStringLiteral("批量创建子账户"), nullptr, &fields);
        auto *vm = new BatchCreateSubAccountWindowVM(m_vm, dialog);
        auto *prefix = line(dialog, vm->Prefix());
        auto *count = line(dialog, QString::number(vm->Count()));
        connect(prefix, &QLineEdit::textChanged, vm, &BatchCreateSubAccountWindowVM::setPrefix);
        connect(count, &QLineEdit::textChanged, vm, [vm](const QString &t) {
            bool ok = false;
            const int n = t.toInt(&ok);
            if (ok)
                vm->setCount(n);
        });
        fields->addRow(QStringLiteral("前缀"), prefix);
        fields->addRow(QStringLiteral("数量"), count);
        buttons(dialog, QStringLiteral("开始创建"), [vm]() -> QCoro::Task<bool> {
            QCoro::Task<QList<BatchCreateSubAccountResult>> creating = vm->TryCreateAsync();
            const QList<BatchCreateSubAccountResult> results = co_await std::move(creating);
            const QString summary = BatchCreateSubAccountWindowVM::Summary(results);
            if (summary.isEmpty()) {
                Prompts::Message(results.value(0).Error,
                                 Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("提示")));
                co_return false;
            }
            Prompts::Message(summary, Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("提示")));
            BatchCredentialsDialog credentials(results);
            credentials.exec();
            co_return true;
        });
        dialog->exec();
    });
    return tab;
}

void UserCenter::fillSubAccounts()
{
    const QList<UserCenterVM::UserProfilesModel> rows =
        m_vm->UserProfiles().value_or(QList<UserCenterVM::UserProfilesModel>());
    m_subAccounts->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const auto &r = rows[i];
        setRow(m_subAccounts, i,
               {r.userName.value_or(QString()), r.created_at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                QString::number(r.Client_isOnline)});
        auto *cell = new QWidget(m_subAccounts);
        auto *h = new QHBoxLayout(cell);
        h->setContentsMargins(2, 0, 2, 0);
        auto *reset = new QPushButton(L(QStringLiteral("重置密码")), cell);
        auto *remove = new QPushButton(L(QStringLiteral("删除")), cell);
        h->addWidget(reset);
        h->addWidget(remove);
        m_subAccounts->setCellWidget(i, 3, cell);
        const QString id = r.Id.value_or(QString());
        const QString userName = r.userName.value_or(QString());
        connect(reset, &QPushButton::clicked, this, [this, id] {
            if (id.isEmpty())
                return;
            QFormLayout *fields = nullptr;
            QDialog *dialog = form(QStringLiteral("重置子账户密码"), nullptr, &fields);
            auto *vm = new ResetSubAccountPasswordWindowVM(m_vm, id, dialog);
            auto *first = line(dialog, {}, true);
            auto *second = line(dialog, {}, true);
            connect(first, &QLineEdit::textChanged, vm, &ResetSubAccountPasswordWindowVM::setNewPassword);
            connect(second, &QLineEdit::textChanged, vm, &ResetSubAccountPasswordWindowVM::setConfirmPassword);
            fields->addRow(QStringLiteral("新密码"), first);
            fields->addRow(QStringLiteral("确认密码"), second);
            buttons(dialog, QStringLiteral("确 定"), [vm] { return vm->TrySubmitAsync(); });
            dialog->exec();
        });
        connect(remove, &QPushButton::clicked, this, [this, id, userName] {
            if (!Prompts::Confirm(
                    Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("你确认要删除子账户")) + userName +
                        Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("吗？")),
                    Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("删除子账户"))))
                return;
            QPointer<UserCenterVM> vm(m_vm);
            fireAndForget(
                [](QPointer<UserCenterVM> vm, QString id) -> QCoro::Task<void> {
                    std::optional<QString> done;
                    QString failure;
                    try {
                        QCoro::Task<std::optional<QString>> deleting = vm->DeleteSubAccount(id);
                        done = co_await std::move(deleting);
                    } catch (const std::exception &e) {
                        failure = describeException(e);
                    }
                    if (!vm)
                        co_return;
                    vm->UserProfilesByParentId(Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId);
                    if (done)
                        Prompts::Notify(Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("删除成功")));
                    else
                        Prompts::Message(failure.isEmpty() ? Core::Utils::T::L(QStringLiteral("UserCenter"),
                                                                               QStringLiteral("删除失败，请稍后再试。"))
                                                           : failure,
                                         Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("提示")));
                }(vm, id),
                QStringLiteral("deleting a sub-account"));
        });
    }
}

QWidget *UserCenter::quickReplyTab()
{
    auto *tab = new QWidget;
    auto *v = new QVBoxLayout(tab);
    auto *tools = new QHBoxLayout;
    tools->addWidget(new QLabel(L(QStringLiteral("标题：")), tab));
    auto *name = line(tab);
    name->setPlaceholderText(L(QStringLiteral("请输入标题")));
    connect(name, &QLineEdit::textChanged, m_vm, &UserCenterVM::setQueryQuickReplyName);
    tools->addWidget(name);
    tools->addWidget(new QLabel(L(QStringLiteral("标签：")), tab));
    auto *label = line(tab);
    label->setPlaceholderText(L(QStringLiteral("请输入标签")));
    connect(label, &QLineEdit::textChanged, m_vm, &UserCenterVM::setQueryQuickReplyLabel);
    tools->addWidget(label);
    auto *isPublic = new QCheckBox(L(QStringLiteral("公用模板")), tab);
    isPublic->setChecked(m_vm->QueryQuickReplyIsPublic());
    connect(isPublic, &QCheckBox::toggled, m_vm, &UserCenterVM::setQueryQuickReplyIsPublic);
    tools->addWidget(isPublic);
    auto *query = button(L(QStringLiteral("查询")), tab);
    auto *add = button(L(QStringLiteral("新增")), tab, 70, 26);
    tools->addWidget(query);
    tools->addWidget(add);
    tools->addStretch();
    v->addLayout(tools);
    QStringList headers;
    for (const char *h : {"标题", "标签", "类型", "内容", "公用模板", "创建时间", "操作"})
        headers << L(QString::fromUtf8(h));
    m_quickReplies = grid(headers, tab);
    v->addWidget(m_quickReplies, 1);
    connect(query, &QPushButton::clicked, this,
            [this] { fireAndForget(m_vm->QueryQuickReplyList(), QStringLiteral("loading the quick replies")); });
    connect(add, &QPushButton::clicked, this, [this] { openQuickReplyEditor(m_vm, std::nullopt); });
    return tab;
}

void UserCenter::fillQuickReplies()
{
    const auto rows = m_vm->QuickReplyItems();
    m_quickReplies->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const auto &r = rows[i];
        setRow(m_quickReplies, i,
               {r.name.value_or(QString()), r.label.value_or(QString()), r.type.value_or(QString()),
                r.content.value_or(QString()), L(r.is_public ? QStringLiteral("是") : QStringLiteral("否")),
                r.created_at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
        auto *cell = new QWidget(m_quickReplies);
        auto *h = new QHBoxLayout(cell);
        h->setContentsMargins(2, 0, 2, 0);
        auto *edit = new QPushButton(L(QStringLiteral("编辑")), cell);
        auto *remove = new QPushButton(L(QStringLiteral("删除")), cell);
        h->addWidget(edit);
        h->addWidget(remove);
        m_quickReplies->setCellWidget(i, 6, cell);
        const UserCenterVM::QuickReplyModel row = r;
        connect(edit, &QPushButton::clicked, this, [this, row] { openQuickReplyEditor(m_vm, row); });
        connect(remove, &QPushButton::clicked, this, [this, row] {
            if (!Prompts::Confirm(
                    Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("你确认要删除快捷回复「")) +
                        row.name.value_or(QString()) +
                        Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("」吗？")),
                    Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("删除快捷回复"))))
                return;
            auto kept = std::make_shared<UserCenterVM::QuickReplyModel>(row);
            fireAndForget(
                [](QPointer<UserCenterVM> vm, std::shared_ptr<UserCenterVM::QuickReplyModel> r) -> QCoro::Task<void> {
                    if (!vm)
                        co_return;
                    QCoro::Task<bool> deleting = vm->DeleteQuickReplyAsync(r.get());
                    co_await std::move(deleting);
                }(QPointer<UserCenterVM>(m_vm), kept),
                QStringLiteral("deleting a quick reply"));
        });
    }
}

BatchCredentialsDialog::BatchCredentialsDialog(const QList<BatchCreateSubAccountResult> &results, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(UserCenter::L(QStringLiteral("批量创建子账户")));
    auto *v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("请立即保存以下账号和密码，关闭后将无法再次查看。"), this));
    m_text = new QPlainTextEdit(BatchCreateSubAccountWindowVM::CredentialsText(results), this);
    m_text->setReadOnly(true);
    // The columns stand under their headings: each tab stop lies past the widest field before it.
    int widest = 0;
    for (const QString &line : m_text->toPlainText().split(QLatin1Char('\n')))
        for (const QString &field : line.split(QLatin1Char('\t')).mid(0, 2))
            widest = qMax(widest, m_text->fontMetrics().horizontalAdvance(field));
    m_text->setTabStopDistance(widest + 24);
    m_text->setMinimumWidth(3 * (widest + 24) + 40);
    v->addWidget(m_text);
    auto *row = new QHBoxLayout;
    auto *copy = new QPushButton(QStringLiteral("复制"), this);
    auto *save = new QPushButton(QStringLiteral("保存到文件"), this);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    row->addStretch();
    row->addWidget(copy);
    row->addWidget(save);
    row->addWidget(close);
    v->addLayout(row);
    connect(copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(Text()); });
    connect(save, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("保存文件"), QDir::home().filePath(QStringLiteral("sub-accounts.txt")), QStringLiteral("文本文件 (*.txt)"));
        if (!path.isEmpty())
            SaveTo(path);
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    resize(520, 360);
    // Built in Chinese: shown in the interface language, its title whole.
    Core::Utils::T::UpdateControlsLanguage(QStringLiteral("UserCenter"), this);
    Controls::FitTitle(this);
}

QString BatchCredentialsDialog::Text() const
{
    return m_text->toPlainText();
}

bool BatchCredentialsDialog::SaveTo(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(Text().toUtf8()) < 0) {
        Prompts::Message(Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("保存失败：")) +
                             file.errorString(),
                         Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("提示")));
        return false;
    }
    return true;
}

} // namespace Corvanti::Tools
