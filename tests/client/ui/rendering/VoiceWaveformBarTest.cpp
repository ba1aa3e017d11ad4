/*
 * Feeds comma-separated peaks to the waveform bar and checks the bars it derives, their geometry,
 * and the size and colours it shows in a row. Each entry becomes one bar, so the entry count sets
 * the width while the height stays 28. The peaks are set directly at first, then through a binding
 * to a small view model, which must also resize the bar when they change.
 */
#include "client/ui/rendering/history/VoiceWaveformBar.h"

#include "common/viewmodel/Binding.h"

#include <QHBoxLayout>

#include <gtest/gtest.h>

using Quelvan::Controls::Rendering::VoiceWaveformBar;

namespace {

// Reduces the bars to their heights, in order, so a whole list can be compared at once.
QList<int> heights(const VoiceWaveformBar &bar)
{
    QList<int> out;
    for (const auto &b : bar.Bars())
        out.append(b.Height);
    return out;
}

class Peaks : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString VoicePeaksCsv READ VoicePeaksCsv WRITE setVoicePeaksCsv)
    CORVANTI_OBSERVABLE(QString, VoicePeaksCsv)
};

} // namespace

TEST(VoiceWaveformBarTest, HeightsFromThePeaks)
{
    const struct {
        const char *Peaks;
        // Height is 4 plus the peak times 20, rounded, with the peak held to 0..1: 0.5 gives 4 +
        // 10 = 14, 7 gives 24 and -3 gives 4. An unreadable or empty entry still takes a bar of
        // height 4, but an empty string gives no bars.
        QList<int> Heights;
    } cases[] = {
        {"", {}},
        {"0,1", {4, 24}},
        {"0.5", {14}},
        {"0.025", {4}}, // 0.5 rounds to the even 0
        {"0.075", {6}}, // 1.5 rounds to 2
        {"0.175", {8}}, // in single precision the product is 3.5, which rounds to 4; in double it would be 3
        {"1,,x,-3,7", {24, 4, 4, 4, 24}},
        {"0,5", {4, 24}}, // a decimal comma splits the number
        {" 0.5 ,+.5,5e-1,0.5e0,1.", {14, 14, 14, 14, 24}},
        // Not plain decimals, or not finite: 0.
        {"nan,inf,NaN,Infinity,-inf,0x1p-1,1e999,0.5x,1e,.", {4, 4, 4, 4, 4, 4, 4, 4, 4, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Peaks);
        VoiceWaveformBar bar;
        bar.SetPeaksCsv(QString::fromLatin1(c.Peaks));
        EXPECT_EQ(heights(bar), c.Heights);
        EXPECT_EQ(bar.sizeHint(), QSize(4 * int(c.Heights.size()), 28));
    }
}

TEST(VoiceWaveformBarTest, BarsStandOnTheBottomEdgeFourApart)
{
    VoiceWaveformBar bar;
    EXPECT_EQ(bar.PeaksCsv(), QString());
    EXPECT_EQ(bar.height(), 28);
    bar.SetPeaksCsv(QStringLiteral("0,1,0.5"));
    ASSERT_EQ(bar.Bars().size(), 3);
    // The top margin is what the bar leaves of the 28: 28 - 4 = 24 here, and 28 - 24 = 4 for the
    // next.
    EXPECT_EQ(bar.Bars()[0].TopMargin, 24);
    EXPECT_EQ(bar.Bars()[1].TopMargin, 4);
    EXPECT_EQ(bar.Bars()[0].Rect, QRect(0, 24, 3, 4));
    EXPECT_EQ(bar.Bars()[1].Rect, QRect(4, 4, 3, 24));
    EXPECT_EQ(bar.Bars()[2].Rect, QRect(8, 14, 3, 14));

    // In a row it takes 4 × n and keeps 28 high.
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *inRow = new VoiceWaveformBar;
    layout->addWidget(inRow);
    // The stretch takes the rest of the 400, so the bar's width comes from its own size and not
    // from the space on offer.
    layout->addStretch();
    row.resize(400, 60);
    Peaks vm;
    // Bound while the peaks are still empty, so the six bars can only come from the change that
    // follows.
    Corvanti::Binding::bind(inRow, "PeaksCsv", &vm, QStringLiteral("VoicePeaksCsv"));
    vm.setVoicePeaksCsv(QStringLiteral("0,0.2,0.4,0.6,0.8,1"));
    row.show();
    // Runs the layout at once; otherwise it would wait for the event loop and the old width would
    // be read.
    layout->activate();
    EXPECT_EQ(inRow->width(), 24);
    EXPECT_EQ(inRow->height(), 28);
    EXPECT_EQ(heights(*inRow), (QList<int>{4, 8, 12, 16, 20, 24}));
    // A new foreground recolours the bars; the row between them stays clear.
    inRow->SetForeground(QStringLiteral("#3B45FD"));
    EXPECT_EQ(inRow->Foreground(), QStringLiteral("#3B45FD"));
    const QImage drawn = inRow->grab().toImage();
    // The sixth bar covers columns 20 to 22 and rows 4 to 27, so (21, 14) lies inside it and
    // column 23 is the gap after it.
    EXPECT_EQ(drawn.pixelColor(21, 14), QColor(0x3B, 0x45, 0xFD));
    EXPECT_NE(drawn.pixelColor(23, 14), QColor(0x3B, 0x45, 0xFD));
    inRow->SetForeground(QStringLiteral("#FF0000"));
    EXPECT_EQ(inRow->grab().toImage().pixelColor(21, 14), QColor(Qt::red));

    vm.setVoicePeaksCsv(QString());
    layout->activate();
    EXPECT_TRUE(inRow->Bars().isEmpty());
    EXPECT_EQ(inRow->width(), 0);
}

#include "VoiceWaveformBarTest.moc"
