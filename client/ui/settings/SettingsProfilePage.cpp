// The profile page: photo, name, about and about emoji (sent together by "保存资料"), the username
// with its link and QR code (saved on its own), and the own number with its share link.

#include "client/ui/settings/SettingsPanel.h"

#include "client/core/identity/PhoneNumbers.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/views/RovoziAppView.h"

#include <QPointer>

namespace Quelvan::Controls::Settings {

using namespace Overlays;

namespace {

void add(QWidget *panel, QWidget *child)
{
    OverlayShell::AddContent(panel, child);
}

// A 160 x 160 QR code bound to an image property, shown while its flag is true.
QWidget *qrImage(Corvanti::ObservableObject *context, ZoomMetrics &zoom, const QString &imageProperty,
                 const QString &visibleProperty, float marginTop)
{
    // The image property also serves as the object name, so one string identifies both the widget
    // and its source.
    auto *image = new ImageBox;
    image->setObjectName(imageProperty);
    SetSize(image, zoom, Length::Px(160), Length::Px(160));
    SetMargin(image, zoom, 0, marginTop, 0, 0);
    Place(image, zoom, [](Placement &p) { p.Horizontal = Align::Start; });
    // If the variant holds no image, value<QImage>() gives a null QImage, so the box then gets an
    // empty source and not the previous code.
    BindValue(image, context, imageProperty, [image](const QVariant &v) { image->SetSource(v.value<QImage>()); });
    BindVisibility(image, context, visibleProperty);
    return image;
}

// The own username or number in the accent colour, copied by a left press.
TextBlock *copyableLine(Corvanti::ObservableObject *context, ZoomMetrics &zoom, const QString &textProperty)
{
    // Sets up only text, colour and cursor. The copying itself is attached by the caller through
    // onLeftPress, so a new use of this helper needs that call too, or the hand cursor promises
    // something that does not happen.
    auto *line = new TextBlock(zoom, QString(), 14);
    line->setObjectName(textProperty);
    line->BindText(context, textProperty);
    // A starting colour, replaced by the theme's accent through the binding on the next line.
    line->SetForeground(QStringLiteral("#3B45FD"));
    line->BindForeground(context, QStringLiteral("ThemeAccent"));
    line->setCursor(Qt::PointingHandCursor);
    return line;
}

} // namespace

// Elements that need a name, an alignment or children are built first, then everything is listed
// in display order in one SettingsSectionPage call. The three edit boxes write to view model
// properties by name, and the save pill runs a command without a parameter, so the command has to
// take its values from the view model and not from the boxes.
QWidget *SettingsPanel::BuildSettingsProfileSection()
{
    QWidget *avatarPanel = LayerPanel();
    SetWidth(avatarPanel, m_zoom, Length::Percent(100));
    // The same avatar as on the navigation card at twice the size, 88 and 32 here against 44 and
    // 16 there.
    add(avatarPanel, m_rows.SettingsAvatar(88, 32, true));

    QWidget *photoButtons = StackPanel(Qt::Horizontal);
    SetMargin(photoButtons, m_zoom, 0, 10, 0, 0);
    CentreHorizontally(photoButtons, m_zoom);
    add(photoButtons, m_rows.SettingsPill(QStringLiteral("编辑照片"), command(QStringLiteral("PickOwnAvatarCommand"))));
    // Offered only while HasOwnAvatar is true, since without a photo there is nothing to clear.
    add(photoButtons, m_rows.SettingsPill(QStringLiteral("清除"), command(QStringLiteral("RemoveOwnAvatarCommand")),
                                          false, 8, std::nullopt, QStringLiteral("HasOwnAvatar")));

    // The first argument is the property the box edits. The object name adds "Box" to it, so the
    // widget and the property cannot be confused in a search.
    TextBox *name = m_rows.SettingsTextBox(QStringLiteral("OwnProfileName"), 36, 0, 14);
    name->setObjectName(QStringLiteral("OwnProfileNameBox"));
    TextBox *about = m_rows.SettingsTextBox(QStringLiteral("OwnProfileAbout"), 56, 0, 14);
    about->setObjectName(QStringLiteral("OwnProfileAboutBox"));
    // Meant for an emoji and not for a sentence, hence the width of 72 and the larger type.
    // Aligned to the start, it stays at the left of its row.
    TextBox *aboutEmoji = m_rows.SettingsTextBox(QStringLiteral("OwnProfileAboutEmoji"), 40, 0, 18, 72.0f);
    aboutEmoji->setObjectName(QStringLiteral("OwnProfileAboutEmojiBox"));
    Place(aboutEmoji, m_zoom, [](Placement &p) { p.Horizontal = Align::Start; });

    QWidget *save = horizontalStack(12);
    add(save, m_rows.SettingsPill(QStringLiteral("保存资料"), command(QStringLiteral("SaveOwnProfileCommand")), true));

    // Divider and field row share this stack so that one binding on HasOwnPhoneNumber hides both;
    // bound on the row alone, the divider would be left at the foot of the page.
    QWidget *phone = StackPanel(Qt::Vertical);
    phone->setObjectName(QStringLiteral("OwnPhoneBlock"));
    SetWidth(phone, m_zoom, Length::Percent(100));
    add(phone, m_rows.SettingsDivider());
    add(phone, m_rows.SettingsFieldRow(QStringLiteral("📱"), QStringLiteral("我的手机号"), buildPhoneBlock(), 12));
    BindVisibility(phone, &m_vm, QStringLiteral("HasOwnPhoneNumber"));

    // The save pill stands above the divider and the username below it because the two are saved
    // by different commands: SaveOwnProfileCommand here, SaveOwnUsernameCommand in the username
    // editor.
    QWidget *page = m_rows.SettingsSectionPage(
        QStringLiteral("IsSettingsProfile"),
        {avatarPanel, photoButtons, m_rows.SettingsFieldRow(QStringLiteral("👤"), QStringLiteral("显示名"), name, 28),
         m_rows.SettingsFieldRow(QStringLiteral("✏"), QStringLiteral("关于"), about, 12),
         m_rows.SettingsFieldRow(QStringLiteral("☺"), QStringLiteral("关于表情"), aboutEmoji, 12),
         m_rows.SettingsHint(QStringLiteral("您的个人资料以及您对其做的更改将会对您发送消息的对象、联系人及群组可见。"),
                             10, 0),
         save, m_rows.SettingsDivider(),
         m_rows.SettingsFieldRow(QStringLiteral("@"), QStringLiteral("用户名"), buildUsernameEditor(), 12),
         m_rows.SettingsFieldRow(QStringLiteral("▢"), QStringLiteral("二维码或链接"), buildUsernameQrBlock(), 16),
         phone});
    page->setObjectName(QStringLiteral("SettingsProfilePage"));
    return page;
}

// Shows the current username, a box for a new one and the actions on it. Label and box are bound
// to different properties, OwnUsernameLabel and OwnUsernameInput, so what is typed does not appear
// as the current name.
QWidget *SettingsPanel::buildUsernameEditor()
{
    QWidget *editor = StackPanel(Qt::Vertical);
    SetWidth(editor, m_zoom, Length::Percent(100));

    TextBlock *current = copyableLine(&m_vm, m_zoom, QStringLiteral("OwnUsernameLabel"));
    // Captured by value in the press handler, which outlives this builder. If the view model is
    // gone the handler returns false, the same answer as when nothing could be copied.
    QPointer<MainViewModel> vm(&m_vm);
    // Without a valid username nothing is copied and the press goes on to the row.
    onLeftPress(current, [vm] { return vm && vm->TryCopyOwnUsername(); });
    add(editor, current);

    TextBox *input = m_rows.SettingsTextBox(QStringLiteral("OwnUsernameInput"), 36, 8, 14);
    input->setObjectName(QStringLiteral("OwnUsernameInputBox"));
    add(editor, input);
    // The range of 3 to 32 characters is only told to the user here; the box is given no such
    // limit on this page.
    add(editor, m_rows.SettingsHint(QStringLiteral("输入昵称（3–32 个字母、数字或下划线）。保存后服务器会分配 .数字 "
                                                   "后缀，别人可用 @用户名 找到你。"),
                                    6, 0));

    QWidget *pills = horizontalStack(10);
    add(pills,
        m_rows.SettingsPill(QStringLiteral("保存用户名"), command(QStringLiteral("SaveOwnUsernameCommand")), true));
    // Copying, resetting and deleting need an existing username, so these three pills share the
    // flag. The save pill goes without it, or a first username could never be saved.
    const QString has = QStringLiteral("HasOwnUsername");
    add(pills, m_rows.SettingsPill(QStringLiteral("复制链接"), command(QStringLiteral("CopyOwnUsernameLinkCommand")),
                                   false, 8, std::nullopt, has));
    add(pills, m_rows.SettingsPill(QStringLiteral("重置链接"), command(QStringLiteral("ResetOwnUsernameLinkCommand")),
                                   false, 8, std::nullopt, has));
    add(pills, m_rows.SettingsPill(QStringLiteral("删除"), command(QStringLiteral("DeleteOwnUsernameCommand")), false,
                                   8, std::nullopt, has));
    add(editor, pills);
    return editor;
}

// Only the image is tied to HasOwnUsernameLinkQr. The hint below it stays, so the field row is not
// empty while there is no code.
QWidget *SettingsPanel::buildUsernameQrBlock()
{
    QWidget *block = StackPanel(Qt::Vertical);
    SetWidth(block, m_zoom, Length::Percent(100));
    add(block,
        qrImage(&m_vm, m_zoom, QStringLiteral("OwnUsernameLinkQrImage"), QStringLiteral("HasOwnUsernameLinkQr"), 0));
    add(block, m_rows.SettingsHint(
                   QStringLiteral("您的用户名、二维码和链接在个人资料中不可见。请仅将它们分享给您信任的人。"), 6, 0));
    return block;
}

// The contents of the phone field: the number, a pill that copies the share link, and the QR code.
// Pill and code have separate flags, HasOwnPhoneShareUrl and HasOwnPhoneShareQr, so a link can be
// offered even when there is no image for it. The caller hides the whole block when there is no
// number.
QWidget *SettingsPanel::buildPhoneBlock()
{
    QWidget *block = StackPanel(Qt::Vertical);
    SetWidth(block, m_zoom, Length::Percent(100));

    TextBlock *number = copyableLine(&m_vm, m_zoom, QStringLiteral("OwnPhoneNumber"));
    QPointer<MainViewModel> vm(&m_vm);
    // The result of the copy decides whether the press counts as handled: if the number was not
    // copied, false lets the press go on to the elements around it.
    onLeftPress(number, [vm] { return vm && vm->TryCopyOwnPhoneNumber(); });
    add(block, number);

    QWidget *share = horizontalStack(8);
    add(share,
        m_rows.SettingsPill(QStringLiteral("复制分享链接"), command(QStringLiteral("CopyOwnPhoneShareLinkCommand")),
                            false, 0, std::nullopt, QStringLiteral("HasOwnPhoneShareUrl")));
    add(block, share);
    add(block,
        qrImage(&m_vm, m_zoom, QStringLiteral("OwnPhoneShareQrImage"), QStringLiteral("HasOwnPhoneShareQr"), 10));
    // The link's beginning is taken from PhoneLookupText and not written out, so the text the user
    // reads follows a change made there.
    add(block,
        m_rows.SettingsHint(QStringLiteral("对方可用手机扫描或打开 ") + Core::Util::PhoneLookupText::SharePrefix() +
                                QStringLiteral(" 链接。点号码复制 E.164。"),
                            6, 0));
    return block;
}

} // namespace Quelvan::Controls::Settings
