#pragma once
// The pager under a paged list: "上一页", one button per page, "下一页".

#include "shell/controls/ControlBase.h"

#include <QFrame>
#include <QList>
#include <QPointer>

class QPushButton;

namespace Corvanti::Controls {

struct PageChangedEventArgs {
    PageChangedEventArgs(int page, int pagesize) : page(page), pagesize(pagesize) {}
    int page;
    int pagesize;
};

class PageControl : public Templated<QFrame> {
    Q_OBJECT
    Q_PROPERTY(int CurrentPage READ CurrentPage WRITE SetCurrentPage NOTIFY CurrentPageChanged)
    Q_PROPERTY(int PageSize READ PageSize WRITE SetPageSize NOTIFY PageSizeChanged)
    Q_PROPERTY(int TotalItems READ TotalItems WRITE SetTotalItems NOTIFY TotalItemsChanged)
    Q_PROPERTY(int TotalPages READ TotalPages NOTIFY TotalPagesChanged)
public:
    explicit PageControl(QWidget *parent = nullptr);

    int CurrentPage() const { return m_currentPage; }
    void SetCurrentPage(int page);
    // Rows per page; at least 1 (the pager does not guard against 0).
    int PageSize() const { return m_pageSize; }
    void SetPageSize(int size);
    int TotalItems() const { return m_totalItems; }
    void SetTotalItems(int total);
    // Ceiling of TotalItems / PageSize.
    int TotalPages() const;

    // Clamps to at least 1, then to at most TotalPages (so with no pages the page is 0), selects it
    // and raises PageChanged.
    Q_INVOKABLE void GoToPage(int page);
    Q_INVOKABLE void NextPage();
    Q_INVOKABLE void PreviousPage();

    // The buttons from TotalPages as it is now: previous, one per page, next (none without pages).
    QList<QPushButton *> Getbutons();
    QPushButton *GetPanel(int page);

signals:
    void PageChanged(const Corvanti::Controls::PageChangedEventArgs &e);
    void CurrentPageChanged(int page);
    void PageSizeChanged(int size);
    void TotalItemsChanged(int total);
    void TotalPagesChanged(int pages);

protected:
    void InitializeComponent() override;
    void OnPageChanged(int page);
    virtual void OnPageChanged(const PageChangedEventArgs &e);

private:
    void rebuildButtons();
    void updatePageButtons();

    int m_currentPage = 1;
    int m_pageSize = 13;
    int m_totalItems = 0;
    QList<QPair<int, QPointer<QPushButton>>> m_pageButtons;
};

} // namespace Corvanti::Controls
