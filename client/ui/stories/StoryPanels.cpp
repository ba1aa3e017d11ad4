/*
 * Builds the story composer and the audience list editor as columns of controls bound by property
 * and command name to the view model. Small helpers make the column, its text lines, lists and
 * buttons; each builder adds them from top to bottom and last hands the column to scrolling, which
 * wraps it for short canvases. After building, the panels keep no state of their own: text,
 * selection, visibility and enabled state go through the bindings, and clicks run commands. The
 * order of the Add calls is the order on screen.
 */
#include "client/ui/stories/StoryPanels.h"

#include "client/ui/overlays/BoundElements.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include <QPointer>

#include <memory>

namespace Quelvan::Controls::Stories {

using namespace Overlays;
using Rendering::ZoomMetrics;
using ViewModels::MainViewModel;
using ViewModels::StoryComposerTargetViewModel;

namespace {

// Starts an empty column whose visibility follows the named flag. The column has no parent yet;
// both builders put it into a unique_ptr at once, so that a throw while the panel is being filled
// frees it with its children.
QWidget *panel(const QString &name, float top, const QString &visible, MainViewModel &vm, ZoomMetrics &zoom)
{
    QWidget *column = StackPanel(Qt::Vertical);
    column->setObjectName(name);
    // Both side margins "auto": the column keeps its width and is centred in the canvas.
    Place(column, zoom, [&](Placement &p) {
        p.Width = Length::Px(StoryPanels::Width);
        p.Margin = QMarginsF(0, top, 0, 0);
        p.Horizontal = Align::Center;
        p.Vertical = Align::Start;
    });
    BindVisibility(column, &vm, visible);
    return column;
}

// Adds a text block that wraps at the full column width of 420. An empty text is fine for a line
// whose content is bound afterwards, as with the privacy hint and the editor's title.
TextBlock *line(QWidget *column, const QString &text, float size, const QString &colour, float top, ZoomMetrics &zoom)
{
    auto *block = Add(column, Text(text, size, colour, zoom));
    SetWidth(block, zoom, Length::Px(StoryPanels::Width));
    SetMargin(block, zoom, 0, top, 0, 0);
    block->setWordWrap(true);
    return block;
}

// Adds a list of fixed height below the previous control, with top as the gap between them. The
// entries come later, from bindTargets.
TextListBox *listBox(QWidget *column, const QString &name, float height, float top, ZoomMetrics &zoom)
{
    auto *list = Add(column, new TextListBox(QStringLiteral("#F7F7F7"), QStringLiteral("#E0E0E0")));
    list->setObjectName(name);
    SetSize(list, zoom, Length::Px(StoryPanels::Width), Length::Px(height));
    SetMargin(list, zoom, 0, top, 0, 0);
    return list;
}

ContentButton *primary(QWidget *row, const QString &name, const QString &text, ZoomMetrics &zoom)
{
    auto *button = Add(row, TextButton(text,
                                       ButtonLook{.Width = 88,
                                                  .Height = 36,
                                                  .Background = QStringLiteral("#3B45FD"),
                                                  .Foreground = QStringLiteral("#FFFFFF"),
                                                  .CornerRadius = QStringLiteral("8")},
                                       zoom));
    button->setObjectName(name);
    return button;
}

// The left margin of 8 is the gap to the button before it, so a secondary button that starts a row
// must have this margin set back to 0.
ContentButton *secondary(QWidget *row, const QString &name, const QString &text, float width, ZoomMetrics &zoom)
{
    auto *button = Add(row, TextButton(text,
                                       ButtonLook{.Width = width,
                                                  .Height = 36,
                                                  .Background = QStringLiteral("Transparent"),
                                                  .Foreground = QStringLiteral("#3B3B3B"),
                                                  .BorderFill = QStringLiteral("#E0E0E0"),
                                                  .CornerRadius = QStringLiteral("8")},
                                       zoom));
    button->setObjectName(name);
    SetMargin(button, zoom, 8, 0, 0, 0);
    return button;
}

// Adds a left-aligned row with a gap of 16 above it. Both builders replace this margin on their
// last row, to leave room under the buttons as well.
QWidget *buttonRow(QWidget *column, ZoomMetrics &zoom)
{
    QWidget *row = Add(column, StackPanel(Qt::Horizontal));
    SetMargin(row, zoom, 0, 16, 0, 0);
    Place(row, zoom, [](Placement &p) { p.Horizontal = Align::Start; });
    return row;
}

// A panel taller than the canvas scrolls, so that its last buttons are reached; shown with it.
QWidget *scrolling(std::unique_ptr<QWidget> column, const QString &visible, MainViewModel &vm, ZoomMetrics &zoom)
{
    // Read while column still owns the widget, since release below empties the pointer. The column
    // storyComposer gets a scroll area named storyComposerScroll.
    const QString name = column->objectName() + QStringLiteral("Scroll");
    // On a layer, which keeps the column's width, centring and top margin.
    QWidget *layer = LayerPanel();
    SetSize(layer, zoom, Length::Percent(100), Length::Percent(100));
    // Ownership passes to the layer here; until this point the unique_ptr frees the column.
    Add(layer, column.release());
    QWidget *scroll = ScrollWhenShort(layer);
    scroll->setObjectName(name);
    SetSize(scroll, zoom, Length::Percent(100), Length::Percent(100));
    // The scroll area takes the whole canvas, so it must follow the flag too: hiding the column
    // alone would leave an empty area lying over the viewer.
    BindVisibility(scroll, &vm, visible);
    return scroll;
}

// Two entries are the same when both the kind and the id match, the id without regard to case: ids
// "AB" and "ab" of one kind are equal, but the same id under another kind is a different entry.
bool sameTarget(const StoryComposerTargetViewModel &a, const StoryComposerTargetViewModel &b)
{
    return a.Kind == b.Kind && a.Id.compare(b.Id, Qt::CaseInsensitive) == 0;
}

// A list of audience entries: the text form of each, the selection both ways.
void bindTargets(TextListBox *list, MainViewModel &vm, const QString &itemsName, const QString &selectedName,
                 std::function<const QList<StoryComposerTargetViewModel> &(MainViewModel &)> items,
                 std::function<std::optional<StoryComposerTargetViewModel>(MainViewModel &)> selected,
                 std::function<void(MainViewModel &, std::optional<StoryComposerTargetViewModel>)> select)
{
    // The callbacks below hold this guarded pointer instead of the reference, so once the view
    // model is destroyed they give no lines, no selection and no pick.
    QPointer<MainViewModel> model(&vm);
    BindTextList(
        list, &vm, {itemsName},
        [model, items] {
            QStringList lines;
            if (model)
                for (const auto &target : items(*model))
                    lines << target.ToString();
            return lines;
        },
        selectedName,
        [model, items, selected]() -> int {
            // A list without a selected function reports no chosen row at all; the candidates list
            // is bound this way.
            if (!model || !selected)
                return -1;
            const auto chosen = selected(*model);
            if (!chosen)
                return -1;
            // The chosen entry is searched by kind and id, so it is found again after the view
            // model refills its list with new objects. If it is no longer there, the result is -1.
            const auto &all = items(*model);
            for (int i = 0; i < all.size(); ++i)
                if (sameTarget(all[i], *chosen))
                    return i;
            return -1;
        },
        [model, items, select](int index) {
            // The index is checked against the current entries, as the list may have changed since
            // its rows were drawn. The entry is copied into the optional before select runs, so
            // select may alter the list it came from.
            if (model && index >= 0 && index < items(*model).size())
                select(*model, items(*model).at(index));
        });
}

} // namespace

// Builds the composer from top to bottom: heading, privacy hint, audience list, text box and two
// rows of buttons. The text box previews the story's look, because its font, weight and colours
// are bound to the same view model whose commands the style and background buttons run.
QWidget *StoryPanels::BuildComposerPanel(MainViewModel &vm, ZoomMetrics &zoom)
{
    std::unique_ptr<QWidget> column(
        panel(QStringLiteral("storyComposer"), 80, QStringLiteral("IsStoryComposerOpen"), vm, zoom));
    auto *title = line(column.get(), QStringLiteral("发布动态"), 20, QStringLiteral("#1B1B1B"), 0, zoom);
    title->SetBold(true);
    line(column.get(), QStringLiteral("发给 My Story、分发名单或所选群成员，24 小时后消失。"), 13,
         QStringLiteral("#8E8E8E"), 8, zoom);
    // Starts empty and is filled by its binding; the second binding hides the line when there is
    // no hint, so that it takes no place in the column.
    auto *hint = line(column.get(), QString(), 13, QStringLiteral("#3B45FD"), 6, zoom);
    hint->setObjectName(QStringLiteral("storyComposerPrivacyHint"));
    hint->BindText(&vm, QStringLiteral("StoryComposerPrivacyHint"));
    BindVisibility(hint, &vm, QStringLiteral("HasStoryComposerPrivacyHint"));

    auto *audience = listBox(column.get(), QStringLiteral("storyComposerTargets"), 96, 12, zoom);
    // The written return type keeps the getter a reference. Without it the lambda would return a
    // copy, and the reference that bindTargets works with would point to a destroyed temporary.
    bindTargets(
        audience, vm, QStringLiteral("StoryComposerTargets"), QStringLiteral("SelectedStoryComposerTarget"),
        [](MainViewModel &m) -> const QList<StoryComposerTargetViewModel> & { return m.StoryComposerTargets(); },
        [](MainViewModel &m) { return m.SelectedStoryComposerTarget(); },
        [](MainViewModel &m, std::optional<StoryComposerTargetViewModel> t) { m.SetSelectedStoryComposerTarget(t); });

    auto *text = Add(column.get(), new MultiLineBox(zoom));
    text->setObjectName(QStringLiteral("storyComposerText"));
    SetSize(text, zoom, Length::Px(StoryPanels::Width), Length::Px(160));
    SetMargin(text, zoom, 0, 16, 0, 0);
    BindTextTwoWay(text, &vm, QStringLiteral("StoryComposerText"));
    TakesKeyboardWhenShown(text);
    BindEnabled(text, &vm, QStringLiteral("IsPublishingStory"), true);
    BindValue(text, &vm, QStringLiteral("StoryComposerFontFamily"),
              [text](const QVariant &v) { text->SetFontFamily(v.toString()); });
    // Only a real bool turns bold on. A plain toBool would also accept other types, such as the
    // string "true" or a number other than 0.
    BindValue(text, &vm, QStringLiteral("StoryComposerIsBold"),
              [text](const QVariant &v) { text->SetBold(v.typeId() == QMetaType::Bool && v.toBool()); });
    BindColour(text, &vm, QStringLiteral("StoryComposerBackgroundBrush"),
               [text](const QString &colour) { text->SetBackground(colour); });
    BindColour(text, &vm, QStringLiteral("StoryComposerTextForegroundBrush"),
               [text](const QString &colour) { text->SetForeground(colour); });
    line(column.get(), QStringLiteral("发图片/视频时这段是说明，最多 700 字"), 12, QStringLiteral("#8E8E8E"), 8, zoom);

    // The six buttons are wider together than the column: the last two go on a second line in
    // the same order, so that every one of them shows and takes clicks.
    QWidget *row = buttonRow(column.get(), zoom);
    // The first row takes 88 + (8 + 96) + (8 + 80) + (8 + 80) = 368 of the 420 available. The file
    // button would add 8 + 96 and reach 472, which is why the row ends before it.
    RunOnClick(primary(row, QStringLiteral("storyPublish"), QStringLiteral("发布"), zoom), vm,
               QStringLiteral("PublishTextStoryCommand"));
    // Created without text: the label binding supplies it, so the button shows the current style.
    // The two background buttons work the same way.
    auto *style = secondary(row, QStringLiteral("storyTextStyle"), QString(), 96, zoom);
    BindButtonText(style, &vm, QStringLiteral("StoryComposerTextStyleLabel"));
    RunOnClick(style, vm, QStringLiteral("CycleStoryTextStyleCommand"));
    auto *background = secondary(row, QStringLiteral("storyBackground"), QString(), 80, zoom);
    BindButtonText(background, &vm, QStringLiteral("StoryComposerBackgroundLabel"));
    RunOnClick(background, vm, QStringLiteral("CycleStoryBackgroundCommand"));
    auto *textBackground = secondary(row, QStringLiteral("storyTextBackground"), QString(), 80, zoom);
    BindButtonText(textBackground, &vm, QStringLiteral("StoryComposerTextBackgroundLabel"));
    RunOnClick(textBackground, vm, QStringLiteral("CycleStoryTextBackgroundCommand"));
    QWidget *second = buttonRow(column.get(), zoom);
    auto *file = secondary(second, QStringLiteral("storyPublishFile"), QStringLiteral("图片/视频"), 96, zoom);
    // Removes the left gap that secondary sets, so the second row starts at the same edge as the
    // first.
    SetMargin(file, zoom, 0, 0, 0, 0);
    RunOnClick(file, vm, QStringLiteral("PublishFileStoryCommand"));
    RunOnClick(secondary(second, QStringLiteral("storyComposerCancel"), QStringLiteral("取消"), 88, zoom), vm,
               QStringLiteral("CancelStoryComposerCommand"));
    // Replaces the margin from buttonRow: 8 above, so the two rows read as one group, and 16 below
    // as the space under the last buttons when the panel is scrolled to its end.
    SetMargin(second, zoom, 0, 8, 0, 16);
    return scrolling(std::move(column), QStringLiteral("IsStoryComposerOpen"), vm, zoom);
}

// Builds the list editor: the choice of list, its name, the reply and exclusion options, the
// members, then the buttons. Picking a list only sets SelectedStoryListTarget; the fields below
// follow through their own bindings and are not filled here.
QWidget *StoryPanels::BuildListEditorPanel(MainViewModel &vm, ZoomMetrics &zoom)
{
    std::unique_ptr<QWidget> column(
        panel(QStringLiteral("storyListEditor"), 48, QStringLiteral("IsStoryListEditorOpen"), vm, zoom));
    auto *title = line(column.get(), QString(), 20, QStringLiteral("#1B1B1B"), 0, zoom);
    title->setObjectName(QStringLiteral("storyListEditorTitle"));
    title->SetBold(true);
    title->BindText(&vm, QStringLiteral("StoryListEditorTitle"));
    line(column.get(), QStringLiteral("名单与手机 Storage 同步。My Story 可排除或仅分享给这些人。"), 13,
         QStringLiteral("#8E8E8E"), 8, zoom);

    auto *lists = listBox(column.get(), QStringLiteral("storyListTargets"), 72, 12, zoom);
    bindTargets(
        lists, vm, QStringLiteral("StoryListTargets"), QStringLiteral("SelectedStoryListTarget"),
        [](MainViewModel &m) -> const QList<StoryComposerTargetViewModel> & { return m.StoryListTargets(); },
        [](MainViewModel &m) { return m.SelectedStoryListTarget(); },
        [](MainViewModel &m, std::optional<StoryComposerTargetViewModel> t) { m.SetSelectedStoryListTarget(t); });

    auto *name = Add(column.get(), new TextBox(zoom));
    name->setObjectName(QStringLiteral("storyListName"));
    SetSize(name, zoom, Length::Px(StoryPanels::Width), Length::Px(36));
    SetMargin(name, zoom, 0, 12, 0, 0);
    name->SetBorderFill(QStringLiteral("#E0E0E0"));
    name->SetPadding(QStringLiteral("8,0,8,0"));
    BindTextTwoWay(name, &vm, QStringLiteral("StoryListName"));
    TakesKeyboardWhenShown(name);
    // Whether the name can be edited is the view model's decision, so the box stays visible but is
    // disabled for a list whose name is fixed.
    BindEnabled(name, &vm, QStringLiteral("CanEditStoryListName"));

    auto *replies = Add(column.get(), new QCheckBox(QStringLiteral("允许回复")));
    replies->setObjectName(QStringLiteral("storyListAllowsReplies"));
    SetMargin(replies, zoom, 0, 10, 0, 0);
    BindCheckedTwoWay(replies, &vm, QStringLiteral("StoryListAllowsReplies"));
    auto *exclude = Add(column.get(), new QCheckBox(QStringLiteral("排除这些人（其余联系人可见）")));
    exclude->setObjectName(QStringLiteral("storyListIsBlockList"));
    SetMargin(exclude, zoom, 0, 6, 0, 0);
    BindCheckedTwoWay(exclude, &vm, QStringLiteral("StoryListIsBlockList"));
    // The exclusion option is shown just for the lists to which the view model says it applies.
    BindVisibility(exclude, &vm, QStringLiteral("ShowStoryListBlockList"));

    line(column.get(), QStringLiteral("成员（点选或填写 ACI）"), 13, QStringLiteral("#8E8E8E"), 10, zoom);
    auto *candidates = listBox(column.get(), QStringLiteral("storyListCandidates"), 88, 8, zoom);
    // A pick goes to the view model, but nothing comes back: with no selected name and no selected
    // function the list has no lasting choice. It serves as a source of members, while the text
    // box below holds the members themselves.
    bindTargets(
        candidates, vm, QStringLiteral("StoryListCandidates"), {},
        [](MainViewModel &m) -> const QList<StoryComposerTargetViewModel> & { return m.StoryListCandidates(); }, {},
        [](MainViewModel &m, std::optional<StoryComposerTargetViewModel> t) { m.SetSelectedStoryListCandidate(t); });
    auto *members = Add(column.get(), new MultiLineBox(zoom));
    members->setObjectName(QStringLiteral("storyListMembers"));
    SetSize(members, zoom, Length::Px(StoryPanels::Width), Length::Px(64));
    SetMargin(members, zoom, 0, 8, 0, 0);
    BindTextTwoWay(members, &vm, QStringLiteral("StoryListMembersText"));

    QWidget *row = buttonRow(column.get(), zoom);
    RunOnClick(primary(row, QStringLiteral("storyListSave"), QStringLiteral("保存"), zoom), vm,
               QStringLiteral("SaveStoryListCommand"));
    auto *remove = secondary(row, QStringLiteral("storyListDelete"), QStringLiteral("删除"), 88, zoom);
    // Hidden, not just disabled, when the chosen list cannot be deleted.
    BindVisibility(remove, &vm, QStringLiteral("CanDeleteStoryList"));
    RunOnClick(remove, vm, QStringLiteral("DeleteStoryListCommand"));
    RunOnClick(secondary(row, QStringLiteral("storyListCancel"), QStringLiteral("取消"), 88, zoom), vm,
               QStringLiteral("CancelStoryListEditorCommand"));
    // Keeps the 16 above from buttonRow and adds 16 below, as in the composer.
    SetMargin(row, zoom, 0, 16, 0, 16);
    return scrolling(std::move(column), QStringLiteral("IsStoryListEditorOpen"), vm, zoom);
}

} // namespace Quelvan::Controls::Stories
