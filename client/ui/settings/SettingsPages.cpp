// The general, appearance, chats, notifications and data-usage pages: fixed lists of rows bound
// by name. What a switch does when it changes (saving the preferences, the start-up entry, the
// theme, the badge) is the view model's.

#include "client/ui/settings/SettingsPanel.h"

#include "client/ui/overlays/Layout.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/viewmodels/AccountSlotViewModel.h"
#include "client/ui/viewmodels/AccountWorkspace.h"
#include "client/ui/views/AccountRows.h"
#include "client/ui/views/RovoziAppView.h"

#include <QPointer>
#include <QScrollArea>

namespace Quelvan::Controls::Settings {

using namespace Overlays;
using ViewModels::AccountSlotViewModel;
using ViewModels::AccountWorkspace;

namespace {

void add(QWidget *panel, QWidget *child)
{
    OverlayShell::AddContent(panel, child);
}

// The workspace's accounts as rows, rebuilt whenever the workspace rebuilds them or the view model
// is attached to another workspace.
class AccountRowsList : public QObject {
public:
    // The list widget becomes this object's parent, so the helper is deleted with the list and
    // callers need not keep the pointer. The closing follow() call fills the list for the state at
    // build time; later changes arrive as signals.
    AccountRowsList(QWidget *list, ViewModels::MainViewModel *vm, ZoomMetrics &zoom)
        : QObject(list), m_list(list), m_vm(vm), m_zoom(zoom)
    {
        // Two property names matter here: "Accounts" when the rows themselves change,
        // "HasAccountWorkspace" when a workspace is attached or taken away. Both take the same
        // path, because follow() works out for itself whether the workspace differs. Passing this
        // as the context ends the connection when the list goes.
        connect(vm, &Corvanti::ObservableObject::PropertyChanged, this, [this](const QString &name) {
            if (name == QLatin1String("Accounts") || name == QLatin1String("HasAccountWorkspace"))
                follow();
        });
        follow();
    }

private:
    // Moves the AccountsChanged subscription to the view model's present workspace, then rebuilds
    // in every case. The rebuild stands outside the test because "Accounts" can be announced while
    // the workspace pointer stays the same. With no workspace the old subscription is dropped,
    // none is made, and the rows are still read again from the view model.
    void follow()
    {
        AccountWorkspace *workspace = m_vm ? m_vm->AccountWorkspace() : nullptr;
        if (workspace != m_workspace) {
            // The old subscription has to go before the new one is made: otherwise a workspace
            // left behind would go on rebuilding this list, and returning to it would rebuild
            // twice per change. On the first call m_changes is still empty, and disconnecting an
            // empty handle does nothing.
            disconnect(m_changes);
            m_workspace = workspace;
            if (workspace)
                m_changes = connect(workspace, &AccountWorkspace::AccountsChanged, this, [this] { rebuild(); });
        }
        rebuild();
    }

    // Replaces all rows instead of comparing old with new: the list is emptied and one item per
    // account is added in the order Accounts() gives. With three accounts, a change to one of them
    // still builds three new items.
    void rebuild()
    {
        // A row's own switch press can rebuild the list.
        RetireChildren(m_list);
        // Tested after the old rows are retired, so a view model that has been destroyed leaves an
        // empty list and not rows of dead accounts.
        if (!m_vm)
            return;
        for (AccountSlotViewModel *row : m_vm->Accounts())
            add(m_list, AccountListItem::Build(row, m_zoom));
    }

    // Also this object's parent, which is why a plain pointer is enough here while the view model
    // and the workspace are held in guarded ones.
    QWidget *m_list;
    // Turns null by itself when the view model is destroyed; follow() and rebuild() both test it
    // before use.
    QPointer<ViewModels::MainViewModel> m_vm;
    // Held by reference for as long as the list lives, so the zoom object must outlive the list.
    ZoomMetrics &m_zoom;
    // The workspace whose changes are followed now, kept to be compared in follow(). It is not
    // owned, and reads as null once that workspace is destroyed.
    QPointer<AccountWorkspace> m_workspace;
    // Handle of the one AccountsChanged connection, kept so that follow() can cut exactly that
    // connection and leave the view model's alone.
    QMetaObject::Connection m_changes;
};

} // namespace

// The part of the general page about accounts: divider, header, hint, the scrolling list and the
// add button. They share one stack so that a single visibility binding hides them together,
// divider included, when there is no account workspace.
QWidget *SettingsPanel::buildAccountsBlock()
{
    QWidget *block = StackPanel(Qt::Vertical);
    block->setObjectName(QStringLiteral("SettingsAccounts"));
    SetWidth(block, m_zoom, Length::Percent(100));
    add(block, m_rows.SettingsDivider());
    add(block, m_rows.SettingsHeader(QStringLiteral("账号")));
    add(block, m_rows.SettingsHint(QStringLiteral("每个账号使用独立的本机数据目录，可同时打开多个窗口。"), 4, 0));

    QWidget *rows = StackPanel(Qt::Vertical);
    rows->setObjectName(QStringLiteral("SettingsAccountList"));
    SetWidth(rows, m_zoom, Length::Percent(100));
    // Not stored and not leaked: the constructor makes rows its parent. The list already holds its
    // first rows when the scroller is put around it on the next line.
    new AccountRowsList(rows, &m_vm, m_zoom);
    QScrollArea *list = ScrollViewer(m_zoom, rows);
    // ScrollViewer asks for 100 % of the height; this sets 140 instead, so many accounts scroll
    // inside their own box and do not push the diagnostics rows down the page.
    SetSize(list, m_zoom, Length::Percent(100), Length::Px(140));
    SetMargin(list, m_zoom, 0, 8, 0, 0);
    add(block, list);

    QWidget *buttons = horizontalStack(8);
    add(buttons, m_rows.SettingsPill(QStringLiteral("添加账号"), command(QStringLiteral("AddAccountCommand"))));
    add(block, buttons);
    BindVisibility(block, &m_vm, QStringLiteral("HasAccountWorkspace"));
    return block;
}

// Builds the page as one braced list whose order is the order of the rows. Property and command
// names are plain strings, so renaming one in the view model has to be repeated here; the compiler
// will not notice a mismatch.
QWidget *SettingsPanel::BuildSettingsGeneralSection()
{
    // Made ahead of the list because it needs an object name and word wrap set on it, which the
    // row calls inside the braces leave no room for. It still comes last on the page.
    TextBlock *summary = m_rows.SettingsText(QStringLiteral("SettingsSummary"), 12, false, true, 12);
    summary->setObjectName(QStringLiteral("SettingsSummary"));
    summary->setWordWrap(true);

    QWidget *page = m_rows.SettingsSectionPage(
        QStringLiteral("IsSettingsGeneral"),
        {m_rows.SettingsValueRow(QStringLiteral("手机号码"), QStringLiteral("OwnPhoneNumber")),
         m_rows.SettingsValueRow(QStringLiteral("服务器"), QStringLiteral("ServerProfileDisplay"), 6),
         m_rows.SettingsDivider(), m_rows.SettingsHeader(QStringLiteral("系统")),
         m_rows.SettingsCheck(QStringLiteral("计算机登录时打开"), QStringLiteral("OpenAtLogin")),
         // There is no Run value on this desktop: the start-up entry is an XDG autostart file.
         m_rows.SettingsCheck(QStringLiteral("启动后进入系统托盘"), QStringLiteral("StartInTray"),
                              QStringLiteral("开机启动写当前用户的自启动项（quelvan.desktop，不会覆盖官方 Rovozi）。"
                                             "启动进托盘也可加 --start-in-tray。")),
         m_rows.SettingsCheck(QStringLiteral("窗口置顶"), QStringLiteral("AlwaysOnTop")), buildAccountsBlock(),
         m_rows.SettingsDivider(), m_rows.SettingsHeader(QStringLiteral("诊断")),
         m_rows.SettingsActionRow(QStringLiteral("调试信息"), QStringLiteral("调试信息不上传，仅复制到剪贴板。"),
                                  QStringLiteral("复制"), command(QStringLiteral("CopyDebugInfoCommand"))),
         m_rows.SettingsActionRow(QStringLiteral("数据目录"), QStringLiteral("含本机库和附件缓存。"),
                                  QStringLiteral("打开"), command(QStringLiteral("OpenDataDirectoryCommand")), 12),
         summary});
    page->setObjectName(QStringLiteral("SettingsGeneralPage"));
    return page;
}

// A minus button, the present zoom as text and a plus button. Both buttons use the same command
// and differ in its parameter, -1 or 1, so the size of a step and its limits are not decided here.
// The label is bound to the view model, so it shows the zoom reached and not the press.
QWidget *SettingsPanel::buildZoomControl()
{
    QWidget *control = StackPanel(Qt::Horizontal);
    control->setObjectName(QStringLiteral("ZoomControl"));
    SetMargin(control, m_zoom, 0, 0, 0, 0);
    // The buttons step through the view model, which refuses before registration.
    add(control, m_rows.SettingsPill(QStringLiteral("－"), m_view.CommandAction(QStringLiteral("TryZoomCommand"), -1),
                                     false, 0, 36.0f));
    // Starts empty; the text comes from the ZoomMenuLabel binding below.
    auto *label = new TextBlock(m_zoom, QString(), 13);
    label->setObjectName(QStringLiteral("ZoomMenuLabel"));
    label->BindText(&m_vm, QStringLiteral("ZoomMenuLabel"));
    label->SetForeground(Rendering::AppTheme::Text());
    label->BindForeground(&m_vm, QStringLiteral("ThemeText"));
    SetMargin(label, m_zoom, 10, 7, 0, 0);
    Place(label, m_zoom, [](Placement &p) { p.Vertical = Align::Start; });
    add(control, label);
    add(control, m_rows.SettingsPill(QStringLiteral("＋"), m_view.CommandAction(QStringLiteral("TryZoomCommand"), 1),
                                     false, 10, 36.0f));
    return control;
}

// The zoom control is an element of its own, so it goes in through SettingsRow, while the theme
// switch is an ordinary check bound by name.
QWidget *SettingsPanel::BuildSettingsAppearanceSection()
{
    QWidget *page =
        m_rows.SettingsSectionPage(QStringLiteral("IsSettingsAppearance"),
                                   {m_rows.SettingsCheck(QStringLiteral("深色主题"), QStringLiteral("IsDarkTheme")),
                                    m_rows.SettingsRow(QStringLiteral("缩放级别"), QString(), buildZoomControl(), 12)});
    page->setObjectName(QStringLiteral("SettingsAppearancePage"));
    return page;
}

// Mixes rows made here with the reaction editor, which the view builds. The slots have to stay
// above the candidates, since the hint tells the user to pick a slot and then an emoji below it.
QWidget *SettingsPanel::BuildSettingsChatsSection()
{
    QWidget *reset = horizontalStack(8);
    add(reset,
        m_rows.SettingsPill(QStringLiteral("恢复默认"), command(QStringLiteral("ResetPreferredReactionsCommand"))));

    QWidget *page = m_rows.SettingsSectionPage(
        QStringLiteral("IsSettingsChats"),
        {m_rows.SettingsHeader(QStringLiteral("聊天")),
         m_rows.SettingsCheck(QStringLiteral("Enter 发送消息"), QStringLiteral("EnterSendsMessage"),
                              QStringLiteral("关掉后按 Enter 换行，Ctrl+Enter 发送。")),
         m_rows.SettingsCheck(QStringLiteral("生成链接预览"), QStringLiteral("LinkPreviewsEnabled"),
                              QStringLiteral("发送包含链接的消息时，直接从网站生成链接预览。")),
         m_rows.SettingsCheck(QStringLiteral("继续存档静音聊天"), QStringLiteral("KeepMutedChatsArchived"),
                              QStringLiteral("当收到新消息时，已存档的静音聊天将会保持存档状态。")),
         m_rows.SettingsDivider(), m_rows.SettingsHeader(QStringLiteral("常用反应")),
         m_rows.SettingsHint(QStringLiteral("气泡前三个；点一格再点下面的表情替换。"), 4, 0),
         m_view.BuildPreferredReactionSlots(), m_view.BuildPreferredReactionCandidates(), reset});
    page->setObjectName(QStringLiteral("SettingsChatsPage"));
    return page;
}

// Two groups on one page: independent switches above the divider, and below it the three levels of
// notification content. Each level is bound to a boolean property of its own, so a further level
// needs a further property in the view model.
QWidget *SettingsPanel::BuildSettingsNotificationsSection()
{
    QWidget *page = m_rows.SettingsSectionPage(
        QStringLiteral("IsSettingsNotifications"),
        {m_rows.SettingsCheck(QStringLiteral("启用通知"), QStringLiteral("NotificationsEnabled")),
         m_rows.SettingsCheck(QStringLiteral("通知音效"), QStringLiteral("NotificationSounds"),
                              QStringLiteral("关掉后托盘气球不响。桌面通知关掉时仍不弹出。")),
         m_rows.SettingsCheck(QStringLiteral("未读消息数量显示包含已静音的聊天"), QStringLiteral("CountMutedInBadge"),
                              QStringLiteral("关掉后任务栏未读数字不含静音会话（与官方默认一致）。")),
         m_rows.SettingsDivider(), m_rows.SettingsHeader(QStringLiteral("通知内容")),
         // One choice of three, drawn as such: the view model keeps the checked one when it is unchecked.
         m_rows.SettingsChoice(QStringLiteral("名字、内容和操作"), QStringLiteral("IsNotificationPreviewMessage")),
         m_rows.SettingsChoice(QStringLiteral("仅名字"), QStringLiteral("IsNotificationPreviewName")),
         m_rows.SettingsChoice(QStringLiteral("无名字或内容"), QStringLiteral("IsNotificationPreviewCount"))});
    page->setObjectName(QStringLiteral("SettingsNotificationsPage"));
    return page;
}

// The sizes 1600 and 4096 in the hint are fixed text and bound to nothing. If the limits used for
// sending change, this sentence has to be changed by hand.
QWidget *SettingsPanel::BuildSettingsDataUsageSection()
{
    QWidget *page = m_rows.SettingsSectionPage(
        QStringLiteral("IsSettingsDataUsage"),
        {m_rows.SettingsHeader(QStringLiteral("已发送媒体质量")),
         m_rows.SettingsCheck(QStringLiteral("发送高画质照片"), QStringLiteral("HighQualitySentMedia"),
                              QStringLiteral("默认标准画质（最长边 1600）。打开后最长边 4096，文件更大。GIF / 视频 / "
                                             "语音不压缩。"))});
    page->setObjectName(QStringLiteral("SettingsDataUsagePage"));
    return page;
}

} // namespace Quelvan::Controls::Settings
