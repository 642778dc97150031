// The wordmark's size and its inks.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "laser/wordmark.h"
#include "laser_test_support.h"

namespace {

TEST(Wordmark, SizeAndInk) {
  ensureLaserTestApp();
  Wordmark mark(44);
  EXPECT_EQ(mark.size(), QSize(107, 44));
  EXPECT_EQ(mark.accessibleName(), "Orva");
  QImage image(mark.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory, so the counts below need this fill.
  image.fill(Qt::white);
  mark.render(&image);
  int ink = 0, beam = 0, core = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The three colour bands don't overlap, and a white background pixel with its blue of 255
      // fits none of them, so only what the mark painted is counted, each pixel once at most.
      if (c.red() < 60 && c.green() < 60 && c.blue() < 60) ++ink;
      if (c.red() > 230 && c.green() > 70 && c.green() < 110 && c.blue() < 60) ++beam;
      if (c.red() > 240 && c.green() > 190 && c.blue() > 100 && c.blue() < 150) ++core;
    }
  EXPECT_GT(ink, 300);  // the letters
  EXPECT_GT(beam, 30);  // the beam and the spot
  EXPECT_GT(core, 2);   // the spot's core
}

}  // namespace
