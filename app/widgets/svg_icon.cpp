#include "svg_icon.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QtGlobal>

#include <memory>
#include <unordered_map>

#include "glyphs.h"

namespace {
// Every colour a drawing was painted in has its renderer, kept for the next
// paint: the icons come in a few theme colours, so a handful are made. The
// bound only guards against a caller painting in ever new colours.
constexpr size_t kMostRenderers = 256;

QSvgRenderer* renderer(const QString& name, const QColor& colour) {
  static std::unordered_map<QString, std::unique_ptr<QSvgRenderer>> made;
  const QString rgb = colour.name(QColor::HexRgb);
  const QString key = name + ' ' + rgb;
  if (auto it = made.find(key); it != made.end()) return it->second.get();
  QFile file(":/icons/" + name + ".svg");
  if (!file.open(QIODevice::ReadOnly)) {
    qWarning("No icon drawing named %s", qPrintable(name));
    return nullptr;
  }
  QByteArray text = file.readAll();
  text.replace("currentColor", rgb.toLatin1());
  auto drawing = std::make_unique<QSvgRenderer>(text);
  if (!drawing->isValid()) {
    qWarning("The icon drawing %s is not SVG that Qt can draw", qPrintable(name));
    return nullptr;
  }
  if (made.size() >= kMostRenderers) made.clear();
  return made.emplace(key, std::move(drawing)).first->second.get();
}
}  // namespace

void paintSvgIcon(QPainter& painter, const QString& name, const QRectF& target, const QColor& colour) {
  QSvgRenderer* drawing = renderer(name, colour);
  if (!drawing) return;
  painter.save();
  painter.setOpacity(painter.opacity() * colour.alphaF());
  drawing->render(&painter, target);
  painter.restore();
}

QIcon svgIcon(const QString& name, int size, const QColor& colour) {
  // paintedIcon paints on a 24-point grid, scaled to the size.
  return paintedIcon(size, [name, colour](QPainter& p) { paintSvgIcon(p, name, QRectF(0, 0, 24, 24), colour); });
}
