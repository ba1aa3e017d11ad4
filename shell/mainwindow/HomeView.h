#pragma once
// The page shown while no workspace entry is selected: a tile per messenger service with the switch
// that shows it in the left column, the signed-in user's card and the announcements.

#include <QPointer>
#include <QWidget>

class QLabel;

namespace Corvanti::Controls {
class ElButton;
class ElSwitch;
class ListBox;
} // namespace Corvanti::Controls

namespace Corvanti::ViewModel {
class AppItemVM;
class MainWindowVM;
} // namespace Corvanti::ViewModel

namespace Corvanti::View {

class HomeView : public QWidget {
    Q_OBJECT
public:
    explicit HomeView(ViewModel::MainWindowVM *homeVM, QWidget *parent = nullptr);
    ~HomeView() override;

    // Rebuilds the tiles from the full list of services, then reloads announcements in the background.
    void reflash();
    // One tile, last for -1, else at that position.
    void AddApp(ViewModel::AppItemVM *vm, int index = -1);

    QWidget *appListPanel() const { return m_appListPanel; }
    QList<QWidget *> Tiles() const;
    QLabel *Badge() const { return m_badge; }
    Controls::ListBox *Announcements() const { return m_list; }

signals:
    void FastTrackClick(const QString &Content);

private:
    void InitializeComponent();
    void OnInitialized();
    void fillTiles();
    void updateAnnouncements();

    QPointer<ViewModel::MainWindowVM> m_homeVM;
    QWidget *m_appListPanel = nullptr;
    QLabel *m_badge = nullptr;
    QLabel *m_avatar = nullptr;
    Controls::ListBox *m_list = nullptr;
    QList<ViewModel::AppItemVM *> m_tileVMs; // owned
};

} // namespace Corvanti::View
