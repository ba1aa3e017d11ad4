/*
 * Shows a scrolling card of keyboard shortcuts and opens it on Ctrl+/. One static table supplies
 * the text: the builder walks its sections, makes a heading for each and a two-column row for each
 * entry, and puts the result in the overlay shell. The card is shown through the view model's
 * IsShortcutGuideOpen, and both opening and closing are requested from the view model, so no state
 * is kept here. The table is display text only and is not connected to the code that handles the
 * keys.
 */
#include "client/ui/overlays/menus/ShortcutGuide.h"

#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include <QScrollArea>
#include <QScrollBar>

namespace Quelvan::Controls::Overlays {

using Corvanti::ObservableObject;
using ViewModels::MainViewModel;

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. Adding an entry here binds no key: the handler for it must exist elsewhere, and a
// changed shortcut needs its text changed here by hand.
const std::vector<ShortcutGuide::Section> &ShortcutGuide::Sections()
{
    // Sections and rows appear on the card in the order written here. The first string of a row
    // fills the narrow key column and the second the description beside it.
    static const std::vector<Section> sections = {
        {QStringLiteral("导航"),
         {
             {QStringLiteral("Ctrl+T / Ctrl+F6"), QStringLiteral("循环 Chats / Calls / Stories")},
             {QStringLiteral("Alt+↑ / Ctrl+Shift+Tab"), QStringLiteral("上一条会话")},
             {QStringLiteral("Alt+↓ / Ctrl+Tab"), QStringLiteral("下一条会话")},
             {QStringLiteral("Alt+Shift+↑ / ↓"), QStringLiteral("上/下一条未读会话")},
             {QStringLiteral("Ctrl+1–9"), QStringLiteral("打开列表第 n 个会话")},
             {QStringLiteral("Ctrl+,"), QStringLiteral("打开设置")},
             {QStringLiteral("Ctrl+Shift+L"), QStringLiteral("打开聊天菜单")},
             {QStringLiteral("Ctrl+N"), QStringLiteral("新建聊天")},
             {QStringLiteral("Ctrl+Shift+N"), QStringLiteral("新建群")},
             {QStringLiteral("Ctrl+F"), QStringLiteral("会话内搜索")},
             {QStringLiteral("F3 / Shift+F3"), QStringLiteral("会话内搜索下/上一条")},
             {QStringLiteral("Ctrl+Shift+F"), QStringLiteral("聚焦全局搜索")},
             {QStringLiteral("Ctrl+Shift+C"), QStringLiteral("关闭当前聊天")},
             {QStringLiteral("Ctrl+↑"), QStringLiteral("滚到聊天顶部")},
             {QStringLiteral("Ctrl+↓"), QStringLiteral("滚到聊天底部")},
             {QStringLiteral("← / →"), QStringLiteral("媒体浮层上/下一条")},
             {QStringLiteral("空格"), QStringLiteral("暂停或继续视频")},
             {QStringLiteral("Ctrl+J"), QStringLiteral("跳到未读或最后一条")},
             {QStringLiteral("Ctrl+Q"), QStringLiteral("退出")},
         }},
        {QStringLiteral("聊天与输入"),
         {
             {QStringLiteral("Ctrl+Shift+T"), QStringLiteral("聚焦输入框")},
             {QStringLiteral("Ctrl+Shift+E / J"), QStringLiteral("表情面板")},
             {QStringLiteral("Ctrl+Shift+O"), QStringLiteral("贴纸")},
             {QStringLiteral("Ctrl+Shift+G"), QStringLiteral("GIF")},
             {QStringLiteral("Ctrl+Shift+V"), QStringLiteral("开始或结束录音")},
             {QStringLiteral("Ctrl+Shift+Y / A"), QStringLiteral("存档或取消存档")},
             {QStringLiteral("Ctrl+Shift+M"), QStringLiteral("静音或取消静音")},
             {QStringLiteral("Ctrl+Shift+U"), QStringLiteral("标记为未读")},
             {QStringLiteral("Ctrl+Shift+K"), QStringLiteral("展开输入框")},
             {QStringLiteral("Ctrl+B"), QStringLiteral("选中文字加粗")},
             {QStringLiteral("Ctrl+I"), QStringLiteral("选中文字斜体")},
             {QStringLiteral("Ctrl+Shift+X"), QStringLiteral("选中文字删除线")},
             {QStringLiteral("Ctrl+E"), QStringLiteral("选中文字等宽")},
             {QStringLiteral("Ctrl+Shift+B"), QStringLiteral("选中文字剧透")},
             {QStringLiteral("Ctrl+D"), QStringLiteral("消息详情")},
             {QStringLiteral("Ctrl+="), QStringLiteral("放大界面")},
             {QStringLiteral("Ctrl+-"), QStringLiteral("缩小界面")},
             {QStringLiteral("Ctrl+0"), QStringLiteral("重置缩放")},
             {QStringLiteral("Ctrl+U"), QStringLiteral("选文件发附件")},
             {QStringLiteral("Ctrl+S"), QStringLiteral("另存当前附件")},
             {QStringLiteral("Ctrl+Shift+R"), QStringLiteral("回复当前消息")},
             {QStringLiteral("Ctrl+Shift+S"), QStringLiteral("转发当前消息")},
             {QStringLiteral("Ctrl+Shift+D"), QStringLiteral("删除当前消息")},
             {QStringLiteral("Shift+F10"), QStringLiteral("打开消息菜单")},
             {QStringLiteral("↑（空输入框）"), QStringLiteral("编辑最近一条自己的消息")},
             {QStringLiteral("Enter"), QStringLiteral("发送（可在设置关掉）")},
             {QStringLiteral("Shift+Enter"), QStringLiteral("换行")},
             {QStringLiteral("Ctrl+Enter"), QStringLiteral("发送")},
         }},
        {QStringLiteral("通用"),
         {
             {QStringLiteral("Esc"), QStringLiteral("关闭当前浮层")},
             {QStringLiteral("Ctrl+/"), QStringLiteral("打开本列表")},
         }},
    };
    return sections;
}

OverlayShape ShortcutGuide::Shape(QWidget *content)
{
    // The height is fixed at 520, so a longer table does not make the card grow; the scroll area
    // in the body takes up the excess. The title has a bottom margin of 4 to keep the subtitle
    // close, and the subtitle one of 12 to set the list apart.
    return OverlayShape{
        .Id = OverlayId::ShortcutGuide,
        .VisibleProperty = QStringLiteral("IsShortcutGuideOpen"),
        .ZIndex = 80,
        .Backdrop = BackdropShape{.Color = QStringLiteral("#66000000"), .ClickCloses = true},
        .Card = DialogCard(CardShape{.Width = Length::Px(480), .Height = Length::Px(520)}, CardColours::Theme),
        .Title =
            TitleShape{
                .Text = QStringLiteral("快捷键"),
                .MarginBottom = 4.0f,
                .SubtitleText = QStringLiteral("只列出本客户端已接的快捷键。Esc 或点外侧关掉。"),
                .SubtitleMarginBottom = 12.0f,
                .SubtitleFontSize = 12.0f,
            },
        .Content = content,
    };
}

// The top margin of 10 against 4 below ties the heading to the rows that follow it and separates
// it from the section before. The context supplies ThemeText, which replaces the literal colour.
QWidget *ShortcutGuide::ShortcutGuideSection(const QString &title, ObservableObject *context,
                                             Rendering::ZoomMetrics &zoom)
{
    auto *heading = new TextBlock(zoom, title, 13);
    heading->SetBold(true);
    heading->SetForeground(QStringLiteral("#1B1B1B"));
    heading->BindForeground(context, QStringLiteral("ThemeText"));
    SetMargin(heading, zoom, 0, 10, 0, 4);
    return heading;
}

// The key text is docked left and added before the description, which has no dock side and takes
// the rest of the row.
QWidget *ShortcutGuide::ShortcutGuideRow(const QString &keys, const QString &description, ObservableObject *context,
                                         Rendering::ZoomMetrics &zoom)
{
    QWidget *row = DockPanel();
    SetWidth(row, zoom, Length::Percent(100));
    SetMargin(row, zoom, 0, 0, 0, 4);

    auto *key = new TextBlock(zoom, keys, 12);
    // These object names repeat in each row, so a search for one has to start from the row, not
    // from the whole list.
    key->setObjectName(QStringLiteral("keys"));
    SetDock(key, zoom, DockSide::Left);
    // The rows are separate panels with no common grid. The same fixed key width of 196 in each is
    // what makes the descriptions start at one x position.
    SetWidth(key, zoom, Length::Px(196));
    key->SetForeground(QStringLiteral("#5E5E5E"));
    key->BindForeground(context, QStringLiteral("ThemeMuted"));
    OverlayShell::AddContent(row, key);

    auto *text = new TextBlock(zoom, description, 12);
    text->setObjectName(QStringLiteral("description"));
    text->SetForeground(QStringLiteral("#1B1B1B"));
    text->BindForeground(context, QStringLiteral("ThemeText"));
    OverlayShell::AddContent(row, text);
    return row;
}

// Makes all headings and rows once from the static table. Later theme changes reach them through
// their colour bindings, so nothing here has to run again.
QWidget *ShortcutGuide::BuildShortcutGuideOverlay(MainViewModel &viewModel, Rendering::ZoomMetrics &zoom)
{
    // Owns the body until the shell has been built; release() then has to follow, or the body
    // would be deleted on return while the layer still uses it.
    std::unique_ptr<QWidget> content(DockPanel());
    SetSize(content.get(), zoom, Length::Percent(100), Length::Percent(100));

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("shortcutList"));
    SetSize(scroll, zoom, Length::Percent(100), Length::Percent(100));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets the scroll area stretch the list to the width of the viewport. Without it the list
    // would keep its own size and ignore the card's width.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);

    QWidget *list = StackPanel(Qt::Vertical);
    SetWidth(list, zoom, Length::Percent(100));
    for (const Section &section : Sections()) {
        OverlayShell::AddContent(list, ShortcutGuideSection(section.Title, &viewModel, zoom));
        for (const auto &[keys, description] : section.Rows)
            OverlayShell::AddContent(list, ShortcutGuideRow(keys, description, &viewModel, zoom));
    }
    scroll->setWidget(list);
    // Must come after setWidget, because QScrollArea turns autoFillBackground on for the widget it
    // is given. Set earlier, this would be undone and the list would cover the themed card with
    // its own background.
    list->setAutoFillBackground(false);
    OverlayShell::AddContent(content.get(), scroll);

    const OverlayShape shape = Shape(content.get());
    // The close action holds the view model by reference, so the view model has to outlive the
    // returned layer.
    QWidget *layer = OverlayShell::Build(
        &shape, [&viewModel] { viewModel.CloseOverlay(OverlayId::ShortcutGuide); }, &viewModel, zoom);
    content.release();
    return layer;
}

// Compares the key code alone; the modifiers are checked by HandleShortcutGuideKey.
bool ShortcutGuide::IsShortcutGuideSlashKey(int key)
{
    return key == Qt::Key_Slash;
}

// Returns false without touching the view model when the keys do not match; otherwise it passes on
// the result of OpenShortcutGuide, so true depends on the view model as well as on the keys.
bool ShortcutGuide::HandleShortcutGuideKey(MainViewModel &viewModel, int key, Qt::KeyboardModifiers modifiers)
{
    // Ctrl is required, and Shift or Alt rules the key out: Ctrl+/ passes, while / alone and
    // Ctrl+Shift+/ do not. Other modifier flags are not looked at, so the keypad flag, for one,
    // does not stop a match.
    if (!IsShortcutGuideSlashKey(key) || !modifiers.testFlag(Qt::ControlModifier) ||
        modifiers.testAnyFlags(Qt::ShiftModifier | Qt::AltModifier))
        return false;
    return viewModel.OpenShortcutGuide();
}

} // namespace Quelvan::Controls::Overlays
