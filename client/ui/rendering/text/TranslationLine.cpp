#include "client/ui/rendering/text/TranslationLine.h"

#include "client/ui/rendering/AppFonts.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/text/EmojiTextBlock.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"
#include "common/viewmodel/Binding.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace Quelvan::Controls::Rendering {

namespace {

const QColor ButtonBackground(0x2C, 0x6B, 0xED);
const QColor MarkBackground(0x11, 0x11, 0x11);

bool has(Corvanti::ObservableObject *row, const char *name)
{
    return row && row->HasProperty(QString::fromLatin1(name));
}

// A 16 by 16 disc with a white text: the button and the badge.
void paintDisc(QWidget *widget, const QColor &fill, int pixelSize, const QRectF &textBox, int alignment,
               const QString &text, const QColor &ink = Qt::white)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0, 0, 16, 16), 8, 8);
    QFont font;
    font.setFamilies({AppFonts::UiFontFamily});
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(textBox, alignment, text);
}

} // namespace

AiBadge::AiBadge(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AiMark"));
    setFixedSize(16, 16);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AiBadge::paintEvent(QPaintEvent *)
{
    // The text sits 3 below the top, centred across the badge.
    paintDisc(this, MarkBackground, 7, QRectF(0, 3, 16, 13), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("AI"));
}

double TranslationLine::TextMaxWidth(double width)
{
    return std::max(40.0, width - 44);
}

RetranslateButton::RetranslateButton(Corvanti::ObservableObject *row, QWidget *parent)
    : QAbstractButton(parent), m_row(row)
{
    setObjectName(QStringLiteral("CircleButton"));
    setText(QStringLiteral("↻"));
    setFixedSize(16, 16);
    setFocusPolicy(Qt::NoFocus);
    // The glyph's white is the button's text colour, as any reader of its palette finds it.
    QPalette p = palette();
    p.setColor(QPalette::ButtonText, Qt::white);
    setPalette(p);
}

void RetranslateButton::paintEvent(QPaintEvent *)
{
    paintDisc(this, ButtonBackground, 11, QRectF(0, 0, 16, 16), Qt::AlignCenter, text(),
              palette().color(QPalette::ButtonText));
}

void RetranslateButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Handled whatever the data context; only a message row is asked.
    event->accept();
    if (auto *row = qobject_cast<ViewModels::MessageItemViewModel *>(m_row.data()))
        row->RequestRetranslate();
}

void RetranslateButton::mouseReleaseEvent(QMouseEvent *event)
{
    event->setAccepted(event->button() == Qt::LeftButton);
}

QAbstractButton *TranslationLine::CircleButton(Corvanti::ObservableObject *row, QWidget *parent)
{
    return new RetranslateButton(row, parent);
}

QWidget *TranslationLine::AiMark(Corvanti::ObservableObject *row, QWidget *parent)
{
    auto *mark = new AiBadge(parent);
    if (has(row, "IsOutgoing"))
        Corvanti::Binding::bind(mark, "Shown", row, QStringLiteral("IsOutgoing"), Corvanti::BindingMode::OneWay,
                                std::make_shared<Corvanti::FunctionConverter>([](const QVariant &outgoing) {
                                    // Collapsed for true only; anything else shows the badge.
                                    return QVariant(!(outgoing.typeId() == QMetaType::Bool && outgoing.toBool()));
                                }));
    return mark;
}

QWidget *TranslationLine::Create(double width, Corvanti::ObservableObject *row, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("TranslationLine"));
    line->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(0);

    auto *text = new EmojiTextBlock(line);
    text->setObjectName(QStringLiteral("TranslationText"));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The row's style ranges are offsets into the body, not into its translation: applied here they
    // would mask translated text behind marks that take no click and no reveal.
    text->UseContentWidth(TextMaxWidth(width));
    if (has(row, "ProcessedDisplay"))
        Corvanti::Binding::bind(text, "Text", row, QStringLiteral("ProcessedDisplay"));
    if (has(row, "ProcessedForeground")) {
        // A row whose colour was never set draws in the theme's translation colour.
        auto *binding = Corvanti::Binding::bind(
            text, "Foreground", row, QStringLiteral("ProcessedForeground"), Corvanti::BindingMode::OneWay,
            std::make_shared<Corvanti::FunctionConverter>([](const QVariant &colour) {
                const QString given = colour.toString().trimmed();
                return QVariant(given.isEmpty() ? AppTheme::MessageTranslation() : given);
            }));
        QObject::connect(&AppThemeNotice::Instance(), &AppThemeNotice::IsDarkChanged, binding,
                         [binding] { binding->updateTarget(); });
    } else {
        text->SetForeground(AppTheme::MessageTranslation());
    }
    if (has(row, "ProcessedFontSize"))
        Corvanti::Binding::bind(text, "FontSize", row, QStringLiteral("ProcessedFontSize"));
    layout->addWidget(text, 0, Qt::AlignTop);

    auto *buttonColumn = new QVBoxLayout;
    buttonColumn->setContentsMargins(6, 2, 0, 0);
    buttonColumn->addWidget(CircleButton(row, line));
    buttonColumn->addStretch();
    layout->addLayout(buttonColumn);

    auto *markColumn = new QVBoxLayout;
    markColumn->setContentsMargins(4, 2, 0, 0);
    markColumn->addWidget(AiMark(row, line));
    markColumn->addStretch();
    layout->addLayout(markColumn);
    return line;
}

} // namespace Quelvan::Controls::Rendering
