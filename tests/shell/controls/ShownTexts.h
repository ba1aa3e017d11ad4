#pragma once
// Every interface text a window shows or will show, by where it sits: what its labels and buttons
// read and their tips, the placeholders of its boxes and lists (the toolkit's and a control's own),
// the choices of its lists as they read them, its tabs and their tips, its column headings, its
// title, the commands of its context menus and what its read-only text boxes hold (figures and
// times of day left out: they change from one moment to the next). Hidden parts count: they show as they are once opened. Two such lists of one window,
// one after a change of language and one after a start in that language, differ where the change
// left a text behind.

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStringList>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>

namespace Corvanti::Testing {

namespace showntexts {

inline QString shortName(const QObject *o)
{
    const QString name = QString::fromLatin1(o->metaObject()->className());
    return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

// Where a widget sits below the root: each step its class, name and place among its like siblings.
inline QString pathOf(const QWidget *root, const QWidget *w)
{
    QStringList steps;
    for (const QWidget *p = w; p && p != root; p = p->parentWidget()) {
        const QWidget *parent = p->parentWidget();
        int place = 0;
        if (parent)
            for (const QObject *sibling : parent->children()) {
                if (sibling == p)
                    break;
                if (sibling->metaObject() == p->metaObject() && sibling->objectName() == p->objectName())
                    ++place;
            }
        steps.prepend(shortName(p) + (p->objectName().isEmpty() ? QString() : QLatin1Char('#') + p->objectName()) +
                      (place ? QStringLiteral("[%1]").arg(place) : QString()));
    }
    return steps.join(QLatin1Char('/'));
}

// A count, a time or a figure is data, not an interface text.
inline bool isFigure(const QString &text)
{
    static const QRegularExpression figure(QStringLiteral("^[\\d\\s:.,/+\\-()%ms]*$"));
    return figure.match(text).hasMatch();
}

inline QString withoutTimes(QString text)
{
    static const QRegularExpression time(QStringLiteral("\\d{2}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}"));
    return text.replace(time, QStringLiteral("<time>"));
}

// The figures in a text (a route's time, a count) change from one moment to the next.
inline QString withoutFigures(QString text)
{
    static const QRegularExpression figures(QStringLiteral("\\d+"));
    return text.replace(figures, QStringLiteral("#"));
}

inline void menuTexts(const QMenu *menu, QStringList &texts)
{
    for (const QAction *action : menu->actions()) {
        if (!action->text().isEmpty())
            texts << QStringLiteral("command ") + action->text();
        if (action->menu() && action->menu() != menu)
            menuTexts(action->menu(), texts);
    }
}

} // namespace showntexts

inline QMap<QString, QString> ShownTexts(const QWidget *root)
{
    using namespace showntexts;
    QMap<QString, QString> shown;
    QList<const QWidget *> all{root};
    for (const QWidget *w : root->findChildren<QWidget *>())
        all << w;
    for (const QWidget *w : all) {
        // A window of its own (a dialog) is its own list; a context menu belongs to its view.
        if (w != root && w->isWindow() && !qobject_cast<const QMenu *>(w))
            continue;
        QStringList texts;
        const auto add = [&texts](const QString &what, const QString &text) {
            if (!text.trimmed().isEmpty() && !isFigure(text))
                texts << what + QLatin1Char(' ') + withoutFigures(text);
        };
        if (w->isWindow())
            add(QStringLiteral("title"), w->windowTitle());
        // A text cut to its room carries its whole self as its tip: that follows the room it has
        // (the layout checks read it), not the language.
        const QString own = qobject_cast<const QLabel *>(w)   ? qobject_cast<const QLabel *>(w)->text()
                            : qobject_cast<const QAbstractButton *>(w) ? qobject_cast<const QAbstractButton *>(w)->text()
                                                                       : QString();
        if (w->toolTip() != own)
            add(QStringLiteral("tip"), w->toolTip());
        const QVariant placeholder = w->property("Placeholder");
        if (placeholder.isValid())
            add(QStringLiteral("own placeholder"), placeholder.toString());
        if (auto *menu = qobject_cast<const QMenu *>(w)) {
            menuTexts(menu, texts);
        } else if (auto *label = qobject_cast<const QLabel *>(w)) {
            add(QStringLiteral("text"), label->text());
        } else if (auto *button = qobject_cast<const QAbstractButton *>(w)) {
            add(QStringLiteral("text"), button->text());
        } else if (auto *line = qobject_cast<const QLineEdit *>(w)) {
            add(QStringLiteral("placeholder"), line->placeholderText());
        } else if (auto *plain = qobject_cast<const QPlainTextEdit *>(w)) {
            add(QStringLiteral("placeholder"), plain->placeholderText());
            if (plain->isReadOnly())
                add(QStringLiteral("content"), withoutTimes(plain->toPlainText()));
        } else if (auto *rich = qobject_cast<const QTextEdit *>(w)) {
            add(QStringLiteral("placeholder"), rich->placeholderText());
            if (rich->isReadOnly())
                add(QStringLiteral("content"), withoutTimes(rich->toPlainText()));
        } else if (auto *bar = qobject_cast<const QTabBar *>(w)) {
            for (int i = 0; i < bar->count(); ++i) {
                add(QStringLiteral("tab"), bar->tabText(i));
                add(QStringLiteral("tab tip"), bar->tabToolTip(i));
            }
        } else if (auto *select = qobject_cast<const QComboBox *>(w)) {
            add(QStringLiteral("placeholder"), select->placeholderText());
            for (int i = 0; i < select->count(); ++i) {
                QString choice = select->itemText(i);
                QMetaObject::invokeMethod(const_cast<QComboBox *>(select), "ShownChoice", Q_RETURN_ARG(QString, choice),
                                          Q_ARG(int, i));
                add(QStringLiteral("choice"), choice);
            }
            add(QStringLiteral("shown"), select->currentText());
        } else if (auto *header = qobject_cast<const QHeaderView *>(w)) {
            if (header->model() && header->orientation() == Qt::Horizontal)
                for (int c = 0; c < header->model()->columnCount(); ++c)
                    add(QStringLiteral("column"), header->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        }
        if (!texts.isEmpty())
            shown.insert(pathOf(root, w), texts.join(QStringLiteral(" | ")));
    }
    return shown;
}

// Where the texts of one list differ from another's: a text of `switched` that is not what
// `fresh` shows at the same place. Places only one of them has are not compared.
inline QStringList TextsThatDiffer(const QMap<QString, QString> &switched, const QMap<QString, QString> &fresh)
{
    QStringList differ;
    for (auto it = switched.cbegin(); it != switched.cend(); ++it) {
        const auto there = fresh.constFind(it.key());
        if (there != fresh.cend() && there.value() != it.value())
            differ << QStringLiteral("%1: \"%2\", a start shows \"%3\"").arg(it.key(), it.value().left(200), there.value().left(200));
    }
    return differ;
}

} // namespace Corvanti::Testing
