#pragma once
// What the main view model's timeline members share: the row handles of the messages, contacts,
// forward targets and media gallery, the desktop services of the message actions, and the
// timeline's page size and ticks.

#include "client/ui/desktop/NativeFilePicker.h"
#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"
#include "client/ui/viewmodels/chats/PeopleRowViewModels.h"
#include "client/ui/viewmodels/timeline/MediaGalleryItemViewModel.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Quelvan::Controls::ViewModels {

using MessageRow = std::shared_ptr<MessageItemViewModel>;
// The shown rows; never changed in place: every change builds a new collection and assigns it.
using MessageCollection = std::shared_ptr<const QList<MessageRow>>;
using ContactRow = std::shared_ptr<ContactItemViewModel>;
using ForwardTargetRow = std::shared_ptr<ConversationItemViewModel>;
using GalleryRow = std::shared_ptr<MediaGalleryItemViewModel>;

// The save dialog and the file manager the message actions use; each left empty keeps the system's own.
struct MessageActionsPlatform {
    std::function<std::optional<QString>(const QString &title, const Desktop::FileFilter &filter,
                                         const QString &suggestedName, const QString &defaultExtension)>
        PickSaveFile;
    std::function<bool(const QString &filePath)> RevealFile;
};

inline constexpr int MessagePageSize = 50;
inline constexpr int ExpireTickMs = 1000;
inline const QString UnreadDividerText = QStringLiteral("以下为新消息");

} // namespace Quelvan::Controls::ViewModels
