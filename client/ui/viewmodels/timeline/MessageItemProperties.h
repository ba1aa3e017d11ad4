/*
 * Lists the properties of a message row as macros that take another macro, X, and apply it to each
 * entry; they produce no code until a user supplies X. Entries in the first lists carry a type and
 * a name and are split by who may write them. Derived entries add the property they follow and an
 * expression that computes the value. That expression calls getters such as SenderLabel() and the
 * helper notBlank, so it must be expanded where these can be found. A derived entry must follow a
 * property from the other lists, and renaming one means changing its rule too.
 */
#pragma once
// The bound properties of a message row, one line each: the views bind them by these names.

// Observable properties the owner writes after building the row (public setters).
#define QUELVAN_MESSAGE_ROW_OWNER_SET(X)                                                                               \
    X(QString, Body)                                                                                                   \
    X(QString, SenderLabel)                                                                                            \
    X(QString, SenderUsernameLine)                                                                                     \
    X(QString, AdminDeleteUsernameLine)                                                                                \
    X(bool, HasVisibleBody)                                                                                            \
    X(QString, SearchHighlightQuery)                                                                                   \
    X(QString, QuoteAuthorLabel)                                                                                       \
    X(QString, QuoteAuthorUsernameLine)                                                                                \
    X(QString, ReactionAuthorsLabel)                                                                                   \
    X(QString, ReactionAuthorUsernameLine)                                                                             \
    X(QString, SharedContactUsernameLine)                                                                              \
    X(QString, PollVotersLabel)                                                                                        \
    X(QString, PollVoterUsernameLine)

// The ## operator pastes the slot number into the names: N = 3 gives PollOption3, ShowPollOption3
// and PollBar3. N must be written as a plain number, because a macro name given there would be
// pasted unexpanded. The row's own list uses slots 0 to 9, which makes ten options and thirty
// properties; another option needs its own line there. Every line but the last must end in its
// backslash, and a // comment inside would swallow the lines that follow.
#define QUELVAN_MESSAGE_ROW_POLL_SLOT(X, N)                                                                            \
    X(QString, PollOption##N)                                                                                          \
    X(bool, ShowPollOption##N)                                                                                         \
    X(double, PollBar##N)

// The number stands in the middle of two names, so it needs ## on both sides: N = 2 gives
// MentionChip2Label and MentionChip2Username. Written as NLabel it would be a single word and
// would not be replaced. Slots 0 to 4 are used, which makes five chips and fifteen properties. The
// derived list spells out HasMentionChip0Username to HasMentionChip4Username by hand, so another
// chip needs a line there as well as in the row's own list.
#define QUELVAN_MESSAGE_ROW_CHIP_SLOT(X, N)                                                                            \
    X(bool, ShowMentionChip##N)                                                                                        \
    X(QString, MentionChip##N##Label)                                                                                  \
    X(QString, MentionChip##N##Username)

// Observable properties only the row writes.
#define QUELVAN_MESSAGE_ROW_OWN(X)                                                                                     \
    X(bool, IsOutgoing)                                                                                                \
    X(QString, MetaLabel)                                                                                              \
    X(bool, CanAct)                                                                                                    \
    X(bool, CanDelete)                                                                                                 \
    X(QString, DayHeader)                                                                                              \
    X(QString, UnreadDividerLabel)                                                                                     \
    X(QString, BubbleBackground)                                                                                       \
    X(QString, BubbleForeground)                                                                                       \
    X(bool, HasAttachmentLabel)                                                                                        \
    X(QImage, AttachmentPreviewImage)                                                                                  \
    X(QString, ProcessedLine)                                                                                          \
    X(QString, ProcessedForeground)                                                                                    \
    X(double, ProcessedFontSize)                                                                                       \
    X(QString, TextStyleSignature)                                                                                     \
    X(bool, CanRevealViewOnce)                                                                                         \
    X(bool, HasViewOncePlaceholder)                                                                                    \
    X(QString, ViewOnceLabel)                                                                                          \
    X(QString, AttachmentLabel)                                                                                        \
    X(QString, VoicePeaksCsv)                                                                                          \
    X(bool, HasQuote)                                                                                                  \
    X(bool, HasStoryReply)                                                                                             \
    X(QString, StoryReplyLabel)                                                                                        \
    X(QImage, StoryReplyThumbnail)                                                                                     \
    X(QString, QuoteLabel)                                                                                             \
    X(QImage, QuoteThumbnail)                                                                                          \
    X(bool, HasLinkPreview)                                                                                            \
    X(QString, LinkPreviewTitle)                                                                                       \
    X(QString, LinkPreviewDescription)                                                                                 \
    X(QImage, LinkPreviewImage)                                                                                        \
    X(QString, LinkPreviewUrl)                                                                                         \
    X(QString, BodyLinkUrl)                                                                                            \
    X(QString, ReactionsLabel)                                                                                         \
    X(bool, IsSelectionMode)                                                                                           \
    X(bool, IsSelected)                                                                                                \
    X(bool, HasSharedContact)                                                                                          \
    X(QString, SharedContactName)                                                                                      \
    X(QString, SharedContactDetail)                                                                                    \
    X(bool, HasPoll)                                                                                                   \
    X(QString, PollQuestion)                                                                                           \
    X(QString, PollHint)                                                                                               \
    X(bool, CanEndPoll)                                                                                                \
    QUELVAN_MESSAGE_ROW_POLL_SLOT(X, 0)                                                                                \
    QUELVAN_MESSAGE_ROW_POLL_SLOT(X, 1)                                                                                \
    QUELVAN_MESSAGE_ROW_POLL_SLOT(X, 2)                                                                                \
    QUELVAN_MESSAGE_ROW_POLL_SLOT(X, 3)                                                                                \
    QUELVAN_MESSAGE_ROW_POLL_SLOT(X, 4)                                                                                \
    QUELVAN_MESSAGE_ROW_POLL_SLOT(X, 5)                                                                                \
    QUELVAN_MESSAGE_ROW_POLL_SLOT(X, 6)                                                                                \
    QUELVAN_MESSAGE_ROW_POLL_SLOT(X, 7)                                                                                \
    QUELVAN_MESSAGE_ROW_POLL_SLOT(X, 8)                                                                                \
    QUELVAN_MESSAGE_ROW_POLL_SLOT(X, 9)                                                                                \
    QUELVAN_MESSAGE_ROW_CHIP_SLOT(X, 0)                                                                                \
    QUELVAN_MESSAGE_ROW_CHIP_SLOT(X, 1)                                                                                \
    QUELVAN_MESSAGE_ROW_CHIP_SLOT(X, 2)                                                                                \
    QUELVAN_MESSAGE_ROW_CHIP_SLOT(X, 3)                                                                                \
    QUELVAN_MESSAGE_ROW_CHIP_SLOT(X, 4)

// Derived properties: type, name, the one property they follow, and the rule over the row.
#define QUELVAN_MESSAGE_ROW_DERIVED(X)                                                                                 \
    X(bool, HasSenderLabel, SenderLabel, !SenderLabel().isEmpty())                                                     \
    X(bool, HasSenderUsernameLine, SenderUsernameLine, notBlank(SenderUsernameLine()))                                 \
    X(bool, HasAdminDeleteUsernameLine, AdminDeleteUsernameLine, notBlank(AdminDeleteUsernameLine()))                  \
    X(bool, HasDayHeader, DayHeader, !DayHeader().isEmpty())                                                           \
    X(bool, HasUnreadDivider, UnreadDividerLabel, !UnreadDividerLabel().isEmpty())                                     \
    X(bool, HasImagePreview, AttachmentPreviewImage, !AttachmentPreviewImage().isNull())                               \
    X(bool, HasProcessedLine, ProcessedLine, !ProcessedLine().isEmpty())                                               \
    X(QString, ProcessedDisplay, ProcessedLine, ProcessedLine())                                                       \
    X(bool, HasVoiceWaveform, VoicePeaksCsv, !VoicePeaksCsv().isEmpty())                                               \
    X(bool, HasStoryReplyThumbnail, StoryReplyThumbnail, !StoryReplyThumbnail().isNull())                              \
    X(bool, HasQuoteAuthor, QuoteAuthorLabel, notBlank(QuoteAuthorLabel()))                                            \
    X(bool, HasQuoteAuthorUsernameLine, QuoteAuthorUsernameLine, notBlank(QuoteAuthorUsernameLine()))                  \
    X(bool, HasQuoteThumbnail, QuoteThumbnail, !QuoteThumbnail().isNull())                                             \
    X(bool, HasLinkPreviewDescription, LinkPreviewDescription, notBlank(LinkPreviewDescription()))                     \
    X(bool, HasLinkPreviewImage, LinkPreviewImage, !LinkPreviewImage().isNull())                                       \
    X(bool, HasBodyLink, BodyLinkUrl, !BodyLinkUrl().isEmpty())                                                        \
    X(bool, HasReactions, ReactionsLabel, !ReactionsLabel().isEmpty())                                                 \
    X(bool, HasReactionAuthors, ReactionAuthorsLabel, notBlank(ReactionAuthorsLabel()))                                \
    X(bool, HasReactionAuthorUsernameLine, ReactionAuthorUsernameLine, notBlank(ReactionAuthorUsernameLine()))         \
    X(QString, SelectionMark, IsSelected, IsSelected() ? QStringLiteral("☑") : QStringLiteral("☐"))                    \
    X(bool, HasSharedContactDetail, SharedContactDetail, notBlank(SharedContactDetail()))                              \
    X(bool, HasSharedContactUsernameLine, SharedContactUsernameLine, notBlank(SharedContactUsernameLine()))            \
    X(bool, HasPollVoters, PollVotersLabel, notBlank(PollVotersLabel()))                                               \
    X(bool, HasPollVoterUsernameLine, PollVoterUsernameLine, notBlank(PollVoterUsernameLine()))                        \
    X(bool, HasMentionChip0Username, MentionChip0Username, notBlank(MentionChip0Username()))                           \
    X(bool, HasMentionChip1Username, MentionChip1Username, notBlank(MentionChip1Username()))                           \
    X(bool, HasMentionChip2Username, MentionChip2Username, notBlank(MentionChip2Username()))                           \
    X(bool, HasMentionChip3Username, MentionChip3Username, notBlank(MentionChip3Username()))                           \
    X(bool, HasMentionChip4Username, MentionChip4Username, notBlank(MentionChip4Username()))
