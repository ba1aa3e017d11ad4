#pragma once
// One chat of the chat list (also of the pickers and the blocked list), built once from its record:
// a changed record makes a new row, so code that remembers a chat keeps its Id, never the row.
// Owns the list texts of a chat: title, one-line preview, relative time, unread label, initial and
// username line, and the avatar image, which is loaded once.

#include "client/core/models/MessageModels.h"
#include "client/ui/rendering/history/ListRowActions.h"
#include "common/viewmodel/ObservableObject.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace Quelvan::Controls::ViewModels {

class ConversationItemViewModel : public Corvanti::ObservableObject, public Rendering::IConversationListItemActions {
    Q_OBJECT
    Q_PROPERTY(QString Id READ Id CONSTANT)
    Q_PROPERTY(QString ServiceId READ ServiceIdText CONSTANT)
    Q_PROPERTY(QString Username READ UsernameText CONSTANT)
    Q_PROPERTY(bool IsGroup READ IsGroup CONSTANT)
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(QString Preview READ Preview CONSTANT)
    Q_PROPERTY(QString UsernameLine READ UsernameLineText CONSTANT)
    Q_PROPERTY(bool HasUsernameLine READ HasUsernameLine CONSTANT)
    Q_PROPERTY(qint64 LastMessageAtMs READ LastMessageAtMs CONSTANT)
    Q_PROPERTY(int UnreadCount READ UnreadCount CONSTANT)
    Q_PROPERTY(bool IsPinned READ IsPinned CONSTANT)
    Q_PROPERTY(bool IsArchived READ IsArchived CONSTANT)
    Q_PROPERTY(bool IsBlocked READ IsBlocked CONSTANT)
    Q_PROPERTY(bool IsHidden READ IsHidden CONSTANT)
    Q_PROPERTY(bool HideStory READ HideStory CONSTANT)
    Q_PROPERTY(bool IsMessageRequest READ IsMessageRequest CONSTANT)
    Q_PROPERTY(bool DontNotifyForMentionsIfMuted READ DontNotifyForMentionsIfMuted CONSTANT)
    Q_PROPERTY(bool IsMuted READ IsMuted CONSTANT)
    Q_PROPERTY(int ExpireTimerSeconds READ ExpireTimerSeconds CONSTANT)
    Q_PROPERTY(QImage AvatarImage READ AvatarImage)
    Q_PROPERTY(bool HasAvatar READ HasAvatar)
    Q_PROPERTY(bool CanLoadAvatar READ CanLoadAvatar)
    Q_PROPERTY(bool HasUnread READ HasUnread CONSTANT)
    Q_PROPERTY(QString UnreadLabel READ UnreadLabel CONSTANT)
    Q_PROPERTY(QString AvatarInitial READ AvatarInitial CONSTANT)
    Q_PROPERTY(QString TimeLabel READ TimeLabel)

public:
    // Unix milliseconds now; the muted state and the relative time read it.
    using Clock = std::function<qint64()>;

    explicit ConversationItemViewModel(Core::Models::Conversation model, Clock now = {}, QObject *parent = nullptr);

    const Core::Models::Conversation &Model() const { return m_model; }
    QString Id() const { return m_model.Id; }
    const std::optional<QString> &ServiceId() const { return m_model.ServiceId; }
    QString ServiceIdText() const { return m_model.ServiceId.value_or(QString()); }
    const std::optional<QString> &Username() const { return m_model.Username; }
    QString UsernameText() const { return m_model.Username.value_or(QString()); }
    bool IsGroup() const { return m_isGroup; }
    QString Title() const { return m_title; }
    QString Preview() const { return m_preview; }
    const std::optional<QString> &UsernameLine() const { return m_usernameLine; }
    QString UsernameLineText() const { return m_usernameLine.value_or(QString()); }
    bool HasUsernameLine() const override { return m_usernameLine.has_value(); }
    qint64 LastMessageAtMs() const { return m_model.LastMessageAtMs; }
    int UnreadCount() const { return m_model.UnreadCount; }
    bool IsPinned() const { return m_model.IsPinned; }
    bool IsArchived() const { return m_model.IsArchived; }
    bool IsBlocked() const { return m_model.IsBlocked; }
    bool IsHidden() const { return m_model.IsHidden; }
    bool HideStory() const { return m_model.HideStory; }
    bool IsMessageRequest() const { return m_model.IsMessageRequest; }
    bool DontNotifyForMentionsIfMuted() const { return m_model.DontNotifyForMentionsIfMuted; }
    bool IsMarkedUnread() const { return m_model.IsMarkedUnread; }
    bool IsMuted() const { return m_isMuted; }
    int ExpireTimerSeconds() const { return m_model.ExpireTimerSeconds; }
    const std::optional<QString> &AvatarPath() const { return m_model.AvatarPath; }
    QImage AvatarImage() const { return m_avatar; }
    bool HasAvatar() const { return !m_avatar.isNull(); }
    bool CanLoadAvatar() const;
    bool HasUnread() const { return m_model.UnreadCount > 0 || m_model.IsMarkedUnread; }
    QString UnreadLabel() const;
    QString AvatarInitial() const { return m_initial; }
    QString TimeLabel() const;

    // Written back by the draft feature; plain members without notices.
    std::optional<QString> Draft;
    QList<Core::Models::MessageTextStyle> DraftStyles;
    std::function<void(ConversationItemViewModel *)> ListMenuRequested;
    std::function<void(ConversationItemViewModel *)> AvatarLoaded;

    void RequestListMenu() override;
    // Decodes the avatar file here, once; a file that cannot be read leaves the row without one.
    void LoadAvatar();
    // Takes an image decoded elsewhere (the list decodes off the UI thread); ignored once it has one.
    void ApplyAvatar(QImage image);
    bool MatchesPick(const QString &query) const;

    static QString FormatTitle(const Core::Models::Conversation &model);
    static std::optional<QString> SingleLine(const std::optional<QString> &text);
    // In the local time zone and the current QLocale.
    static QString FormatChatTime(qint64 unixMs, qint64 nowMs);
    static QString FormatChatTime(qint64 unixMs);
    // "?" for an empty text, else its first UTF-16 unit upper-cased.
    static QString Initial(const QString &text);
    // A trimmed text without its leading "@" characters.
    static QString WithoutLeadingAt(const QString &text);
    static QImage TryLoadAvatar(const std::optional<QString> &path);
    static bool IsGroupRecord(const Core::Models::Conversation &model);

private:
    Core::Models::Conversation m_model;
    Clock m_now;
    bool m_isGroup = false;
    bool m_isMuted = false;
    QString m_title;
    QString m_preview;
    QString m_initial;
    std::optional<QString> m_usernameLine;
    QImage m_avatar;
};

} // namespace Quelvan::Controls::ViewModels
