#include "client/ui/stories/StoryDetailsOverlay.h"

#include "client/ui/overlays/BoundElements.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/ThemedControls.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include <QPointer>

#include <memory>

namespace Quelvan::Controls::Stories {

using namespace Overlays;
using Rendering::ZoomMetrics;
using ViewModels::MainViewModel;

OverlayShape StoryDetailsOverlay::Shape(QWidget *content)
{
    return OverlayShape{
        .Id = OverlayId::StoryDetails,
        .VisibleProperty = QStringLiteral("IsStoryDetailsOpen"),
        .ZIndex = 95,
        .Backdrop = BackdropShape{.Color = QStringLiteral("#66000000"), .ClickCloses = true},
        .Card = DialogCard(CardShape{.Width = Length::Px(360)}, CardColours::Fixed),
        .Title =
            TitleShape{
                .Text = QStringLiteral("动态详情"),
                .Bold = true,
                .ThemeForeground = false,
                .MarginBottom = std::nullopt,
            },
        .Content = content,
    };
}

QWidget *StoryDetailsOverlay::BuildBody(MainViewModel &vm, ZoomMetrics &zoom)
{
    std::unique_ptr<QWidget> body(StackPanel(Qt::Vertical));
    body->setObjectName(QStringLiteral("storyDetailsBody"));
    // The card is white in either theme, and so is its delivery list's scroll bar.
    Rendering::ThemedControls::KeepLight(body.get());
    SetWidth(body.get(), zoom, Length::Px(320));
    const auto pair = [&](const QString &label, const QString &value, float top, const QString &visible) {
        auto *name = Add(body.get(), Text(label, 12, QStringLiteral("#8E8E8E"), zoom));
        SetWidth(name, zoom, Length::Px(320));
        SetMargin(name, zoom, 0, top, 0, 0);
        auto *text = Add(body.get(), Text(QString(), 15, QStringLiteral("#1B1B1B"), zoom));
        text->setObjectName(value);
        SetWidth(text, zoom, Length::Px(320));
        SetMargin(text, zoom, 0, 4, 0, 0);
        text->setWordWrap(true);
        text->BindText(&vm, value);
        if (!visible.isEmpty()) {
            BindVisibility(name, &vm, visible);
            BindVisibility(text, &vm, visible);
        }
    };
    pair(QStringLiteral("发送者"), QStringLiteral("StoryDetailsSender"), 16, {});
    pair(QStringLiteral("发送时间"), QStringLiteral("StoryDetailsSentAt"), 12, {});
    pair(QStringLiteral("文件大小"), QStringLiteral("StoryDetailsFileSize"), 12,
         QStringLiteral("HasStoryDetailsFileSize"));
    pair(QStringLiteral("剩余时间"), QStringLiteral("StoryDetailsRemaining"), 12,
         QStringLiteral("HasStoryDetailsRemaining"));

    auto *delivery = Add(body.get(), new TextListBox(QStringLiteral("#F7F7F7"), QStringLiteral("#E0E0E0")));
    delivery->setObjectName(QStringLiteral("storyDetailsSendStates"));
    SetSize(delivery, zoom, Length::Px(320), Length::Px(140));
    SetMargin(delivery, zoom, 0, 16, 0, 0);
    BindVisibility(delivery, &vm, QStringLiteral("HasStoryDetailsSendStates"));
    QPointer<MainViewModel> model(&vm);
    BindTextList(delivery, &vm, {QStringLiteral("StoryDetailsSendStates")},
                 [model] {
                     QStringList lines;
                     if (model)
                         for (const auto &state : model->StoryDetailsSendStates())
                             lines << state.ToString();
                     return lines;
                 },
                 {}, {}, {});

    auto *close = Add(body.get(), TextButton(QStringLiteral("关闭"),
                                             ButtonLook{.Width = 88,
                                                        .Height = 32,
                                                        .Background = QStringLiteral("#3B45FD"),
                                                        .Foreground = QStringLiteral("#FFFFFF"),
                                                        .CornerRadius = QStringLiteral("8")},
                                             zoom));
    close->setObjectName(QStringLiteral("storyDetailsClose"));
    SetMargin(close, zoom, 0, 20, 0, 0);
    Place(close, zoom, [](Placement &p) { p.Horizontal = Align::Start; });
    RunOnClick(close, vm, QStringLiteral("CloseStoryDetailsCommand"));
    return body.release();
}

QWidget *StoryDetailsOverlay::BuildStoryDetailsOverlay(MainViewModel &vm, ZoomMetrics &zoom)
{
    std::unique_ptr<QWidget> body(BuildBody(vm, zoom));
    const OverlayShape shape = Shape(body.get());
    QWidget *layer = OverlayShell::Build(
        &shape,
        CloseOverlayAction(vm, OverlayId::StoryDetails), &vm, zoom);
    body.release();
    layer->setObjectName(QStringLiteral("storyDetailsOverlay"));
    // The card has no height of its own: it takes its content's and stays centred.
    const auto frames = layer->findChildren<BorderBox *>(Qt::FindDirectChildrenOnly);
    if (frames.size() == 2) {
        frames[1]->setObjectName(QStringLiteral("storyDetailsCard"));
        Place(frames[1], zoom, [](Placement &p) { p.Vertical = Align::Center; });
    }
    return layer;
}

} // namespace Quelvan::Controls::Stories
