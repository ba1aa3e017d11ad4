#pragma once
// A list of item widgets built from a list of view models by an item template, with selection and
// mouse-over states that the sheets colour.

#include "shell/controls/ControlBase.h"

#include <QFrame>
#include <QList>
#include <QPointer>

#include <functional>

class QBoxLayout;
class QScrollArea;

namespace Corvanti::Controls {

class ListBox;

// One entry; its data context is its view model. Subclasses build their template in
// InitializeComponent, when the entry is first shown.
class ListBoxItem : public Templated<QFrame> {
    Q_OBJECT
    Q_PROPERTY(bool IsSelected READ IsSelected WRITE SetIsSelected NOTIFY IsSelectedChanged)
    Q_PROPERTY(bool IsMouseOver READ IsMouseOver NOTIFY IsMouseOverChanged)
public:
    explicit ListBoxItem(QWidget *parent = nullptr);

    bool IsSelected() const { return m_isSelected; }
    void SetIsSelected(bool selected);
    bool IsMouseOver() const { return m_isMouseOver; }

    ObservableObject *Item() const { return DataContextOf(this); }
    ListBox *Owner() const;
    // Makes this entry its list's selected one, as a press on it does.
    void Choose();

signals:
    void IsSelectedChanged(bool selected);
    void IsMouseOverChanged(bool over);

protected:
    void InitializeComponent() override {}
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_isSelected = false;
    bool m_isMouseOver = false;
};

class ListBox : public Templated<QFrame> {
    Q_OBJECT
    // A QList<QObject *> or a QVariantList of view models.
    Q_PROPERTY(QVariant ItemsSource READ ItemsSource WRITE SetItemsSource NOTIFY ItemsSourceChanged)
    Q_PROPERTY(int SelectedIndex READ SelectedIndex WRITE SetSelectedIndex NOTIFY SelectionChanged)
    Q_PROPERTY(QObject *SelectedItem READ SelectedItem NOTIFY SelectionChanged)
    Q_PROPERTY(QVariant SelectedValue READ SelectedValue WRITE SetSelectedValue NOTIFY SelectedValueChanged)
public:
    using ItemTemplate = std::function<ListBoxItem *()>;

    explicit ListBox(QWidget *parent = nullptr);

    // The list holds its view models weakly: one its owner deletes while it is shown drops out of
    // the list (its entry goes with the next turn of the event loop), and is never read again.
    QVariant ItemsSource() const;
    void SetItemsSource(const QVariant &items);
    QList<ObservableObject *> Items() const;
    void SetItemTemplate(ItemTemplate itemTemplate);
    // The property of a view model that is the item's value (SelectedValue).
    void SetSelectedValuePath(const QString &path) { m_selectedValuePath = path; }
    void SetOrientation(Qt::Orientation orientation);
    // A list that is not scrollable is as tall as its entries (a list nested in an entry).
    void SetScrollable(bool scrollable) { m_scrollable = scrollable; }

    int SelectedIndex() const { return m_selectedIndex; }
    void SetSelectedIndex(int index);
    QObject *SelectedItem() const;
    // Selects the first item whose value equals this one; none when no item has it.
    QVariant SelectedValue() const;
    void SetSelectedValue(const QVariant &value);

    // The entries, in item order, once the template is built.
    QList<ListBoxItem *> Entries() const;
    QScrollArea *ScrollViewer() const { return m_scroll; }

signals:
    void ItemsSourceChanged();
    void SelectionChanged();
    void SelectedValueChanged(const QVariant &value);

protected:
    void InitializeComponent() override;
    // Where the entries go; set by InitializeComponent.
    void SetItemsPanel(QScrollArea *scroll, QWidget *panel, QBoxLayout *layout);

private:
    friend class ListBoxItem;
    void rebuild();
    void select(ListBoxItem *entry);
    // Drops the view models deleted meanwhile, with their entries.
    void itemDestroyed();
    void prune();

    QList<QPointer<ObservableObject>> m_items;
    bool m_pruneQueued = false;
    ItemTemplate m_itemTemplate;
    QString m_selectedValuePath;
    Qt::Orientation m_orientation = Qt::Vertical;
    bool m_scrollable = true;
    int m_selectedIndex = -1;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_panel = nullptr;
    QBoxLayout *m_layout = nullptr;
    QList<QPointer<ListBoxItem>> m_entries;
};

} // namespace Corvanti::Controls
