#pragma once
// The customer centre: three customer lists with search, grid and pager, two statistics tabs with
// growth charts, the row cells with their actions, and the two forms that edit one customer.

#include "shell/tools/CustomerCenterVM.h"

#include <QFrame>
#include <QWidget>

#include <memory>

class QTabWidget;
class QTableWidget;

namespace Corvanti::Core::Utils {
class ServiceCollection;
}

namespace Corvanti::Controls {
class PageControl;
}

namespace Corvanti::Tools {

class ChartView;

// Registers the customer tools' view models (new instances per request) over the customer service.
void AddCustomerTools(Core::Utils::ServiceCollection &services);

class CustomerCenter : public QWidget {
    Q_OBJECT
public:
    // Without a view model one is taken from the service container.
    explicit CustomerCenter(std::shared_ptr<CustomerCenterVM> vm = {}, QWidget *parent = nullptr);

    CustomerCenterVM *ViewModel() const { return m_vm.get(); }
    QTabWidget *Tabs() const { return m_tabs; }
    QList<QTableWidget *> Grids() const { return m_grids; }
    QList<Controls::PageControl *> Pagers() const { return m_pagers; }
    QList<ChartView *> Charts() const { return m_charts; }

    static const QStringList TabHeaders;
    static const QStringList ColumnHeaders;

private:
    QWidget *buildListTab(int kind);
    QWidget *buildOwnStatistics();
    QWidget *buildSubStatistics();
    void refreshGrids();

    std::shared_ptr<CustomerCenterVM> m_vm;
    QTabWidget *m_tabs = nullptr;
    QList<QTableWidget *> m_grids;
    QList<Controls::PageControl *> m_pagers;
    QList<ChartView *> m_charts;
    bool m_refreshQueued = false;
};

// The "操作" cell of one grid row; the kind is the list it belongs to.
class OperationCell : public QFrame {
    Q_OBJECT
public:
    OperationCell(int kind, CustomerRow row, CustomerCenterVM *vm, QWidget *parent);
    void Edit();
    QCoro::Task<void> Share();
    QCoro::Task<void> Delete();
    QCoro::Task<void> Unshare();
    void AddRemark();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    CustomerRow m_row;
    CustomerCenterVM *m_vm;
};

class OperationCellTemplate : public OperationCell {
    Q_OBJECT
public:
    OperationCellTemplate(CustomerRow row, CustomerCenterVM *vm, QWidget *parent = nullptr)
        : OperationCell(0, std::move(row), vm, parent)
    {}
};

class OperationCellTemplateSub : public OperationCell {
    Q_OBJECT
public:
    OperationCellTemplateSub(CustomerRow row, CustomerCenterVM *vm, QWidget *parent = nullptr)
        : OperationCell(1, std::move(row), vm, parent)
    {}
};

class OperationCellTemplateShare : public OperationCell {
    Q_OBJECT
public:
    OperationCellTemplateShare(CustomerRow row, CustomerCenterVM *vm, QWidget *parent = nullptr)
        : OperationCell(2, std::move(row), vm, parent)
    {}
};

// The form over one customer. It edits a copy, which goes back to the grid row only once saved.
class EditCustomerWindowBase : public QWidget {
    Q_OBJECT
public:
    CusTomerModelVM *customerModel() const { return m_copy.get(); }
    void setcustomerModel(CustomerRow row);
    CustomerCenterVM *ViewModel() const { return m_vm.get(); }
    virtual QCoro::Task<bool> editCustomer() = 0;
    QCoro::Task<void> SaveClicked();

protected:
    EditCustomerWindowBase(std::shared_ptr<CustomerCenterVM> vm, QWidget *parent);
    virtual void onSaveFailed() = 0;
    // One labelled group at (left, top) holding the input.
    QWidget *group(QWidget *panel, int left, int top, const QString &label, QWidget *input, int inputLeft = -1);
    // Makes the panel large enough to scroll to a widget placed on it.
    static void reach(QWidget *panel, const QWidget *placed);
    void bindText(QWidget *box, const char *property);

    std::shared_ptr<CustomerCenterVM> m_vm;
    CustomerRow m_row;
    std::shared_ptr<CusTomerModelVM> m_copy;
    QWidget *m_panel = nullptr;
};

class EditCusTomer : public EditCustomerWindowBase {
    Q_OBJECT
public:
    explicit EditCusTomer(std::shared_ptr<CustomerCenterVM> vm = {}, QWidget *parent = nullptr);
    QCoro::Task<bool> editCustomer() override;

protected:
    void onSaveFailed() override;
};

class EditCusTomerRemake : public EditCustomerWindowBase {
    Q_OBJECT
public:
    explicit EditCusTomerRemake(std::shared_ptr<CustomerCenterVM> vm = {}, QWidget *parent = nullptr);
    QCoro::Task<bool> editCustomer() override;

protected:
    void onSaveFailed() override {}
};

} // namespace Corvanti::Tools
