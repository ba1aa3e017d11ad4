#include "shell/controls/ListBox.h"

#include "shell/controls/Styles.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>

namespace Corvanti::Controls {

ListBoxItem::ListBoxItem(QWidget *parent) : Templated<QFrame>(parent)
{
    setAttribute(Qt::WA_Hover);
    setProperty("IsSelected", false);
    setProperty("IsMouseOver", false);
}

void ListBoxItem::SetIsSelected(bool selected)
{
    if (selected == m_isSelected)
        return;
    m_isSelected = selected;
    Repolish(this);
    emit IsSelectedChanged(selected);
}

ListBox *ListBoxItem::Owner() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *list = qobject_cast<ListBox *>(w))
            return list;
    return nullptr;
}

void ListBoxItem::enterEvent(QEnterEvent *event)
{
    m_isMouseOver = true;
    Repolish(this);
    emit IsMouseOverChanged(true);
    QFrame::enterEvent(event);
}

void ListBoxItem::leaveEvent(QEvent *event)
{
    m_isMouseOver = false;
    Repolish(this);
    emit IsMouseOverChanged(false);
    QFrame::leaveEvent(event);
}

void ListBoxItem::Choose()
{
    if (ListBox *list = Owner())
        list->select(this);
}

void ListBoxItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Choose();
    QFrame::mousePressEvent(event);
}

void ListBoxItem::paintEvent(QPaintEvent *event)
{
    // The frame paints the sheets' background and border once: painted again, a translucent
    // background (the entry under the pointer) would show twice as strong.
    QFrame::paintEvent(event);
}

namespace {

// Under X11 a press outside an open pop-up only closes it: Qt hands it on to what lies under the
// pointer on Windows, not here. A click on an entry would then leave it unchosen while it shows the
// look of the entry under the pointer (in the account strip the look of the chosen one), and the
// chosen page stays another. The watch notes such a press on an entry and, once the pop-up has
// gone, chooses the entry as the press would have.
class PopupPressWatch : public QObject {
public:
    static void Ensure()
    {
        static QPointer<PopupPressWatch> watch;
        if (!watch && qApp) {
            watch = new PopupPressWatch(qApp);
            qApp->installEventFilter(watch);
        }
    }

protected:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup || watched != popup)
            return false;
        auto *press = static_cast<QMouseEvent *>(event);
        const QPoint global = press->globalPosition().toPoint();
        if (press->button() != Qt::LeftButton || popup->geometry().contains(global))
            return false;
        QPointer<ListBoxItem> entry = entryAt(global);
        if (!entry)
            return false;
        QPointer<QWidget> closing = popup;
        QMetaObject::invokeMethod(
            this,
            [entry, closing] {
                // Only a press that closed the pop-up counts, as where Qt hands it on.
                if (entry && (!closing || !closing->isVisible()) && !QApplication::activePopupWidget() &&
                    entry->isVisible() && entry->isEnabled())
                    entry->Choose();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    // The entry the press would have reached: none where a control of the entry (a button, an
    // input) would have taken it, or where a modal window blocks the entry's window.
    static ListBoxItem *entryAt(const QPoint &global)
    {
        for (QWidget *w = QApplication::widgetAt(global); w; w = w->parentWidget()) {
            if (auto *entry = qobject_cast<ListBoxItem *>(w)) {
                QWidget *modal = QApplication::activeModalWidget();
                return !modal || modal == entry->window() || modal->isAncestorOf(entry) ? entry : nullptr;
            }
            if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) ||
                qobject_cast<QAbstractScrollArea *>(w) || qobject_cast<QComboBox *>(w) ||
                qobject_cast<QAbstractSpinBox *>(w) || w->isWindow())
                return nullptr;
        }
        return nullptr;
    }
};

} // namespace

ListBox::ListBox(QWidget *parent) : Templated<QFrame>(parent)
{
    Styles::EnsureResources();
    PopupPressWatch::Ensure();
}

QVariant ListBox::ItemsSource() const
{
    QList<QObject *> items;
    for (ObservableObject *item : Items())
        items << item;
    return QVariant::fromValue(items);
}

QList<ObservableObject *> ListBox::Items() const
{
    QList<ObservableObject *> items;
    for (const QPointer<ObservableObject> &item : m_items)
        if (item)
            items << item.data();
    return items;
}

void ListBox::SetItemsSource(const QVariant &source)
{
    QList<ObservableObject *> items;
    if (source.canConvert<QList<QObject *>>() && source.metaType() == QMetaType::fromType<QList<QObject *>>()) {
        for (QObject *o : source.value<QList<QObject *>>())
            if (auto *vm = qobject_cast<ObservableObject *>(o))
                items << vm;
    } else {
        for (const QVariant &v : source.toList())
            if (auto *vm = qobject_cast<ObservableObject *>(v.value<QObject *>()))
                items << vm;
    }
    // A view model deleted meanwhile reads as none (never as whatever took its place in memory).
    bool same = items.size() == m_items.size();
    for (qsizetype i = 0; same && i < items.size(); ++i)
        same = m_items[i] && m_items[i].data() == items[i];
    if (same)
        return;
    const QVariant oldValue = SelectedValue();
    QObject *oldItem = SelectedItem();
    const bool hadSelection = m_selectedIndex >= 0;
    for (const QPointer<ObservableObject> &item : std::as_const(m_items))
        if (item && !items.contains(item.data()))
            disconnect(item, &QObject::destroyed, this, &ListBox::itemDestroyed);
    m_items.clear();
    for (ObservableObject *item : items) {
        m_items << QPointer<ObservableObject>(item);
        connect(item, &QObject::destroyed, this, &ListBox::itemDestroyed, Qt::UniqueConnection);
    }
    m_selectedIndex = oldItem ? items.indexOf(qobject_cast<ObservableObject *>(oldItem)) : -1;
    rebuild();
    emit ItemsSourceChanged();
    if (m_selectedIndex < 0 && hadSelection)
        emit SelectionChanged();
    if (SelectedValue() != oldValue)
        emit SelectedValueChanged(SelectedValue());
}

void ListBox::itemDestroyed()
{
    // Once, after whatever deletes them (often all at once) has finished.
    if (m_pruneQueued)
        return;
    m_pruneQueued = true;
    QMetaObject::invokeMethod(this, &ListBox::prune, Qt::QueuedConnection);
}

void ListBox::prune()
{
    m_pruneQueued = false;
    if (!m_items.contains(nullptr))
        return;
    const QVariant oldValue = SelectedValue();
    const bool hadSelection = m_selectedIndex >= 0;
    const QPointer<ObservableObject> selected =
        hadSelection ? m_items.value(m_selectedIndex) : QPointer<ObservableObject>();
    m_items.removeAll(nullptr);
    m_selectedIndex = selected ? m_items.indexOf(selected) : -1;
    rebuild();
    emit ItemsSourceChanged();
    if (hadSelection && m_selectedIndex < 0)
        emit SelectionChanged();
    if (SelectedValue() != oldValue)
        emit SelectedValueChanged(SelectedValue());
}

void ListBox::SetItemTemplate(ItemTemplate itemTemplate)
{
    m_itemTemplate = std::move(itemTemplate);
    rebuild();
}

void ListBox::SetOrientation(Qt::Orientation orientation)
{
    m_orientation = orientation;
}

void ListBox::SetSelectedIndex(int index)
{
    if (index < -1 || index >= m_items.size())
        index = -1;
    if (index == m_selectedIndex)
        return;
    const QVariant oldValue = SelectedValue();
    m_selectedIndex = index;
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i])
            m_entries[i]->SetIsSelected(i == index);
    emit SelectionChanged();
    if (SelectedValue() != oldValue)
        emit SelectedValueChanged(SelectedValue());
}

QObject *ListBox::SelectedItem() const
{
    return m_selectedIndex >= 0 ? m_items.value(m_selectedIndex).data() : nullptr;
}

QVariant ListBox::SelectedValue() const
{
    QObject *item = SelectedItem();
    if (!item)
        return {};
    if (m_selectedValuePath.isEmpty())
        return QVariant::fromValue(item);
    return item->property(m_selectedValuePath.toLatin1().constData());
}

void ListBox::SetSelectedValue(const QVariant &value)
{
    int found = -1;
    for (int i = 0; i < m_items.size() && found < 0 && value.isValid(); ++i) {
        if (!m_items[i])
            continue;
        const QVariant v = m_selectedValuePath.isEmpty()
                               ? QVariant::fromValue<QObject *>(m_items[i].data())
                               : m_items[i]->property(m_selectedValuePath.toLatin1().constData());
        if (v == value)
            found = i;
    }
    SetSelectedIndex(found);
}

QList<ListBoxItem *> ListBox::Entries() const
{
    QList<ListBoxItem *> entries;
    for (const auto &e : m_entries)
        if (e)
            entries << e.data();
    return entries;
}

void ListBox::InitializeComponent()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("itemsPanel"));
    auto *layout =
        new QBoxLayout(m_orientation == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QScrollArea *scroll = nullptr;
    if (m_scrollable) {
        scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("scrollViewer"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setMinimumSize(1, 1); // a narrow column may squeeze the list below the scroll bars' hint
        scroll->setWidget(panel);
        outer->addWidget(scroll);
    } else {
        panel->setParent(this);
        outer->addWidget(panel);
    }
    SetItemsPanel(scroll, panel, layout);
}

void ListBox::SetItemsPanel(QScrollArea *scroll, QWidget *panel, QBoxLayout *layout)
{
    m_scroll = scroll;
    m_panel = panel;
    m_layout = layout;
    rebuild();
}

void ListBox::rebuild()
{
    if (!m_layout)
        return;
    for (const auto &entry : m_entries)
        if (entry) {
            // An entry may be the sender of the change that rebuilds the list: delete it later.
            entry->hide();
            entry->deleteLater();
        }
    m_entries.clear();
    while (QLayoutItem *item = m_layout->takeAt(0))
        delete item;
    for (int i = 0; i < m_items.size(); ++i) {
        ListBoxItem *entry = m_itemTemplate ? m_itemTemplate() : new ListBoxItem;
        SetDataContext(entry, m_items[i].data());
        entry->SetIsSelected(i == m_selectedIndex);
        m_layout->addWidget(entry);
        // Built in place, before it is shown: a template may hide its own entry.
        entry->ApplyTemplate();
        m_entries << entry;
    }
    if (m_scrollable)
        m_layout->addStretch();
}

void ListBox::select(ListBoxItem *entry)
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i] == entry) {
            SetSelectedIndex(i);
            return;
        }
}

} // namespace Corvanti::Controls
