// Building the styled emoji text block of one long message (2000 UTF-16 units with 50 emoji and 20
// style ranges), laid out at a bubble's width, against a plain word-wrapped QLabel of the same text
// laid out the same way (the baseline), in one run. Every bubble of every history rebuild makes one.
#include "bench/WidgetBenchMain.h"
#include "client/ui/rendering/text/EmojiTextBlock.h"

#include <QApplication>
#include <QLabel>

#include <benchmark/benchmark.h>

using Quelvan::Controls::Rendering::EmojiTextBlock;
using Quelvan::Core::Models::MessageTextStyle;
using Quelvan::Core::Models::MessageTextStyleKind;

namespace {

constexpr int BubbleWidth = 420;

QString longText()
{
    static const QStringList emoji = {QStringLiteral("😀"), QStringLiteral("👍"), QStringLiteral("🎉"),
                                      QStringLiteral("❤️"), QStringLiteral("🙂"), QStringLiteral("🚀")};
    static const QStringList words = {QStringLiteral("message"), QStringLiteral("text"), QStringLiteral("中文"),
                                      QStringLiteral("bubble"), QStringLiteral("render"), QStringLiteral("style")};
    QString text;
    int emojiCount = 0;
    for (int i = 0; text.size() < 2000; ++i) {
        if (i % 5 == 4 && emojiCount < 50) {
            text += emoji[emojiCount % emoji.size()] + u' ';
            ++emojiCount;
        } else {
            text += words[i % words.size()] + u' ';
        }
    }
    text.truncate(2000);
    return text;
}

QList<MessageTextStyle> twentyRanges()
{
    QList<MessageTextStyle> styles;
    for (int i = 0; i < 20; ++i)
        styles.append({i * 97, 30 + i % 7 * 5, static_cast<MessageTextStyleKind>(1 + i % 5)});
    return styles;
}

void BM_EmojiTextBlock(benchmark::State &state)
{
    const QString text = longText();
    const QList<MessageTextStyle> styles = twentyRanges();
    for (auto _ : state) {
        EmojiTextBlock block;
        block.SetTextStyles(styles);
        block.SetText(text);
        block.SetFontSize(14);
        block.SetForeground(QStringLiteral("#1B1B1F"));
        benchmark::DoNotOptimize(block.heightForWidth(BubbleWidth));
    }
    EmojiTextBlock check;
    check.SetText(text);
    int images = 0;
    for (const auto &piece : check.Pieces())
        images += piece.Kind == EmojiTextBlock::PieceKind::Image;
    // About 25 lines of text at the bubble's width: the layout really ran.
    if (check.heightForWidth(BubbleWidth) < 200)
        state.SkipWithError("the text was not laid out");
    else if (images != 50)
        state.SkipWithError(QStringLiteral("%1 emoji images instead of 50").arg(images).toStdString().c_str());
}
BENCHMARK(BM_EmojiTextBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainLabel(benchmark::State &state)
{
    const QString text = longText();
    for (auto _ : state) {
        QLabel label;
        label.setWordWrap(true);
        label.setTextFormat(Qt::PlainText);
        label.setText(text);
        benchmark::DoNotOptimize(label.heightForWidth(BubbleWidth));
    }
}
BENCHMARK(BM_PlainLabel)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return Quelvan::Benchmarks::RunWidgetBenchmarks(argc, argv);
}
