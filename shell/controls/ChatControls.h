#pragma once
// The horizontal account strip (a list in one row whose vertical wheel scrolls sideways) and the
// chat tab control with its tab headers.

#include "shell/controls/ListBox.h"

#include <QBrush>
#include <QScrollArea>

class QSplitter;
class QStackedWidget;
class QVBoxLayout;

namespace Corvanti::Controls {

// A scroll viewer that turns the vertical wheel into horizontal scrolling.
class ChatScrollViewer : public QScrollArea {
    Q_OBJECT
public:
    explicit ChatScrollViewer(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};

// A list box whose items stand in one horizontal row.
class ChatListBox : public ListBox {
    Q_OBJECT
public:
    explicit ChatListBox(QWidget *parent = nullptr);

protected:
    void InitializeComponent() override;
};

class ChatTabControl;

// A tab header; its content is shown by the tab control while it is selected.
class TabItem : public Templated<QFrame> {
    Q_OBJECT
    Q_PROPERTY(QString Header READ Header WRITE SetHeader NOTIFY HeaderChanged)
    Q_PROPERTY(bool IsSelected READ IsSelected NOTIFY IsSelectedChanged)
public:
    explicit TabItem(QWidget *parent = nullptr);

    QString Header() const { return m_header; }
    void SetHeader(const QString &header);
    bool IsSelected() const { return m_isSelected; }
    void SetContent(QWidget *content) { m_content = content; }
    QWidget *Content() const { return m_content; }

signals:
    void HeaderChanged(const QString &header);
    void IsSelectedChanged(bool selected);

protected:
    void InitializeComponent() override {}
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class ChatTabControl;
    void setSelected(bool selected);

    QString m_header;
    bool m_isSelected = false;
    QPointer<QWidget> m_content;
    QPointer<ChatTabControl> m_owner;
};

// Tab headers in a resizable, scrollable column at the left (60 to 200 wide), the selected tab's
// content at the right.
class ChatTabControl : public Templated<QFrame> {
    Q_OBJECT
    Q_PROPERTY(int SelectedIndex READ SelectedIndex WRITE SetSelectedIndex NOTIFY SelectionChanged)
public:
    static constexpr int HeaderMinWidth = 60;
    static constexpr int HeaderMaxWidth = 200;

    explicit ChatTabControl(QWidget *parent = nullptr);

    void AddTab(TabItem *header, QWidget *content);
    // Takes the tab and its content out (both deleted later) and leaves no tab selected.
    void RemoveTab(TabItem *header);
    QList<TabItem *> Items() const { return m_items; }
    int SelectedIndex() const { return m_selectedIndex; }
    void SetSelectedIndex(int index);

    QSplitter *Splitter() const { return m_splitter; }
    QWidget *HeaderColumn() const { return m_headBorder; }

signals:
    void SelectionChanged();

protected:
    void InitializeComponent() override;
    void showEvent(QShowEvent *event) override;

private:
    void place(TabItem *item);
    void fitHeaderColumn();

    QList<TabItem *> m_items;
    int m_selectedIndex = -1;
    QSplitter *m_splitter = nullptr;
    QWidget *m_headBorder = nullptr;
    QVBoxLayout *m_headerPanel = nullptr;
    QStackedWidget *m_contentPanel = nullptr;
    bool m_fitted = false;
};

// A tab header with a round avatar of `EllipseFill` (as it is when the template is built) and a
// white caption.
class ChatTabItem : public TabItem {
    Q_OBJECT
    Q_PROPERTY(QBrush EllipseFill READ EllipseFill WRITE SetEllipseFill)
public:
    explicit ChatTabItem(QWidget *parent = nullptr);

    QBrush EllipseFill() const { return m_ellipseFill; }
    void SetEllipseFill(const QBrush &fill) { m_ellipseFill = fill; }

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void InitializeComponent() override;
    bool event(QEvent *event) override;

private:
    QBrush m_ellipseFill;
    TextBlock *m_caption = nullptr;
};

// An alternative tab header with a glyph and an arrow that marks the selected tab.
class TabItemTemplate : public TabItem {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText NOTIFY TextChanged)
public:
    explicit TabItemTemplate(QWidget *parent = nullptr);

    QString Text() const { return m_text; }
    void SetText(const QString &glyph);

signals:
    void TextChanged(const QString &glyph);

protected:
    void InitializeComponent() override;

private:
    QString m_text;
};

} // namespace Corvanti::Controls
