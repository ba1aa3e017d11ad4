// Rebuilding the message history of a chat, as the thread column does after every change of its
// rows: Reset plus Add of 200 and 500 rows (a mix of text, translated text, pictures, quotes,
// reactions, polls and links), laid out and drawn once, against as many bare QLabels in a scroll
// area in the same run. A first build makes every block; a rebuild over the same rows reuses them.
// Then the scroll of a long chat: older pages of 50 rows in front of 2 000 rows, the first visible
// row keeping its place, against 50 bare QLabels put in front of 2 000.
#include "bench/WidgetBenchMain.h"
#include "client/ui/rendering/history/HistoryTextBox.h"
#include "client/ui/rendering/history/MessageHistoryDocument.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

using Quelvan::Controls::Rendering::HistoryTextBox;
using Quelvan::Controls::Rendering::MessageHistoryDocument;
using Quelvan::Controls::ViewModels::MessageItemViewModel;
using Row = std::shared_ptr<MessageItemViewModel>;

namespace {

// The history and the label baselines get the same size, so both wrap and draw for the same area.
constexpr int Width = 800;
constexpr int Height = 700;

QString textOf(int i)
{
    static const QStringList texts = {
        QStringLiteral("好的，明天见 🙂"), QStringLiteral("Could you send me the slides before the meeting?"),
        QStringLiteral("我已经把文件放到共享文件夹里了，你看一下有没有问题，有问题的话我们下午再讨论。"),
        QStringLiteral("ok"), QStringLiteral("周五聚餐的地点定了吗？")};
    return texts[i % texts.size()];
}

// The index alone decides the content, and the id only the identity. Of every 20 rows, 13 are
// plain text, two are translated (2 and 12), and one each has a picture, a quote, a reaction, a
// poll and a link.
Row makeRow(const QString &id, int i)
{
    Quelvan::Core::Models::ChatMessage m;
    m.Id = id;
    m.ConversationId = QStringLiteral("conv-1");
    m.IsOutgoing = i % 3 == 0;
    // Rows are one minute apart. The product is computed as int, which holds up to row 35 791; the
    // longest list here has 2 000 rows.
    m.SentAtMs = 1'800'000'000'000 + i * 60'000;
    m.Body = textOf(i);
    const int kind = i % 20;
    if (kind == 7) { // a picture
        Quelvan::Core::Models::AttachmentInfo a;
        a.Id = id + QStringLiteral("-a");
        a.FileName = QStringLiteral("photo.jpg");
        a.ContentType = QStringLiteral("image/jpeg");
        m.Attachments = {a};
        m.Body.clear();
    }
    auto row = std::make_shared<MessageItemViewModel>(m);
    if (kind == 7) {
        // Painted once and shared by every picture row, so making rows does not include filling an
        // image each time.
        static const QImage preview = [] {
            QImage image(220, 160, QImage::Format_RGB32);
            image.fill(0xFF4A90D9);
            return image;
        }();
        row->setAttachmentPreviewImage(preview);
    }
    if (kind == 2 || kind == 12)
        row->SetProcessedLine(QStringLiteral("你能在会议前把幻灯片发给我吗？"));
    // The comma joins both calls into the one statement the if controls.
    if (kind == 4)
        row->setHasQuote(true), row->setQuoteLabel(QStringLiteral("earlier"));
    if (kind == 9)
        row->setReactionsLabel(QStringLiteral("👍 2"));
    if (kind == 14) {
        row->setHasPoll(true);
        row->setPollQuestion(QStringLiteral("去哪里？"));
        row->setShowPollOption0(true), row->setPollOption0(QStringLiteral("火锅  ·  2")), row->setPollBar0(164);
        row->setShowPollOption1(true), row->setPollOption1(QStringLiteral("烧烤  ·  1")), row->setPollBar1(84);
    }
    if (kind == 17)
        row->setBodyLinkUrl(QStringLiteral("https://example.org/agenda"));
    // Rows 1 and 5 get a sender, but row 9 does not, because as a multiple of 3 it is outgoing.
    if (!m.IsOutgoing && i % 4 == 1)
        row->setSenderLabel(QStringLiteral("Alice"));
    return row;
}

// Lists with different prefixes have no id in common, yet equal content at each index, so the work
// stays comparable.
QList<Row> makeRows(const QString &prefix, int count)
{
    QList<Row> rows;
    for (int i = 0; i < count; ++i)
        rows << makeRow(prefix + QString::number(i), i);
    return rows;
}

// processEvents() does not deliver deferred deletions, so they are sent explicitly. Without this,
// widgets released with deleteLater() would pile up from one iteration to the next.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct History {
    std::unique_ptr<HistoryTextBox> Box{MessageHistoryDocument::Create()};
    History()
    {
        Box->resize(Width, Height);
        // A hidden widget is not painted, so the box has to be shown for settle() to include the
        // drawing.
        Box->show();
    }
    void Rebuild(const QList<Row> &rows)
    {
        MessageHistoryDocument::Reset(Box.get());
        MessageHistoryDocument::Add(Box.get(), rows);
        settle();
    }
};

// Every iteration a different set of rows: nothing is reused.
void BM_HistoryFirstBuild(benchmark::State &state)
{
    const int count = int(state.range(0));
    // The sets alternate a, b, a, so two builds in a row share neither row objects nor ids.
    const QList<Row> sets[] = {makeRows(QStringLiteral("a"), count), makeRows(QStringLiteral("b"), count)};
    History history;
    int turn = 0;
    for (auto _ : state)
        history.Rebuild(sets[turn++ % 2]);
    if (history.Box->Rows().size() != count || history.Box->ReusedRows() != 0)
        state.SkipWithError("the history was not built from the rows");
}
BENCHMARK(BM_HistoryFirstBuild)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same rows again, one of them changed each time, as after a new tick or reaction.
void BM_HistoryRebuild(benchmark::State &state)
{
    const int count = int(state.range(0));
    QList<Row> rows = makeRows(QStringLiteral("a"), count);
    History history;
    // An untimed first build, so that the first timed one already finds blocks to reuse.
    history.Rebuild(rows);
    int turn = 0;
    for (auto _ : state) {
        // 37 shares no factor with 200 or 500, so the changed place visits every row before it
        // repeats. With 200 rows, turn 5 changes row 185 and turn 6 row 22.
        const int at = (turn * 37) % count;
        rows[at] = makeRow(QStringLiteral("c%1").arg(turn++), at);
        history.Rebuild(rows);
    }
    if (history.Box->Rows().size() != count || history.Box->ReusedRows() == 0)
        state.SkipWithError("the rows were not reused");
}
BENCHMARK(BM_HistoryRebuild)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareLabels(benchmark::State &state)
{
    const int count = int(state.range(0));
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(Width, Height);
    area.show();
    int turn = 0;
    for (auto _ : state) {
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        for (int i = 0; i < count; ++i) {
            auto *label = new QLabel(textOf(i + turn), column);
            label->setWordWrap(true);
            layout->addWidget(label);
        }
        // On the first turn takeWidget() returns null, which delete accepts. Later it hands over
        // the previous column, and its labels go with it.
        delete area.takeWidget();
        area.setWidget(column);
        settle();
        ++turn;
    }
}
BENCHMARK(BM_BareLabels)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// Older pages in front of a long history, read from the middle: the first visible row stays put.
void BM_HistoryOlderPage(benchmark::State &state)
{
    const QList<Row> rows = makeRows(QStringLiteral("r"), 2000);
    History history;
    history.Rebuild(rows);
    QScrollBar *bar = history.Box->verticalScrollBar();
    int page = 0;
    bool kept = true;
    for (auto _ : state) {
        state.PauseTiming();
        // Takes away the older page of the last iteration, so each timed page goes in front of 2
        // 000 rows again.
        history.Rebuild(rows);
        // This moves nothing, but it emits actionTriggered, which setValue() alone does not. A
        // listener on that signal can so take the jump for a scroll by the reader.
        bar->triggerAction(QAbstractSlider::SliderNoAction);
        bar->setValue(bar->maximum() / 2);
        settle();
        QWidget *top = nullptr;
        // Finds the first row whose bottom edge reaches the scroll value, so a row cut off at the
        // top counts as visible.
        for (QWidget *row : history.Box->Rows())
            if (row->geometry().bottom() >= bar->value()) {
                top = row;
                break;
            }
        // Zero or negative when the row starts above the visible area: y 980 at scroll value 1000
        // gives -20. If 3000 px are added above, y becomes 3980 and the value must be 4000 to keep
        // it.
        const int offset = top->y() - bar->value();
        const QList<Row> older = makeRows(QStringLiteral("o%1-").arg(page++), 50);
        state.ResumeTiming();
        history.Rebuild(older + rows);
        // top still points to the widget found before the rebuild, so this check depends on that
        // row's widget being reused.
        kept = kept && top->y() - bar->value() == offset;

    }
    if (!kept)
        state.SkipWithError("the first visible row moved");
}
BENCHMARK(BM_HistoryOlderPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareLabelsOlderPage(benchmark::State &state)
{
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(Width, Height);
    area.show();
    for (auto _ : state) {
        state.PauseTiming();
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        for (int i = 0; i < 2000; ++i) {
            auto *label = new QLabel(textOf(i), column);
            label->setWordWrap(true);
            layout->addWidget(label);
        }
        delete area.takeWidget();
        area.setWidget(column);
        settle();
        QScrollBar *bar = area.verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        // Null when the point falls into the spacing between two labels; the position is then not
        // restored below.
        QWidget *top = column->childAt(10, bar->value() + 1);
        const int offset = top ? top->y() - bar->value() : 0;
        state.ResumeTiming();
        for (int i = 0; i < 50; ++i) {
            auto *label = new QLabel(textOf(i), column);
            label->setWordWrap(true);
            layout->insertWidget(i, label);
        }
        settle();
        // Has to follow settle(), because the label's new y is known only after the layout has
        // run.
        if (top)
            bar->setValue(top->y() - offset);
    }
}
BENCHMARK(BM_BareLabelsOlderPage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return Quelvan::Benchmarks::RunWidgetBenchmarks(argc, argv);
}
