#pragma once
// Images of the program's resources: loaded once and kept, on the pool when asked asynchronously,
// and the picture element that shows one.

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <QWidget>

namespace Corvanti::Controls {

class ResourceImages {
public:
    // The image at a "res://" address, a resource or a file path; a null image when it cannot be read.
    static QImage Load(const QString &address);
    // The same on the thread pool; the caller resumes on its own thread.
    static QCoro::Task<QImage> LoadAsync(QString address);
    // What is shown in place of an image that failed to load.
    static QImage ErrorImage();
};

enum class Stretch { Fill, Uniform, UniformToFill };

// Paints an image into its rectangle, smoothly scaled.
class Picture : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Source READ Source WRITE SetSource NOTIFY SourceChanged)
public:
    explicit Picture(QWidget *parent = nullptr);

    QString Source() const { return m_source; }
    void SetSource(const QString &source);
    void SetStretch(Stretch stretch);
    const QImage &Image() const { return m_image; }

signals:
    void SourceChanged(const QString &source);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_source;
    QImage m_image;
    Stretch m_stretch = Stretch::Fill;
};

} // namespace Corvanti::Controls
