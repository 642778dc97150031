#pragma once
// Pictures made by the tests, a clock the tests turn by hand for the quiet
// times of the picture tools, and the inspector around them.
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <vector>

#include "delay.h"
#include "design/modal_sheet.h"
#include "test_inspector_fixture.h"

// Every wait goes into a list; `advance` moves the time on and runs, in
// order, the waits that are due whose context still lives.
class ManualClock {
 public:
  ManualClock() {
    previous_ = delay::install([this](int ms, QObject* context, delay::Task task) {
      waits_.push_back({now_ + ms, order_++, QPointer<QObject>(context), std::move(task)});
    });
  }
  ~ManualClock() { delay::install(std::move(previous_)); }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  void advance(int ms) {
    const long long until = now_ + ms;
    for (;;) {
      auto next = std::min_element(waits_.begin(), waits_.end(), [](const Wait& a, const Wait& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
      });
      if (next == waits_.end() || next->due > until) break;
      Wait w = std::move(*next);
      waits_.erase(next);
      now_ = w.due;
      if (w.context) w.task();
    }
    now_ = until;
  }
  size_t pending() const { return waits_.size(); }

 private:
  struct Wait {
    long long due;
    long long order;
    QPointer<QObject> context;
    delay::Task task;
  };
  delay::Scheduler previous_;
  std::vector<Wait> waits_;
  long long now_ = 0, order_ = 0;
};

// A white picture with a black square in its middle (a ring when `ring`),
// as a Base64 PNG.
inline std::string squarePicturePng(int side = 64, bool ring = false, bool blank = false) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  if (!blank) {
    QPainter p(&image);
    p.fillRect(side / 4, side / 4, side / 2, side / 2, Qt::black);
    if (ring) p.fillRect(side * 3 / 8, side * 3 / 8, side / 4, side / 4, Qt::white);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toBase64().toStdString();
}

// A picture shape of the design file, 40 x 40 mm, on `layer`.
inline Json pictureRecord(const std::string& id, const std::string& layer, const std::string& png, Json tone = nullptr,
                          int side = 64) {
  Json s = squareShape(id, layer, 10, 10, 40, 40, "image");
  s["lines"] = Json::array();
  s["layer"] = layer;
  s["picture"] = {{"format", "png"}, {"pixelWidth", side}, {"pixelHeight", side}, {"data", png}};
  if (!tone.is_null()) s["tone"] = tone;
  return s;
}

class PictureTest : public InspectorTest {
 protected:
  template <class W>
  W* find(const char* name = nullptr) const {
    return name ? window->findChild<W*>(name) : window->findChild<W*>();
  }
  ModalSheet* sheet() const { return window->findChild<ModalSheet*>(); }
  QImage shot(QWidget* widget, const std::string& name) { return shotOf(widget, name, folder); }

  ManualClock clock;
};
