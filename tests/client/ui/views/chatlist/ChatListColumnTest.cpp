// The chat list column inside the desktop view, over the real view model on the fake facade: the
// offline banner, the search box and its placeholder, the list area with the hits pane, and the
// relink buttons that ask first.

#include "client/ui/rendering/AppTheme.h"
#include "client/ui/views/chatlist/ChatListModels.h"
#include "tests/client/ui/chats/ChatsFixture.h"
#include "tests/client/ui/views/ViewFixture.h"
#include "tests/support/DrawnText.h"
#include "tests/support/RealClick.h"
#include "tests/support/Screenshots.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace Quelvan::Testing;
using Quelvan::Controls::ChatList::ViewModelRowList;
using Quelvan::Controls::Rendering::AppTheme;

namespace {

// Puts a shown desktop view on top of the chats fixture, whose vm and client it uses. Tests find
// widgets by object name, change state through vm or through mouse and keys, and read the effect
// from the widgets or from the calls the client recorded.
struct ColumnFixture : ChatsFixture {
    RecordingHost host;
    std::unique_ptr<RovoziAppView> view;

    ColumnFixture()
    {
        // The view gets plain pointers to vm and host. The base's vm exists before this body runs,
        // and host is declared above the view.
        view = std::make_unique<RovoziAppView>(vm.get(), &host);
        // Tests sample fixed points, such as (140, 300) inside the list, so they count on this
        // size.
        view->resize(1100, 720);
        view->show();
        // A constructor can't use ASSERT, so a window that fails to show is recorded as a failure
        // and the setup goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        drainUiLoop();
    }
    // The view goes first, while the host, view model and client it works with still exist.
    ~ColumnFixture() { view.reset(); }

    template <typename T = QWidget>
    T *Find(const char *name) const
    {
        // Matches both the object name and the type, hidden widgets included. On a miss the
        // failure is recorded and null is returned, because EXPECT doesn't stop the caller.
        T *found = view->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Counts by name, whatever the arguments, over the client's whole record and not since the
    // last check. A test that expects 1 after an earlier 0 relies on this.
    int Calls(const QString &name) const
    {
        int n = 0;
        for (const auto &call : client->Calls())
            n += call.Name == name;
        return n;
    }
    // Answers the next modal question with the named button once it shows.
    void AnswerConfirmation(const char *button)
    {
        const QString name = QString::fromLatin1(button);
        // Must be armed before the press that opens the question. The timer fires in the next turn
        // of an event loop, a modal dialog's own loop included, so a press that blocks until the
        // answer still gets one. The name is captured by value because this method has returned by
        // then.
        QTimer::singleShot(0, view.get(), [name] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // Leaves just the lambda: the failure is recorded, but the test itself runs on.
            ASSERT_NE(box, nullptr);
            // The question warns that the phone must scan again, and cancel is its default.
            EXPECT_TRUE(box->text().contains(QStringLiteral("手机需要重新扫码"))) << box->text().toStdString();
            // Checked for both answers, so the accepting path also proves that cancel is the
            // default.
            EXPECT_EQ(box->defaultButton()->objectName(), QStringLiteral("ConfirmCancel"));
            box->findChild<QPushButton *>(name)->click();
        });
    }
};

} // namespace

TEST(ChatListColumn, OfflineBannerReconnectsOnALeftPressOnly)
{
    ColumnFixture f;
    // The banner exists while hidden, so one lookup serves the whole test.
    auto *banner = f.Find("OfflineBanner");
    EXPECT_FALSE(banner->isVisible());
    f.vm->setIsMessageLinkDown(true);
    drainUiLoop();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->height(), 64);

    for (Qt::MouseButton other : {Qt::RightButton, Qt::MiddleButton})
        QTest::mouseClick(banner, other, {}, QPoint(40, 20));
    // Gives a posted reconnect the chance to reach the client before zero calls are expected.
    drainUiLoop();
    EXPECT_EQ(f.Calls(QStringLiteral("ReconnectMessagingAsync")), 0);

    QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(40, 20));
    // Waits, since the call may reach the client after the click has returned.
    EXPECT_TRUE(Corvanti::Testing::waitUntil([&] { return f.Calls(QStringLiteral("ReconnectMessagingAsync")) == 1; }));

    f.vm->setIsMessageLinkDown(false);
    // No turn of the loop in between: the setter itself has to hide the banner.
    EXPECT_FALSE(banner->isVisible());
}

TEST(ChatListColumn, SearchBoxFiltersBothWaysAndThePlaceholderShowsOnlyForABlankFilter)
{
    ColumnFixture f;
    f.Load({Chat(QStringLiteral("a"), QStringLiteral("Ann")), Chat(QStringLiteral("b"), QStringLiteral("Ben"))});
    auto *box = f.Find<QLineEdit>("GlobalSearchBox");
    auto *placeholder = f.Find("SearchPlaceholder");
    auto *list = f.Find<QListView>("ConversationList");
    // The view's accessor and the object name must lead to the same widget.
    ASSERT_EQ(box, f.view->GlobalSearchBox());
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(list->model()->rowCount(), 2);

    // A click where the placeholder shows lands in the box.
    QTest::mouseClick(box, Qt::LeftButton, {}, placeholder->geometry().center());
    QTest::keyClicks(box, QStringLiteral("Be"));
    EXPECT_EQ(f.vm->ConversationFilter(), QStringLiteral("Be"));
    EXPECT_FALSE(placeholder->isVisible());
    // "Be" fits Ben and not Ann, so two rows become one.
    EXPECT_EQ(list->model()->rowCount(), 1);

    // The other direction, from view model to box. Three blanks stay in the box as text yet count
    // as blank for the placeholder, so it must test for more than an empty string.
    for (const QString &blank : {QStringLiteral("   "), QString()}) {
        f.vm->setConversationFilter(blank);
        EXPECT_EQ(box->text(), blank);
        EXPECT_TRUE(placeholder->isVisible());
    }
}

TEST(ChatListColumn, HitsPaneTakesItsHeightOnlyWhileThereAreHits)
{
    ColumnFixture f;
    f.Load({Chat(QStringLiteral("a"), QStringLiteral("Ann"))});
    auto *hits = f.Find("GlobalSearchHits");
    auto *list = f.Find<QListView>("ConversationList");
    EXPECT_FALSE(hits->isVisible());
    // Taken before the hits show, as the measure for the last check.
    const int fullHeight = list->height();

    ChatMessage found;
    found.Id = QStringLiteral("m1");
    found.ConversationId = QStringLiteral("a");
    found.Body = QStringLiteral("lunch plan");
    // The answer has to be in place before the filter starts the search.
    f.client->AnswerValue(QStringLiteral("SearchAllMessagesAsync"), QList<ChatMessage>{found});
    // "plan" occurs in the message body but not in the title Ann, so it is the message search that
    // finds it.
    f.vm->setConversationFilter(QStringLiteral("plan"));
    // Releases the newest pause, so this has to follow the filter change; the hits are awaited
    // after it.
    f.pauses.back()->Release.request_stop();
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return hits->isVisible(); }));
    // Lets the layout settle before heights are read.
    drainUiLoop();
    EXPECT_EQ(hits->height(), 208);
    EXPECT_EQ(f.Find<QListView>("GlobalSearchHitList")->model()->rowCount(), 1);
    // The pane takes its room from the list: a list of 500 would be left with 292.
    EXPECT_EQ(list->height(), fullHeight - 208);
}

TEST(ChatListColumn, RelinkAsksFirstAndCancelsByDefault)
{
    ColumnFixture f;
    f.vm->setNeedsRelinkForContacts(true);
    drainUiLoop();
    auto *header = f.Find<QAbstractButton>("RelinkButton");
    ASSERT_TRUE(header->isVisible());
    // Armed before the click, as the question opens from within it.
    f.AnswerConfirmation("ConfirmCancel");
    header->click();
    // A posted unlink would run here and be counted by the next check.
    drainUiLoop();
    EXPECT_EQ(f.Calls(QStringLiteral("UnlinkLocalDeviceAsync")), 0);

    f.AnswerConfirmation("ConfirmAccept");
    f.Find<QAbstractButton>("RelinkPageButton")->click();
    // The count covers the whole test, so exactly 1 also shows that the cancelled question added
    // nothing later.
    EXPECT_TRUE(Corvanti::Testing::waitUntil([&] { return f.Calls(QStringLiteral("UnlinkLocalDeviceAsync")) == 1; }));
}

TEST(ChatListColumn, ShowsTheSearchFieldAndTheOfflineBannerInBothThemes)
{
    ColumnFixture f;
    // Ties AppTheme to this view model, so that AppTheme::Surface() below gives the colour of the
    // theme just set.
    AppTheme::Follow(*f.vm);
    f.Load({Chat(QStringLiteral("a"), QStringLiteral("Ann")), Chat(QStringLiteral("b"), QStringLiteral("Ben"))});
    f.vm->setIsMessageLinkDown(true);
    for (const bool dark : {false, true}) {
        f.vm->setIsDarkTheme(dark);
        // Pending restyling and layout run before the column is grabbed.
        drainUiLoop();
        auto *column = f.Find("ChatListColumn");
        auto *placeholder = f.Find<QLabel>("SearchPlaceholder");
        EXPECT_EQ(placeholder->text(), QStringLiteral("搜索"));
        EXPECT_TRUE(placeholder->isVisible());
        const QImage shot = column->grab().toImage();
        // The picture is of the column, so the banner's point is mapped into the column's
        // coordinates.
        const QPoint inBanner = f.Find("OfflineBanner")->mapTo(column, QPoint(200, 50));
        // The image is measured in device pixels: at a ratio of 2, a point (200, 50) is read at
        // (400, 100). The banner's colour is the same in both themes.
        EXPECT_EQ(shot.pixelColor(inBanner * shot.devicePixelRatio()).name(), QStringLiteral("#f6c744")) << dark;
        // The column's fill follows the theme.
        const QPoint inList = f.Find("ConversationList")->mapTo(column, QPoint(140, 300));
        EXPECT_EQ(shot.pixelColor(inList * shot.devicePixelRatio()).name(), QColor(AppTheme::Surface()).name()) << dark;
        Corvanti::Testing::saveShot(column, dark ? QStringLiteral("chat-list-dark") : QStringLiteral("chat-list-light"));
    }
    // AppTheme is reached through static calls, so the test hands it back light.
    f.vm->setIsDarkTheme(false);
}

// The own number in the header, the account's name as most accounts show it, is drawn whole also
// with the rail hidden, when the rail's button takes a part of the header's room; in both themes.
// A name too long for any size is cut with an ellipsis and shown whole in its tooltip.
TEST(ChatListColumn, TheOwnNumberIsDrawnWholeWithTheRailShownOrHidden)
{
    ColumnFixture f;
    AppTheme::Follow(*f.vm);
    f.vm->setIsRegistered(true);
    f.vm->setOwnPhoneNumber(QStringLiteral("+8613800000061"));
    drainUiLoop();
    auto *name = f.Find<QLabel>("OwnDisplayName");
    // With no profile name loaded, the display name is the number itself.
    ASSERT_EQ(f.vm->OwnDisplayName(), QStringLiteral("+8613800000061"));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        f.vm->setIsDarkTheme(dark);
        drainUiLoop();
        // The helper's result is empty when the text is drawn whole and otherwise describes the
        // fault.
        const QString withRail = Corvanti::Testing::DrawnCutFault(name, f.vm->OwnDisplayName());
        EXPECT_TRUE(withRail.isEmpty()) << "with the rail: " << withRail.toStdString();

        // The rail's own "☰", clicked as a user does: the header's button takes its place.
        QWidget *toggle = nullptr;
        // Several buttons share the object name, so visibility and the icon property pick out the
        // right one.
        for (QWidget *b : f.view->findChildren<QWidget *>(QStringLiteral("NavButton")))
            if (b->isVisible() && b->property("NavIcon").toString() == QStringLiteral("☰"))
                toggle = b;
        ASSERT_TRUE(toggle);
        ASSERT_TRUE(Corvanti::Testing::realClick(toggle->mapToGlobal(toggle->rect().center())));
        ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->IsNavRailCollapsed(); }));
        drainUiLoop();
        auto *back = f.Find("NavRailButton");
        ASSERT_TRUE(back->isVisible());
        const QString withoutRail = Corvanti::Testing::DrawnCutFault(name, f.vm->OwnDisplayName());
        EXPECT_TRUE(withoutRail.isEmpty()) << "without the rail: " << withoutRail.toStdString();
        EXPECT_TRUE(name->toolTip().isEmpty()) << "a whole name needs no tooltip";
        Corvanti::Testing::saveShot(f.Find("ChatListHeader"),
                                    QStringLiteral("chat-list-header-rail-hidden-%1").arg(dark ? "dark" : "light"));
        // Brings the rail back, because the dark pass begins with the rail shown.
        ASSERT_TRUE(Corvanti::Testing::realClick(back->mapToGlobal(back->rect().center())));
        ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return !f.vm->IsNavRailCollapsed(); }));
    }
    f.vm->setIsDarkTheme(false);

    // No size fits this one: cut, marked so, and whole in the tooltip.
    const QString longName = QStringLiteral("Wolfgang Amadeus Theophilus Mozart of Salzburg");
    Quelvan::Core::Models::OwnProfile profile;
    profile.Name = longName;
    // The profile answer must be set before the load that asks for it.
    f.client->AnswerValue(QStringLiteral("GetOwnProfileAsync"), profile);
    Corvanti::Testing::waitFor(f.vm->LoadOwnProfileIntoSettingsAsync());
    drainUiLoop();
    // The view model keeps the full name; shortening is the label's affair, as the next two checks
    // show.
    ASSERT_EQ(f.vm->OwnDisplayName(), longName);
    EXPECT_TRUE(name->text().endsWith(QStringLiteral("…"))) << name->text().toStdString();
    EXPECT_EQ(name->toolTip().toStdString(), longName.toStdString());
}
