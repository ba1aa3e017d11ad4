#include "core/i18n/T.h"

#include "common/Logging.h"
#include "core/state/Globals.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMetaProperty>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QReadWriteLock>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QThread>
#include <QTreeView>

namespace Corvanti::Core::Utils {

namespace {

// Written while loading, read by lookups on any thread.
QReadWriteLock g_lock;
LanguageDictionary g_dictionary;

void translateToolTip(const QString &category, QWidget *w)
{
    if (!w->toolTip().isEmpty())
        w->setToolTip(T::L(category, w->toolTip()));
}

bool isInput(QWidget *w)
{
    return qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) ||
           qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QAbstractSlider *>(w);
}

// A text field's or list's placeholder: the control's own "Placeholder" property where it has
// one (it shows the text itself), and the toolkit's placeholder, which a view may have set on the
// same control.
void translatePlaceholder(const QString &category, QWidget *w)
{
    const int index = w->metaObject()->indexOfProperty("Placeholder");
    if (index >= 0 && w->metaObject()->property(index).isWritable()) {
        const QString text = w->property("Placeholder").toString();
        if (!text.isEmpty())
            w->setProperty("Placeholder", T::L(category, text));
    }
    if (auto *line = qobject_cast<QLineEdit *>(w); line && !line->placeholderText().isEmpty())
        line->setPlaceholderText(T::L(category, line->placeholderText()));
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(w); plain && !plain->placeholderText().isEmpty())
        plain->setPlaceholderText(T::L(category, plain->placeholderText()));
    else if (auto *rich = qobject_cast<QTextEdit *>(w); rich && !rich->placeholderText().isEmpty())
        rich->setPlaceholderText(T::L(category, rich->placeholderText()));
    else if (auto *select = qobject_cast<QComboBox *>(w); select && !select->placeholderText().isEmpty())
        select->setPlaceholderText(T::L(category, select->placeholderText()));
}

void translateHeaders(const QString &category, QAbstractItemView *view)
{
    QAbstractItemModel *model = view->model();
    if (!model)
        return;
    for (int c = 0; c < model->columnCount(); ++c) {
        const QVariant header = model->headerData(c, Qt::Horizontal, Qt::DisplayRole);
        if (header.typeId() == QMetaType::QString)
            model->setHeaderData(c, Qt::Horizontal, T::L(category, header.toString()), Qt::DisplayRole);
    }
}

// A text placed by hand was sized for the Chinese one: it grows to its translation, as far as its
// parent has room (a text in a layout is sized by the layout). It never shrinks, so a text centred
// in a wider box stays so.
void growToText(QWidget *w)
{
    QWidget *parent = w->parentWidget();
    if (!parent || w->minimumWidth() == w->maximumWidth())
        return;
    if (parent->layout() && parent->layout()->indexOf(w) >= 0)
        return;
    if (auto *label = qobject_cast<QLabel *>(w); label && label->wordWrap())
        return;
    const int wanted = w->sizeHint().width();
    if (wanted <= w->width())
        return;
    const int room = parent->width() > 0 ? parent->width() - w->x() : wanted;
    w->resize(qMax(w->width(), qMin(wanted, room)), w->height());
}

// A label's own text property where it has one, so that what follows its text hears of it.
void setLabelText(QLabel *label, const QString &text)
{
    if (text == label->text())
        return;
    const int index = label->metaObject()->indexOfProperty("Text");
    if (index >= 0 && label->metaObject()->property(index).isWritable())
        label->setProperty("Text", text);
    else
        label->setText(text);
    growToText(label);
}

void setButtonText(QAbstractButton *button, const QString &text)
{
    if (text == button->text())
        return;
    button->setText(text);
    growToText(button);
}

// A context menu's commands, and those of its sub-menus: the menu is a window of its own, but its
// texts are those of the view that owns it.
void translateMenu(const QString &category, QMenu *menu)
{
    for (QAction *action : menu->actions()) {
        if (!action->text().isEmpty())
            action->setText(T::L(category, action->text()));
        if (!action->toolTip().isEmpty() && action->toolTip() != action->text())
            action->setToolTip(T::L(category, action->toolTip()));
        if (QMenu *sub = action->menu(); sub && sub != menu)
            translateMenu(category, sub);
    }
}

void translateTree(const QString &category, QWidget *element)
{
    if (element->isWindow())
        element->setWindowTitle(T::L(category, element->windowTitle()));
    for (QObject *object : element->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (auto *menu = qobject_cast<QMenu *>(child)) {
            translateMenu(category, menu);
            continue;
        }
        // A child window (a dialog) is a window of its own, translated as such.
        if (!child || child->isWindow())
            continue;
        if (auto *label = qobject_cast<QLabel *>(child)) {
            translateToolTip(category, label);
            setLabelText(label, T::L(category, label->text()));
        } else if (auto *radio = qobject_cast<QRadioButton *>(child)) {
            translateToolTip(category, radio);
            setButtonText(radio, T::L(category, radio->text()));
        } else if (auto *button = qobject_cast<QAbstractButton *>(child)) {
            translateToolTip(category, button);
            setButtonText(button, T::L(category, button->text()));
        } else if (auto *tabs = qobject_cast<QTabWidget *>(child)) {
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setTabText(i, T::L(category, tabs->tabText(i)));
                if (!tabs->tabToolTip(i).isEmpty())
                    tabs->setTabToolTip(i, T::L(category, tabs->tabToolTip(i)));
            }
        } else if (qobject_cast<QTableView *>(child) || qobject_cast<QTreeView *>(child)) {
            translateHeaders(category, static_cast<QAbstractItemView *>(child));
        } else if (isInput(child)) {
            // What a field says before anything is typed, and its tip.
            translateToolTip(category, child);
            translatePlaceholder(category, child);
        } else {
            translateToolTip(category, child); // borders and panels
        }
        const QString own = T::CategoryOf(child);
        translateTree(T::ContainsCategory(own) ? own : category, child);
    }
}

} // namespace

void T::LoadAllLanguages(const QString &base)
{
    QWriteLocker lock(&g_lock);
    const QStringList loaded = g_dictionary.LoadAllLanguages(base);
    if (loaded.size() != 3)
        Log::warning(QStringLiteral("language tables loaded completely: %1").arg(loaded.join(QStringLiteral(", "))));
}

QCoro::Task<void> T::LoadAllLanguagesAsync()
{
    LoadAllLanguages();
    co_return;
}

void T::ParseLanguageJson(const Json::Value &root, const QString &cultureCode)
{
    QWriteLocker lock(&g_lock);
    g_dictionary.ParseLanguageJson(root, cultureCode);
}

QString T::L(const QString &category, const QString &text)
{
    if (text.trimmed().isEmpty())
        return text;
    const QString culture = Globals::Instance().GlobalCultureName();
    QReadLocker lock(&g_lock);
    if (auto found = g_dictionary.GetTranslation(category, text, culture))
        return *found;
    return text;
}

QString T::L(const QObject *object, const QString &text)
{
    return L(CategoryOf(object), text);
}

bool T::ContainsCategory(const QString &category)
{
    QReadLocker lock(&g_lock);
    return g_dictionary.ContainsCategory(category);
}

QString T::CategoryOf(const QObject *object)
{
    if (!object)
        return {};
    const QString name = QString::fromLatin1(object->metaObject()->className());
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    return colon >= 0 ? name.mid(colon + 1) : name;
}

void T::UpdateControlsLanguage(const QString &category, QWidget *element)
{
    if (!element)
        return;
    if (element->thread() != QThread::currentThread()) {
        QMetaObject::invokeMethod(
            element,
            [category, e = QPointer<QWidget>(element)] {
                if (e)
                    translateTree(category, e);
            },
            Qt::QueuedConnection);
        return;
    }
    translateTree(category, element);
}

QCoro::Task<void> T::InitCultureOnLoaded(QWidget *window)
{
    if (window)
        UpdateControlsLanguage(CategoryOf(window), window);
    co_return;
}

} // namespace Corvanti::Core::Utils
