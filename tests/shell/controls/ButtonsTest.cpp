#include "shell/controls/Buttons.h"

#include "tests/shell/controls/ControlTestSupport.h"

#include <QFontInfo>
#include <QFrame>

#include <gtest/gtest.h>

using namespace Corvanti::Controls;
using Corvanti::Testing::centreOf;
using Corvanti::Testing::StyledHost;

namespace {

const QString DeleteGlyph = QString(QChar(0xE6D7));

TextBlock *block(QWidget *w, const char *name)
{
    return w->findChild<TextBlock *>(QString::fromLatin1(name));
}

} // namespace

TEST(ButtonsTest, GlyphStandsBeforeOrAfterTheCaptionOrNowhere)
{
    struct Case {
        IconPostion position;
        int visibleGlyphs;
        int side; // -1 before the caption, 1 after it
    };
    for (const Case &c :
         {Case{IconPostion::None, 0, 0}, Case{IconPostion::Left, 1, -1}, Case{IconPostion::Right, 1, 1}}) {
        StyledHost host;
        auto *button = host.add(new ElButton);
        button->SetText(DeleteGlyph);
        button->setText(QStringLiteral("删除"));
        button->SetIconPostion(c.position);
        host.show();
        QList<TextBlock *> visible;
        for (const char *name : {"glyphBefore", "glyphAfter"})
            if (block(button, name)->isVisible())
                visible << block(button, name);
        ASSERT_EQ(visible.size(), c.visibleGlyphs) << int(c.position);
        if (c.visibleGlyphs == 0)
            continue;
        const int captionX = block(button, "contentPresenter")->geometry().center().x();
        EXPECT_EQ(visible[0]->text(), DeleteGlyph);
        EXPECT_EQ(visible[0]->geometry().center().x() < captionX ? -1 : 1, c.side);
    }
}

TEST(ButtonsTest, ElButtonDrawsElementIconsAndFaButtonFontAwesome)
{
    StyledHost host;
    auto *el = host.add(new ElButton);
    auto *fa = host.add(new FaButton);
    el->SetIconPostion(IconPostion::Left);
    fa->SetIconPostion(IconPostion::Left);
    host.show();
    EXPECT_EQ(QFontInfo(block(el, "glyphBefore")->font()).family(), QStringLiteral("element_icons"));
    EXPECT_EQ(QFontInfo(block(fa, "glyphBefore")->font()).family(), QStringLiteral("Font Awesome 5 Free"));
}

TEST(ButtonsTest, IconClassSetsTheGlyphOfAButton)
{
    StyledHost host;
    auto *button = host.add(new ElButton);
    button->SetIconPostion(IconPostion::Left);
    SetClasses(button, {QStringLiteral("el-icon-delete")});
    host.show();
    EXPECT_EQ(button->Text(), DeleteGlyph);
    EXPECT_TRUE(block(button, "glyphBefore")->isVisible());
}

TEST(ButtonsTest, PrimaryPaintsTheAccentAndItsHoverShade)
{
    StyledHost host;
    auto *button = host.add(new ElButton);
    button->setText(QStringLiteral("确认"));
    button->setFixedSize(120, 40);
    SetClasses(button, {QStringLiteral("primary")});
    host.show();
    const QPoint corner(6, 6); // inside the panel, away from the caption
    EXPECT_EQ(Corvanti::Testing::pixelAt(button, corner), QColor("#11998E"));
    EXPECT_EQ(block(button, "contentPresenter")->palette().color(QPalette::WindowText), QColor("#FFFFFF"));
    Corvanti::Testing::saveShot(button, QStringLiteral("primary"));

    button->setAttribute(Qt::WA_UnderMouse, true);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(Corvanti::Testing::pixelAt(button, corner), QColor("#0e7f76"));
}

TEST(ButtonsTest, TopIconButtonSwitchesColoursWithoutRebuilding)
{
    StyledHost host;
    auto *button = host.add(new TopIconButton);
    button->SetText(QString(QChar(0xF27A)));
    button->setText(QStringLiteral("快捷回复"));
    host.show();
    auto *tile = button->findChild<QFrame *>(QStringLiteral("tile"));
    TextBlock *caption = block(button, "contentPresenter");
    ASSERT_TRUE(tile && caption);
    const QPoint tileEdge(4, tile->height() / 2); // inside the round tile, clear of the glyph
    EXPECT_EQ(Corvanti::Testing::pixelAt(tile, tileEdge), QColor("#DFE5E7"));
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), QColor("#626466"));

    button->SetIsSelected(true);
    EXPECT_EQ(button->findChild<QFrame *>(QStringLiteral("tile")), tile);
    EXPECT_EQ(Corvanti::Testing::pixelAt(tile, tileEdge), QColor("#11998E"));
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), QColor("#11998E"));

    Corvanti::Testing::saveShot(button, QStringLiteral("top-icon-selected"));
    button->SetIsSelected(false);
    EXPECT_EQ(Corvanti::Testing::pixelAt(tile, tileEdge), QColor("#DFE5E7"));
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), QColor("#626466"));
}

TEST(ButtonsTest, AppRadioCopiesItsCaptionOnceAndColoursTheCheckedTile)
{
    StyledHost host;
    auto *radio = host.add(new AppRadio);
    radio->SetText(QStringLiteral("WhatsApp"));
    host.show();
    TextBlock *caption = block(radio, "caption");
    radio->SetText(QStringLiteral("Telegram"));
    EXPECT_EQ(caption->text(), QStringLiteral("WhatsApp"));

    EXPECT_EQ(caption->palette().color(QPalette::WindowText), QColor("#303133"));
    QTest::mouseClick(radio, Qt::LeftButton, {}, radio->rect().center());
    EXPECT_TRUE(radio->isChecked());
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), QColor("#409EFF"));
}

TEST(ButtonsTest, CircleButtonKeepsTheColourItHadWhenBuilt)
{
    StyledHost host;
    auto *button = host.add(new CircleButton);
    button->setFixedSize(30, 30);
    button->setStyleSheet(QStringLiteral("color: #E6A23C;"));
    button->SetText(QString(QChar(0xF00D)));
    host.show();
    TextBlock *glyph = block(button, "glyph");
    EXPECT_EQ(glyph->palette().color(QPalette::WindowText), QColor("#E6A23C"));
    button->setStyleSheet(QStringLiteral("color: #409EFF;"));
    QApplication::processEvents();
    EXPECT_EQ(glyph->palette().color(QPalette::WindowText), QColor("#E6A23C"));
    button->SetText(QString(QChar(0xF021)));
    EXPECT_EQ(glyph->text(), QString(QChar(0xF021)));
}
