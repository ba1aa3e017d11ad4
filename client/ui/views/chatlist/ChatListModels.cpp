#include "client/ui/views/chatlist/ChatListModels.h"

#include <QItemSelectionModel>
#include <QListView>

#include <utility>

namespace Quelvan::Controls::ChatList {

namespace {

// The theme colours the rows are painted in: a change repaints every row.
const QStringList RowColourNames = {QStringLiteral("ThemeText"), QStringLiteral("ThemeMuted"),
                                    QStringLiteral("ThemeSurface"), QStringLiteral("IsDarkTheme")};

} // namespace

ViewModelRowList::ViewModelRowList(ViewModels::MainViewModel *viewModel, QString listProperty, Rows rows,
                                   QString displayProperty, QObject *parent)
    : QAbstractListModel(parent), m_viewModel(viewModel), m_listProperty(std::move(listProperty)),
      m_rows(std::move(rows)), m_displayProperty(std::move(displayProperty))
{
    take();
    connect(viewModel, &Corvanti::ObservableObject::PropertyChanged, this, &ViewModelRowList::onChanged);
}

void ViewModelRowList::take()
{
    for (const auto &notice : std::exchange(m_rowNotices, {}))
        disconnect(notice);
    m_items = m_rows();
    for (const auto &item : m_items)
        if (auto *observable = qobject_cast<Corvanti::ObservableObject *>(item.get())) {
            QObject *row = item.get();
            m_rowNotices << connect(observable, &Corvanti::ObservableObject::PropertyChanged, this,
                                    [this, row] { onRowChanged(row); });
        }
}

void ViewModelRowList::onRowChanged(QObject *row)
{
    const int at = RowOf(row);
    if (at >= 0)
        emit dataChanged(index(at), index(at));
}

ViewModelRowList *ViewModelRowList::FilteredConversations(ViewModels::MainViewModel *viewModel, QObject *parent)
{
    return new ViewModelRowList(
        viewModel, QStringLiteral("FilteredConversations"),
        [viewModel] {
            QList<std::shared_ptr<QObject>> out;
            for (const auto &row : viewModel->FilteredConversations())
                out.append(row);
            return out;
        },
        QStringLiteral("Title"), parent);
}

ViewModelRowList *ViewModelRowList::FilteredContacts(ViewModels::MainViewModel *viewModel, QObject *parent)
{
    return new ViewModelRowList(
        viewModel, QStringLiteral("FilteredContacts"),
        [viewModel] {
            QList<std::shared_ptr<QObject>> out;
            for (const auto &row : viewModel->FilteredContacts())
                out.append(row);
            return out;
        },
        QStringLiteral("DisplayName"), parent);
}

ViewModelRowList *ViewModelRowList::GlobalSearchHits(ViewModels::MainViewModel *viewModel, QObject *parent)
{
    return new ViewModelRowList(
        viewModel, QStringLiteral("GlobalSearchHits"),
        [viewModel] {
            QList<std::shared_ptr<QObject>> out;
            for (const auto &hit : viewModel->GlobalSearchHits())
                out.append(hit);
            return out;
        },
        QStringLiteral("ConversationTitle"), parent);
}

int ViewModelRowList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ViewModelRowList::data(const QModelIndex &index, int role) const
{
    QObject *row = index.isValid() ? RowAt(index.row()) : nullptr;
    if (!row)
        return {};
    if (role == RowObjectRole)
        return QVariant::fromValue(row);
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return row->property(m_displayProperty.toLatin1().constData());
    return {};
}

QObject *ViewModelRowList::RowAt(int row) const
{
    return row >= 0 && row < m_items.size() ? m_items.at(row).get() : nullptr;
}

int ViewModelRowList::RowOf(const QObject *object) const
{
    if (!object)
        return -1;
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.at(i).get() == object)
            return i;
    return -1;
}

void ViewModelRowList::onChanged(const QString &name)
{
    if (name == m_listProperty) {
        beginResetModel();
        take();
        endResetModel();
    } else if (RowColourNames.contains(name) && !m_items.isEmpty()) {
        emit dataChanged(index(0), index(int(m_items.size()) - 1));
    }
}

// ---- Selection ----------------------------------------------------------------------------------

ListSelectionSync::ListSelectionSync(QListView *view, ViewModelRowList *model, ViewModels::MainViewModel *viewModel,
                                     QString selectedProperty, Read read, Write write)
    : QObject(view), m_view(view), m_model(model), m_selectedProperty(std::move(selectedProperty)),
      m_read(std::move(read)), m_write(std::move(write))
{
    view->setModel(model);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { push(); });
    connect(model, &QAbstractItemModel::modelReset, this, &ListSelectionSync::Pull);
    connect(viewModel, &Corvanti::ObservableObject::PropertyChanged, this, [this](const QString &name) {
        if (name == m_selectedProperty)
            Pull();
    });
    Pull();
}

ListSelectionSync *ListSelectionSync::SelectedConversation(QListView *view, ViewModelRowList *model,
                                                           ViewModels::MainViewModel *viewModel)
{
    return new ListSelectionSync(
        view, model, viewModel, QStringLiteral("SelectedConversation"),
        [viewModel] { return viewModel->SelectedConversation(); },
        [viewModel](QObject *row) { viewModel->setSelectedConversation(row); });
}

ListSelectionSync *ListSelectionSync::SelectedGlobalSearchHit(QListView *view, ViewModelRowList *model,
                                                              ViewModels::MainViewModel *viewModel)
{
    return new ListSelectionSync(
        view, model, viewModel, QStringLiteral("SelectedGlobalSearchHit"),
        [viewModel]() -> QObject * { return viewModel->SelectedGlobalSearchHit(); },
        [viewModel](QObject *hit) {
            viewModel->setSelectedGlobalSearchHit(qobject_cast<ViewModels::GlobalSearchHitViewModel *>(hit));
        });
}

void ListSelectionSync::Pull()
{
    if (!m_view || !m_model || m_syncing)
        return;
    m_syncing = true;
    QItemSelectionModel *selection = m_view->selectionModel();
    const int row = m_model->RowOf(m_read());
    if (row < 0) {
        selection->clearSelection();
    } else {
        const QModelIndex index = m_model->index(row);
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    m_syncing = false;
}

void ListSelectionSync::push()
{
    if (!m_view || !m_model || m_syncing)
        return;
    const QModelIndexList chosen = m_view->selectionModel()->selectedIndexes();
    QObject *row = chosen.isEmpty() ? nullptr : m_model->RowAt(chosen.first().row());
    if (row == m_read())
        return;
    m_syncing = true;
    m_write(row);
    m_syncing = false;
    // The view model may refuse or choose another object: show what it holds.
    Pull();
}

} // namespace Quelvan::Controls::ChatList
