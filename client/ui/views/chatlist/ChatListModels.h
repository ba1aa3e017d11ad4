#pragma once
// The chat list's two list views stand over these models: the rows of one collection of the view
// model (FilteredConversations, GlobalSearchHits), taken again at each change notice of it, and the
// view's selection kept two-way with one selection property of the view model.

#include "client/ui/viewmodels/MainViewModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QListView;

namespace Quelvan::Controls::ChatList {

class ViewModelRowList : public QAbstractListModel {
    Q_OBJECT
public:
    // The row object (a QObject *).
    static constexpr int RowObjectRole = Qt::UserRole + 1;
    using Rows = std::function<QList<std::shared_ptr<QObject>>()>;

    // listProperty: the collection's name in the view model's notices; displayProperty: the row's
    // property read for the display role.
    ViewModelRowList(ViewModels::MainViewModel *viewModel, QString listProperty, Rows rows, QString displayProperty,
                     QObject *parent = nullptr);

    static ViewModelRowList *FilteredConversations(ViewModels::MainViewModel *viewModel, QObject *parent = nullptr);
    static ViewModelRowList *GlobalSearchHits(ViewModels::MainViewModel *viewModel, QObject *parent = nullptr);
    // The contact rows of the contact pickers (the new-chat panel, the contact share picker).
    static ViewModelRowList *FilteredContacts(ViewModels::MainViewModel *viewModel, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    QObject *RowAt(int row) const;
    // -1 when the object is not a row of the list.
    int RowOf(const QObject *object) const;

private:
    void onChanged(const QString &name);
    void take();
    void onRowChanged(QObject *row);

    QPointer<ViewModels::MainViewModel> m_viewModel;
    QString m_listProperty;
    Rows m_rows;
    QString m_displayProperty;
    // Held, so that a row the view model let go lives until the view has taken the new list.
    QList<std::shared_ptr<QObject>> m_items;
    // A row that changes after it was listed (its avatar arrives later) is painted again.
    QList<QMetaObject::Connection> m_rowNotices;
};

// Keeps a list view's single selection and one selection property of the view model the same: a
// choice in the view writes the property, a change of the property (or a new list) selects its row,
// or nothing when the selected object is not listed.
class ListSelectionSync : public QObject {
    Q_OBJECT
public:
    using Read = std::function<QObject *()>;
    using Write = std::function<void(QObject *)>;

    ListSelectionSync(QListView *view, ViewModelRowList *model, ViewModels::MainViewModel *viewModel,
                      QString selectedProperty, Read read, Write write);

    static ListSelectionSync *SelectedConversation(QListView *view, ViewModelRowList *model,
                                                   ViewModels::MainViewModel *viewModel);
    static ListSelectionSync *SelectedGlobalSearchHit(QListView *view, ViewModelRowList *model,
                                                      ViewModels::MainViewModel *viewModel);

    // Selects the view model's selected object in the view.
    void Pull();

private:
    void push();

    QPointer<QListView> m_view;
    QPointer<ViewModelRowList> m_model;
    QString m_selectedProperty;
    Read m_read;
    Write m_write;
    bool m_syncing = false;
};

} // namespace Quelvan::Controls::ChatList
