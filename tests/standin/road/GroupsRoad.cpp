// The account-groups road (CORVANTI_ROAD=groups), worked only through what the program shows: sign
// in, add a WhatsApp account, open the groups editor from the left column, switch custom groups on,
// make a group, move the account into it and leave the editor; the left column shows the groups, and
// the group's entry opens the account's page. The group is renamed: its tile keeps its place under
// the new name and opens the account's page again. Then custom groups are switched off again: every
// service kind shows its logo, the account is found under WhatsApp, and the Telegram entry's add
// button adds a Telegram account to the Telegram list. No restart in between.
#include "tests/standin/road/RoadDriver.h"

#include "core/models/enumAppType.h"
#include "shell/controls/Images.h"
#include "shell/pages/BaseApp.h"
#include "shell/workspace/PageEntry.h"

#include <QListWidget>

namespace Corvanti::Road {

namespace {

// The same constant is typed into the editor and then looked for in the group list, on the tile
// and in the workspace header, so a changed name needs changing here alone. Keep it free of line
// breaks: entryFace takes them out of the tile's text, and the comparison would no longer match.
const QString GroupName = QStringLiteral("客服一组");
const QString RenamedGroup = QStringLiteral("售后组");
// Never typed by the road, just expected: the program shows this tile by itself once custom groups
// are on, and the checks want it in first place.
const QString SystemGroup = QStringLiteral("未分组(系统)");
// The kinds the left column shows for a new user.
const QStringList ShownKinds = {QStringLiteral("WhatsApp"), QStringLiteral("Telegram"),  QStringLiteral("Facebook"),
                                QStringLiteral("Messenger"), QStringLiteral("Line"), QStringLiteral("Instagram"),
                                QStringLiteral("Rovozi")};

// Hidden rows and rows without an Item are left out, which is why callers use item->Item() without
// testing it. The order is that of the object tree, not of positions on the screen, and the checks
// that compare whole lists depend on it. A null list gives an empty result.
QList<Controls::ListBoxItem *> shownEntries(QWidget *list)
{
    QList<Controls::ListBoxItem *> out;
    for (auto *item : list ? list->findChildren<Controls::ListBoxItem *>() : QList<Controls::ListBoxItem *>())
        if (shown(item) && item->Item())
            out << item;
    return out;
}

// What an entry of the left column shows: its group tile with the group's name, or its kind's logo.
QString entryFace(Controls::ListBoxItem *item)
{
    QWidget *tile = child(item, QStringLiteral("groupTile"));
    QWidget *name = child(tile, QStringLiteral("groupName"));
    auto *logo = child<Controls::Picture>(item, QStringLiteral("logo"));
    // The name as the tile draws it, its lines read as one: a long name wraps inside the round
    // tile ("未分组" over "(系统)"), and the road's Chinese names lose no space between lines.
    if (shown(tile) && name && !name->property("Text").toString().isEmpty())
        return QStringLiteral("tile:") + name->property("Text").toString().remove(QLatin1Char('\n'));
    // The tile is tried first, so an entry showing both counts as a tile. The word after "logo:"
    // comes from the item's AppName and not from the picture: "logo:Telegram" means a Telegram
    // entry that has some picture set.
    if (shown(logo) && !logo->Source().isEmpty())
        return QStringLiteral("logo:") + item->Item()->property("AppName").toString();
    // No check expects a "blank:" face, so an entry with neither a named tile nor a picture keeps
    // the step waiting, and the note names the kind concerned.
    return QStringLiteral("blank:") + item->Item()->property("AppName").toString();
}

} // namespace

// Nothing is clicked while this function runs; it fills m_steps in the order of the road, and each
// step starts from the state the one before it left. The helper lambdas are captured by value
// because the steps outlive this call, and they look widgets up afresh at each use, since the
// editor is opened and closed three times.
void Driver::groupsSteps()
{
    const auto editor = [this] { return modal(QStringLiteral("EditGroupWindow")); };
    // Comparing the whole list catches a missing, an extra and a misplaced entry alike. With one
    // group made it reads "tile:未分组(系统)", "tile:客服一组".
    const auto faces = [this] {
        QStringList out;
        for (auto *item : shownEntries(child(mainWindow(), QStringLiteral("entryList"))))
            out << entryFace(item);
        return out;
    };
    // The suffix keeps the step names apart: "groups-editor", "groups-editor-rename" and
    // "groups-editor-again".
    const auto openEditor = [this, editor](const QString &suffix) {
        m_steps << Step{QStringLiteral("groups-editor") + suffix,
                        [this] { clickLater(child(mainWindow(), QStringLiteral("editGroups"))); },
                        [editor] { return editor() != nullptr; }, [editor] { return editor(); }, 30s};
    };
    // Pairs with openEditor and takes the same suffix. It has to come before a step that clicks in
    // the main window, because a modal dialog keeps input from the windows behind it.
    const auto closeEditor = [this, editor](const QString &suffix) {
        m_steps << Step{QStringLiteral("groups-editor-closed") + suffix,
                        [this, editor] {
                            // Escape, as a user leaves a dialog that has no close button of its own.
                            if (QWidget *dialog = editor())
                                pressLater(dialog, Qt::Key_Escape);
                        },
                        [editor] { return !editor(); }, [this] { return mainWindow(); }, 30s};
    };
    const auto grid = [editor](const char *name) { return child<QTableWidget>(editor(), QString::fromLatin1(name)); };
    // The account list of the workspace, by the kinds of its accounts' pages.
    const auto listedKinds = [this] {
        // One name per account, not per kind: two WhatsApp accounts would give "WhatsApp" twice
        // and fail a comparison with the one-element list. Accounts in tabList come before those
        // in tabListTop, a hidden list adds nothing, and entries that carry no page are skipped.
        QStringList out;
        for (const char *name : {"tabList", "tabListTop"})
            if (QWidget *list = child(workspace(), QString::fromLatin1(name)); shown(list))
                for (auto *item : shownEntries(list))
                    if (auto *entry = qobject_cast<View::PageEntry *>(item->Item()); entry && entry->Page())
                        out << ViewModel::EnumAppTypeName(entry->Page()->AppType());
        return out;
    };
    // A missing label reads as an empty string, which equals none of the names compared with it,
    // so the step goes on waiting.
    const auto headerName = [this] {
        auto *label = child<QLabel>(workspace(), QStringLiteral("headerName"));
        return label ? label->text() : QString();
    };

    // These leave the user signed in with a single WhatsApp account. The row counts and
    // one-element lists checked below rest on there being just that one.
    signInSteps();
    whatsAppEntryStep();
    addAccountSteps();

    openEditor(QString());
    m_steps << Step{QStringLiteral("groups-on"),
                    [this, editor] { clickLater(child(editor(), QStringLiteral("groupViewSwitch"))); },
                    [this, faces, editor] {
                        auto *toggle = child<QAbstractButton>(editor(), QStringLiteral("groupViewSwitch"));
                        // The faces are read while the editor is still open, so the left column
                        // has to change at once and not when the dialog closes. No group has been
                        // made yet, hence the single system tile. The note is written before the
                        // result is known, so it tells what was seen even when the check fails.
                        const QStringList now = faces();
                        m_note = now.join(QLatin1Char(' '));
                        return toggle && toggle->isChecked() && now == QStringList{QStringLiteral("tile:") + SystemGroup};
                    },
                    [this] { return mainWindow(); }, 30s};
    // The name has to be in the box before the next step presses addGroup.
    m_steps << Step{QStringLiteral("group-named"),
                    [this, editor] { type(child(editor(), QStringLiteral("groupName")), GroupName); },
                    [editor] {
                        auto *box = child<QPlainTextEdit>(editor(), QStringLiteral("groupName"));
                        return box && box->toPlainText() == GroupName;
                    },
                    [editor] { return editor(); }, 30s};
    m_steps << Step{QStringLiteral("group-made"),
                    [this, editor] { clickLater(child(editor(), QStringLiteral("addGroup"))); },
                    [this, editor, faces] {
                        auto *groups = child<QListWidget>(editor(), QStringLiteral("groupList"));
                        const QStringList now = faces();
                        m_note = now.join(QLatin1Char(' '));
                        // The editor's list counts just the group made here, while the left column
                        // also has the system tile: one row there goes with two tiles here, the
                        // new one second.
                        return groups && groups->count() == 1 && groups->item(0)->text() == GroupName &&
                               now == QStringList{QStringLiteral("tile:") + SystemGroup,
                                                  QStringLiteral("tile:") + GroupName};
                    },
                    [editor] { return editor(); }, 30s};
    m_steps << Step{QStringLiteral("account-chosen"),
                    [this, grid] {
                        QTableWidget *table = grid("dataGridNotInGroup");
                        // The row count is tested first because an empty table has no item to
                        // click. visualItemRect answers in viewport coordinates, so the click goes
                        // to the viewport and not to the table itself.
                        if (table && table->rowCount() > 0 && table->item(0, 1))
                            clickNow(table->viewport(), table->visualItemRect(table->item(0, 1)).center());
                    },
                    [grid] {
                        QTableWidget *table = grid("dataGridNotInGroup");
                        // One cell was clicked, but the whole row must end up selected. Row 0 is
                        // the right one because it is the only account.
                        return table && table->rowCount() == 1 && table->selectionModel()->isRowSelected(0, {});
                    },
                    [editor] { return editor(); }, 30s};
    // Works on the row selected in the step before. One row in the group and none outside shows
    // that the account was moved and not copied.
    m_steps << Step{QStringLiteral("account-moved"),
                    [this, editor] { clickLater(child(editor(), QStringLiteral("toGroup"))); },
                    [grid] {
                        QTableWidget *in = grid("dataGridInGroup");
                        QTableWidget *out = grid("dataGridNotInGroup");
                        return in && out && in->rowCount() == 1 && out->rowCount() == 0 &&
                               in->item(0, 0)->text() == QLatin1String("WhatsApp");
                    },
                    [editor] { return editor(); }, 30s};
    closeEditor(QString());
    m_steps << Step{QStringLiteral("group-entry"), [this] { clickLater(kindEntry(GroupName)); },
                    [this, listedKinds, headerName] {
                        // The group's entry opens the same workspace as a kind's entry, now headed
                        // by the group's name and listing the account by its kind.
                        return shown(workspace()) && headerName() == GroupName &&
                               listedKinds() == QStringList{QStringLiteral("WhatsApp")};
                    },
                    [this] { return mainWindow(); }, 30s};
    // Needs the workspace that the step before opened, with the account in its list.
    openAccountSteps();

    // The group renamed: its tile keeps its place under the new name and opens the account.
    openEditor(QStringLiteral("-rename"));
    m_steps << Step{QStringLiteral("group-renamed"),
                    [this, editor] {
                        // The new name goes in before the button is pressed, so that the rename
                        // finds it in the box.
                        type(child(editor(), QStringLiteral("groupName")), RenamedGroup);
                        clickLater(child(editor(), QStringLiteral("renameGroup")));
                    },
                    [this, editor, faces] {
                        auto *groups = child<QListWidget>(editor(), QStringLiteral("groupList"));
                        const QStringList now = faces();
                        m_note = now.join(QLatin1Char(' '));
                        // A count still at one tells a rename from a second group being added,
                        // which would give two rows and three tiles.
                        return groups && groups->count() == 1 && groups->item(0)->text() == RenamedGroup &&
                               now == QStringList{QStringLiteral("tile:") + SystemGroup,
                                                  QStringLiteral("tile:") + RenamedGroup};
                    },
                    [editor] { return editor(); }, 30s};
    closeEditor(QStringLiteral("-rename"));
    // The workspace that showed the group while it was renamed names it anew.
    m_steps << Step{QStringLiteral("renamed-group-header"), {},
                    [this, headerName] {
                        // This step has no action of its own: the open workspace must change its
                        // header from the old name to the new one without a click.
                        m_note = QStringLiteral("header ") + headerName();
                        return shown(workspace()) && headerName() == RenamedGroup;
                    },
                    [this] { return mainWindow(); }, 10s};
    // Leaves the workspace first. It already shows the new name and the account, so without this
    // step the next check would hold before its click had done anything.
    m_steps << Step{QStringLiteral("home-before-renamed-entry"),
                    [this] { clickLater(child(mainWindow(), QStringLiteral("homeEntry"))); },
                    [this] { return !shown(workspace()); }, [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("renamed-group-entry"), [this] { clickLater(kindEntry(RenamedGroup)); },
                    [this, faces, listedKinds, headerName] {
                        const QStringList now = faces();
                        m_note = now.join(QLatin1Char(' ')) + QStringLiteral("; header ") + headerName();
                        return shown(workspace()) && headerName() == RenamedGroup &&
                               listedKinds() == QStringList{QStringLiteral("WhatsApp")} &&
                               now == QStringList{QStringLiteral("tile:") + SystemGroup,
                                                  QStringLiteral("tile:") + RenamedGroup};
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("account-opened-from-renamed-group"),
                    [this] {
                        // Aims at the middle of the width and three quarters down: an entry of 200
                        // by 60 is clicked at (100, 45). Multiplying before dividing loses less to
                        // integer rounding.
                        if (QWidget *entry = accountEntry())
                            clickLater(entry, QPoint(entry->width() / 2, entry->height() * 3 / 4));
                    },
                    [this] { return chatPage() && shown(chatPage()); }, [this] { return mainWindow(); }, 30s, true};

    openEditor(QStringLiteral("-again"));
    // The click flips the switch, so this relies on groups still being on from the "groups-on"
    // step.
    m_steps << Step{QStringLiteral("groups-off"),
                    [this, editor] { clickLater(child(editor(), QStringLiteral("groupViewSwitch"))); },
                    [this, faces, editor] {
                        auto *toggle = child<QAbstractButton>(editor(), QStringLiteral("groupViewSwitch"));
                        QStringList logos;
                        // Builds the expected column from ShownKinds in its order, "logo:WhatsApp"
                        // first and "logo:Rovozi" last. A leftover group tile or a kind without
                        // its picture makes the lists differ.
                        for (const QString &kind : ShownKinds)
                            logos << QStringLiteral("logo:") + kind;
                        const QStringList now = faces();
                        m_note = now.join(QLatin1Char(' '));
                        return toggle && !toggle->isChecked() && now == logos;
                    },
                    [this] { return mainWindow(); }, 30s};
    closeEditor(QStringLiteral("-again"));
    // The grouped account is still a WhatsApp account.
    m_steps << Step{QStringLiteral("whatsapp-entry-again"), [this] { clickLater(kindEntry(QStringLiteral("WhatsApp"))); },
                    [this, listedKinds, headerName] {
                        // The account itself is not clicked here, yet its page must be showing
                        // again once the kind's entry is opened.
                        return shown(workspace()) && headerName() == QLatin1String("WhatsApp") &&
                               listedKinds() == QStringList{QStringLiteral("WhatsApp")} && chatPage() &&
                               shown(chatPage());
                    },
                    [this] { return mainWindow(); }, 30s, true};
    m_steps << Step{QStringLiteral("telegram-entry"), [this] { clickLater(kindEntry(QStringLiteral("Telegram"))); },
                    [this, listedKinds, headerName] {
                        // No Telegram account exists yet, so the list must be empty; the WhatsApp
                        // account turning up here would fail the step.
                        return shown(workspace()) && headerName() == QLatin1String("Telegram") && listedKinds().isEmpty();
                    },
                    [this] { return mainWindow(); }, 30s, true};
    m_steps << Step{QStringLiteral("telegram-add-window"), [this] { clickLater(visibleAddButton()); },
                    [this] {
                        QWidget *dialog = modal(QStringLiteral("AddChatWindow"));
                        auto *add = child<QAbstractButton>(dialog, QStringLiteral("addButton"));
                        m_note = add ? add->text() : QString();
                        // The button's text names the kind about to be added, which shows that the
                        // window took it from the entry it was opened from.
                        return add && add->text().contains(QLatin1String("Telegram"));
                    },
                    [this] { return modal(QStringLiteral("AddChatWindow")); }, 30s};
    m_steps << Step{QStringLiteral("telegram-account-added"),
                    [this] {
                        // The count is taken before the click, so that an earlier prompt with the
                        // same words is not mistaken for the answer to this one.
                        m_promptsBefore = m_prompts.size();
                        clickLater(child(modal(QStringLiteral("AddChatWindow")), QStringLiteral("addButton")));
                    },
                    [this] { return prompted(QStringLiteral("添加成功"), m_promptsBefore); },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("telegram-add-window-closed"),
                    [this] {
                        // If the window has already gone, no key is sent and the check decides
                        // alone.
                        if (QWidget *dialog = modal(QStringLiteral("AddChatWindow")))
                            pressLater(dialog, Qt::Key_Escape);
                    },
                    [this, listedKinds] {
                        // The list must now hold the one new account under Telegram, without the
                        // WhatsApp account beside it.
                        m_note = listedKinds().join(QLatin1Char(' '));
                        return !modal(QStringLiteral("AddChatWindow")) &&
                               listedKinds() == QStringList{QStringLiteral("Telegram")};
                    },
                    [this] { return mainWindow(); }, 30s};
}

} // namespace Corvanti::Road
