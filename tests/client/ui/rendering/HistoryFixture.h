#pragma once
// Message rows for the history and message item tests: real rows built from stored messages, with
// the properties a test needs set on them afterwards.

#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

namespace Quelvan::Testing::History {

using Row = std::shared_ptr<Controls::ViewModels::MessageItemViewModel>;

inline Core::Models::ChatMessage Message(const QString &id, bool outgoing, const QString &body)
{
    Core::Models::ChatMessage m;
    m.Id = id;
    m.ConversationId = QStringLiteral("conv-1");
    m.Body = body;
    m.IsOutgoing = outgoing;
    m.SentAtMs = 1'800'000'000'000;
    return m;
}

inline Row MakeRow(const QString &id, bool outgoing, const QString &body,
                   const std::function<void(Core::Models::ChatMessage &)> &shape = {})
{
    Core::Models::ChatMessage m = Message(id, outgoing, body);
    if (shape)
        shape(m);
    return std::make_shared<Controls::ViewModels::MessageItemViewModel>(m);
}

inline void WithPicture(Core::Models::ChatMessage &m)
{
    Core::Models::AttachmentInfo a;
    a.Id = QStringLiteral("a-") + m.Id;
    a.MessageId = m.Id;
    a.FileName = QStringLiteral("photo.png");
    a.ContentType = QStringLiteral("image/png");
    a.Size = 1000;
    m.Attachments = {a};
}

// A picture to stand for a loaded preview: a diagonal split in two colours.
inline QImage PreviewPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, x * height > y * width ? 0xFF4A90D9 : 0xFFF5A623);
    return image;
}

// Moves the pointer out of the way when a test that moved it ends: a window shown later under it
// would start hovered.
// Declare it after the window it watches.
struct PointerParking {
    QWidget *Window;
    ~PointerParking()
    {
        // The screen's far corner, where no test puts a window.
        const QPoint corner = QGuiApplication::primaryScreen()->geometry().bottomRight();
        QTest::mouseMove(Window, Window->mapFromGlobal(corner));
        QCursor::setPos(corner);
        QTest::qWait(20);
    }
};

} // namespace Quelvan::Testing::History
