#pragma once
// Lists the interface texts a shown window still shows in Chinese: what its labels, buttons, tabs,
// column headers, tool tips and the placeholders of its text fields and drop-down lists read, and
// its title, and the choices of the shell's drop-down lists as they read them (their own texts
// stay the values the program stores and sends), and the choices of the lists the user may also
// type into, the chosen one too. The window is meant to be in another interface language. What a
// user typed or stored (the text in a field, a table's rows) is data and not read; data the caller
// knows is shown (a customer's Chinese name) is named in `allowed`. In Japanese, whose texts share
// the Chinese characters, a text passes when it is made of the Japanese texts of the tables, or
// holds kana and no character Japanese does not write.

#include "core/i18n/T.h"
#include "core/state/Globals.h"
#include "core/utils/ResourceUtil.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QFile>
#include <QHash>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringEncoder>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace Corvanti::Testing {

namespace chinesecheck {

inline bool holdsChinese(const QString &text)
{
    for (const QChar c : text)
        if ((c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF) || (c.unicode() >= 0x3000 && c.unicode() <= 0x303F) ||
            (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E))
            return true;
    return false;
}

inline QString shortName(const QObject *o)
{
    const QString name = QString::fromLatin1(o->metaObject()->className());
    return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

// Where the text is: the widget and the classes it sits in, up to its window.
inline QString where(const QWidget *w)
{
    QStringList chain;
    for (const QWidget *p = w; p; p = p->isWindow() ? nullptr : p->parentWidget()) {
        const QString name = shortName(p);
        if (!name.startsWith(QLatin1Char('Q')) || p == w || p->isWindow())
            chain << name + (p->objectName().isEmpty() ? QString() : QLatin1Char('#') + p->objectName());
    }
    return chain.join(QStringLiteral(" < "));
}

inline bool holdsKana(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x3040 && c.unicode() <= 0x30FF)
            return true;
    return false;
}

inline bool holdsHan(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

// Every Japanese text of the interface-language tables (its Chinese characters), longest first.
inline const QStringList &japaneseTexts()
{
    static const QStringList texts = [] {
        QStringList found;
        QFile file(Core::Utils::ResourceUtil::ToFilePath(QString::fromLatin1(Core::Utils::T::ResourceBase) +
                                                         QStringLiteral("ja-JP.json")));
        if (!file.open(QIODevice::ReadOnly))
            return found;
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        for (auto category = root.begin(); category != root.end(); ++category) {
            const QJsonObject members = category.value().toObject();
            for (auto member = members.begin(); member != members.end(); ++member)
                if (const QString text = member.value().toString().trimmed(); holdsHan(text) && !found.contains(text))
                    found << text;
        }
        std::sort(found.begin(), found.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        return found;
    }();
    return texts;
}

// Whether Japanese writes the character at all (Shift_JIS holds it); the simplified forms of
// Chinese it does not.
inline bool japaneseWrites(QChar c)
{
    static QHash<char16_t, bool> known;
    const auto it = known.constFind(c.unicode());
    if (it != known.constEnd())
        return *it;
    QStringEncoder encoder("Shift_JIS", QStringConverter::Flag::Stateless);
    [[maybe_unused]] const QByteArray bytes = encoder.encode(QString(c)); // encoded once taken
    const bool writes = encoder.isValid() && !encoder.hasError();
    known.insert(c.unicode(), writes);
    return writes;
}

// Whether a Japanese text is made of the tables' Japanese texts: it is one, or it is some of them
// with something between each two (a Chinese text is often two of them glued together), and each
// run of Chinese characters left once the longer ones (two characters or more) are taken out is
// one of them as a whole.
inline bool madeOfJapaneseTexts(const QString &text)
{
    const QStringList &japanese = japaneseTexts();
    if (japanese.contains(text.trimmed()))
        return true;
    const QChar taken(0x1);
    QString rest = text;
    for (const QString &t : japanese)
        if (t.size() >= 2)
            rest.replace(t, QString(taken));
    if (rest.contains(QString(2, taken)))
        return false;
    QString run;
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && holdsHan(QString(rest[i]))) {
            run += rest[i];
            continue;
        }
        if (!run.isEmpty() && !japanese.contains(run))
            return false;
        run.clear();
    }
    return true;
}

// A text left in Chinese. Japanese writes with the same characters: in Japanese a text is left in
// Chinese when it holds a character Japanese does not write, or, without kana, when it is not made
// of the tables' Japanese texts (a text no table translates is as untranslated as one it does).
inline bool untranslated(const QString &text)
{
    if (!holdsChinese(text))
        return false;
    if (Core::Utils::Globals::Instance().GlobalCultureName() != QLatin1String("ja-JP"))
        return true;
    for (const QChar c : text)
        if (holdsHan(QString(c)) && !japaneseWrites(c))
            return true;
    if (holdsKana(text))
        return false;
    return !madeOfJapaneseTexts(text);
}

inline bool allowedText(const QString &text, const QStringList &allowed)
{
    for (const QString &a : allowed)
        if (text.contains(a))
            return true;
    return false;
}

} // namespace chinesecheck

inline QStringList ChineseTexts(const QWidget *window, const QStringList &allowed = {})
{
    using namespace chinesecheck;
    QStringList found;
    const auto note = [&](const QWidget *w, const QString &what, const QString &text) {
        if (untranslated(text) && !allowedText(text, allowed)) {
            const QString line = QStringLiteral("Chinese %1 \"%2\" in %3").arg(what, text, where(w));
            if (!found.contains(line))
                found << line;
        }
    };
    note(window, QStringLiteral("title"), window->windowTitle());
    QList<const QWidget *> all{window};
    for (const QWidget *w : window->findChildren<QWidget *>())
        all << w;
    for (const QWidget *w : all) {
        if (w != window && (w->isWindow() || !w->isVisibleTo(window)))
            continue;
        note(w, QStringLiteral("tool tip"), w->toolTip());
        if (auto *label = qobject_cast<const QLabel *>(w))
            note(w, QStringLiteral("text"), label->text());
        else if (auto *button = qobject_cast<const QAbstractButton *>(w))
            note(w, QStringLiteral("text"), button->text());
        else if (auto *line = qobject_cast<const QLineEdit *>(w))
            note(w, QStringLiteral("placeholder"), line->placeholderText());
        else if (auto *plain = qobject_cast<const QPlainTextEdit *>(w))
            note(w, QStringLiteral("placeholder"), plain->placeholderText());
        else if (auto *rich = qobject_cast<const QTextEdit *>(w))
            note(w, QStringLiteral("placeholder"), rich->placeholderText());
        else if (auto *bar = qobject_cast<const QTabBar *>(w)) {
            for (int i = 0; i < bar->count(); ++i) {
                note(w, QStringLiteral("tab"), bar->tabText(i));
                note(w, QStringLiteral("tab tool tip"), bar->tabToolTip(i));
            }
        } else if (auto *select = qobject_cast<const QComboBox *>(w)) {
            note(w, QStringLiteral("placeholder"), select->placeholderText());
            // A list the user may type into shows its choices, and the one chosen, as they are.
            if (select->isEditable())
                note(w, QStringLiteral("choice shown"), select->currentText());
            for (int i = 0; i < select->count(); ++i) {
                QString shown = select->itemText(i);
                if (!select->isEditable())
                    QMetaObject::invokeMethod(const_cast<QComboBox *>(select), "ShownChoice",
                                              Q_RETURN_ARG(QString, shown), Q_ARG(int, i));
                note(w, QStringLiteral("choice"), shown);
            }
        } else if (auto *header = qobject_cast<const QHeaderView *>(w)) {
            if (header->model() && header->orientation() == Qt::Horizontal)
                for (int c = 0; c < header->model()->columnCount(); ++c)
                    if (!header->isSectionHidden(c))
                        note(w, QStringLiteral("column"),
                             header->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        }
    }
    return found;
}

// The same for every page of every tab widget the window shows, each brought forward as a click on
// its tab would; each tab widget is left as it was.
inline QStringList TabbedChineseTexts(QWidget *window, const QStringList &allowed = {})
{
    QStringList found = ChineseTexts(window, allowed);
    for (QTabWidget *tabs : window->findChildren<QTabWidget *>()) {
        if (!tabs->isVisible())
            continue;
        const int current = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (i == current)
                continue;
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            for (const QString &line : ChineseTexts(window, allowed))
                if (!found.contains(line))
                    found << line;
        }
        tabs->setCurrentIndex(current);
        QApplication::processEvents();
    }
    return found;
}

} // namespace Corvanti::Testing
