// The privacy page of the settings panel: the phone-number switches, the blocked list with its
// filter, receipts and typing, the default timer of new chats, screen security, stories and the
// sealed-sender mark. Every value lives in the view model; the page binds them by name.

#include "client/ui/views/RovoziAppView.h"

#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/settings/PrivacyBlockedList.h"
#include "client/ui/settings/SettingsRows.h"

namespace Quelvan::Controls {

namespace O = Overlays;
using O::Length;
using Rendering::AppTheme;

QWidget *RovoziAppView::BuildPrivacySettingsPage()
{
    auto *vm = _viewModel.data();
    const Settings::SettingsRows rows(vm, _zoom);

    auto *empty = new O::TextBlock(_zoom, QStringLiteral("无用户或群组"), 13);
    empty->setObjectName(QStringLiteral("BlockedEmptyNote"));
    empty->SetForeground(AppTheme::Muted());
    empty->BindForeground(vm, QStringLiteral("ThemeMuted"));
    O::SetMargin(empty, _zoom, 0, 6, 0, 0);
    O::BindVisibility(empty, vm, QStringLiteral("HasEmptyBlockedList"));

    // Shown while anything is blocked, even when the filter keeps no row.
    QWidget *blocked = O::StackPanel(Qt::Vertical);
    blocked->setObjectName(QStringLiteral("BlockedListBlock"));
    O::SetWidth(blocked, _zoom, Length::Percent(100));
    O::BindVisibility(blocked, vm, QStringLiteral("HasBlockedConversations"));
    auto *filter = rows.SettingsTextBox(QStringLiteral("BlockedFilter"), 32, 8, 13);
    filter->setObjectName(QStringLiteral("BlockedFilterBox"));
    O::OverlayShell::AddContent(blocked, filter);
    auto *list = new Settings::BlockedListBox(*vm, _zoom);
    O::SetSize(list, _zoom, Length::Percent(100), Length::Px(180));
    O::SetMargin(list, _zoom, 0, 8, 0, 0);
    O::OverlayShell::AddContent(blocked, list);

    auto *timer = rows.SettingsPill(QString(), CommandAction(QStringLiteral("OpenDefaultExpirePickerCommand")), false,
                                    0, std::nullopt, {}, QStringLiteral("DefaultExpireTimerLabel"));
    timer->setObjectName(QStringLiteral("DefaultExpireTimerPill"));

    QWidget *page = rows.SettingsSectionPage(
        QStringLiteral("IsSettingsPrivacy"),
        {
            rows.SettingsHeader(QStringLiteral("手机号码")),
            rows.SettingsHint(
                QStringLiteral("选择谁可以在 Rovozi 上看到您的手机号码，以及谁可以通过您的手机号码与您联系。"), 4, 0),
            rows.SettingsCheck(QStringLiteral("聊天对象能看到我的手机号"), QStringLiteral("OwnSharePhoneNumber")),
            rows.SettingsCheck(
                QStringLiteral("别人能用我的手机号找到我"), QStringLiteral("OwnDiscoverableByPhoneNumber"),
                QStringLiteral("关闭后，通讯录里搜号码也看不到你；同时不会在资料里展示号码。保存资料后生效。")),
            rows.SettingsDivider(),
            rows.SettingsHeader(QStringLiteral("已屏蔽")),
            empty,
            blocked,
            rows.SettingsDivider(),
            rows.SettingsHeader(QStringLiteral("消息传输")),
            rows.SettingsCheck(QStringLiteral("已读回执"), QStringLiteral("ReadReceiptsEnabled"),
                               QStringLiteral("如果禁用此功能，您将无法看到其他用户的已读回执。")),
            rows.SettingsCheck(QStringLiteral("“正在输入”提示"), QStringLiteral("TypingIndicatorsEnabled"),
                               QStringLiteral("如果禁用此功能，您将无法看到其他用户的输入状态提示。")),
            rows.SettingsDivider(),
            rows.SettingsHeader(QStringLiteral("限时消息")),
            rows.SettingsRow(QStringLiteral("新聊天的默认计时器"),
                             QStringLiteral("对发起的所有新聊天设置默认的限时消息计时器。"), timer),
            rows.SettingsDivider(),
            rows.SettingsHeader(QStringLiteral("应用程序")),
            rows.SettingsCheck(QStringLiteral("屏幕安全"), QStringLiteral("ScreenSecurityEnabled"),
                               QStringLiteral("防止在此计算机上截取 Rovozi 的屏幕截图，以增强隐私性。")),
            rows.SettingsDivider(),
            rows.SettingsHeader(QStringLiteral("动态")),
            rows.SettingsCheck(QStringLiteral("关闭动态"), QStringLiteral("StoriesDisabled"),
                               QStringLiteral("如果关闭动态，您将无法再分享或浏览动态。")),
            rows.SettingsCheck(QStringLiteral("发送动态已读回执"), QStringLiteral("StoryViewReceiptsEnabled")),
            rows.SettingsDivider(),
            rows.SettingsHeader(QStringLiteral("高级")),
            rows.SettingsCheck(QStringLiteral("显示密送标记"), QStringLiteral("SealedSenderIndicatorsEnabled"),
                               QStringLiteral("当使用密送发送消息时，在详情中显示图标。")),
        });
    page->setObjectName(QStringLiteral("SettingsPrivacyPage"));
    return page;
}

} // namespace Quelvan::Controls
