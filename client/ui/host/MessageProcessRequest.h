#pragma once
// What the host's processor gets for one shown message row.

#include <QString>

#include <optional>

namespace Quelvan::Controls::Host {

struct MessageProcessRequest {
    QString MessageId;
    QString ConversationId;
    // The display body (mentions rendered) when the request was made.
    QString Body;
    bool IsOutgoing = false;
    bool IsGroup = false;
    // When the shown text was last edited (Unix ms); none for a message never edited.
    std::optional<qint64> EditedAtMs;
    // The own service id while registered.
    std::optional<QString> UserId;

    bool operator==(const MessageProcessRequest &) const = default;
};

// A row the overlay writes its processed line into. Rows are touched only on the UI thread.
class ProcessedMessageRow {
public:
    virtual ~ProcessedMessageRow() = default;
    virtual QString Id() const = 0;
    virtual QString ConversationId() const = 0;
    virtual QString Body() const = 0;
    virtual bool IsOutgoing() const = 0;
    virtual bool IsGroup() const = 0;
    virtual std::optional<qint64> EditedAtMs() const = 0;
    virtual bool IsDeleted() const = 0;
    virtual bool HasVisibleBody() const = 0;
    virtual QString ProcessedText() const = 0;
    virtual void SetProcessedText(const QString &text) = 0;
    // A blank colour means the theme's colour; a size of 0 or less is ignored.
    virtual void SetProcessedStyle(const QString &foreground, double fontSize) = 0;
};

} // namespace Quelvan::Controls::Host
