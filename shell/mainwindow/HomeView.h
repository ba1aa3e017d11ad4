#pragma once
// The page shown while no workspace entry is selected: a tile per messenger service with the switch
// that shows it in the left column, the signed-in user's card and the announcements.

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <stop_token>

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

// The signed-in user's picture on the home card: a white ring with the picture in a circle inside.
// It follows a fill description ("url(address) Clamp Fill"); a web address is downloaded, and a
// picture that cannot be read leaves the one shown.
class UserPicture : public QWidget {
    Q_OBJECT
public:
    explicit UserPicture(QWidget *parent = nullptr);
    ~UserPicture() override;

    void SetFill(const QString &fill);
    const QImage &Picture() const { return m_image; }

signals:
    void PictureChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<void> download(QUrl url, quint64 generation);
    void show(const QImage &image);

    QString m_address;
    QImage m_image;
    quint64 m_generation = 0;
    std::stop_source m_stop;
};

class HomeView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *DefaultUserFill = "url(res://Corvanti/Resources/user.jpg) Clamp Fill";
    static constexpr const char *CardBackgroundFill = "res://Corvanti/Resources/fast/zhanghuxinxi.png";
    static constexpr double TileOpacity = 0.9;

    explicit HomeView(ViewModel::MainWindowVM *homeVM, QWidget *parent = nullptr);
    ~HomeView() override;

    // Rebuilds the tiles from the full list of services, then reloads announcements in the background.
    void reflash();
    // One tile, last for -1, else at that position.
    void AddApp(ViewModel::AppItemVM *vm, int index = -1);

    QWidget *appListPanel() const { return m_appListPanel; }
    QList<QWidget *> Tiles() const;
    QLabel *Badge() const { return m_badge; }
    UserPicture *Picture() const { return m_avatar; }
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
    UserPicture *m_avatar = nullptr;
    Controls::ListBox *m_list = nullptr;
    QList<ViewModel::AppItemVM *> m_tileVMs; // owned
};

} // namespace Corvanti::View
