/*
 * Holds a search result as plain strings that are filled at construction and then only read, so a
 * result keeps no link to the message it came from. The two ids lead back to the chat and the
 * message. The username line is the exception: it starts empty and is set afterwards by whoever
 * builds the results.
 */
#pragma once
// One message found by the global search, with its chat's title and a snippet around the hit.

#include "client/core/models/MessageModels.h"
#include "client/ui/rendering/history/ListRowActions.h"

#include <QObject>
#include <QString>

#include <functional>

namespace Quelvan::Controls::ViewModels {

class GlobalSearchHitViewModel : public QObject, public Rendering::IUsernameCopyActions {
    Q_OBJECT
    Q_PROPERTY(QString ConversationId READ ConversationId CONSTANT)
    Q_PROPERTY(QString MessageId READ MessageId CONSTANT)
    Q_PROPERTY(QString ConversationTitle READ ConversationTitle CONSTANT)
    Q_PROPERTY(QString Query READ Query CONSTANT)
    Q_PROPERTY(QString Snippet READ Snippet CONSTANT)
    Q_PROPERTY(QString TimeLabel READ TimeLabel CONSTANT)
    Q_PROPERTY(QString UsernameLine READ UsernameLine)
    Q_PROPERTY(bool HasUsernameLine READ HasUsernameLine)

public:
    // nowMs: the time the relative time label is fixed against.
    GlobalSearchHitViewModel(const Core::Models::ChatMessage &message, QString conversationTitle, QString query,
                             qint64 nowMs, QObject *parent = nullptr);

    QString ConversationId() const { return m_conversationId; }
    QString MessageId() const { return m_messageId; }
    QString ConversationTitle() const { return m_title; }
    QString Query() const { return m_query; }
    QString Snippet() const { return m_snippet; }
    QString TimeLabel() const { return m_timeLabel; }
    QString UsernameLine() const { return m_usernameLine; }
    // Sends no change notice, so a view that has already read the line does not learn of a later
    // one; set it before the result is shown.
    void SetUsernameLine(QString line) { m_usernameLine = std::move(line); }
    // A line of nothing but spaces counts as none.
    bool HasUsernameLine() const { return !m_usernameLine.trimmed().isEmpty(); }


private:
    QString m_conversationId;
    QString m_messageId;
    QString m_title;
    // Initialized before m_snippet, which is built from it; members are initialized in the order
    // of declaration.
    QString m_query;
    QString m_snippet;
    QString m_timeLabel;
    QString m_usernameLine;
};

} // namespace Quelvan::Controls::ViewModels
