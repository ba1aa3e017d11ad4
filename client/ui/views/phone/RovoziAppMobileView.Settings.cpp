// The phone settings page ("我的工作空间") with the own-profile card, and the three sub-pages over
// it: connections and accounts, connecting a platform, translation preferences; the host's two
// slots (the translation settings and the composer's outgoing-translation strip).

#include "client/ui/views/phone/RovoziAppMobileView.h"

#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/UiIcon.h"
#include "client/ui/viewmodels/AccountSlotViewModel.h"
#include "client/ui/viewmodels/AccountWorkspace.h"
#include "client/ui/views/RovoziAppView.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/views/phone/PhoneElements.h"
#include "common/Tasks.h"

#include <QLabel>
#include <QScrollArea>

namespace Quelvan::Controls {

using Rendering::AppTheme;
using ViewModels::AccountSlotViewModel;
using ViewModels::AccountWorkspace;
using ViewModels::MainViewModel;
using namespace Phone;

namespace {

const QString Ink = QStringLiteral("#17271E");
const QString Muted = QStringLiteral("#64736A");

bool isTrue(const QVariant &v)
{
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// A vertical scroller over one content, no horizontal bar.
QScrollArea *scrollViewer(O::ZoomMetrics &zoom, QWidget *content)
{
    auto *scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->viewport()->setAutoFillBackground(false);
    Fill(scroller, zoom);
    scroller->setWidget(content);
    // The scroller fills its content's background by default: the page's shows through instead.
    content->setAutoFillBackground(false);
    return scroller;
}

QWidget *icon(O::ZoomMetrics &zoom, const QString &glyph, float size, const QString &colour)
{
    QWidget *element = Rendering::UiIcon::Create(glyph, size, colour);
    element->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (auto *label = qobject_cast<QLabel *>(element)) {
        zoom.FontPixelSize(label, size);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
        label->setAlignment(Qt::AlignCenter);
    }
    return element;
}

} // namespace

QWidget *RovoziAppMobileView::BuildSettingsPage()
{
    auto *vm = _viewModel.data();
    auto *root = new O::BorderBox(_zoom);
    Fill(root, _zoom);
    root->SetBackground(QStringLiteral("#F8FAF8"));
    root->SetBorderFill(QStringLiteral("Transparent"));
    O::BindColour(root, vm, QStringLiteral("MobileWindow"), [root](const QString &c) { root->SetBackground(c); });
    root->hide();

    auto *header = new O::BorderBox(_zoom);
    header->setObjectName(QStringLiteral("WorkspaceHeader"));
    O::SetSize(header, _zoom, Length::Percent(100), Length::Px(60));
    O::SetDock(header, _zoom, O::DockSide::Top);
    header->SetBorderFill(QStringLiteral("Transparent"));
    header->SetPadding(QStringLiteral("16,0,16,0"));
    auto *title = Phone::Text(_zoom, QStringLiteral("我的工作空间"), 25, Ink, true);
    O::SetWidth(title, _zoom, Length::Percent(100));
    O::SetMargin(title, _zoom, 0, 15, 0, 0);
    title->BindForeground(vm, QStringLiteral("MobileText"));
    header->SetChild(title);
    _workspaceHeader = header;

    auto *content = new O::BorderBox(_zoom);
    O::Place(content, _zoom, [](O::Placement &p) { p.Vertical = O::Align::Start; });
    // The scroller places its content without margins: the side margins are padding here.
    content->SetPadding(QStringLiteral("20,16,20,0"));
    content->SetBorderFill(QStringLiteral("Transparent"));
    QWidget *stack = O::StackPanel(Qt::Vertical);
    O::SetWidth(stack, _zoom, Length::Percent(100));
    Add(stack, BuildOwnProfileCard());
    QPointer<RovoziAppMobileView> self(this);
    QPointer<MainViewModel> weak(vm);
    QWidget *connections = WorkspaceAction(QStringLiteral("连接与账号"), WorkspaceActionKind::Secondary, [self] {
        if (self)
            self->ShowConnections();
    });
    connections->setObjectName(QStringLiteral("ConnectionsAction"));
    Add(stack, connections);
    QWidget *translation = WorkspaceAction(QStringLiteral("翻译与 AI 偏好"), WorkspaceActionKind::Secondary, [self] {
        if (self)
            self->ShowTranslationPreferences();
    });
    translation->setObjectName(QStringLiteral("TranslationAction"));
    Add(stack, translation);
    QWidget *notifications = WorkspaceAction(QStringLiteral("后台运行与通知"), WorkspaceActionKind::Ghost, [weak] {
        if (weak)
            weak->setNotificationsEnabled(!weak->NotificationsEnabled());
    });
    notifications->setObjectName(QStringLiteral("NotificationsAction"));
    Add(stack, notifications);
    auto *hint = Phone::Text(_zoom, QStringLiteral("日常只需在消息页聊天；账号与运行状态都在这里管理。"), 12, Muted);
    O::SetWidth(hint, _zoom, Length::Percent(100));
    O::SetMargin(hint, _zoom, 0, 4, 0, 0);
    hint->BindForeground(vm, QStringLiteral("MobileMuted"));
    Add(stack, hint);
    auto *theme = FlatButton(_zoom, QString(), 14, QStringLiteral("Transparent"), QStringLiteral("#087A42"),
                             QStringLiteral("14"));
    theme->setObjectName(QStringLiteral("ThemeSwitch"));
    O::SetSize(theme, _zoom, Length::Percent(100), Length::Px(48));
    O::SetMargin(theme, _zoom, 0, 8, 0, 0);
    O::BindValue(theme, vm, QStringLiteral("DarkThemeMenuLabel"), [theme](const QVariant &v) { theme->setText(v.toString()); });
    O::BindColour(theme, vm, QStringLiteral("MobileAccent"), [theme](const QString &c) { theme->SetForeground(c); });
    OnClick(theme, [weak] {
        if (weak)
            weak->setIsDarkTheme(!weak->IsDarkTheme());
    });
    Add(stack, theme);
    content->SetChild(stack);

    QWidget *body = O::DockPanel();
    body->setObjectName(QStringLiteral("WorkspaceBody"));
    Fill(body, _zoom);
    Add(body, header);
    Add(body, scrollViewer(_zoom, content));
    _workspaceBody = body;

    QWidget *layers = O::LayerPanel();
    Fill(layers, _zoom);
    Add(layers, body);
    Add(layers, BuildTranslationPage());
    Add(layers, BuildConnectionsPage());
    Add(layers, BuildConnectPlatformPage());
    root->SetChild(layers);
    return root;
}

QWidget *RovoziAppMobileView::BuildOwnProfileCard()
{
    auto *vm = _viewModel.data();
    auto *card = new O::BorderBox(_zoom);
    card->setObjectName(QStringLiteral("OwnProfileCard"));
    O::SetWidth(card, _zoom, Length::Percent(100));
    card->SetPadding(QStringLiteral("0,8,0,12"));
    card->SetBorderFill(QStringLiteral("Transparent"));
    QWidget *row = O::StackPanel(Qt::Horizontal);
    O::SetWidth(row, _zoom, Length::Percent(100));
    auto *avatar = new O::BorderBox(_zoom);
    O::Place(avatar, _zoom, [](O::Placement &p) {
        p.Width = Length::Px(64);
        p.Height = Length::Px(64);
        p.Vertical = O::Align::Start;
    });
    avatar->SetBackground(QStringLiteral("#D8EADF"));
    avatar->SetCornerRadius(QStringLiteral("32"));
    avatar->SetClipToBounds(true);
    QWidget *face = O::LayerPanel();
    O::SetSize(face, _zoom, Length::Px(64), Length::Px(64));
    auto *initial = Phone::Text(_zoom, QString(), 22, QStringLiteral("#285B3D"), true);
    initial->setObjectName(QStringLiteral("OwnInitial"));
    initial->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    O::SetWidth(initial, _zoom, Length::Px(64));
    O::SetMargin(initial, _zoom, 0, 16, 0, 0);
    initial->BindText(vm, QStringLiteral("OwnAvatarInitial"));
    O::BindVisibility(initial, vm, QStringLiteral("HasOwnAvatar"), true);
    Add(face, initial);
    auto *picture = new O::ImageBox;
    picture->setObjectName(QStringLiteral("OwnPicture"));
    O::SetSize(picture, _zoom, Length::Px(64), Length::Px(64));
    O::BindValue(picture, vm, QStringLiteral("OwnAvatarImage"), [picture](const QVariant &v) { picture->SetSource(v.value<QImage>()); });
    O::BindVisibility(picture, vm, QStringLiteral("HasOwnAvatar"));
    Add(face, picture);
    avatar->SetChild(face);
    Add(row, avatar);
    QWidget *names = O::StackPanel(Qt::Vertical);
    O::SetMargin(names, _zoom, 14, 8, 0, 0);
    auto *name = Phone::Text(_zoom, QString(), 14, AppTheme::Text(), true);
    name->setObjectName(QStringLiteral("OwnName"));
    name->BindText(vm, QStringLiteral("OwnSavedProfileName"));
    name->BindForeground(vm, QStringLiteral("MobileText"));
    Add(names, name);
    auto *phone = Phone::Text(_zoom, QString(), 12, AppTheme::Muted());
    phone->setObjectName(QStringLiteral("OwnPhone"));
    O::SetMargin(phone, _zoom, 0, 2, 0, 0);
    phone->BindText(vm, QStringLiteral("OwnPhoneNumber"));
    phone->BindForeground(vm, QStringLiteral("MobileMuted"));
    Add(names, phone);
    Add(row, names);
    card->SetChild(row);
    return card;
}

// ---- navigation ---------------------------------------------------------------------------------

void RovoziAppMobileView::setShown(QWidget *element, bool shown)
{
    if (element)
        element->setVisible(shown);
}

void RovoziAppMobileView::ShowTranslationPreferences()
{
    setShown(_workspaceHeader, false);
    setShown(_workspaceBody, false);
    setShown(_translationPage, true);
}

void RovoziAppMobileView::CloseTranslationPreferences()
{
    setShown(_translationPage, false);
    setShown(_workspaceHeader, true);
    setShown(_workspaceBody, true);
}

void RovoziAppMobileView::ShowConnections()
{
    setShown(_workspaceHeader, false);
    setShown(_workspaceBody, false);
    setShown(_translationPage, false);
    setShown(_platformPage, false);
    RebuildConnectionRows();
    setShown(_connectionsPage, true);
}

void RovoziAppMobileView::CloseConnections()
{
    setShown(_connectionsPage, false);
    setShown(_platformPage, false);
    setShown(_workspaceHeader, true);
    setShown(_workspaceBody, true);
}

void RovoziAppMobileView::ShowConnectPlatform()
{
    setShown(_connectionsPage, false);
    setShown(_platformPage, true);
}

void RovoziAppMobileView::CloseConnectPlatform()
{
    setShown(_platformPage, false);
    setShown(_connectionsPage, true);
    RebuildConnectionRows();
}

// ---- shared pieces of the sub-pages -------------------------------------------------------------

QWidget *RovoziAppMobileView::PageHeader(const QString &title, Action close)
{
    auto *header = new O::BorderBox(_zoom);
    header->setObjectName(QStringLiteral("PageHeader"));
    O::SetSize(header, _zoom, Length::Percent(100), Length::Px(60));
    O::SetDock(header, _zoom, O::DockSide::Top);
    QWidget *dock = O::DockPanel();
    Fill(dock, _zoom);
    auto *button = new O::ContentButton(_zoom);
    button->setObjectName(QStringLiteral("PageClose"));
    button->SetContent(icon(_zoom, QStringLiteral("✕"), 18, Ink));
    O::Place(button, _zoom, [](O::Placement &p) {
        p.Width = Length::Px(44);
        p.Height = Length::Px(44);
        p.Margin = QMarginsF(0, 8, 8, 0);
        p.Dock = O::DockSide::Right;
        p.Vertical = O::Align::Start;
    });
    button->SetBackground(QStringLiteral("Transparent"));
    button->SetBorderFill(QStringLiteral("Transparent"));
    OnClick(button, std::move(close));
    Add(dock, button);
    auto *text = Phone::Text(_zoom, title, 21, Ink, true);
    text->setObjectName(QStringLiteral("PageTitle"));
    O::SetMargin(text, _zoom, 22, 16, 0, 0);
    Add(dock, text);
    header->SetChild(dock);
    return header;
}

QWidget *RovoziAppMobileView::MutedLine(const QString &text)
{
    auto *line = Phone::Text(_zoom, text, 12, Muted);
    line->setObjectName(QStringLiteral("MutedLine"));
    O::SetWidth(line, _zoom, Length::Percent(100));
    return line;
}

QWidget *RovoziAppMobileView::WorkspaceAction(const QString &text, WorkspaceActionKind kind, Action action)
{
    auto *vm = _viewModel.data();
    auto *button = FlatButton(_zoom, text, 14, QStringLiteral("Transparent"), Ink, QStringLiteral("14"));
    button->setObjectName(QStringLiteral("WorkspaceAction"));
    button->setProperty("Kind", int(kind));
    O::SetSize(button, _zoom, Length::Percent(100), Length::Px(48));
    O::SetMargin(button, _zoom, 0, 12, 0, 0);
    button->setFont([&] {
        QFont f = button->font();
        f.setBold(true);
        return f;
    }());
    O::BindValue(button, vm, QStringLiteral("IsDarkTheme"), [button, kind](const QVariant &v) {
        if (kind == WorkspaceActionKind::Ghost)
            button->SetBackground(QStringLiteral("Transparent"));
        else
            button->SetBackground(isTrue(v) ? QStringLiteral("#25322A") : QStringLiteral("#EDF2EE"));
    });
    O::BindColour(button, vm, kind == WorkspaceActionKind::Secondary ? QStringLiteral("MobileText") : QStringLiteral("MobileAccent"),
                  [button](const QString &c) { button->SetForeground(c); });
    OnClick(button, std::move(action));
    return button;
}

// ---- connections --------------------------------------------------------------------------------

QWidget *RovoziAppMobileView::BuildConnectionsPage()
{
    QWidget *rows = O::StackPanel(Qt::Vertical);
    rows->setObjectName(QStringLiteral("ConnectionRows"));
    O::SetWidth(rows, _zoom, Length::Percent(100));
    _connectionRows = rows;

    QWidget *root = O::DockPanel();
    root->setObjectName(QStringLiteral("ConnectionsPage"));
    Fill(root, _zoom);
    QPointer<RovoziAppMobileView> self(this);
    Add(root, PageHeader(QStringLiteral("连接与账号"), [self] {
            if (self)
                self->CloseConnections();
        }));
    auto *content = new O::BorderBox(_zoom);
    O::SetWidth(content, _zoom, Length::Percent(100));
    O::Place(content, _zoom, [](O::Placement &p) { p.Vertical = O::Align::Start; });
    content->SetPadding(QStringLiteral("22,8,22,32"));
    QWidget *stack = O::StackPanel(Qt::Vertical);
    O::SetWidth(stack, _zoom, Length::Percent(100));
    Add(stack, MutedLine(QStringLiteral("账号在后台工作，日常对话在消息页处理。")));
    auto *notice = new O::BorderBox(_zoom);
    O::SetWidth(notice, _zoom, Length::Percent(100));
    O::SetMargin(notice, _zoom, 0, 12, 0, 0);
    notice->SetCornerRadius(QStringLiteral("9"));
    notice->SetPadding(QStringLiteral("12,10,12,10"));
    notice->SetBackground(QStringLiteral("#EDF2EE"));
    notice->SetChild(MutedLine(QStringLiteral("以下连接均为模拟展示 · 本期支持 Rovozi，其他平台规划中")));
    Add(stack, notice);
    Add(stack, rows);
    QWidget *platform = WorkspaceAction(QStringLiteral("连接一个平台"), WorkspaceActionKind::Secondary, [self] {
        if (self)
            self->ShowConnectPlatform();
    });
    platform->setObjectName(QStringLiteral("ConnectPlatformAction"));
    Add(stack, platform);
    QWidget *reconnect = WorkspaceAction(QStringLiteral("重连所有账号"), WorkspaceActionKind::Ghost,
                                         CommandAction(QStringLiteral("ReconnectMessagingCommand")));
    reconnect->setObjectName(QStringLiteral("ReconnectAction"));
    Add(stack, reconnect);
    content->SetChild(stack);
    Add(root, scrollViewer(_zoom, content));
    root->hide();
    _connectionsPage = root;

    // The rows follow the workspace's rows: a delete shows once it has completed.
    if (AccountWorkspace *workspace = _viewModel->AccountWorkspace())
        connect(workspace, &AccountWorkspace::AccountsChanged, this, [this] {
            if (!_disposed && _connectionsPage && !_connectionsPage->isHidden())
                RebuildConnectionRows();
        });
    return root;
}

void RovoziAppMobileView::RebuildConnectionRows()
{
    if (!_connectionRows || !_viewModel)
        return;
    // A row may be rebuilt from inside its own click.
    Overlays::RetireChildren(_connectionRows);
    const QList<AccountSlotViewModel *> accounts = _viewModel->Accounts();
    for (AccountSlotViewModel *slot : accounts)
        if (slot)
            Add(_connectionRows, ConnectionRow(slot));
    _connectionRows->updateGeometry();
}

QWidget *RovoziAppMobileView::ConnectionRow(AccountSlotViewModel *slot)
{
    const QString instance = slot->InstanceName();
    const bool online = slot->IsOnline();
    const bool current = slot->IsCurrent();
    QPointer<AccountSlotViewModel> weakSlot(slot);
    QPointer<RovoziAppMobileView> self(this);

    QWidget *row = O::DockPanel();
    row->setObjectName(QStringLiteral("ConnectionRow"));
    row->setProperty("InstanceName", instance);
    O::SetSize(row, _zoom, Length::Percent(100), Length::Px(63));

    auto *remove = new O::ContentButton(_zoom);
    remove->setObjectName(QStringLiteral("ConnectionDelete"));
    remove->SetContent(icon(_zoom, QStringLiteral("🗑"), 16, Muted));
    O::Place(remove, _zoom, [](O::Placement &p) {
        p.Width = Length::Px(36);
        p.Height = Length::Px(36);
        p.Margin = QMarginsF(0, 13, 0, 0);
        p.Dock = O::DockSide::Right;
        p.Vertical = O::Align::Start;
    });
    remove->SetBackground(QStringLiteral("Transparent"));
    remove->SetBorderFill(QStringLiteral("Transparent"));
    OnClick(remove, [self, weakSlot] {
        if (self && weakSlot)
            self->ConfirmAndDeleteAccount(weakSlot);
    });
    Add(row, remove);

    auto *dot = new O::BorderBox(_zoom);
    dot->setObjectName(QStringLiteral("ConnectionOnline"));
    O::Place(dot, _zoom, [](O::Placement &p) {
        p.Width = Length::Px(8);
        p.Height = Length::Px(8);
        p.Margin = QMarginsF(0, 27, 8, 0);
        p.Dock = O::DockSide::Right;
        p.Vertical = O::Align::Start;
    });
    dot->SetCornerRadius(QStringLiteral("4"));
    dot->SetBackground(online ? QStringLiteral("#087A42") : QStringLiteral("#B0B8B2"));
    Add(row, dot);

    auto *badge = new O::BorderBox(_zoom);
    O::Place(badge, _zoom, [](O::Placement &p) {
        p.Width = Length::Px(38);
        p.Height = Length::Px(38);
        p.Margin = QMarginsF(0, 12, 12, 0);
        p.Dock = O::DockSide::Left;
        p.Vertical = O::Align::Start;
    });
    badge->SetCornerRadius(QStringLiteral("19"));
    badge->SetBackground(QStringLiteral("#D7E8DC"));
    auto *initial = Phone::Text(_zoom, slot->Initial(), 12, QStringLiteral("#087A42"), true);
    initial->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    O::SetWidth(initial, _zoom, Length::Px(38));
    O::SetMargin(initial, _zoom, 0, 9, 0, 0);
    badge->SetChild(initial);
    Add(row, badge);

    auto *bodyButton = new O::ContentButton(_zoom);
    bodyButton->setObjectName(QStringLiteral("ConnectionSwitch"));
    O::SetSize(bodyButton, _zoom, Length::Percent(100), Length::Px(63));
    bodyButton->SetBackground(QStringLiteral("Transparent"));
    bodyButton->SetBorderFill(QStringLiteral("Transparent"));
    OnClick(bodyButton, [weakSlot, current, instance] {
        // The shown account is open already.
        if (weakSlot && !current && weakSlot->SwitchCommand())
            weakSlot->SwitchCommand()->Execute(instance);
    });
    QWidget *lines = O::StackPanel(Qt::Vertical);
    lines->setAttribute(Qt::WA_TransparentForMouseEvents);
    O::Place(lines, _zoom, [](O::Placement &p) {
        p.Width = Length::Percent(100);
        p.Margin = QMarginsF(0, 12, 0, 0);
        p.Vertical = O::Align::Start;
    });
    auto *name = Phone::Text(_zoom, QStringLiteral("Rovozi"), 14, Ink, true);
    O::SetWidth(name, _zoom, Length::Percent(100));
    Add(lines, name);
    auto *status = Phone::Text(_zoom,
                               slot->Title() + QStringLiteral(" · ") +
                                   (online ? QStringLiteral("已连接") : QStringLiteral("离线")) + QStringLiteral(" · ") +
                                   QString::number(slot->UnreadCount()) + QStringLiteral(" 未读"),
                               10, Muted);
    status->setObjectName(QStringLiteral("ConnectionStatus"));
    O::SetWidth(status, _zoom, Length::Percent(100));
    O::SetMargin(status, _zoom, 0, 2, 0, 0);
    Add(lines, status);
    bodyButton->SetContent(lines);
    Add(row, bodyButton);
    return row;
}

bool RovoziAppMobileView::ConfirmAndDeleteAccount(AccountSlotViewModel *slot)
{
    if (!slot || _disposed)
        return false;
    QPointer<AccountSlotViewModel> weak(slot);
    if (!RovoziAppView::AskToDeleteAccount(this, slot) || !weak || !weak->DeleteCommand())
        return false;
    // The rows follow the workspace once the delete has completed, not now.
    weak->DeleteCommand()->Execute(weak->InstanceName());
    return true;
}

// ---- connecting a platform ----------------------------------------------------------------------

QWidget *RovoziAppMobileView::BuildConnectPlatformPage()
{
    static const QList<QPair<QString, bool>> platforms{{"Rovozi", true},     {"WhatsApp", false}, {"Telegram", false},
                                                       {"Instagram", false}, {"Messenger", false}, {"LINE", false},
                                                       {"Discord", false}};
    QPointer<RovoziAppMobileView> self(this);
    QPointer<MainViewModel> weak(_viewModel);
    QWidget *list = O::StackPanel(Qt::Vertical);
    O::SetWidth(list, _zoom, Length::Percent(100));
    for (const auto &[name, available] : platforms) {
        auto *button = new O::ContentButton(_zoom);
        button->setObjectName(QStringLiteral("PlatformButton"));
        button->setProperty("Platform", name);
        O::SetSize(button, _zoom, Length::Percent(100), Length::Px(48));
        button->SetBackground(QStringLiteral("Transparent"));
        button->SetBorderFill(QStringLiteral("Transparent"));
        QWidget *dock = O::DockPanel();
        O::SetWidth(dock, _zoom, Length::Percent(100));
        dock->setAttribute(Qt::WA_TransparentForMouseEvents);
        QWidget *arrowBox = O::LayerPanel();
        O::Place(arrowBox, _zoom, [](O::Placement &p) {
            p.Width = Length::Px(16);
            p.Height = Length::Px(16);
            p.Margin = QMarginsF(0, 4, 0, 0);
            p.Dock = O::DockSide::Right;
            p.Vertical = O::Align::Start;
        });
        Add(arrowBox, icon(_zoom, QStringLiteral("→"), 13, Muted));
        Add(dock, arrowBox);
        auto *state = Phone::Text(_zoom, available ? QStringLiteral("扫码关联") : QStringLiteral("规划中"), 10, Muted);
        O::Place(state, _zoom, [](O::Placement &p) {
            p.Margin = QMarginsF(0, 4, 8, 0);
            p.Dock = O::DockSide::Right;
            p.Vertical = O::Align::Start;
        });
        Add(dock, state);
        auto *label = Phone::Text(_zoom, name, 14, Ink);
        O::SetMargin(label, _zoom, 0, 2, 0, 0);
        Add(dock, label);
        button->SetContent(dock);
        const QString platform = name;
        const bool canAdd = available;
        OnClick(button, [self, weak, platform, canAdd] {
            if (!self || !weak)
                return;
            if (!canAdd) {
                weak->setStatusText(platform + QStringLiteral(" 规划中"));
                return;
            }
            self->CloseConnections();
            if (AccountWorkspace *workspace = weak->AccountWorkspace())
                Corvanti::fireAndForget(workspace->AddAccountAsync(), QStringLiteral("AddAccountAsync"));
        });
        Add(list, button);
    }

    QWidget *root = O::DockPanel();
    root->setObjectName(QStringLiteral("PlatformPage"));
    Fill(root, _zoom);
    Add(root, PageHeader(QStringLiteral("连接一个平台"), [self] {
            if (self)
                self->CloseConnectPlatform();
        }));
    auto *content = new O::BorderBox(_zoom);
    O::SetWidth(content, _zoom, Length::Percent(100));
    O::Place(content, _zoom, [](O::Placement &p) { p.Vertical = O::Align::Start; });
    content->SetPadding(QStringLiteral("22,8,22,32"));
    QWidget *stack = O::StackPanel(Qt::Vertical);
    O::SetWidth(stack, _zoom, Length::Percent(100));
    Add(stack, MutedLine(QStringLiteral("当前先支持 Rovozi；其他平台用于后续设计规划。")));
    Add(stack, list);
    content->SetChild(stack);
    Add(root, scrollViewer(_zoom, content));
    root->hide();
    _platformPage = root;
    return root;
}

// ---- translation and the host's slots -----------------------------------------------------------

QWidget *RovoziAppMobileView::BuildTranslationPage()
{
    auto *vm = _viewModel.data();
    QPointer<RovoziAppMobileView> self(this);
    QWidget *root = O::DockPanel();
    root->setObjectName(QStringLiteral("TranslationPage"));
    Fill(root, _zoom);

    auto *header = new O::BorderBox(_zoom);
    O::SetSize(header, _zoom, Length::Percent(100), Length::Px(60));
    O::SetDock(header, _zoom, O::DockSide::Top);
    QWidget *dock = O::DockPanel();
    Fill(dock, _zoom);
    auto *back = new O::ContentButton(_zoom);
    back->setObjectName(QStringLiteral("TranslationBack"));
    back->setText(QStringLiteral("←"));
    back->SetFontSize(18);
    O::Place(back, _zoom, [](O::Placement &p) {
        p.Width = Length::Px(48);
        p.Height = Length::Px(48);
        p.Margin = QMarginsF(8, 6, 0, 0);
        p.Dock = O::DockSide::Left;
        p.Vertical = O::Align::Start;
    });
    back->SetBackground(QStringLiteral("Transparent"));
    back->SetBorderFill(QStringLiteral("Transparent"));
    O::BindColour(back, vm, QStringLiteral("MobileText"), [back](const QString &c) { back->SetForeground(c); });
    OnClick(back, [self] {
        if (self)
            self->CloseTranslationPreferences();
    });
    Add(dock, back);
    auto *saved = Phone::Text(_zoom, QStringLiteral("自动保存"), 11, QStringLiteral("#087A42"));
    O::Place(saved, _zoom, [](O::Placement &p) {
        p.Margin = QMarginsF(0, 22, 16, 0);
        p.Dock = O::DockSide::Right;
        p.Vertical = O::Align::Start;
    });
    Add(dock, saved);
    auto *title = Phone::Text(_zoom, QStringLiteral("翻译偏好"), 21, Ink, true);
    O::SetMargin(title, _zoom, 4, 16, 0, 0);
    title->BindForeground(vm, QStringLiteral("MobileText"));
    Add(dock, title);
    header->SetChild(dock);
    Add(root, header);

    auto *content = new O::BorderBox(_zoom);
    O::SetWidth(content, _zoom, Length::Percent(100));
    O::Place(content, _zoom, [](O::Placement &p) { p.Vertical = O::Align::Start; });
    content->SetPadding(QStringLiteral("16,12,16,32"));
    content->SetChild(BuildTranslationSettingsHost());
    Add(root, scrollViewer(_zoom, content));
    root->hide();
    _translationPage = root;
    return root;
}

QWidget *RovoziAppMobileView::BuildTranslationSettingsHost()
{
    QWidget *holder = O::StackPanel(Qt::Vertical);
    holder->setObjectName(QStringLiteral("TranslationSettingsHost"));
    O::SetWidth(holder, _zoom, Length::Percent(100));
    _translationSettingsHost = holder;
    return holder;
}

void RovoziAppMobileView::SetTranslationSettings(QWidget *element)
{
    if (!_translationSettingsHost || !element)
        return;
    for (QWidget *child : _translationSettingsHost->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child != element) {
            _translationSettingsHost->layout()->removeWidget(child);
            child->hide();
            child->setParent(nullptr);
        }
    if (element->parentWidget() != _translationSettingsHost)
        Add(_translationSettingsHost, element);
    element->show();
}

QWidget *RovoziAppMobileView::OutgoingTranslationHost()
{
    QWidget *strip = O::StackPanel(Qt::Vertical);
    strip->setObjectName(QStringLiteral("OutgoingTranslationHost"));
    O::SetWidth(strip, _zoom, Length::Percent(100));
    O::SetDock(strip, _zoom, O::DockSide::Top);
    strip->hide();
    _outgoingTranslationHost = strip;
    return strip;
}

void RovoziAppMobileView::SetOutgoingTranslationBar(QWidget *element)
{
    if (!_outgoingTranslationHost || !element)
        return;
    for (QWidget *child : _outgoingTranslationHost->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child != element) {
            _outgoingTranslationHost->layout()->removeWidget(child);
            child->hide();
            child->setParent(nullptr);
        }
    if (element->parentWidget() != _outgoingTranslationHost)
        Add(_outgoingTranslationHost, element);
    element->show();
    _outgoingTranslationHost->show();
}

} // namespace Quelvan::Controls
