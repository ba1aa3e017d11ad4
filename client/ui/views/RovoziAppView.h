#pragma once
// The desktop content of one client account. One widget whose whole interface follows the
// account's MainViewModel: bound by property name, commands resolved by name on it, and a fixed
// list of property names the view reacts to itself. Its builders are spread over sources by
// concern (the shell and rails, the thread column, the chat list, the composer, and the screens,
// tabs and overlays of their own folders); every builder runs once, while the view is built.
//
// UI thread only. Work that must wait for the current event or layout pass (screen mode, focus,
// scrolling, history rebuilds) is posted to the UI loop and dropped once the view is disposed.

#include "client/ui/host/IRovoziAppHost.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/views/UiMetrics.h"
#include "client/ui/views/VisibilityConverters.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QMouseEvent;
class QVariantAnimation;

namespace Corvanti {
class IValueConverter;
}

namespace Quelvan::Controls::Rendering {
class HistoryTextBox;
}

namespace Quelvan::Controls::ViewModels {
class AccountSlotViewModel;
}

namespace Quelvan::Controls {

using Host::IRovoziAppHost;

class RovoziAppView : public QWidget {
    Q_OBJECT
public:
    using Converter = std::shared_ptr<const Corvanti::IValueConverter>;
    // The property a host whose application style follows a day and a night look gives each
    // widget, true while the night look is in force; its application rules name it.
    static constexpr const char *HostNightMark = "CorvantiNight";

    // Fails with an invalid-argument error naming "viewModel" or "host" before anything is
    // subscribed. Builds the element tree at once (InitializeComponent).
    RovoziAppView(ViewModels::MainViewModel *viewModel, IRovoziAppHost *host, QWidget *parent = nullptr);
    ~RovoziAppView() override;

    ViewModels::MainViewModel *ViewModel() const { return _viewModel; }
    IRovoziAppHost *Host() const { return _host; }
    // Every size, margin and font size of the view goes through this.
    Rendering::ZoomMetrics &Zoom() { return _zoom; }

    // ---- Structure and lifecycle (RovoziAppView.cpp) -----------------------------------------
    void InitializeComponent();
    // Detaches the view from the view model; the view is not used again afterwards.
    void DisposeView();
    bool IsDisposed() const { return _disposed; }
    // Re-applies what depends on the host window: screen mode, zoom, screen security, top-most,
    // the unread badge and the video window, in that order.
    void ApplyHostState();
    virtual void ApplyZoom();
    virtual void ApplyScreenMode();
    void OnViewModelPropertyChanged(const QString &name);
    // The zoom scale in force: none at 100 %, else ZoomPercent within 75..200 over 100.
    std::optional<float> ZoomScale() const { return _zoomScale; }
    // The view-model command of that name as an action (run with parameter); an unknown name is an
    // invalid-argument error at once, while the view is built.
    std::function<void()> CommandAction(const QString &name, QVariant parameter = {});
    // Runs action on a later turn of the UI loop unless the view has been disposed by then.
    void Post(std::function<void()> action);

    QWidget *InstallScreen() const { return _installScreen; }
    QWidget *ChatScreen() const { return _chatScreen; }

    static QVariant BoolToVisibility(const QVariant &value) { return VisibilityConverters::BoolToVisibility(value); }
    static QVariant InverseBoolToVisibility(const QVariant &value)
    {
        return VisibilityConverters::InverseBoolToVisibility(value);
    }

    // The small one-way converters the builders share, each made once.
    static Converter EmptyTextToVisibleConverter();   // non-empty text: collapsed, else visible
    static Converter HiddenWhenTrueConverter();       // true: collapsed, else visible
    static Converter NegateConverter();               // a non-boolean counts as false
    static Converter SameBoolConverter();
    static Converter NavSelectedBackgroundConverter(); // true: the palette's NavSelected, else "Transparent"
    static Converter NavSelectedIconConverter();       // true: NavSelectedIcon, else Icon
    static Converter BadgeTextConverter();             // above 99: "99+", else the count, no value: ""
    static Converter PositiveToVisibleConverter();     // above 0: visible
    static Converter ColourWhenTrueConverter(QString whenTrue, QString otherwise);
    static Converter AvatarBackgroundConverter();      // the avatar palette's background for a text
    static Converter AvatarForegroundConverter();      // and its foreground

    // ---- Input the host forwards -----------------------------------------------------------
    void HandleKeyDown(QKeyEvent *event);
    void HandlePreviewMouseDown(QMouseEvent *event);
    // How often the host applied its state and forwarded input (both handlers count each event).
    int HostStateApplied() const { return _hostStateApplied; }
    int ForwardedInput() const { return _forwardedInput; }

    // ---- Host bridge (RovoziAppView.Host.cpp) -----------------------------------------------
    bool TryGetCurrentFriendId(QString &friendId) const;
    std::optional<QString> CurrentFriendId() const;
    bool TryGetCurrentUserId(QString &userId) const;
    std::optional<QString> CurrentUserId() const;
    bool TryGetCurrentUser(Core::Models::LoggedInUser &user) const;
    std::optional<Core::Models::LoggedInUser> CurrentUser() const;
    bool TrySetMultiAccountButtonVisible(bool visible);
    bool TryShowMultiAccountButton();
    bool TryHideMultiAccountButton();
    bool TrySetComposeText(const QString &text);
    bool TrySetComposerHint(const QString &text);
    bool TrySetComposeFloat(const QString &text, bool visible, bool refreshing = false);
    bool TrySetComposeFloatRefresh(bool refreshing);
    bool TryHideComposeFloat();
    // The view's three events are the view model's: a handler connected here is connected there.
    QMetaObject::Connection OnComposeFloatRefreshClicked(QObject *context, std::function<void()> handler);
    QMetaObject::Connection OnCurrentFriendChanged(QObject *context,
                                                   std::function<void(const std::optional<QString> &)> handler);
    QMetaObject::Connection OnMessageSending(QObject *context,
                                             std::function<void(Host::MessageSendingEventArgs *)> handler);
    bool IsMessageProcessingEnabled() const;
    QString MessageProcessingForeground() const;
    double MessageProcessingFontSize() const;
    bool TrySetMessageProcessingStyle(const std::optional<QString> &foreground = std::nullopt,
                                      std::optional<double> fontSize = std::nullopt);
    bool TryEnableMessageProcessing(Host::MessageProcessingOverlay::Processor processor);
    bool TryDisableMessageProcessing();
    bool TrySendCompose();
    bool TryEnableMessageSending(ViewModels::MainViewModel::MessageSendingHandler handler);
    bool TryDisableMessageSending();

    // ---- Chat screen shell, navigation rail, account rail (RovoziAppView.Shell.cpp) ----------
    QWidget *BuildChatScreen();
    QWidget *BuildChatsTab();
    QWidget *BuildChatNavRail();
    // selectedProperty, badgeProperty and shownByProperty may be empty (none).
    QWidget *MakeNavButton(const QString &icon, std::function<void()> onClick, const QString &selectedProperty,
                           float topMargin, const QString &badgeProperty, const QString &shownByProperty);
    QWidget *BuildAccountRail();
    // Asks first (naming the account, cancel by default), then deletes it through its row.
    bool ConfirmAndDeleteAccount(ViewModels::AccountSlotViewModel *row);
    // The question alone, over any view that offers the delete; true when the user accepted.
    static bool AskToDeleteAccount(QWidget *over, ViewModels::AccountSlotViewModel *row);
    // Asks first (the phone must scan again), then runs RelinkDeviceCommand.
    bool ConfirmAndRelinkDevice();
    // A modal question over the view with its accept text; cancel is the default answer.
    static bool Confirm(QWidget *over, const QString &title, const QString &text, const QString &acceptText);

    // ---- Chat thread column and history refresh (RovoziAppView.Thread.cpp) ------------------
    QWidget *BuildChatThreadColumn();
    QWidget *BuildChatStatusBar();
    QWidget *BuildChatThreadHeader();
    QWidget *BuildChatHeaderActions();
    QWidget *BuildChatMessagesPanelBody();
    QWidget *BuildMessageListScroller();
    QWidget *BuildWelcomePane();
    virtual void ScheduleConversationHistoryRefresh();
    virtual void DisplayConversationHistory();
    virtual void RequestScrollMessagesToEnd();
    // False while the history document is absent; true otherwise, scrolled only when there are rows.
    bool ApplyMessageListScrollToEnd();
    // The highlight moved to another message: posted, so that a rebuild asked for before it runs
    // first, the history shows that message.
    void OnHighlightedMessageChanged();
    Rendering::HistoryTextBox *HistoryDocument() const;
    quint32 HistoryRefreshGeneration() const { return _historyGeneration; }

    // ---- Chat list column, global search and banners (RovoziAppView.ChatList.cpp) -------------
    QWidget *BuildChatListColumn();
    QWidget *CreateGlobalSearchBox();
    QWidget *BuildGlobalSearchHits();
    QWidget *BuildOfflineBanner();
    QWidget *BuildRelinkBanner();
    QWidget *BuildNewChatPanel();
    QWidget *GlobalSearchBox() const { return _globalSearchBox; }
    void FocusGlobalSearchBox();

    // ---- Composer, in-chat search and the compose float ------------------------------------
    QWidget *BuildChatComposer();
    QWidget *BuildChatSearchBar();
    virtual void SyncComposeTextToUi();
    void SyncComposeTextFromUi();
    virtual void SyncComposeFloatRefreshSpin();
    void StopComposeFloatRefreshSpin();
    void FocusComposeBox();
    // A control of the view that hid while it held the keyboard (a closing menu or panel) hands it
    // on along the window's tab chain, out to the host's controls: it goes to the composer instead,
    // or stays with the view.
    void KeepKeyboardInView(QWidget *old, QWidget *now);
    QWidget *ComposeTextBox() const { return _composeTextBox; }
    QWidget *ChatSearchBox() const { return _chatSearchBox; }

    // ---- Keys, composer input, float banner, in-chat search, new chat (keys/, composer/, ...) --
    // The zoom, details, scroll, search-step, media and message shortcuts; true when one handled.
    bool TryHandleZoomOrDetails(QKeyEvent *event, bool primary, bool shift, bool alt);
    // An editable text box on the media player has the keyboard.
    bool PlayerTextBoxHasKeyboard() const;
    void FocusChatSearchBox();
    QWidget *CreateComposeInputHost();
    QWidget *CreateComposeTextBox();
    // The text box's selection as a UTF-16 range of ComposeText.
    bool TryGetComposeSelection(int &start, int &length) const;
    int ComposePrefixLength(int position) const;
    // Applies or clears the styled and emoji look of the composer text in the text box's document.
    void UpdateComposeEmojiOverlay();
    // Whether that look is applied now (the text holds an imageable emoji or style ranges).
    bool ComposeLookApplied() const { return _composeLookApplied; }
    QWidget *CreateComposeFloatBanner();
    QWidget *CreateComposeFloatRefreshButton();
    QVariantAnimation *ComposeFloatRefreshAnimation() const;
    // The refresh glyph's turn in degrees.
    double ComposeFloatRefreshAngle() const;
    QWidget *MakeComposeActionRow(const QString &glyph, const QString &label, std::function<void()> action);

    // ---- Shared pieces of the overlays, pickers and settings ---------------------------------
    QWidget *HeaderIconButton(const QString &glyph, std::function<void()> onClick);
    QWidget *SearchFieldIcon();
    QWidget *BuildAccountPickerOverlay();
    QWidget *BuildShortcutGuideOverlay();
    QWidget *BuildMediaPlayerOverlay();
    QWidget *BuildSettingsPanel();
    QWidget *BuildChatMenuOverlay();
    QWidget *BuildMessageContextMenuOverlay();
    QWidget *BuildExpirePickerOverlay();
    QWidget *BuildSafetyNumberOverlay();
    QWidget *BuildMessageDetailsOverlay();
    QWidget *BuildGroupSettingsOverlay();
    QWidget *BuildChatSettingsOverlay();
    QWidget *BuildPollComposerOverlay();
    QWidget *BuildContactShareOverlay();
    QWidget *BuildMediaGalleryOverlay();
    QWidget *BuildForwardPickerOverlay();
    // ---- chat menu: the line between its row groups (overlays/RovoziAppView.ChatOverlays.cpp)
    QWidget *ChatMenuDivider();
    void EnsureAttachPopup();
    void EnsureEmojiPopup();
    virtual void RefreshEmojiGrid();
    virtual void RefreshEmojiTabs();
    virtual void RefreshEmojiTabBodies();
    virtual void RefreshStickerGrid();
    virtual void RefreshGifGrid();
    virtual void RefreshEmojiCategoryButtons();
    virtual void SyncAttachPopup(bool open);
    virtual void SyncEmojiPopup(bool open);
    virtual void SyncConversationListMenuPopup(bool open);
    // Hands the media viewer's state to the host's video window.
    virtual void SyncVideoHost();

    // ---- Preferred-reaction editor and timer picker (overlays/RovoziAppView.Choosers.cpp) ----
    // The six slots and the sixteen candidates the chats settings page places under "常用反应".
    QWidget *BuildPreferredReactionSlots();
    QWidget *BuildPreferredReactionCandidates();
    // The timer picker once more above the pages, for the settings page's default of new chats.
    QWidget *BuildExpirePickerOverSettings();

    // ---- Settings: the privacy page and its blocked list (settings/) -------------------------
    // The page the settings panel shows for the privacy section; built once, with the panel.
    QWidget *BuildPrivacySettingsPage();

    // ---- Install screen, calls and stories tabs, call and story overlays -------------------
    QWidget *BuildInstallScreen();
    QWidget *BuildCallsTab();
    QWidget *BuildStoriesTab();
    QWidget *BuildStoryDetailsOverlay();
    QWidget *BuildCallOverlay();

    // ---- References the builders store -----------------------------------------------------
    QList<QWidget *> &EmojiCategoryButtons() { return _emojiCategoryButtons; }
    QList<QWidget *> &EmojiTabPills() { return _emojiTabPills; }
    QWidget *AttachPopup() const { return _attachPopup; }
    QWidget *EmojiPopup() const { return _emojiPopup; }
    QWidget *ConversationListMenuPopup() const { return _conversationListMenuPopup; }
    QWidget *EmojiStubText() const { return _emojiStubText; }

protected:
    bool event(QEvent *event) override;
    // Every view-model and host operation that a key, pointer or composer rule runs passes through
    // here, named with its arguments ("TryZoom(1)"); it answers what the operation returned.
    virtual bool RunOperation(const QString &call, const std::function<bool()> &operation);

private:
    // A builder's element that stays empty until its feature is built: shown while the view
    // model's flag is true when one is named.
    QWidget *placeholder(const char *name, const QString &visibleProperty = {});
    // Whether the history shows its end (or cannot scroll).
    bool historyAtEnd() const;


protected:
    QPointer<ViewModels::MainViewModel> _viewModel;
    IRovoziAppHost *_host = nullptr;
    Rendering::ZoomMetrics _zoom;
    std::optional<float> _zoomScale;
    QMetaObject::Connection _changes;
    QMetaObject::Connection _keyboardGuard;
    bool _disposed = false;

    QPointer<QWidget> _installScreen;
    QPointer<QWidget> _chatScreen;
    QList<QWidget *> _emojiCategoryButtons;
    QList<QWidget *> _emojiTabPills;

    // What the builders of other sources store and the reactions read; each may be absent.
    QPointer<QWidget> _attachPopup;
    QPointer<QWidget> _emojiPopup;
    QPointer<QWidget> _conversationListMenuPopup;
    QPointer<QWidget> _emojiStubText;
    QPointer<QWidget> _composeTextBox;
    QPointer<QWidget> _chatSearchBox;
    QPointer<QWidget> _globalSearchBox;
    QPointer<QWidget> _attachButton;
    QPointer<QWidget> _emojiButton;
    bool _attachButtonMouseDown = false;
    bool _emojiButtonMouseDown = false;
    QPointer<QWidget> _composeFloatRefreshSpin;
    QPointer<QVariantAnimation> _composeFloatRefreshStoryboard;
    QPointer<QObject> _composeEmojiPreview;
    bool _composeLookApplied = false;
    bool _syncingComposeText = false;

    QPointer<QWidget> _historyDocument;
    quint32 _historyGeneration = 0;
    // The ChatScrollToEndVersion the history was last pinned for.
    int _pinnedScrollVersion = 0;
    // The id of the message last highlighted: a row bound again for the same message moves nothing.
    QString _highlightedMessageId;
    bool _layoutSyncQueued = false;
    // Keeps the host's application-wide style (a night theme's inputs and check boxes) off the
    // view's own controls, which take the view's theme.
    void ShieldFromHostSheet();
    bool _shielding = false;
    int _hostStateApplied = 0;
    int _forwardedInput = 0;
};

} // namespace Quelvan::Controls
