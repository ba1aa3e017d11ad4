#include "shell/controls/Styles.h"

#include "common/Logging.h"
#include "core/utils/ResourceUtil.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/popups/MessageBox.h"

#include <QApplication>
#include <QChildEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>
#include <QWidget>

#include <mutex>

static void registerControlResources()
{
    Q_INIT_RESOURCE(ControlResources);
}

namespace Corvanti::Controls {

namespace {

Theme &currentTheme()
{
    static Theme theme = Theme::Light();
    return theme;
}

bool &dayInForce()
{
    static bool day = true;
    return day;
}

// The night palette: what a control without colours of its own draws with.
QPalette nightPalette()
{
    QPalette p;
    const QColor window(0x1f, 0x1f, 0x23), surface(0x2b, 0x2b, 0x31), text(0xe5, 0xe6, 0xeb);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, surface);
        p.setColor(group, QPalette::AlternateBase, QColor(0x32, 0x32, 0x38));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, surface);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::ToolTipBase, surface);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, QColor(0xa3, 0xa6, 0xad));
        p.setColor(group, QPalette::Highlight, QColor(0x0e, 0x7f, 0x76));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, QColor(0x66, 0xb1, 0xff));
        p.setColor(group, QPalette::Light, QColor(0x4c, 0x4d, 0x4f));
        p.setColor(group, QPalette::Midlight, QColor(0x3a, 0x3b, 0x3e));
        p.setColor(group, QPalette::Mid, QColor(0x36, 0x37, 0x3a));
        p.setColor(group, QPalette::Dark, QColor(0x18, 0x18, 0x1b));
        p.setColor(group, QPalette::Shadow, Qt::black);
    }
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::Base, surface);
    p.setColor(QPalette::Disabled, QPalette::Button, surface);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x8d, 0x90, 0x95));
    return p;
}

// A widget off screen at the last switch of the look, polished for it when it shows.
const char *const LookPending = "CorvantiLookPending";

// Gives the widget the mark of the look in force (once: setting it again does nothing).
void mark(QWidget *widget, bool night)
{
    const QVariant now = widget->property(Styles::NightMark);
    if (!now.isValid() || now.toBool() != night)
        widget->setProperty(Styles::NightMark, night);
}

// Marks each widget as it joins its parent (while it is made), and each window and widget as it is
// polished, before the style reads their rules (the toolkit hands the polish to the filters first):
// sizes measured before the first polish see the look's rules too.
class LookMarks : public QObject {
public:
    using QObject::QObject;

private:
    // A widget made without a parent had its rules read (and kept by the style) for no window at
    // all; placed in one before its first polish, the toolkit reads the kept ones again (a frame
    // took its width from them). Dropped, they are read for where the widget now is.
    static void placed(QWidget *widget)
    {
        mark(widget, !dayInForce());
        if (widget->testAttribute(Qt::WA_WState_Polished) || !widget->style()->inherits("QStyleSheetStyle"))
            return;
        widget->style()->unpolish(widget);
        QEvent change(QEvent::StyleChange);
        QCoreApplication::sendEvent(widget, &change);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (QObject *child = static_cast<QChildEvent *>(event)->child(); child->isWidgetType()) {
                mark(static_cast<QWidget *>(child), !dayInForce());
                if (watched->isWidgetType())
                    mark(static_cast<QWidget *>(watched), !dayInForce());
            }
            break;
        case QEvent::Polish:
            if (watched->isWidgetType())
                mark(static_cast<QWidget *>(watched), !dayInForce());
            break;
        case QEvent::Show:
            // Off screen when the look changed: polished for it now, before it is painted.
            if (watched->isWidgetType() && watched->property(LookPending).toBool())
                Styles::Restyle(static_cast<QWidget *>(watched));
            break;
        case QEvent::ParentChange:
            if (watched->isWidgetType())
                placed(static_cast<QWidget *>(watched));
            break;
        default:
            break;
        }
        return false;
    }
};

// Once per application: the marks' filter, then the night's shared rules, for marked widgets only.
void installLooks(QApplication *app)
{
    static QPointer<LookMarks> installed;
    if (installed || QCoreApplication::closingDown())
        return;
    installed = new LookMarks(app);
    app->installEventFilter(installed);
    for (QWidget *w : QApplication::allWidgets())
        mark(w, !dayInForce());
    app->setStyleSheet(Styles::ForLook(Styles::ReadSheet(QString::fromLatin1(Styles::DarkSheet)), Look::Night));
}

// A selector of a rule, limited to the widgets marked with the look: the mark joins the element
// the selector picks (its last part), right after its type, so the rule stays in the toolkit's
// index of that type or name.
QString guardSelector(const QString &selector, const QString &mark)
{
    // Where the last part begins: after the last combinator outside brackets and quotes.
    qsizetype subject = 0;
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < selector.size(); ++i) {
        const QChar c = selector[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('[') || c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(']') || c == QLatin1Char(')')) {
            --depth;
        } else if (depth == 0 && (c.isSpace() || c == QLatin1Char('>') || c == QLatin1Char('+'))) {
            subject = i + 1;
        }
    }
    qsizetype typeEnd = subject;
    if (typeEnd < selector.size() && selector[typeEnd] == QLatin1Char('*'))
        ++typeEnd;
    else
        while (typeEnd < selector.size() &&
               (selector[typeEnd].isLetterOrNumber() || selector[typeEnd] == QLatin1Char('-') ||
                selector[typeEnd] == QLatin1Char('_')))
            ++typeEnd;
    QString guarded = selector;
    guarded.insert(typeEnd, mark);
    return guarded;
}

// The selectors of one rule, split at the commas outside brackets and quotes.
QStringList splitSelectors(const QString &selectors)
{
    QStringList out;
    int depth = 0;
    QChar quote;
    QString current;
    for (const QChar c : selectors) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('[') || c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(']') || c == QLatin1Char(')')) {
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            out << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    out << current.trimmed();
    out.removeAll(QString());
    return out;
}

void loadFont(const QString &path, const char *family)
{
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(QString::fromLatin1(family)))
        Log::warning(QStringLiteral("icon font %1 did not load as %2").arg(path, QString::fromLatin1(family)));
}

} // namespace

Theme Theme::Light()
{
    Theme t;
    t.SwitchOnFill = QColor(64, 158, 255);
    t.SwitchOffFill = QColor(220, 223, 230);
    t.SwitchKnob = QColor(0xff, 0xff, 0xff);
    t.SelectArrow = QColor(0xc0, 0xc4, 0xcc);
    t.Transparent = QColor(0, 0, 0, 0);
    return t;
}

Theme Theme::Dark()
{
    // The controls paint the same colours on the night sheet; only the sheets differ.
    return Light();
}

const Theme &Theme::Current()
{
    return currentTheme();
}

void Theme::SetCurrent(const Theme &theme)
{
    currentTheme() = theme;
}

void Styles::EnsureResources()
{
    TakeWheelOnlyWhenFocused();
    FitTitlesWhenShown();
    static std::once_flag once;
    std::call_once(once, [] {
        registerControlResources();
        loadFont(QStringLiteral(":/Corvanti/Resources/element_icons.ttf"), ElementIconsFamily);
        loadFont(QStringLiteral(":/Corvanti/Resources/fa-Free.ttf"), FontAwesomeFreeFamily);
        loadFont(QStringLiteral(":/Corvanti/Resources/fa-Brands.otf"), FontAwesomeBrandsFamily);
    });
    // The looks' rules and marks are in place before the first window is polished.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        installLooks(app);
}

QString Styles::ReadSheet(const QString &address)
{
    EnsureResources();
    QFile file(Core::Utils::ResourceUtil::ToFilePath(address));
    if (!file.open(QIODevice::ReadOnly)) {
        Log::warning(QStringLiteral("style sheet %1 cannot be read").arg(address));
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

void Styles::SetSheets(QWidget *element, const QStringList &addresses)
{
    QString sheet;
    for (const QString &address : addresses)
        sheet += ReadSheet(address) + QLatin1Char('\n');
    element->setStyleSheet(sheet);
}

void Styles::AddSheet(QWidget *element, const QString &address)
{
    element->setStyleSheet(element->styleSheet() + QLatin1Char('\n') + ReadSheet(address));
}

QString Styles::ForLook(const QString &sheet, Look look)
{
    static const QRegularExpression comments(QStringLiteral("/\\*.*?\\*/"),
                                             QRegularExpression::DotMatchesEverythingOption);
    QString text = sheet;
    text.remove(comments);
    if (text.trimmed().isEmpty())
        return {};
    if (!text.contains(QLatin1Char('{')))
        text = QStringLiteral("* {") + text + QLatin1Char('}');
    const QString mark = look == Look::Either ? QStringLiteral("[%1]").arg(QLatin1String(NightMark))
                                              : QStringLiteral("[%1=\"%2\"]")
                                                    .arg(QLatin1String(NightMark),
                                                         QLatin1String(look == Look::Night ? "true" : "false"));
    QString out;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), at);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1Char('}'), open);
        if (close < 0)
            break;
        QStringList guarded;
        for (const QString &selector : splitSelectors(text.mid(at, open - at)))
            guarded << guardSelector(selector, mark);
        out += guarded.join(QStringLiteral(", ")) + QLatin1Char(' ') + text.mid(open, close - open + 1) +
               QLatin1Char('\n');
        at = close + 1;
    }
    return out;
}

void Styles::SetLookSheets(QWidget *element, const QString &day, const QString &night, const QStringList &shared)
{
    QString sheet = ForLook(ReadSheet(day), Look::Day) + ForLook(ReadSheet(night), Look::Night);
    for (const QString &address : shared)
        sheet += ForLook(ReadSheet(address), Look::Either);
    element->setStyleSheet(sheet);
}

void Styles::ApplyTheme(bool light)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    // The theme is applied before the first window is built: from then on every drop-down and spin
    // box leaves the wheel to its panel unless it has the focus, and every framed window is as wide
    // as the title its window manager draws needs.
    TakeWheelOnlyWhenFocused();
    FitTitlesWhenShown();
    // The program's own palette, as it was before any theme.
    QPalette day = DayPalette();
    day.setResolveMask(0);
    installLooks(app);
    if (light == dayInForce() && (light || app->palette() == nightPalette()))
        return;
    dayInForce() = light;
    Theme::SetCurrent(light ? Theme::Light() : Theme::Dark());
    app->setPalette(light ? day : nightPalette());
    // Every widget takes the look's mark, then each window is polished once, its widgets with it.
    QWidgetList roots;
    for (QWidget *w : QApplication::allWidgets()) {
        mark(w, !light);
        if (!w->parentWidget())
            roots << w;
    }
    for (QWidget *root : std::as_const(roots))
        Restyle(root);
}

void Styles::Restyle(QWidget *root)
{
    QPointer<QWidget> widget(root);
    // What its window hides (a page behind the current one, a closed panel) is polished when it
    // shows: a switch costs what the windows show, however many accounts lie behind. A window is
    // polished now, shown or not, as a pop-up measures itself before it shows.
    if (!widget->isWindow() && widget->isHidden()) {
        widget->setProperty(LookPending, true);
        return;
    }
    if (widget->property(LookPending).isValid())
        widget->setProperty(LookPending, QVariant());
    if (widget->testAttribute(Qt::WA_WState_Polished)) {
        // The style drops what it kept of the widget's rules and reads them anew.
        widget->style()->polish(widget);
        QEvent change(QEvent::StyleChange);
        QCoreApplication::sendEvent(widget, &change);
        if (!widget)
            return;
        widget->update();
    }
    // A handler of the change may take widgets away.
    QList<QPointer<QWidget>> children;
    for (QObject *child : widget->children())
        if (child->isWidgetType())
            children << static_cast<QWidget *>(child);
    for (const QPointer<QWidget> &child : std::as_const(children))
        if (child)
            Restyle(child);
}

bool Styles::DayInForce()
{
    return dayInForce();
}

QPalette Styles::DayPalette()
{
    // The day look is the program's own from before any theme was applied; each of its colours
    // counts as set, so that a widget given it keeps it whatever palette the program has.
    static const QPalette day = [] {
        QPalette p = QGuiApplication::palette();
        p.setResolveMask(~QPalette::ResolveMask(0));
        return p;
    }();
    return day;
}

QStringList Styles::ThemeSheets(bool light)
{
    return {QString::fromLatin1(light ? LightSheet : DarkSheet), QString::fromLatin1(ButtonsSheet),
            QString::fromLatin1(IconsSheet)};
}

} // namespace Corvanti::Controls
