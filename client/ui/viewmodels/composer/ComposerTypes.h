#pragma once
// What the main view model's composer members share: the conversation it writes to, a timeline
// row as it quotes or edits one, the desktop services it uses, and the host's send hook.

#include "client/core/models/MessageModels.h"
#include "client/ui/desktop/NativeFilePicker.h"
#include "client/ui/desktop/VoiceRecorder.h"
#include "client/ui/host/MessageSendingEventArgs.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <stop_token>

namespace Quelvan::Controls::ViewModels {

// The conversation the composer writes to.
struct ComposeTarget {
    QString Id;
    std::optional<QString> ServiceId;
    bool IsGroup = false;
    // False for a message request not yet accepted: nothing can be written to it.
    bool CanWrite = true;
};

// A timeline row as the composer needs it.
struct ComposeMessage {
    QString Id;
    // The shown body, mentions rendered, and its styles in those positions.
    QString Body;
    QList<Core::Models::MessageTextStyle> Styles;
    // What stands for a message without text ("[图片]").
    QString AttachmentLabel;
    QString AuthorName;
    QString AuthorUsernameLine;
    bool IsSelected = false;
    bool CanAct = true;
    bool CanEdit = false;
};

// The desktop services the composer uses; each left empty keeps the system's own.
struct ComposerPlatform {
    std::function<std::optional<QString>(const QString &title, const Desktop::FileFilter &filter)> PickOpenFile;
    std::function<QStringList()> ClipboardFiles;
    std::function<std::optional<QString>(const QString &folder)> SaveClipboardImage;
    Desktop::VoiceRecorder::DeviceFactory VoiceDevice;
    // Starts one of the composer's timers (the pause before the file dialog, the draft pause,
    // the typing stop, the recording ticker) with its delay.
    std::function<void(QTimer &timer, int ms)> StartTimer;
};

// The host's handler of a text about to be sent (TryEnableMessageSending).
using MessageSendingHandler = std::function<QCoro::Task<void>(Host::MessageSendingEventArgs &, std::stop_token)>;

} // namespace Quelvan::Controls::ViewModels
