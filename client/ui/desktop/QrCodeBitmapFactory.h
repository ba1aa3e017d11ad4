#pragma once
// QR code images: the module matrix of a text or bytes (level M) drawn black on white as a
// grayscale PNG of `scale` pixels per module with a quiet zone of `border` modules, written by a
// small PNG writer of its own, and loaded back into an image. Every failure gives none.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace Quelvan::Controls::Desktop::QrCodeBitmapFactory {

std::optional<QByteArray> TryCreatePng(const QString &text, int scale, int border);
std::optional<QByteArray> TryCreatePng(const QByteArray &bytes, int scale, int border);
// A null image when the bytes are no PNG.
QImage ImageFromPng(const QByteArray &png);

} // namespace Quelvan::Controls::Desktop::QrCodeBitmapFactory
