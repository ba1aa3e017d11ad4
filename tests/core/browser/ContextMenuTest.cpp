#include "core/browser/ContextMenu.h"
#include "core/browser/MyWebBrowser.h"

#include "tests/core/browser/BrowserTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TempDataDir.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace Corvanti::Core;
using namespace Corvanti::Testing;
using Entry = MyContextMenuLiteHandler::MenuEntry;
using Request = QWebEngineContextMenuRequest;

TEST(ContextMenu, ListsTheImageCommandThenTheAllowedEditCommandsInOrder)
{
    const struct {
        Request::MediaType media;
        Request::EditFlags flags;
        QList<Entry> menu;
    } cases[] = {
        {Request::MediaTypeNone,
         Request::EditFlags(Request::CanSelectAll | Request::CanCopy),
         {{26501, "全选"}, {26502, "复制"}}},
        {Request::MediaTypeImage,
         Request::EditFlags(Request::CanPaste | Request::CanSelectAll),
         {{26508, "复制图片"}, {0, {}}, {26501, "全选"}, {26503, "粘贴"}}},
        {Request::MediaTypeImage, {}, {{26508, "复制图片"}, {0, {}}}},
        {Request::MediaTypeVideo, Request::EditFlags(Request::CanCopy), {{26502, "复制"}}},
        {Request::MediaTypeNone,
         Request::EditFlags(Request::CanUndo | Request::CanRedo | Request::CanCut | Request::CanCopy |
                            Request::CanPaste | Request::CanDelete | Request::CanSelectAll | Request::CanTranslate),
         {{26501, "全选"},
          {26502, "复制"},
          {26503, "粘贴"},
          {26504, "剪切"},
          {26505, "撤销"},
          {26506, "重做"},
          {26507, "删除"}}},
        {Request::MediaTypeNone, {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MyContextMenuLiteHandler::OnBeforeContextMenu(c.media, c.flags), c.menu);
}

namespace {

QByteArray pngBytes()
{
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 60));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class PageMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        allowEngineAsRoot();
        server.route("GET", "/pic.png", HttpResponse::text(200, pngBytes(), "image/png"));
        server.route("GET", "/gone.png", HttpResponse::text(404, "missing"));
        server.route("GET", "/page",
                     HttpResponse::text(200,
                                        "<!doctype html><html><body style='margin:0'>"
                                        "<p id='text' style='font-size:30px;margin:0'>Plain words here</p>"
                                        "<img id='pic' src='/pic.png' width='40' height='30'>"
                                        "<img id='gone' src='/gone.png' width='40' height='30'>"
                                        "</body></html>",
                                        "text/html"));
        server.start();
        browser.setID(QStringLiteral("1700000000001"));
        browser.resize(600, 400);
        browser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
        ASSERT_TRUE(browser.HasBrowser());
        ASSERT_TRUE(loadAndWait(&browser, server.url(QStringLiteral("/page"))));
        ASSERT_TRUE(waitForScript(browser.page(), QStringLiteral("String(document.getElementById('pic').complete)"),
                                  QStringLiteral("true")));
        // The engine drops a click that comes before the page's first picture reached the screen
        // (its compositor may still be starting, or starting again after a failed start).
        ASSERT_TRUE(waitUntil([&] { return painted(); }, std::chrono::seconds(30))) << "the page never showed";
    }

    // The element's box in the view; empty until it is laid out.
    QRect box(const QString &id)
    {
        const QVariantList r =
            evaluate(browser.page(), QStringLiteral("(function(){var e=document.getElementById('%1');if(!e)return [];"
                                                    "var r=e.getBoundingClientRect();return [r.left,r.top,r.width,r.height];})()")
                                         .arg(id))
                .toList();
        if (r.size() != 4)
            return {};
        return QRect(qRound(r[0].toDouble()), qRound(r[1].toDouble()), qRound(r[2].toDouble()), qRound(r[3].toDouble()));
    }

    // Whether the screen shows the page: the picture's red where the page lays it out, as the X
    // server shows it (not the view's own idea of its contents).
    bool painted()
    {
        const QRect pic = box(QStringLiteral("pic"));
        if (pic.width() < 10 || pic.height() < 10)
            return false;
        const QPoint at = browser.mapToGlobal(pic.center());
        const QImage shot = browser.screen()->grabWindow(0, at.x() - 3, at.y() - 3, 7, 7).toImage();
        if (shot.isNull())
            return false;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (qAbs(c.red() - 200) > 8 || qAbs(c.green() - 30) > 8 || qAbs(c.blue() - 60) > 8)
                    return false;
            }
        return true;
    }

    // Right-clicks the element's centre and returns the captions of the menu (separators as "-").
    QStringList rightClick(const QString &id)
    {
        const QRect laidOut = box(id);
        if (laidOut.isEmpty())
            return {QStringLiteral("<not laid out>")};
        const QPoint at = laidOut.center();
        QWidget *target = browser.focusProxy() ? browser.focusProxy() : &browser;
        QTest::mouseClick(target, Qt::RightButton, {}, at);
        if (!waitUntil([&] { return browser.OpenContextMenu() != nullptr && browser.OpenContextMenu()->isVisible(); }))
            return {QStringLiteral("<no menu>")};
        QStringList captions;
        for (QAction *action : browser.OpenContextMenu()->actions())
            captions.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return captions;
    }

    void choose(const QString &caption)
    {
        auto *menu = qobject_cast<QMenu *>(browser.OpenContextMenu());
        ASSERT_NE(menu, nullptr);
        for (QAction *action : menu->actions()) {
            if (action->text() == caption) {
                action->trigger();
                menu->close();
                return;
            }
        }
        FAIL() << "no entry " << caption.toStdString();
    }

    TempDataDir temp;
    LocalHttpServer server;
    MyWebBrowser browser;
};

} // namespace

TEST_F(PageMenu, SelectedTextOffersSelectAllAndCopyOnly)
{
    evaluate(browser.page(), QStringLiteral("getSelection().selectAllChildren(document.getElementById('text')); 0"));
    EXPECT_EQ(rightClick(QStringLiteral("text")), (QStringList{QStringLiteral("全选"), QStringLiteral("复制")}));
    choose(QStringLiteral("复制"));
    EXPECT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == QLatin1String("Plain words here"); }))
        << QGuiApplication::clipboard()->text().toStdString();
}

TEST_F(PageMenu, AnImageStartsWithCopyImageAndASeparatorAndCopiesTheImage)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    const QStringList menu = rightClick(QStringLiteral("pic"));
    ASSERT_GE(menu.size(), 2);
    EXPECT_EQ(menu.mid(0, 2), (QStringList{QStringLiteral("复制图片"), QStringLiteral("-")}));
    choose(QStringLiteral("复制图片"));
    ASSERT_TRUE(waitUntil([] { return !QGuiApplication::clipboard()->image().isNull(); }));
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(40, 30));
    EXPECT_EQ(QColor(copied.pixel(5, 5)), QColor(200, 30, 60));
}

TEST_F(PageMenu, AnImageThatFailedToLoadLeavesTheClipboardAlone)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == QLatin1String("before"); }));
    // Every change of the clipboard from here on, as it then held: an image's size, or its text.
    QStringList changes;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &browser, [&changes] {
        const QImage image = QGuiApplication::clipboard()->image();
        changes << (image.isNull() ? QStringLiteral("text \"%1\"").arg(QGuiApplication::clipboard()->text())
                                   : QStringLiteral("image %1x%2").arg(image.width()).arg(image.height()));
    });
    const QStringList menu = rightClick(QStringLiteral("gone"));
    ASSERT_EQ(menu.value(0), QStringLiteral("复制图片")) << menu.join(' ').toStdString();
    choose(QStringLiteral("复制图片"));
    // The page copies its images in the order asked: once a loaded image's copy has arrived, the
    // broken one's has been done, and only the loaded image changed the clipboard.
    ASSERT_EQ(rightClick(QStringLiteral("pic")).value(0), QStringLiteral("复制图片"));
    choose(QStringLiteral("复制图片"));
    ASSERT_TRUE(waitUntil([] { return !QGuiApplication::clipboard()->image().isNull(); }));
    EXPECT_EQ(changes, QStringList{QStringLiteral("image 40x30")});
}
