#pragma once
// The phone-style content of one client account: the install page while the account is not
// registered, else the chat shell (list, thread, settings with its sub-pages, the bottom tab bar).
// From 720 pixels of width the list and the thread stand side by side. Built once; afterwards the
// pages change only by visibility and the list's width, through bindings by property name to the
// account's MainViewModel and the view's own reactions to a fixed list of property names.
//
// UI thread only. Page updates and history rebuilds are posted to the UI loop and dropped once the
// view is disposed; of several pending history rebuilds only the newest runs.

#include "client/ui/host/IRovoziAppHost.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace Quelvan::Controls::ViewModels {
class AccountSlotViewModel;
}

namespace Quelvan::Controls {

using Host::IRovoziAppHost;

// The look of an action button of the phone settings pages.
enum class WorkspaceActionKind { Secondary = 0, Ghost = 1 };

class RovoziAppMobileView : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    static constexpr double TwoPaneMinWidth = 720;
    static constexpr float ListPaneWidth = 320;
    static constexpr float TopBarHeight = 56;
    static constexpr float BottomBarHeight = 64;
    static constexpr float ComposerMinHeight = 56;
    static QString RovoziBlue() { return QStringLiteral("#3B45FD"); }

    // Fails with an invalid-argument error naming "viewModel" or "host" before anything is
    // subscribed; builds the element tree at once (InitializeComponent).
    RovoziAppMobileView(ViewModels::MainViewModel *viewModel, IRovoziAppHost *host, QWidget *parent = nullptr);
    ~RovoziAppMobileView() override;

    ViewModels::MainViewModel *ViewModel() const { return _viewModel; }
    IRovoziAppHost *Host() const { return _host; }

    void InitializeComponent();
    // Detaches the view from its view model; posted work still queued is dropped.
    void DisposeView();
    bool IsDisposed() const { return _disposed; }
    // One step of back navigation; true when something was closed.
    bool TryGoBack();
    // The page state, then the host's screen security and unread badge.
    void ApplyHostState();

    // ---- Pages and pane mode ------------------------------------------------------------------
    // Runs after every layout pass with the view's width; re-applies the pages only when the pane
    // mode changes.
    void ApplyPaneModeIfWidthChanged(double width);
    bool IsTwoPane() const { return _twoPane; }
    void ApplyPages();
    // How many page updates have run (posted ones count when they run).
    int PagesApplied() const { return _pagesApplied; }
    void LeaveConversation();

    // ---- Onboarding ---------------------------------------------------------------------------
    void ApplyBindSteps();
    void OpenCaptcha();
    // What the host calls back with the solved captcha's token.
    void OnCaptchaToken(const QString &token);

    // ---- Settings and its sub-pages -----------------------------------------------------------
    void ShowTranslationPreferences();
    void CloseTranslationPreferences();
    void ShowConnections();
    void CloseConnections();
    void ShowConnectPlatform();
    void CloseConnectPlatform();
    void RebuildConnectionRows();
    // Asks first (naming the account, cancel by default); the rows follow when the workspace has
    // deleted it.
    bool ConfirmAndDeleteAccount(ViewModels::AccountSlotViewModel *slot);
    // The host's slots: each call replaces what the last one put there (the element replaced is
    // handed back unparented to the host that made it).
    void SetTranslationSettings(QWidget *element);
    void SetOutgoingTranslationBar(QWidget *element);

    // ---- Shared builders ----------------------------------------------------------------------
    QWidget *IconButton(const QString &glyph, Action onClick);
    QWidget *AccentButton(const QString &text, float width, float height, Action onClick, float top, float left,
                          bool centred);
    QWidget *LinkButton(const QString &text, Action onClick, float top);
    QWidget *Title(const QString &text, float size, bool centred, float top);
    QWidget *Body(const QString &text, float size, bool centred, float top);
    QWidget *StatusBlock(float top);
    QWidget *PageHeader(const QString &title, Action close);
    QWidget *MutedLine(const QString &text);
    QWidget *WorkspaceAction(const QString &text, WorkspaceActionKind kind, Action action);

    // The view-model command of that name as an action; an unknown name is an invalid-argument
    // error at once, while the view is built.
    Action CommandAction(const QString &name, QVariant parameter = {});
    // Runs action on a later turn of the UI loop unless the view has been disposed by then.
    void Post(Action action);

    // The elements the page logic switches (each exists once the view is built).
    QWidget *InstallPage() const { return _installPage; }
    QWidget *ChatShell() const { return _chatShell; }
    QWidget *ListPage() const { return _listPage; }
    QWidget *ThreadPage() const { return _threadPage; }
    QWidget *SettingsPage() const { return _settingsPage; }
    QWidget *BottomBar() const { return _bottomBar; }
    QWidget *ListPaneDivider() const { return _listPaneDivider; }
    QWidget *ThreadBackButton() const { return _threadBackButton; }
    QWidget *ConnectionsPage() const { return _connectionsPage; }
    QWidget *PlatformPage() const { return _platformPage; }
    QWidget *TranslationPage() const { return _translationPage; }
    QWidget *ConnectionRows() const { return _connectionRows; }
    QWidget *TranslationSettingsHost() const { return _translationSettingsHost; }
    QWidget *OutgoingTranslationHostElement() const { return _outgoingTranslationHost; }
    QWidget *MessageHistory() const { return _messageHistory; }
    QWidget *ComposeBox() const { return _composeBox; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void OnViewModelPropertyChanged(const QString &name);
    void OnSelectedConversationChanged();
    void applyPagesNow();
    void applyThreadBackButton();
    QCoro::Task<void> ScheduleHistoryRefresh();
    QCoro::Task<void> YieldFrame();
    void RequestScrollToEnd();
    void PinHistoryToEnd();
    bool historyAtEnd() const;
    void SyncComposeText();

    // Chat shell (RovoziAppMobileView.Chat.cpp).
    QWidget *BuildChatShell();
    QWidget *BuildBottomBar();
    QWidget *BottomTab(const QString &label, const QString &glyph, int column, const QString &activeProperty,
                       Action onClick);
    QWidget *BuildListPage();
    QWidget *BuildRelinkBanner();
    QWidget *BuildThreadPage();
    QWidget *BuildThreadHeader();
    QWidget *BuildEmptyThreadHint();
    QWidget *BuildComposer();
    QWidget *BuildStatusBar();

    // Install page (RovoziAppMobileView.Install.cpp).
    QWidget *BuildInstallPage();
    QWidget *BuildCaptchaStep();
    QWidget *DialButton();
    QWidget *BuildModeToggle();
    QWidget *ModeButton(const QString &text, Action action, float left);
    QWidget *BuildLinkPanel();

    // Settings (RovoziAppMobileView.Settings.cpp).
    QWidget *BuildSettingsPage();
    QWidget *BuildOwnProfileCard();
    QWidget *BuildConnectionsPage();
    QWidget *BuildConnectPlatformPage();
    QWidget *BuildTranslationPage();
    QWidget *BuildTranslationSettingsHost();
    QWidget *ConnectionRow(ViewModels::AccountSlotViewModel *slot);
    QWidget *OutgoingTranslationHost();
    void setShown(QWidget *element, bool shown);

    QPointer<ViewModels::MainViewModel> _viewModel;
    IRovoziAppHost *_host = nullptr;
    Rendering::ZoomMetrics _zoom;
    QMetaObject::Connection _changes;
    bool _disposed = false;

    QPointer<QWidget> _installPage;
    QPointer<QWidget> _linkPanel, _phoneStep, _captchaStep, _verifyStep, _countryList, _nextButton, _dialLabel;
    QPointer<QWidget> _chatShell;
    QPointer<QWidget> _listPage, _threadPage, _settingsPage, _bottomBar, _listPaneDivider;
    QPointer<QWidget> _threadBackButton;
    QPointer<QWidget> _messageHistory;
    QPointer<QWidget> _composeBox;
    std::optional<QString> _historyReadyForId;
    QPointer<QWidget> _translationSettingsHost, _workspaceHeader, _workspaceBody, _translationPage, _connectionsPage,
        _platformPage, _connectionRows, _outgoingTranslationHost;
    int _historyRefreshGen = 0;
    bool _twoPane = false;
    double _lastWidth = 0;
    int _pagesApplied = 0;
    // Whether the thread page showed at the last page update (opening it shows the newest rows).
    bool _threadShown = false;
    // The ChatScrollToEndVersion the history was last pinned for.
    int _pinnedScrollVersion = 0;
};

} // namespace Quelvan::Controls
