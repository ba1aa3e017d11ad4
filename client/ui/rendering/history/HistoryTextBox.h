#pragma once
// The message history of the open chat: a scroll area whose content is one column of blocks (a day
// header, a message row), built by MessageHistoryDocument. The blocks stand in pages, runs of
// consecutive blocks in one widget each: a page put above the others moves a few pages, not every
// block shown. Besides the blocks it keeps what the
// builder needs from one reset to the next: the actions that end the bubbles' watches, the bubbles
// that already carry their translation line, the text rows with their hover toolbar (at most one
// shown, the one of the row under the pointer) and the shared table of text styles.

#include "client/ui/rendering/history/HistoryBubble.h"
#include "client/ui/rendering/history/MessageHoverActions.h"
#include "client/ui/rendering/history/MessageListItem.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QTextCharFormat>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace Quelvan::Controls::ViewModels {
class MessageItemViewModel;
}

namespace Quelvan::Controls::Rendering {

class HistoryTextBox : public QScrollArea {
    Q_OBJECT
public:
    explicit HistoryTextBox(QWidget *parent = nullptr);
    ~HistoryTextBox() override;

    // ---- Translation marks: the bubbles (by identity) that hold their translation line --------
    bool TryMarkTranslation(const QObject *bubble);
    void ForgetTranslation(const QObject *bubble);
    bool IsTranslationMarked(const QObject *bubble) const { return m_translationSlots.contains(bubble); }
    qsizetype TranslationMarkCount() const { return m_translationSlots.size(); }

    // ---- Watches and hover rows ----------------------------------------------------------------
    void AddDetach(std::function<void()> action);
    qsizetype DetachCount() const { return m_detach.size(); }
    // Runs every detach action in order, forgets every mark, hides the shown toolbar and forgets
    // the hover rows.
    void ClearDocumentBindings();
    void TrackHover(QWidget *row, MessageHoverActions *toolbar);
    qsizetype HoverRowCount() const { return m_hoverRows.size(); }

    // ---- The fill behind the blocks: a colour text (the theme's surface) -------------------------
    // The column and its pages paint it themselves, behind and between the blocks: under a style
    // sheet (the workstation's) a widget takes the application's palette, not the one given to it
    // or to its parent, so a fill left to the palette would show the application's grey.
    void SetBackground(const QString &colour);
    QColor Background() const { return m_background; }

    // ---- Scrolling and the pointer -------------------------------------------------------------
    // Scrolls to the end, and keeps the end in view while the content grows, until a scroll (the
    // reader's or the program's) leaves the end. A scroll that ends at the end pins it again.
    void PinToEnd();
    // Scrolls as little as it takes to show the row's blocks (its day header with it); false when
    // the document does not hold the row.
    bool BringRowIntoView(const ViewModels::MessageItemViewModel *row);
    int ScrollY() const;
    // y: the pointer's height in the viewport.
    void UpdateHover(int y);
    // d: a height in the content column (the scroll offset added).
    bool RowContains(const QWidget *row, int d) const;
    void ShowHover(MessageHoverActions *toolbar);
    MessageHoverActions *ShownToolbar() const { return m_shown; }

    // ---- The style table: (size, family, foreground, background), shared by every run ----------
    struct TextStyle {
        double Size = 13;
        QString Family;
        QString Foreground;
        QString Background;
    };
    // The first style within 0.1 of the size with the same colour texts (ignoring case), else a
    // new one. An empty background is "Transparent".
    int Style(const QString &foreground, double size, const QString &background = {});
    const QList<TextStyle> &Styles() const { return m_styles; }
    QTextCharFormat StyleFormat(int index) const;

    // ---- The blocks ------------------------------------------------------------------------------
    QWidget *Column() const;
    // The top-level blocks in order: day headers and message rows.
    QList<QWidget *> Blocks() const;
    // The message rows in order (no day headers).
    QList<QWidget *> Rows() const;
    // A block's place in the column (its page's offset added).
    QRect ColumnGeometry(const QWidget *block) const;

    // How many blocks the last rebuilds reused instead of building again (for the benchmarks).
    int ReusedRows() const { return m_reused; }

protected:
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class MessageHistoryDocument;

    // What one message made: its blocks and what a later rebuild may reuse.
    struct Entry {
        std::shared_ptr<ViewModels::MessageItemViewModel> Row;
        QString Key; // what decided the blocks' shape
        QPointer<QWidget> DayHeader;
        QPointer<QWidget> RowBlock;
        QPointer<HistoryBubble> Bubble;
        QPointer<MessageHoverActions> Toolbar;
        QPointer<MessageListItem> Item;
    };

    // At most this many blocks stand in one page.
    static constexpr int PageBlocks = 100;

    void ResetBlocks();
    // A page not laid out yet (hidden until its blocks are in).
    QWidget *NewPage();
    // The page the next new block of a rebuild goes in: the open one, or a new one when it is full.
    QWidget *PageForNewBlock();
    void OpenPage(QWidget *page);
    // Puts the block after the last one placed in this rebuild, in its own page when that page is
    // not taken yet or is the open one, else in the open page.
    void PlaceBlock(QWidget *block);
    // Shows a block at the column's width: a widget shown lays its children out at its size, and a
    // new one's is a default far narrower, which would lay every text in it out twice.
    void ShowBlock(QWidget *block);
    // Shows a page at the column's width and its blocks' height, for the same reason.
    void ShowPage(QWidget *page);
    // The end of a rebuild: its pages shown, the pages and blocks not taken back hidden.
    void EndRebuild();
    // While held, the column's layout is not laid out at each block shown (a block shown in a
    // visible column lays the whole column out at once): blocks are added at a cost of their own.
    // Released, the column is laid out once, at the next pass or when the anchor settles.
    void HoldLayout(bool held);
    void AppendEntry(Entry entry);
    // Puts the page holding the entries' blocks above the ones shown, the first row in view kept
    // where it is.
    void PrependEntries(QWidget *page, QList<Entry> entries);
    // The first row in view is kept in place over the next change, unless the end is pinned.
    void AnchorFirstRowInView();
    std::optional<Entry> TakeParked(const ViewModels::MessageItemViewModel *row, const QString &key);
    // The blocks not taken back leave the view at once (with EndRebuild); they are deleted on the
    // next loop turn, since a press inside one of them may be what caused the rebuild.
    void SweepParked();
    void ApplyScrollIntent();
    void SettleAnchor();
    // Lays the column out now, as the scroll area would at its next pass.
    void LayOutColumn();
    void hideShownUnlessUnderPointer();

    QList<std::function<void()>> m_detach;
    QSet<const QObject *> m_translationSlots;
    QList<QPair<QPointer<QWidget>, QPointer<MessageHoverActions>>> m_hoverRows;
    QPointer<MessageHoverActions> m_shown;
    QList<TextStyle> m_styles;
    QColor m_background = Qt::white;

    QVBoxLayout *m_layout = nullptr;
    QList<Entry> m_entries;
    QHash<const ViewModels::MessageItemViewModel *, Entry> m_parked;
    // Every page; those of the last rebuild, and those none took back (deleted with the parked).
    QList<QPointer<QWidget>> m_pages;
    QList<QPointer<QWidget>> m_parkedPages;
    QSet<const QWidget *> m_taken;
    QPointer<QWidget> m_openPage;
    int m_openIndex = -1; // the open page's layout index of the last block placed
    int m_openCount = 0;
    int m_reused = 0;

    // What the next change of the content's height does to the scroll offset.
    enum class Intent { None, End, Anchor };
    Intent m_intent = Intent::None;
    const ViewModels::MessageItemViewModel *m_anchorRow = nullptr;
    int m_anchorOffset = 0;
    // Set while the box moves the offset itself, so that only other scrolls change the intent.
    bool m_applyingIntent = false;
};

} // namespace Quelvan::Controls::Rendering
