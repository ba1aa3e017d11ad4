#include "client/ui/rendering/UiIcon.h"

#include "tests/client/ui/rendering/PixelCount.h"

#include "client/ui/rendering/AppFonts.h"
#include "client/ui/rendering/AppTheme.h"

#include <QLabel>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <memory>

using namespace Quelvan::Controls::Rendering;

namespace {

QImage grabbed(QWidget *widget)
{
    widget->setAutoFillBackground(true);
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, Qt::white);
    widget->setPalette(p);
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(UiIconTest, ScalesPathDataNumberByNumber)
{
    const struct {
        QString Path;
        double Factor;
        QString Expected;
    } cases[] = {
        // Radii and end points of arcs scale; their rotation and flags stay.
        {QStringLiteral("M11 3a8 8 0 1 0 0 16a8 8 0 1 0 0-16 M21 21l-4.35-4.35"), 0.75,
         QStringLiteral("M8.25 2.25 a6 6 0 1 0 0 12 a6 6 0 1 0 0 -12 M15.75 15.75 l-3.262 -3.262 ")},
        {UiIcon::PathOf(QStringLiteral("⋯")), 20.0 / 24,
         QStringLiteral("M4.583 10 h0.008 M10 10 h0.008 M15.417 10 h0.008 ")},
        // An exact tie rounds away from zero, on either side of it.
        {QStringLiteral("M3.75-3.75"), 0.75, QStringLiteral("M2.813 -2.813 ")},
        // Numbers starting with a point or with a minus and a point; no arc, so every number scales.
        {QStringLiteral("M.5-.5l1.5.25"), 2, QStringLiteral("M1 -1 l3 0.5 ")},
        // Repeated arc groups keep their rotation and flags in every group.
        {QStringLiteral("a1 2 30 1 0 4 5 6 7 45 0 1 8 9"), 2, QStringLiteral("a2 4 30 1 0 8 10 12 14 45 0 1 16 18 ")},
        // A letter ends the arc; commas count as separators.
        {QStringLiteral("A2,2 10 0 1 2,2L3,4"), 0.5, QStringLiteral("A1 1 10 0 1 1 1 L1.5 2 ")},
        // Read in single precision: 1.0005 is 1.000499963..., below the tie.
        {QStringLiteral("M0.0004 1.0005 2.0625"), 1, QStringLiteral("M0 1 2.063 ")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UiIcon::ScalePathData(c.Path, c.Factor), c.Expected) << c.Path.toStdString();
}

TEST(UiIconTest, StrokeWidthHasAFloor)
{
    EXPECT_DOUBLE_EQ(UiIcon::StrokeWidth(11), 1.4);
    EXPECT_DOUBLE_EQ(UiIcon::StrokeWidth(15.4), 1.4);
    EXPECT_DOUBLE_EQ(UiIcon::StrokeWidth(22), 2.0);
}

TEST(UiIconTest, TheTableHasFiftyTwoDrawingsThatAllRender)
{
    const auto &paths = UiIcon::IconPaths();
    ASSERT_EQ(paths.size(), 52);
    EXPECT_EQ(paths.first().first, QStringLiteral("☰"));
    EXPECT_EQ(paths.last().first, QStringLiteral("@"));
    for (const auto &[glyph, path] : paths) {
        EXPECT_TRUE(UiIcon::HasVector(glyph)) << glyph.toStdString();
        std::unique_ptr<VectorIcon> icon(UiIcon::Vector(path, 24, QStringLiteral("#000000")));
        QSvgRenderer renderer(icon->SvgDocument().toUtf8());
        EXPECT_TRUE(renderer.isValid()) << glyph.toStdString();
        EXPECT_GT(CountPixels(grabbed(icon.get()), Qt::black, 60), 2) << glyph.toStdString();
    }
    // The handset with a plus is its own key of two characters.
    EXPECT_TRUE(UiIcon::HasVector(QStringLiteral("📞+")));
    EXPECT_NE(UiIcon::PathOf(QStringLiteral("📞+")), UiIcon::PathOf(QStringLiteral("📞")));
    for (const char *other : {"📞++", "+📞", "📞 +", "📞＋"})
        EXPECT_FALSE(UiIcon::HasVector(QString::fromUtf8(other))) << other;
}

TEST(UiIconTest, SameDrawingsShareTheirPathData)
{
    const std::pair<const char *, const char *> pairs[] = {{"🔎", "🔍"}, {"+", "＋"}, {"🔐", "🔒"}, {"✎", "📝"}};
    for (const auto &[a, b] : pairs) {
        const QString pa = UiIcon::PathOf(QString::fromUtf8(a));
        EXPECT_FALSE(pa.isEmpty()) << a;
        EXPECT_EQ(pa, UiIcon::PathOf(QString::fromUtf8(b))) << a;
        std::unique_ptr<QWidget> ia(UiIcon::Create(QString::fromUtf8(a), 18));
        std::unique_ptr<QWidget> ib(UiIcon::Create(QString::fromUtf8(b), 18));
        auto *va = qobject_cast<VectorIcon *>(ia.get());
        auto *vb = qobject_cast<VectorIcon *>(ib.get());
        ASSERT_TRUE(va && vb) << a;
        EXPECT_EQ(va->PathData(), vb->PathData()) << a;
    }
}

TEST(UiIconTest, CreatePicksTheVectorThenTheImageThenText)
{
    AppTheme::SetIsDark(false);
    // The gear: a stroked path, in the theme's icon colour without a stroke of its own.
    std::unique_ptr<QWidget> gear(UiIcon::Create(QStringLiteral("⚙"), 22));
    auto *vector = qobject_cast<VectorIcon *>(gear.get());
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(vector->PathData(), UiIcon::ScalePathData(UiIcon::PathOf(QStringLiteral("⚙")), 22.0 / 24));
    EXPECT_DOUBLE_EQ(vector->StrokeWidth(), 2.0);
    EXPECT_EQ(gear->size(), QSize(22, 22));
    EXPECT_TRUE(gear->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QString svg = vector->SvgDocument();
    for (const char *part : {"fill=\"none\"", "stroke-linecap=\"round\"", "stroke-linejoin=\"round\"",
                             "stroke-width=\"2\""})
        EXPECT_TRUE(svg.contains(QLatin1String(part))) << part << " in " << svg.toStdString();
    EXPECT_GT(CountPixels(grabbed(gear.get()), QColor::fromString(AppTheme::Icon()), 12), 20);
    // The icon follows a switch of the theme.
    AppTheme::SetIsDark(true);
    EXPECT_EQ(vector->Stroke(), AppTheme::Icon());
    EXPECT_GT(CountPixels(grabbed(gear.get()), QColor::fromString(AppTheme::Icon()), 12), 20);
    AppTheme::SetIsDark(false);
    // A stroke of its own is kept.
    std::unique_ptr<QWidget> red(UiIcon::Create(QStringLiteral("⚙"), 22, QStringLiteral("#FF0000")));
    EXPECT_GT(CountPixels(grabbed(red.get()), Qt::red, 12), 20);

    // No drawing, but an emoji image: the picture.
    std::unique_ptr<QWidget> face(UiIcon::Create(QStringLiteral("😀"), 20));
    auto *picture = qobject_cast<PictureIcon *>(face.get());
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->Image().isNull());
    EXPECT_EQ(face->size(), QSize(20, 20));
    EXPECT_LT(CountPixels(grabbed(face.get()), Qt::white), 20 * 20 / 2); // the face is drawn

    // Neither: the glyph as text in the emoji family, with no colour of its own (a stroke changes nothing).
    std::unique_ptr<QWidget> letter(UiIcon::Create(QStringLiteral("Q"), 20, QStringLiteral("#FF0000")));
    auto *label = qobject_cast<QLabel *>(letter.get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(qobject_cast<VectorIcon *>(letter.get()), nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Q"));
    EXPECT_EQ(label->font().families().value(0), AppFonts::EmojiFontFamily);
    EXPECT_EQ(label->font().pixelSize(), 20);
    EXPECT_FALSE(label->testAttribute(Qt::WA_SetPalette));
    EXPECT_TRUE(label->styleSheet().isEmpty());
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(UiIconTest, LogosDrawTheMarkInTheServiceBlue)
{
    const QColor blue = QColor::fromString(QStringView(RovoziBlue));
    RovoziHeroLogo hero;
    EXPECT_EQ(hero.size(), QSize(120, 120));
    const QImage h = grabbed(&hero);
    EXPECT_EQ(h.pixelColor(60, 58), blue);      // the disc's centre
    EXPECT_EQ(h.pixelColor(22 + 12, 70 + 13), blue); // inside the tail
    EXPECT_EQ(h.pixelColor(60, 15), Qt::white); // between the ring and the disc
    // The ring is dashed: along its top edge there are blue dashes and gaps.
    int dashes = 0, gaps = 0;
    for (int x = 40; x < 80; ++x)
        (h.pixelColor(x, 6) == blue ? dashes : gaps) += 1;
    EXPECT_GT(dashes, 5);
    EXPECT_GT(gaps, 2);

    RovoziLogo logo;
    EXPECT_EQ(logo.size(), QSize(112, 32));
    const QImage l = grabbed(&logo);
    EXPECT_EQ(l.pixelColor(14, 16), blue);
    QImage name = l.copy(36, 0, 76, 32);
    EXPECT_GT(CountPixels(name, blue, 30), 30); // the service's name
}
