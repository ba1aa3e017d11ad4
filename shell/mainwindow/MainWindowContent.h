#pragma once
// The overlay the main window lays over its workspace and home page for the large tool pages: a
// header line (title and close button) over a content area. Hidden means closed.

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace Corvanti::Controls {
class FaButton;
}

namespace Corvanti::View {

class MainWindowContent : public QWidget {
    Q_OBJECT
public:
    explicit MainWindowContent(QWidget *parent = nullptr);

    // A text or a view as the title.
    void setHeaderContent(const QVariant &header);
    void setHeaderContent(QWidget *header);
    QString HeaderText() const;
    // The page shown; none empties the area and releases the previous page.
    void setMainContent(QWidget *page);
    QWidget *MainContent() const { return m_main; }
    Controls::FaButton *CloseButton() const { return m_close; }

    // Opening: title, page, then visible.
    void Open(const QString &title, QWidget *page);
    // Closing from outside: collapsed first, then emptied.
    void CloseFromOutside();

signals:
    void VisibilityChanged(bool visible);

public:
    void setVisible(bool visible) override;

private:
    QHBoxLayout *m_headerHolder = nullptr;
    QVBoxLayout *m_mainHolder = nullptr;
    QScrollArea *m_scroll = nullptr;
    QPointer<QWidget> m_header;
    QPointer<QWidget> m_main;
    Controls::FaButton *m_close = nullptr;
};

} // namespace Corvanti::View
