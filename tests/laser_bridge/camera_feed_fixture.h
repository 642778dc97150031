#pragma once
// What the camera feed's and the camera card's tests share: JPEG pictures of
// one colour, the frame requests a peer saw, and a shown window around a card.
#include <QBuffer>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "road_fixture.h"

// A picture of one colour as JPEG bytes.
inline QByteArray jpegOf(QColor colour, QSize size = {64, 48}) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "JPEG", 95);
  return bytes;
}

// Whether a picture is (nearly) that colour at its centre.
inline bool looksLike(const QImage& image, QColor colour) {
  if (image.isNull()) return false;
  const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
  return std::abs(c.red() - colour.red()) < 24 && std::abs(c.green() - colour.green()) < 24 &&
         std::abs(c.blue() - colour.blue()) < 24;
}

inline QByteArray frameReply(const QByteArray& jpeg, long long seq) {
  return CannedPeer::http(200, jpeg, "image/jpeg", "X-Frame: " + QByteArray::number(seq) + "\r\n");
}

// The "after" of every frame request the peer saw, in order.
inline std::vector<long long> frameAfters(const CannedPeer& peer) {
  std::vector<long long> out;
  for (const QByteArray& r : peer.requests()) {
    const QByteArray line = r.left(r.indexOf("\r\n"));
    const qsizetype at = line.indexOf("/api/camera/frame?after=");
    if (at < 0) continue;
    const QByteArray rest = line.mid(at + 24);
    out.push_back(rest.left(rest.indexOf(' ')).toLongLong());
  }
  return out;
}

// A window of the program's size with one widget in it, shown.
struct ShownWindow {
  QWidget window;
  explicit ShownWindow(QWidget* content, QSize size = {1280, 800}) {
    window.resize(size);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(16, 16, 16, 16);
    content->setParent(&window);
    layout->addWidget(content, 0, Qt::AlignTop);
    window.show();
  }
};
