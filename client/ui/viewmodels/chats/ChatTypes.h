#pragma once
// What the main view model's chat members share: the row handles of the conversation list, the
// global search and the group members, the steps of the new-chat panel, a remembered draft, and
// the list's limits and pauses.

#include "client/core/models/MessageModels.h"
#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"
#include "client/ui/viewmodels/chats/GlobalSearchHitViewModel.h"
#include "client/ui/viewmodels/chats/PeopleRowViewModels.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace Quelvan::Controls::ViewModels {

// The selected conversation as its property holds it.
using ObjectPtr = QObject *;
using ConversationRow = std::shared_ptr<ConversationItemViewModel>;
using SearchHit = std::shared_ptr<GlobalSearchHitViewModel>;
using MemberRow = std::shared_ptr<GroupMemberItemViewModel>;
// The safety number's QR picture, shared with whoever shows it.
using QrImage = std::shared_ptr<const QImage>;

// The int values are what the views bind to (NewChatStep).
enum class NewChatStep : int { Home = 0, CreateGroup = 1, FindUsername = 2, FindPhone = 3, JoinLink = 4 };

// A draft put into the rows of its chat; Unchanged when the row already held it.
struct RememberedDraft {
    std::optional<QString> Text;
    QList<Core::Models::MessageTextStyle> Styles;
    bool Unchanged = false;
};

inline constexpr int MaxListedConversations = 2000;
inline constexpr int GlobalSearchDelayMs = 280;
inline constexpr int MaxGlobalSearchHits = 40;
// Avatars started per turn of the UI loop.
inline constexpr int AvatarsPerTurn = 8;
// Mutes are stored as an end time in Unix ms (0: none); this one never ends.
inline constexpr qint64 MuteForeverMs = Q_INT64_C(0x7FFFFFFFFFFFFFFF);
// The pause after the last key of a group link before its preview is asked for.
inline constexpr int JoinPreviewDelayMs = 400;

} // namespace Quelvan::Controls::ViewModels
