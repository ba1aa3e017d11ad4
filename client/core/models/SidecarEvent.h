/*
 * Wraps one of a fixed set of event structs in a variant, so that one type can carry every kind of
 * change. A sender builds an event straight from one of the structs; a reader tests it with Is,
 * fetches the payload with As, or handles all kinds through Visit. The payloads are held by value
 * and reached only through const access, so a reader cannot alter an event in place. Errors travel
 * the same way, marked by a text code from the list at the end.
 */
#pragma once
// What one client instance tells its interface: one event per change, read by one event loop.

#include "client/core/models/AccountModels.h"
#include "client/core/models/CallModels.h"
#include "client/core/models/MessageModels.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <type_traits>
#include <variant>

namespace Quelvan::Core::Models {

class SidecarEvent {
public:
    struct MessageReceived {
        ChatMessage Message;
        bool operator==(const MessageReceived &) const = default;
    };
    struct MessageUpdated {
        ChatMessage Message;
        bool operator==(const MessageUpdated &) const = default;
    };
    struct DesktopNotification {
        QString Title;
        QString Body;
        QString ConversationId;
        bool operator==(const DesktopNotification &) const = default;
    };
    // Carries the ids and the new status only. Unlike MessageUpdated, it gives a reader that does
    // not hold the message nothing to show.
    struct MessageStatusChanged {
        QString ConversationId;
        QString MessageId;
        MessageStatus Status = MessageStatus::Unspecified;
        bool operator==(const MessageStatusChanged &) const = default;
    };
    struct TypingChanged {
        QString ConversationId;
        bool IsTyping = false;
        std::optional<QString> SenderServiceId{};
        bool operator==(const TypingChanged &) const = default;
    };
    struct ConversationUpdated {
        // Qualified because the field takes the name of its type; inside this struct, Conversation
        // alone means the field.
        Models::Conversation Conversation;
        bool operator==(const ConversationUpdated &) const = default;
    };
    struct AccountStatusChanged {
        AccountStatus Status;
        bool operator==(const AccountStatusChanged &) const = default;
    };
    struct ProvisioningUpdated {
        ProvisioningProgress Progress;
        bool operator==(const ProvisioningUpdated &) const = default;
    };
    struct RegistrationUpdated {
        RegistrationSessionStatus Status;
        bool operator==(const RegistrationUpdated &) const = default;
    };
    // Code is one of SidecarErrorCode; Message is the user-facing text.
    struct Error {
        QString Code;
        QString Message;
        bool operator==(const Error &) const = default;
    };
    struct MessageLinkChanged {
        bool Connected = false;
        bool operator==(const MessageLinkChanged &) const = default;
    };
    // None, like a session in the Idle phase, means no call.
    struct CallSessionChanged {
        std::optional<DirectCallSession> Session;
        bool operator==(const CallSessionChanged &) const = default;
    };
    // Has no payload: it says that the history changed but not how, so a reader has to fetch the
    // history again. Any two of these compare equal.
    struct CallHistoryChanged {
        bool operator==(const CallHistoryChanged &) const = default;
    };
    // QByteArray shares its data until one side writes, so copying the event does not copy the
    // picture. Comparing two frames may go through all their bytes.
    struct CallVideoFrame {
        quint64 CallId = 0;
        bool Local = false;
        QByteArray Jpeg;
        bool operator==(const CallVideoFrame &) const = default;
    };
    struct CallRaisedHands {
        quint64 CallId = 0;
        qint32 Count = 0;
        bool LocalRaised = false;
        bool operator==(const CallRaisedHands &) const = default;
    };
    struct CallSpeaker {
        quint64 CallId = 0;
        quint32 DemuxId = 0;
        bool operator==(const CallSpeaker &) const = default;
    };
    struct CallForwardingVideo {
        quint64 CallId = 0;
        // Equality depends on the order: the ids 1, 2 and 2, 1 make different events.
        QList<quint32> DemuxIds;
        bool operator==(const CallForwardingVideo &) const = default;
    };
    struct CallRemoteMuted {
        quint64 CallId = 0;
        quint32 SourceDemuxId = 0;
        bool operator==(const CallRemoteMuted &) const = default;
    };
    // Carries all three flags each time, so the newest heartbeat can replace the last one without
    // merging.
    struct CallHeartbeat {
        quint64 CallId = 0;
        quint32 DemuxId = 0;
        bool AudioMuted = false;
        bool VideoMuted = false;
        bool SharingScreen = false;
        bool operator==(const CallHeartbeat &) const = default;
    };
    struct CallLeaving {
        quint64 CallId = 0;
        quint32 DemuxId = 0;
        bool operator==(const CallLeaving &) const = default;
    };
    struct CallReaction {
        quint64 CallId = 0;
        quint32 DemuxId = 0;
        QString Value;
        bool operator==(const CallReaction &) const = default;
    };
    struct StoriesChanged {
        bool operator==(const StoriesChanged &) const = default;
    };

    using Kind = std::variant<MessageReceived, MessageUpdated, DesktopNotification, MessageStatusChanged, TypingChanged,
                              ConversationUpdated, AccountStatusChanged, ProvisioningUpdated, RegistrationUpdated,
                              Error, MessageLinkChanged, CallSessionChanged, CallHistoryChanged, CallVideoFrame,
                              CallRaisedHands, CallSpeaker, CallForwardingVideo, CallRemoteMuted, CallHeartbeat,
                              CallLeaving, CallReaction, StoriesChanged>;

    // Not explicit, so a function taking a SidecarEvent accepts any of the structs directly. The
    // payload is moved from a temporary and copied from a named object. The constraint keeps this
    // template away from arguments the variant cannot hold; without it, copying a non-const
    // SidecarEvent would choose this constructor over the copy constructor and fail to compile.
    template <typename K, typename = std::enable_if_t<std::is_constructible_v<Kind, K &&>>>
    SidecarEvent(K &&kind) : m_kind(std::forward<K>(kind))
    {}

    // Refers into the event, so the reference must not outlive it.
    const Kind &kind() const { return m_kind; }

    // K has to be listed in Kind exactly once, or the call does not compile; a new event struct is
    // unusable until it is added there.
    template <typename K>
    bool Is() const
    {
        return std::holds_alternative<K>(m_kind);
    }

    // The event as kind K, or null when it is of another kind.
    template <typename K>
    const K *As() const
    {
        // The pointer leads into this event and is valid only while the event lives and is not
        // assigned to.
        return std::get_if<K>(&m_kind);
    }

    // The visitor must accept every kind and return the same type for each. A kind added to the
    // variant therefore stops the build at visitors that have no overload for it, unless they have
    // a catch-all. The decltype(auto) passes on a returned reference as a reference.
    template <typename Visitor>
    decltype(auto) Visit(Visitor &&visitor) const
    {
        return std::visit(std::forward<Visitor>(visitor), m_kind);
    }

    // Compares the kind first, then the payload: MessageReceived and MessageUpdated holding the
    // same message are not equal.
    bool operator==(const SidecarEvent &) const = default;

private:
    // There is no default constructor, so an event cannot be built without a kind.
    Kind m_kind;
};

// Codes of SidecarEvent::Error. Notification and CallNotice are notices; every other code is an error.
namespace SidecarErrorCode {
inline constexpr QLatin1StringView Notification{"NOTIFICATION"};
inline constexpr QLatin1StringView ProvisioningFailed{"PROVISIONING_FAILED"};
inline constexpr QLatin1StringView LinkAndSync{"LINK_AND_SYNC"};
inline constexpr QLatin1StringView ArchiveRestore{"ARCHIVE_RESTORE"};
inline constexpr QLatin1StringView ArchiveUpload{"ARCHIVE_UPLOAD"};
inline constexpr QLatin1StringView StorageSync{"STORAGE_SYNC"};
inline constexpr QLatin1StringView SyncContacts{"SYNC_CONTACTS"};
inline constexpr QLatin1StringView GroupChange{"GROUP_CHANGE"};
inline constexpr QLatin1StringView SenderKey{"SENDER_KEY"};
inline constexpr QLatin1StringView SyncSent{"SYNC_SENT"};
inline constexpr QLatin1StringView DecryptFailed{"DECRYPT_FAILED"};
inline constexpr QLatin1StringView ParseFailed{"PARSE_FAILED"};
inline constexpr QLatin1StringView Calls{"CALLS"};
// The service refused the account's credentials (401 or 403): the message connection is not retried.
inline constexpr QLatin1StringView AuthRefused{"AUTH_REFUSED"};
// Not a failure: a note of the call going on (a device it goes without), which goes with the call,
// or of how the call that just ended ended (the peer hung up).
inline constexpr QLatin1StringView CallNotice{"CALL_NOTICE"};

// Must be kept in step with the codes above by hand. A sixteenth entry does not compile until the
// size is raised, but raising the size alone adds an empty view at the end, and a code declared
// without an entry here goes unnoticed.
inline constexpr std::array<QLatin1StringView, 15> All{
    Notification, ProvisioningFailed, LinkAndSync, ArchiveRestore, ArchiveUpload, StorageSync, SyncContacts,
    GroupChange,  SenderKey,          SyncSent,    DecryptFailed,  ParseFailed,   Calls,         AuthRefused,
    CallNotice,
};
} // namespace SidecarErrorCode

} // namespace Quelvan::Core::Models
