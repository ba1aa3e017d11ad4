/*
 * Checks how a label cuts its text into plain and highlighted runs for a search query, and how
 * those runs are painted. The first two tests set text and query directly and look at the runs
 * alone; the last one feeds both through bindings from a message row, then compares colours,
 * positions and real pixels. Runs are rebuilt when text or query changes, so a reference to them
 * is good until the next such change.
 */
#include "client/ui/rendering/text/SearchHighlightLabel.h"

#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"
#include "common/viewmodel/Binding.h"

#include <gtest/gtest.h>

using Quelvan::Controls::Rendering::SearchHighlightLabel;
using Quelvan::Controls::ViewModels::MessageItemViewModel;

namespace {

// "B|an*|an*|a": each run, a star for a highlighted one.
QString shape(const SearchHighlightLabel &label)
{
    // An empty text gives an empty string here, whether the label holds no run or a single empty
    // one.
    QStringList runs;
    for (const auto &run : label.Runs())
        runs << run.Text + (run.Highlighted ? QStringLiteral("*") : QString());
    return runs.join(u'|');
}

} // namespace

TEST(SearchHighlightLabelTest, RunsFollowTheHits)
{
    // Case is ignored, blanks around the query are dropped, and a blank query leaves one plain
    // run. The search goes on behind each hit: "AA" in "aaaa" hits at 0 and 2, not at 1.
    const struct {
        const char *Text;
        const char *Query;
        const char *Runs;
    } cases[] = {
        {"Banana", "an", "B|an*|an*|a"},
        {"aaaa", "AA", "aa*|aa*"}, // no overlapping third hit
        {"Banana", "  an ", "B|an*|an*|a"},
        {"Banana", "", "Banana"},
        {"Banana", "   ", "Banana"},
        {"Banana", "x", "Banana"},
        {"", "an", ""},
        {"anna", "an", "an*|na"},
    };
    for (const auto &c : cases) {
        SearchHighlightLabel label;
        label.SetText(QString::fromUtf8(c.Text));
        label.SetQuery(QString::fromUtf8(c.Query));
        EXPECT_EQ(shape(label), QString::fromUtf8(c.Runs)) << c.Text << " / " << c.Query;
    }
}

TEST(SearchHighlightLabelTest, SixtyFourHitsAtMostTheRestInOneTrailingRun)
{
    SearchHighlightLabel label;
    label.SetText(QStringLiteral("ab").repeated(70));
    label.SetQuery(QStringLiteral("a"));
    const auto &runs = label.Runs();
    // 70 pairs offer 70 hits. 64 are marked, with 63 single "b" runs between them, and the last
    // run takes the remaining 13 characters: the "b" after hit 64 and six whole pairs.
    ASSERT_EQ(runs.size(), 64 + 63 + 1);
    int highlighted = 0;
    for (const auto &run : runs)
        highlighted += run.Highlighted;
    EXPECT_EQ(highlighted, 64);
    EXPECT_FALSE(runs.last().Highlighted);
    EXPECT_EQ(runs.last().Text, QStringLiteral("b") + QStringLiteral("ab").repeated(6));
}

TEST(SearchHighlightLabelTest, HitsArePaintedLikeAMarkerAndBindToTheRow)
{
    Quelvan::Core::Models::ChatMessage m;
    m.Id = QStringLiteral("m1");
    m.ConversationId = QStringLiteral("conv-1");
    m.Body = QStringLiteral("Banana bread");
    MessageItemViewModel row(m);
    row.setSearchHighlightQuery(QStringLiteral("AN"));

    QWidget window;
    window.setAutoFillBackground(true);
    QPalette p = window.palette();
    p.setColor(QPalette::Window, Qt::white);
    window.setPalette(p);
    auto *label = new SearchHighlightLabel(&window);
    label->SetFontSize(20);
    label->SetForeground(QStringLiteral("#336699"));
    Corvanti::Binding::bind(label, "Text", &row, QStringLiteral("Body"));
    Corvanti::Binding::bind(label, "Query", &row, QStringLiteral("SearchHighlightQuery"));
    EXPECT_EQ(shape(*label), QStringLiteral("B|an*|an*|a bread"));
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));
    const auto &runs = label->Runs();
    EXPECT_EQ(runs[1].Background, QColor(0xFF, 0xF5, 0x9D));
    EXPECT_EQ(runs[1].Foreground, QColor(0x1B, 0x1B, 0x1B));
    EXPECT_EQ(runs[0].Foreground, QColor(0x33, 0x66, 0x99));
    EXPECT_EQ(runs[0].Background.alpha(), 0);
    // The runs stand side by side.
    EXPECT_DOUBLE_EQ(runs[1].Rect.left(), runs[0].Rect.right());
    EXPECT_DOUBLE_EQ(runs[2].Rect.left(), runs[1].Rect.right());

    label->resize(label->sizeHint());
    // The grab is cut to the label's own rectangle, so the runs' label coordinates can be used on
    // the picture directly.
    const QImage shot = window.grab(label->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    const QRect hit = runs[1].Rect.toRect();
    // The marker fills the hit's box, and the text before it is not marked.
    EXPECT_EQ(shot.pixelColor(hit.left() + 1, hit.top() + 1), QColor(0xFF, 0xF5, 0x9D));
    EXPECT_EQ(shot.pixelColor(int(runs[0].Rect.left()) + 1, hit.top() + 1), QColor(Qt::white));

    // A new query from the row rebuilds; a new family alone does not.
    row.setSearchHighlightQuery(QStringLiteral("bread"));
    EXPECT_EQ(shape(*label), QStringLiteral("Banana |bread*"));
    // Copied as a value, because the runs it comes from are replaced further down. SetText then
    // rebuilds them, and the new family shows.
    const QString family = label->Runs()[0].Font.family();
    label->SetFontFamily(QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(label->Runs()[0].Font.family(), family);
    label->SetText(QStringLiteral("Banana bread!"));
    EXPECT_EQ(label->Runs()[0].Font.family(), QStringLiteral("DejaVu Sans Mono"));
}
