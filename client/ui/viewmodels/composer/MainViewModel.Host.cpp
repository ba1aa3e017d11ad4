// The view model's interface to the workstation host: the message-processing overlay over the shown
// rows and the send-time hook every composer text passes.

#include "client/ui/viewmodels/MainViewModel.h"

#include <QMetaMethod>

namespace Quelvan::Controls::ViewModels {

void MainViewModel::ApplyProcessingStyleAll()
{
    m_messageProcessing->SetThemeForeground(ThemeColour(QStringLiteral("MessageTranslation")));
    m_messageProcessing->ApplyStyleAll(ProcessingRows());
}

void MainViewModel::DisableMessageProcessing()
{
    m_messageProcessing->TryDisable();
}

bool MainViewModel::TryEnableMessageProcessing(Host::MessageProcessingOverlay::Processor processor)
{
    if (!processor || !m_messageProcessing->TryEnable(std::move(processor)))
        return false;
    RaisePropertyChanged(QStringLiteral("IsMessageProcessingEnabled"));
    m_messageProcessing->ApplyAll(ProcessingRows());
    return true;
}

bool MainViewModel::TryDisableMessageProcessing()
{
    if (!m_messageProcessing->TryDisable())
        return false;
    m_messageProcessing->ClearAll(ProcessingRows());
    RaisePropertyChanged(QStringLiteral("IsMessageProcessingEnabled"));
    return true;
}

bool MainViewModel::TrySetMessageProcessingStyle(const std::optional<QString> &foreground,
                                                 std::optional<double> fontSize)
{
    if (!m_messageProcessing->TrySetStyle(foreground, fontSize))
        return false;
    m_messageProcessing->ApplyStyleAll(ProcessingRows());
    RaisePropertyChanged(QStringLiteral("MessageProcessingForeground"));
    RaisePropertyChanged(QStringLiteral("MessageProcessingFontSize"));
    return true;
}

bool MainViewModel::TryEnableMessageSending(MessageSendingHandler handler)
{
    if (!handler)
        return false;
    m_messageSendingHandler = std::move(handler);
    return true;
}

bool MainViewModel::TryDisableMessageSending()
{
    if (!m_messageSendingHandler)
        return false;
    m_messageSendingHandler = nullptr;
    return true;
}

QCoro::Task<std::optional<QString>> MainViewModel::ApplyMessageSendingAsync(QString body, QString conversationId,
                                                                            std::optional<QString> serviceId,
                                                                            bool isGroup, bool isEdit)
{
    const bool subscribed = isSignalConnected(QMetaMethod::fromSignal(&MainViewModel::MessageSending));
    if (!subscribed && !m_messageSendingHandler)
        co_return std::optional<QString>(body);
    auto args = std::make_shared<Host::MessageSendingEventArgs>(body, conversationId, serviceId, isGroup, isEdit);
    emit MessageSending(args.get());
    if (auto handler = m_messageSendingHandler)
        co_await handler(*args, std::stop_token());
    if (args->HasAsyncReplacement())
        setStatusText(QStringLiteral("正在处理…"));
    std::optional<QString> resolved = co_await args->ResolveBodyAsync();
    if (!resolved) {
        setStatusText(args->Cancel ? QStringLiteral("已取消发送") : QStringLiteral("请输入要发送的内容"));
        co_return std::nullopt;
    }
    co_return std::optional<QString>(*resolved);
}

} // namespace Quelvan::Controls::ViewModels
