// The members the host drives: thin forwarders to the view model, those named Try... saying
// whether they acted. The bridge keeps no state of its own.

#include "client/ui/views/RovoziAppView.h"

#include "client/ui/rendering/AppTheme.h"

namespace Quelvan::Controls {

bool RovoziAppView::TryGetCurrentFriendId(QString &friendId) const
{
    if (!_viewModel)
        return false;
    const auto id = _viewModel->CurrentFriendId();
    if (!id)
        return false;
    friendId = *id;
    return true;
}

std::optional<QString> RovoziAppView::CurrentFriendId() const
{
    QString id;
    if (!TryGetCurrentFriendId(id))
        return std::nullopt;
    return id;
}

bool RovoziAppView::TryGetCurrentUserId(QString &userId) const
{
    if (!_viewModel)
        return false;
    const QString id = _viewModel->CurrentUserId();
    if (id.isEmpty())
        return false;
    userId = id;
    return true;
}

std::optional<QString> RovoziAppView::CurrentUserId() const
{
    QString id;
    if (!TryGetCurrentUserId(id))
        return std::nullopt;
    return id;
}

bool RovoziAppView::TryGetCurrentUser(Core::Models::LoggedInUser &user) const
{
    if (!_viewModel)
        return false;
    const auto found = _viewModel->TryGetCurrentUser();
    if (!found)
        return false;
    user = *found;
    return true;
}

std::optional<Core::Models::LoggedInUser> RovoziAppView::CurrentUser() const
{
    return _viewModel ? _viewModel->TryGetCurrentUser() : std::nullopt;
}

bool RovoziAppView::TrySetMultiAccountButtonVisible(bool visible)
{
    return _viewModel && _viewModel->TrySetMultiAccountButtonVisible(visible);
}

bool RovoziAppView::TryShowMultiAccountButton()
{
    if (_viewModel)
        _viewModel->TrySetMultiAccountButtonVisible(true);
    return true;
}

bool RovoziAppView::TryHideMultiAccountButton()
{
    if (_viewModel) {
        _viewModel->TrySetMultiAccountButtonVisible(false);
        _viewModel->setIsAccountPickerOpen(false);
    }
    return true;
}

bool RovoziAppView::TrySetComposeText(const QString &text)
{
    if (!_viewModel || !_viewModel->TrySetComposeText(text))
        return false;
    Post([this] { FocusComposeBox(); });
    return true;
}

bool RovoziAppView::TrySetComposerHint(const QString &text)
{
    return _viewModel && _viewModel->TrySetComposerHint(text);
}

bool RovoziAppView::TrySetComposeFloat(const QString &text, bool visible, bool refreshing)
{
    return _viewModel && _viewModel->TrySetComposeFloat(text, visible, refreshing);
}

bool RovoziAppView::TrySetComposeFloatRefresh(bool refreshing)
{
    if (_viewModel)
        _viewModel->TrySetComposeFloatRefresh(refreshing);
    return true;
}

bool RovoziAppView::TryHideComposeFloat()
{
    return _viewModel && _viewModel->TryHideComposeFloat();
}

QMetaObject::Connection RovoziAppView::OnComposeFloatRefreshClicked(QObject *context, std::function<void()> handler)
{
    if (!_viewModel || !handler)
        return {};
    return connect(_viewModel.data(), &ViewModels::MainViewModel::ComposeFloatRefreshClicked, context,
                   std::move(handler));
}

QMetaObject::Connection RovoziAppView::OnCurrentFriendChanged(
    QObject *context, std::function<void(const std::optional<QString> &)> handler)
{
    if (!_viewModel || !handler)
        return {};
    return connect(_viewModel.data(), &ViewModels::MainViewModel::CurrentFriendChanged, context, std::move(handler));
}

QMetaObject::Connection RovoziAppView::OnMessageSending(QObject *context,
                                                       std::function<void(Host::MessageSendingEventArgs *)> handler)
{
    if (!_viewModel || !handler)
        return {};
    // The sending path waits for its handlers: they run in the call.
    return connect(_viewModel.data(), &ViewModels::MainViewModel::MessageSending, context, std::move(handler),
                   Qt::DirectConnection);
}

bool RovoziAppView::IsMessageProcessingEnabled() const
{
    return _viewModel && _viewModel->IsMessageProcessingEnabled();
}

QString RovoziAppView::MessageProcessingForeground() const
{
    const QString stored = _viewModel ? _viewModel->MessageProcessingForeground() : QString();
    return stored.trimmed().isEmpty() ? Rendering::AppTheme::MessageTranslation() : stored;
}

double RovoziAppView::MessageProcessingFontSize() const
{
    return _viewModel ? _viewModel->MessageProcessingFontSize() : 0.0;
}

bool RovoziAppView::TrySetMessageProcessingStyle(const std::optional<QString> &foreground, std::optional<double> fontSize)
{
    return _viewModel && _viewModel->TrySetMessageProcessingStyle(foreground, fontSize);
}

bool RovoziAppView::TryEnableMessageProcessing(Host::MessageProcessingOverlay::Processor processor)
{
    return _viewModel && _viewModel->TryEnableMessageProcessing(std::move(processor));
}

bool RovoziAppView::TryDisableMessageProcessing()
{
    return _viewModel && _viewModel->TryDisableMessageProcessing();
}

bool RovoziAppView::TrySendCompose()
{
    if (!_viewModel)
        return false;
    SyncComposeTextFromUi();
    return _viewModel->TrySendCompose();
}

bool RovoziAppView::TryEnableMessageSending(ViewModels::MainViewModel::MessageSendingHandler handler)
{
    if (!handler || !_viewModel)
        return false;
    return _viewModel->TryEnableMessageSending(std::move(handler));
}

bool RovoziAppView::TryDisableMessageSending()
{
    return _viewModel && _viewModel->TryDisableMessageSending();
}

} // namespace Quelvan::Controls
