#include "shell/controls/ListEntries.h"

#include "common/Logging.h"
#include "common/viewmodel/Binding.h"
#include "core/state/CurrentUserUtil.h"
#include "shell/controls/Images.h"

#include <QDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QSignalBlocker>
#include <QTextLayout>
#include <QGridLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <memory>

namespace Corvanti::Controls {

namespace {

// Template metrics.
constexpr int EntrySize = 58;
// The badge stands past the entry's right edge, beside the group tile's name rather than over it:
// the entry's widget reserves that much room beside its box, which its sheet leaves out of the
// box's background, so that the badge is drawn whole instead of cut at the entry's edge.
constexpr QRect BadgeGeometry(48, 10, 20, 18);
constexpr int BadgeOverhang = BadgeGeometry.right() + 1 - EntrySize;
constexpr int BorderWidth = 55; // 94 %
constexpr int LogoSize = 30;
constexpr int GroupTileSize = 48;
constexpr int GroupTextSize = 40;
constexpr int GroupNameSmallest = 8;
constexpr int GroupNameInset = 6;
constexpr int AnnouncementTopMargin = 10;
constexpr int AnnouncementIdWidth = 120;
constexpr int TitleHeight = 30;

std::shared_ptr<const IValueConverter> positiveCount()
{
    static const auto converter = std::make_shared<FunctionConverter>([](const QVariant &v) { return v.toInt() > 0; });
    return converter;
}

HomeListBoxTemplate::WindowFactory &windowFactory()
{
    static HomeListBoxTemplate::WindowFactory factory;
    return factory;
}

// The group's name as large as the tile holds it: the font made smaller (down to a floor) until
// its words and lines fit the text block, a few pixels in from its sides; a name too long even then breaks within words, and its
// last shown line ends in "…" (the entry's tip holds it whole).
void fitGroupName(TextBlock *name, const QString &source, int largest)
{
    // Lines a little narrower than the block: inside the round tile, and off the badge beside it.
    const QRect room(0, 0, name->width() - GroupNameInset, name->height());
    QFont font = name->font();
    QString shown = source;
    for (int size = largest; size >= GroupNameSmallest; --size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        QTextLayout layout(source, font);
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(size > GroupNameSmallest ? QTextOption::WordWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList lines;
        qreal height = 0;
        bool fits = true;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(room.width());
            if (line.naturalTextWidth() > room.width() + 0.5)
                fits = false;
            if (height + metrics.height() > room.height()) {
                fits = false;
                // The rest joins the last line that shows, cut with "…".
                if (!lines.isEmpty())
                    lines.last() = metrics.elidedText(lines.last() + source.mid(line.textStart()), Qt::ElideRight,
                                                      room.width());
                break;
            }
            height += metrics.height();
            lines << source.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        shown = lines.join(QLatin1Char('\n'));
        if (fits || size == GroupNameSmallest)
            break;
    }
    name->setFont(font);
    // Set quietly: what the binding wrote stays the name the entry stands for.
    const QSignalBlocker quiet(name);
    name->QLabel::setText(shown);
}

} // namespace

IconListBoxItemTemplate::IconListBoxItemTemplate(QWidget *parent) : ListBoxItem(parent) {}

void IconListBoxItemTemplate::InitializeComponent()
{
    // The entry's box is 58 square; the widget holds the badge that stands past its right edge.
    setFixedSize(EntrySize + BadgeOverhang, EntrySize);
    ObservableObject *entry = Item();
    auto &user = Core::Utils::CurrentUserUtil::Instance();

    auto *border = new QFrame(this);
    border->setObjectName(QStringLiteral("border"));
    border->setGeometry((EntrySize - BorderWidth) / 2, 0, BorderWidth, EntrySize);
    auto *picture = new Picture(border);
    picture->setObjectName(QStringLiteral("logo"));
    picture->SetStretch(Stretch::UniformToFill);
    picture->setGeometry((BorderWidth - LogoSize) / 2, (EntrySize - LogoSize) / 2, LogoSize, LogoSize);
    auto *tile = new QFrame(border);
    tile->setObjectName(QStringLiteral("groupTile"));
    tile->setGeometry((BorderWidth - GroupTileSize) / 2, (EntrySize - GroupTileSize) / 2, GroupTileSize, GroupTileSize);
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    auto *name = new TextBlock(tile);
    name->setObjectName(QStringLiteral("groupName"));
    name->setFixedSize(GroupTextSize, GroupTextSize);
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    tileLayout->addWidget(name, 0, Qt::AlignCenter);
    // Fitted to the tile whenever the name changes (the binding writes it through the text).
    const int largest = QFontInfo(name->font()).pixelSize();
    connect(name, &TextBlock::TextChanged, name,
            [name, largest](const QString &text) { fitGroupName(name, text, largest); });

    auto *badge = new QFrame(this);
    badge->setObjectName(QStringLiteral("unreadBadge"));
    badge->setGeometry(BadgeGeometry);
    auto *badgeLayout = new QVBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    auto *count = new TextBlock(badge);
    count->setObjectName(QStringLiteral("unreadText"));
    count->setAlignment(Qt::AlignCenter);
    badgeLayout->addWidget(count);

    Binding::bind(VisibilityTarget::Of(picture), "Visible", &user, QStringLiteral("IsGroupView"), BindingMode::OneWay,
                  std::make_shared<NegateConverter>());
    Binding::bind(VisibilityTarget::Of(tile), "Visible", &user, QStringLiteral("IsGroupView"));
    if (entry) {
        Binding::bind(VisibilityTarget::Of(this), "Visible", entry, QStringLiteral("IsUsed"));
        Binding::bind(border, "toolTip", entry, QStringLiteral("AppName"));
        Binding::bind(picture, "Source", entry, QStringLiteral("AppImage"));
        Binding::bind(name, "Text", entry, QStringLiteral("AppName"));
        Binding::bind(count, "Text", entry, QStringLiteral("UnreadAppCount"));
        Binding::bind(VisibilityTarget::Of(badge), "Visible", entry, QStringLiteral("UnreadAppCount"),
                      BindingMode::OneWay, positiveCount());
    }
}

void HomeListBoxTemplate::SetWindowFactory(WindowFactory factory)
{
    windowFactory() = std::move(factory);
}

HomeListBoxTemplate::HomeListBoxTemplate(QWidget *parent) : ListBoxItem(parent) {}

void HomeListBoxTemplate::InitializeComponent()
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The sheet keeps the top margin out of the entry's background.
    setContentsMargins(0, AnnouncementTopMargin, 0, 0);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(0, 1);
    grid->setColumnMinimumWidth(1, AnnouncementIdWidth);
    auto *id = new TextBlock(this);
    id->setObjectName(QStringLiteral("announcementId"));
    id->setContentsMargins(10, 0, 0, 0);
    QSizePolicy keep = id->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    id->setSizePolicy(keep);
    id->hide();
    auto *title = new TextBlock(this);
    title->setObjectName(QStringLiteral("title"));
    title->setContentsMargins(10, 0, 0, 0);
    title->setFixedHeight(TitleHeight);
    title->setCursor(Qt::PointingHandCursor);
    title->installEventFilter(this);
    m_title = title;
    grid->addWidget(id, 0, 0);
    // The title has the row's whole width (the id's column is empty while the id is hidden).
    grid->addWidget(title, 0, 0, 1, 2);
    if (ObservableObject *entry = Item()) {
        Binding::bind(id, "Text", entry, QStringLiteral("id"));
        Binding::bind(title, "Text", entry, QStringLiteral("Title"));
    }
}

bool HomeListBoxTemplate::eventFilter(QObject *watched, QEvent *event)
{
    // Seen before the title handles the press, as the only part of the entry that opens it.
    if (watched == m_title && event->type() == QEvent::MouseButtonPress)
        openAnnouncement();
    return ListBoxItem::eventFilter(watched, event);
}

void HomeListBoxTemplate::openAnnouncement()
{
    ObservableObject *entry = Item();
    if (!entry)
        return;
    if (!windowFactory()) {
        Log::warning(QStringLiteral("announcement window: none registered"));
        return;
    }
    std::unique_ptr<QDialog> window(windowFactory()(entry->GetValue(QStringLiteral("PromotionNotice")).toString()));
    if (!window)
        return;
    window->setParent(nullptr);
    window->exec();
}

} // namespace Corvanti::Controls
