#include "client/ui/views/RovoziAppView.h"

#include "client/ui/overlays/BoundElements.h"
#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/overlays/media/MediaPlayerOverlay.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/AvatarPalette.h"
#include "client/ui/rendering/ThemedControls.h"
#include "common/viewmodel/ValueConverter.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Quelvan::Controls {

using Corvanti::FunctionConverter;
using ViewModels::MainViewModel;
namespace O = Overlays;

namespace {

ViewModels::MainViewModel *requireViewModel(ViewModels::MainViewModel *viewModel)
{
    if (!viewModel)
        throw std::invalid_argument("viewModel");
    return viewModel;
}

IRovoziAppHost *requireHost(IRovoziAppHost *host)
{
    if (!host)
        throw std::invalid_argument("host");
    return host;
}

bool isBoxedTrue(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

RovoziAppView::Converter makeConverter(FunctionConverter::Fn fn)
{
    return std::make_shared<const FunctionConverter>(std::move(fn));
}

} // namespace

RovoziAppView::RovoziAppView(MainViewModel *viewModel, IRovoziAppHost *host, QWidget *parent)
    : QWidget(parent), _viewModel(requireViewModel(viewModel)), _host(requireHost(host))
{
    setObjectName(QStringLiteral("RovoziAppView"));
    // The view model's theme colours come from the palette and follow its one light or dark flag.
    Rendering::AppTheme::Follow(*viewModel);
    viewModel->ApplyProcessingStyleAll();
    _changes = connect(viewModel, &Corvanti::ObservableObject::PropertyChanged, this,
                       &RovoziAppView::OnViewModelPropertyChanged);
    // The boxes that take the keyboard as they show lie on the view.
    Overlays::KeyboardSurface(this);
    InitializeComponent();
    // A menu that put text into the composer leaves the keyboard there, not wherever the closing
    // menu handed the focus (the host's controls around the view).
    connect(viewModel, &MainViewModel::ComposerTextPlaced, this, [this] { Post([this] { FocusComposeBox(); }); });
    _keyboardGuard = connect(qApp, &QApplication::focusChanged, this, &RovoziAppView::KeepKeyboardInView);
    // The style's check boxes and scroll bars below the view follow the theme as well.
    Rendering::ThemedControls::Watch(this);
}

RovoziAppView::~RovoziAppView()
{
    // A view deleted without DisposeView still lets go of the view model's notices.
    disconnect(_changes);
    // Its children, deleted after this body, hand the keyboard on as they go: the guard must not
    // hear of it on a view no longer whole.
    disconnect(_keyboardGuard);
    _disposed = true;
}

void RovoziAppView::InitializeComponent()
{
    if (_chatScreen)
        return;
    auto *vm = _viewModel.data();
    setAutoFillBackground(true);
    {
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(QStringLiteral("#F6F6F6")));
        setPalette(p);
    }
    O::BindColour(this, vm, QStringLiteral("ThemeWindow"), [this](const QString &colour) {
        QPalette p = palette();
        p.setColor(QPalette::Window, O::ParseColour(colour));
        setPalette(p);
    });

    ShieldFromHostSheet();
    O::BindColour(this, vm, QStringLiteral("ThemeText"), [this](const QString &) { ShieldFromHostSheet(); });

    _installScreen = BuildInstallScreen();
    // The install screen is white in either theme, and so are its controls.
    Rendering::ThemedControls::KeepLight(_installScreen);
    _chatScreen = BuildChatScreen();
    _installScreen->setObjectName(QStringLiteral("InstallScreen"));
    _chatScreen->setObjectName(QStringLiteral("ChatScreen"));

    QWidget *screens = O::LayerPanel();
    screens->setObjectName(QStringLiteral("Screens"));
    O::SetSize(screens, _zoom, O::Length::Percent(100), O::Length::Percent(100));
    screens->layout()->addWidget(_installScreen);
    screens->layout()->addWidget(_chatScreen);

    QWidget *root = O::DockPanel(this);
    root->setObjectName(QStringLiteral("ViewRoot"));
    O::SetSize(root, _zoom, O::Length::Percent(100), O::Length::Percent(100));
    QWidget *rail = BuildAccountRail();
    O::SetDock(rail, _zoom, O::DockSide::Left);
    root->layout()->addWidget(rail);
    root->layout()->addWidget(screens);

    auto *layout = new O::LayerStack(this);
    layout->addWidget(root);

    // Until the posted screen mode runs, the screen the account's state asks for already shows,
    // so that nothing flashes on the first frame.
    const bool registered = vm->IsRegistered();
    _installScreen->setVisible(!registered);
    _chatScreen->setVisible(registered);
    ApplyScreenMode();
}

void RovoziAppView::KeepKeyboardInView(QWidget *old, QWidget *now)
{
    // Only a hand-on caused by hiding: a click, a Tab or another window taking the keyboard is the user's.
    if (_disposed || !old || old->isVisible() || !isVisible() || !isAncestorOf(old))
        return;
    if (now && now == _composeTextBox.data())
        return;
    QPointer<QWidget> handedTo(now);
    const bool wasNowhere = !now;
    Post([this, handedTo, wasNowhere] {
        // Something else took the keyboard meanwhile (a panel's own box): that stays.
        if (QApplication::focusWidget() != handedTo.data() || (!wasNowhere && !handedTo) || !isVisible())
            return;
        if (_composeTextBox && _composeTextBox->isVisible() && _composeTextBox->isEnabled())
            _composeTextBox->setFocus(Qt::OtherFocusReason);
        else if (!handedTo || !isAncestorOf(handedTo))
            setFocus(Qt::OtherFocusReason);
    });
}

void RovoziAppView::Post(std::function<void()> action)
{
    QPointer<RovoziAppView> self(this);
    QTimer::singleShot(0, this, [self, action = std::move(action)] {
        if (self && !self->_disposed && self->_viewModel)
            action();
    });
}

void RovoziAppView::ApplyScreenMode()
{
    if (!_installScreen || !_chatScreen)
        return;
    Post([this] {
        if (!_installScreen || !_chatScreen)
            return;
        const bool registered = _viewModel->IsRegistered();
        _installScreen->setVisible(!registered);
        _chatScreen->setVisible(registered);
    });
}

void RovoziAppView::ApplyZoom()
{
    if (!_viewModel)
        return;
    const int percent = std::clamp(_viewModel->ZoomPercent(), 75, 200);
    const float scale = float(percent) / 100.0f;
    if (std::fabs(scale - 1.0f) < 0.001f) {
        _zoomScale.reset();
        _zoom.SetZoomPercent(100);
        return;
    }
    _zoomScale = scale;
    _zoom.SetZoomPercent(percent);
}

void RovoziAppView::ApplyHostState()
{
    if (_disposed || !_viewModel)
        return;
    ++_hostStateApplied;
    ApplyScreenMode();
    ApplyZoom();
    _host->ApplyScreenSecurity(_viewModel->ScreenSecurityEnabled());
    _host->ApplyAlwaysOnTop(_viewModel->AlwaysOnTop());
    _host->ApplyUnreadBadge(_viewModel->UnreadBadgeCount());
    SyncVideoHost();
}

void RovoziAppView::DisposeView()
{
    if (_disposed)
        return;
    _disposed = true;
    disconnect(_changes);
    StopComposeFloatRefreshSpin();
    for (QWidget *popup : {_attachPopup.data(), _emojiPopup.data(), _conversationListMenuPopup.data()})
        if (popup)
            popup->hide();
}

void RovoziAppView::OnViewModelPropertyChanged(const QString &name)
{
    if (name.isEmpty() || _disposed || !_viewModel)
        return;
    auto *vm = _viewModel.data();
    auto is = [&name](const char *candidate) { return name == QLatin1String(candidate); };
    if (is("Messages"))
        ScheduleConversationHistoryRefresh();
    else if (is("ChatScrollToEndVersion"))
        RequestScrollMessagesToEnd();
    else if (is("HighlightedMessage"))
        OnHighlightedMessageChanged();
    else if (is("IsRegistered") || is("IsShowingChat") || is("IsShowingInstallScreen"))
        ApplyScreenMode();
    else if (is("ZoomPercent")) {
        ApplyZoom();
        SyncVideoHost();
    } else if (is("ScreenSecurityEnabled"))
        _host->ApplyScreenSecurity(vm->ScreenSecurityEnabled());
    else if (is("AlwaysOnTop"))
        _host->ApplyAlwaysOnTop(vm->AlwaysOnTop());
    else if (is("UnreadBadgeCount"))
        _host->ApplyUnreadBadge(vm->UnreadBadgeCount());
    else if (is("ComposeText"))
        SyncComposeTextToUi();
    else if (is("IsChatSearchOpen")) {
        // However it was opened (the header's button, the chat menu, a key), the search bar takes
        // the keyboard.
        if (vm->HasChatSearch())
            Post([this] { FocusChatSearchBox(); });
    }
    else if (is("IsComposeFloatRefreshing"))
        SyncComposeFloatRefreshSpin();
    else if (is("IsAttachMenuOpen"))
        SyncAttachPopup(vm->IsAttachMenuOpen());
    else if (is("IsEmojiPickerOpen"))
        SyncEmojiPopup(vm->IsEmojiPickerOpen());
    else if (is("IsConversationListMenuOpen"))
        SyncConversationListMenuPopup(vm->IsConversationListMenuOpen());
    else if (is("IsMediaPlayerOpen") || is("MediaPlayerIsVideo") || is("MediaPlayerShowsStory") ||
             is("CanReplyToStory"))
        SyncVideoHost();
    else if (is("VisibleEmojiItems") || is("EmojiCategoryTitle"))
        RefreshEmojiGrid();
    else if (is("SelectedEmojiCategoryIndex"))
        RefreshEmojiCategoryButtons();
    else if (is("VisibleStickerPacks") || is("VisibleStickerItems") || is("StickerEmptyText"))
        RefreshStickerGrid();
    else if (is("GifItems") || is("GifEmptyText"))
        RefreshGifGrid();
    else if (is("EmojiPickerTab") || is("IsEmojiTabSelected") || is("IsStickerTabSelected") ||
             is("IsGifTabSelected")) {
        RefreshEmojiTabs();
        RefreshEmojiTabBodies();
        const int tab = vm->GetValue(QStringLiteral("EmojiPickerTab")).toInt();
        if (tab == 1)
            RefreshStickerGrid();
        if (tab == 2)
            RefreshGifGrid();
    } else if (is("EmojiStubText")) {
        if (_emojiStubText)
            _emojiStubText->setProperty("text", vm->GetValue(QStringLiteral("EmojiStubText")).toString());
    }
}

void RovoziAppView::ShieldFromHostSheet()
{
    if (_shielding)
        return;
    _shielding = true;
    QString sheet;
    if (qApp && !qApp->styleSheet().isEmpty()) {
        // The view's controls as they look without a host style: the check boxes in the theme's text
        // colour (the dark grey of the light theme on the surfaces that stay light), the plain
        // inputs white with black text, the composer's box clear. A host whose style holds both
        // looks keeps it for its night, as that style does: the sheet then stays through a switch.
        const QString text = Rendering::AppTheme::Text();
        const QString onLight = Rendering::AppTheme::Colour(QStringLiteral("Text"), false);
        const QString light = QStringLiteral("QWidget[ThemedControlsLight=\"true\"] ");
        const QString night = qApp->styleSheet().contains(QLatin1String(HostNightMark))
                                  ? QStringLiteral("[%1=\"true\"]").arg(QLatin1String(HostNightMark))
                                  : QString();
        sheet = QStringLiteral("QCheckBox%4, QRadioButton%4 { color: %1; }\n"
                               "%3QCheckBox%4, %3QRadioButton%4 { color: %2; }\n"
                               "QLineEdit%4, QPlainTextEdit%4, QTextEdit%4, QAbstractSpinBox%4, QComboBox%4 "
                               "{ background: #FFFFFF; color: #000000; selection-background-color: #308CC6; "
                               "selection-color: #FFFFFF; }\n"
                               "QPlainTextEdit%4#ComposeTextBox { background: transparent; color: %1; }\n")
                    .arg(text, onLight, light, night);
    }
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    _shielding = false;
}

bool RovoziAppView::event(QEvent *e)
{
    if (e->type() == QEvent::StyleChange && !_shielding && !_disposed)
        Post([this] { ShieldFromHostSheet(); });
    const bool handled = QWidget::event(e);
    // What arrives in the open chat is read only while the user can see it.
    if ((e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate || e->type() == QEvent::Show ||
         e->type() == QEvent::Hide) &&
        !_disposed && _viewModel)
        _viewModel->SetWindowActive(isVisible() && isActiveWindow());
    // The host's native video window follows the player area after every layout pass.
    switch (e->type()) {
    case QEvent::LayoutRequest:
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
        if (!_disposed && _viewModel && _viewModel->IsMediaPlayerOpen() && _viewModel->MediaPlayerIsVideo() &&
            !_layoutSyncQueued) {
            _layoutSyncQueued = true;
            Post([this] {
                _layoutSyncQueued = false;
                if (_viewModel->IsMediaPlayerOpen() && _viewModel->MediaPlayerIsVideo())
                    SyncVideoHost();
            });
        }
        break;
    default:
        break;
    }
    return handled;
}

void RovoziAppView::SyncVideoHost()
{
    if (_disposed || !_viewModel)
        return;
    auto *vm = _viewModel.data();
    QPointer<MainViewModel> weak(vm);
    // A story's reply bar at the player's bottom stays clear of the host's video.
    const int reserve = vm->MediaPlayerShowsStory() && vm->CanReplyToStory()
                            ? _zoom.Px(Overlays::MediaPlayerOverlay::StoryReplyHeight)
                            : 0;
    _host->SyncVideoHost(vm->IsMediaPlayerOpen(), vm->MediaPlayerIsVideo(), vm->MediaPlayerPath().value_or(QString()),
                         vm->MediaPlayerLoopVideo(), reserve, [weak](const QString &message) {
                             if (weak)
                                 weak->setStatusText(message);
                         });
}

QWidget *RovoziAppView::placeholder(const char *name, const QString &visibleProperty)
{
    auto *element = new QWidget;
    element->setObjectName(QString::fromLatin1(name));
    if (!visibleProperty.isEmpty())
        O::BindVisibility(element, _viewModel, visibleProperty);
    else
        element->hide();
    return element;
}

// ---- converters ---------------------------------------------------------------------------------

RovoziAppView::Converter RovoziAppView::EmptyTextToVisibleConverter()
{
    static const auto made = makeConverter([](const QVariant &v) {
        const bool nonEmpty = v.typeId() == QMetaType::QString && !v.toString().isEmpty();
        return QVariant::fromValue(nonEmpty ? O::Visibility::Collapsed : O::Visibility::Visible);
    });
    return made;
}

RovoziAppView::Converter RovoziAppView::HiddenWhenTrueConverter()
{
    return VisibilityConverters::InverseBoolToVisibilityConverter();
}

RovoziAppView::Converter RovoziAppView::NegateConverter()
{
    static const auto made = makeConverter([](const QVariant &v) { return QVariant(!isBoxedTrue(v)); });
    return made;
}

RovoziAppView::Converter RovoziAppView::SameBoolConverter()
{
    static const auto made = makeConverter([](const QVariant &v) { return QVariant(isBoxedTrue(v)); });
    return made;
}

RovoziAppView::Converter RovoziAppView::NavSelectedBackgroundConverter()
{
    static const auto made = makeConverter([](const QVariant &v) {
        return QVariant(isBoxedTrue(v) ? Rendering::AppTheme::NavSelected() : QStringLiteral("Transparent"));
    });
    return made;
}

RovoziAppView::Converter RovoziAppView::NavSelectedIconConverter()
{
    static const auto made = makeConverter([](const QVariant &v) {
        return QVariant(isBoxedTrue(v) ? Rendering::AppTheme::NavSelectedIcon() : Rendering::AppTheme::Icon());
    });
    return made;
}

RovoziAppView::Converter RovoziAppView::BadgeTextConverter()
{
    static const auto made = makeConverter([](const QVariant &v) {
        if (!v.isValid() || v.isNull())
            return QVariant(QString());
        bool ok = false;
        const int count = v.toInt(&ok);
        if (!ok)
            return QVariant(QString());
        return QVariant(count > 99 ? QStringLiteral("99+") : QString::number(count));
    });
    return made;
}

RovoziAppView::Converter RovoziAppView::PositiveToVisibleConverter()
{
    static const auto made = makeConverter([](const QVariant &v) {
        bool ok = false;
        const int count = v.isValid() ? v.toInt(&ok) : 0;
        return QVariant::fromValue(ok && count > 0 ? O::Visibility::Visible : O::Visibility::Collapsed);
    });
    return made;
}

RovoziAppView::Converter RovoziAppView::ColourWhenTrueConverter(QString whenTrue, QString otherwise)
{
    return makeConverter([whenTrue, otherwise](const QVariant &v) { return QVariant(isBoxedTrue(v) ? whenTrue : otherwise); });
}

RovoziAppView::Converter RovoziAppView::AvatarBackgroundConverter()
{
    static const Converter made = std::make_shared<const Rendering::AvatarBackgroundConverter>();
    return made;
}

RovoziAppView::Converter RovoziAppView::AvatarForegroundConverter()
{
    static const Converter made = std::make_shared<const Rendering::AvatarForegroundConverter>();
    return made;
}

} // namespace Quelvan::Controls
