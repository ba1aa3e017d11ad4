#include "shell/controls/PageControl.h"
#include "core/i18n/T.h"

#include "shell/controls/Styles.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace Corvanti::Controls {

namespace {

// Template metrics.
constexpr QSize PanelSize(423, 35); // 423.2 x 35
constexpr QSize StepButtonSize(68, 30);
constexpr QSize PageButtonSize(39, 30); // 38.6875 x 30

// A row that wraps its buttons onto further rows inside a fixed area.
class WrapPanel : public QWidget {
public:
    using QWidget::QWidget;
    void Add(QWidget *child)
    {
        child->setParent(this);
        m_children << child;
        arrange();
    }
    // Later, as a button may be the one whose click led here.
    void Clear()
    {
        for (QWidget *w : m_children) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        m_children.clear();
    }

protected:
    void resizeEvent(QResizeEvent *) override { arrange(); }

private:
    void arrange()
    {
        int x = 0, y = 0, rowHeight = 0;
        for (QWidget *w : m_children) {
            const QSize s = w->size();
            if (x > 0 && x + s.width() > width()) {
                x = 0;
                y += rowHeight;
                rowHeight = 0;
            }
            w->move(x, y);
            x += s.width();
            rowHeight = qMax(rowHeight, s.height());
        }
    }
    QList<QWidget *> m_children;
};

QPushButton *pagerButton(const QString &text, const QString &name, QSize size)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setFixedSize(size);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

PageControl::PageControl(QWidget *parent) : Templated<QFrame>(parent)
{
    Styles::EnsureResources();
}

void PageControl::SetCurrentPage(int page)
{
    if (page == m_currentPage)
        return;
    m_currentPage = page;
    updatePageButtons();
    emit CurrentPageChanged(page);
}

void PageControl::SetPageSize(int size)
{
    if (size == m_pageSize)
        return;
    const int pages = TotalPages();
    m_pageSize = size;
    emit PageSizeChanged(size);
    if (TotalPages() != pages) {
        rebuildButtons();
        emit TotalPagesChanged(TotalPages());
    }
}

void PageControl::SetTotalItems(int total)
{
    if (total == m_totalItems)
        return;
    const int pages = TotalPages();
    m_totalItems = total;
    emit TotalItemsChanged(total);
    if (TotalPages() != pages) {
        rebuildButtons();
        emit TotalPagesChanged(TotalPages());
    }
}

int PageControl::TotalPages() const
{
    return static_cast<int>(std::ceil(static_cast<double>(m_totalItems) / static_cast<double>(m_pageSize)));
}

void PageControl::GoToPage(int page)
{
    page = qMax(page, 1);
    page = qMin(page, TotalPages());
    SetCurrentPage(page);
    OnPageChanged(m_currentPage);
}

void PageControl::NextPage()
{
    if (m_currentPage >= TotalPages())
        return;
    SetCurrentPage(m_currentPage + 1);
    OnPageChanged(m_currentPage);
}

void PageControl::PreviousPage()
{
    if (m_currentPage < 2)
        return;
    SetCurrentPage(m_currentPage - 1);
    OnPageChanged(m_currentPage);
}

void PageControl::OnPageChanged(int page)
{
    OnPageChanged(PageChangedEventArgs(page, m_pageSize));
}

void PageControl::OnPageChanged(const PageChangedEventArgs &e)
{
    emit PageChanged(e);
}

QList<QPushButton *> PageControl::Getbutons()
{
    QList<QPushButton *> buttons;
    const int pages = TotalPages();
    if (pages > 0) {
        auto *previous = pagerButton(Core::Utils::T::L(QStringLiteral("PageControl"), QStringLiteral("上一页")),
                                     QStringLiteral("previousButton"), StepButtonSize);
        connect(previous, &QPushButton::clicked, this, &PageControl::PreviousPage);
        buttons << previous;
    }
    for (int i = 1; i <= pages; ++i)
        buttons << GetPanel(i);
    if (pages > 0) {
        auto *next = pagerButton(Core::Utils::T::L(QStringLiteral("PageControl"), QStringLiteral("下一页")),
                                 QStringLiteral("nextButton"), StepButtonSize);
        connect(next, &QPushButton::clicked, this, &PageControl::NextPage);
        buttons << next;
    }
    return buttons;
}

QPushButton *PageControl::GetPanel(int page)
{
    auto *button = pagerButton(QString::number(page), QStringLiteral("pageButton"), PageButtonSize);
    // The sheet colours the current page's button by this state.
    button->setProperty("current", page == m_currentPage);
    connect(button, &QPushButton::clicked, this, [this, page] { GoToPage(page); });
    m_pageButtons << qMakePair(page, QPointer<QPushButton>(button));
    return button;
}

void PageControl::InitializeComponent()
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    auto *panel = new WrapPanel(this);
    panel->setObjectName(QStringLiteral("buttonMain"));
    panel->setFixedSize(PanelSize);
    stack->addWidget(panel);
    for (QPushButton *button : Getbutons())
        panel->Add(button);
}

// The total usually arrives after the pager is first shown, so the buttons follow the page count.
void PageControl::rebuildButtons()
{
    auto *panel =
        static_cast<WrapPanel *>(findChild<QWidget *>(QStringLiteral("buttonMain"), Qt::FindDirectChildrenOnly));
    if (!panel)
        return;
    panel->Clear();
    m_pageButtons.clear();
    for (QPushButton *button : Getbutons()) {
        panel->Add(button);
        button->show();
    }
}

void PageControl::updatePageButtons()
{
    for (const auto &[page, button] : m_pageButtons)
        if (button)
            SetState(button, "current", page == m_currentPage);
}

} // namespace Corvanti::Controls
