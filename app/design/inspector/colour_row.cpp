/*
 * Shows one colour with its path count and layer, and lets the user pick another layer from a
 * menu. setColour() fills the labels and remembers the colour's hex value and layer id. A tap
 * opens the menu, which fillMenu() builds at that moment from the current view and those two
 * remembered values. The choice goes out as a command, and the row itself changes only when
 * setColour() is called again.
 */
#include "design/inspector/colour_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <cmath>

#include "app_scope.h"
#include "app_state.h"
#include "design/layer_labels.h"
#include "fmt.h"
#include "glyphs.h"
#include "panel_style.h"
#include "theme.h"

namespace {
constexpr int kSwatch = 18;
constexpr qreal kSwatchRadius = 3;

// Drawn at twice the size, 36 by 36 pixels for 18 by 18 points, so it stays sharp on dense
// screens.
QPixmap swatch(const QColor& colour) {
  QPixmap px(kSwatch * 2, kSwatch * 2);
  px.setDevicePixelRatio(2);
  px.fill(Qt::transparent);
  QPainter p(&px);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(OrvaColour::grey, 0.5));
  p.setBrush(colour);
  // The inset of 0.25 is half the pen's width, so the outline runs from 0 to 18 and is not cut off
  // at the edges.
  p.drawRoundedRect(QRectF(0.25, 0.25, kSwatch - 0.5, kSwatch - 0.5), kSwatchRadius, kSwatchRadius);
  return px;
}

QPixmap upDownChevron() {
  return paintedIcon(12,
                     [](QPainter& p) {
                       p.setPen(QPen(OrvaColour::secondaryText, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                       // The two strokes mirror each other about y 12: 9 and 3.5 above, 15 and
                       // 20.5 below.
                       p.drawPolyline(QPolygonF({{6, 9}, {12, 3.5}, {18, 9}}));
                       p.drawPolyline(QPolygonF({{6, 15}, {12, 20.5}, {18, 15}}));
                     })
      .pixmap(12, 12);
}

// Gives the first layer with this id, or null when there is none or `layers` is no array. The
// result points into `layers` and must not be kept beyond it.
const Json* layerById(const Json& layers, const std::string& id) {
  if (!layers.is_array()) return nullptr;
  for (const auto& l : layers)
    if (l.is_object() && textOf(l, "id") == id) return &l;
  return nullptr;
}
}  // namespace

// Only a count of exactly 1 drops the "s", so none reads "0 paths".
std::string colourTitle(const std::string& name, long long paths) {
  return name + " \u00B7 " + std::to_string(paths) + " path" + (paths == 1 ? "" : "s");
}

ColourRow::ColourRow(QWidget* parent)
    : Tappable(parent),
      swatch_(new QLabel),
      title_(new QLabel),
      line_(inspector::greyLabel({}, 12)),
      layer_(inspector::greyLabel({}, 17)),
      menu_(new QMenu(this)) {
  setMinimumHeight(52);
  setCursor(Qt::PointingHandCursor);
  menu_->setObjectName("colourLayerMenu");
  // Connected to aboutToShow so that the entries are in place before the menu appears, however it
  // is opened.
  connect(menu_, &QMenu::aboutToShow, this, &ColourRow::fillMenu);
  setOnTap([this] { menu_->popup(mapToGlobal(QPoint(16, height()))); });
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 16, 8);
  row->setSpacing(0);
  swatch_->setFixedSize(kSwatch, kSwatch);
  row->addWidget(swatch_);
  row->addSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  title_->setFont(orvaFont(17));
  texts->addWidget(title_);
  texts->addWidget(line_);
  row->addLayout(texts, 1);
  row->addSpacing(8);
  row->addWidget(layer_);
  row->addSpacing(6);
  auto* chevron = new QLabel;
  chevron->setPixmap(upDownChevron());
  row->addWidget(chevron);
}

void ColourRow::setColour(const Json& colour, const Json& layers) {
  const std::string name = textOf(colour, "name"), hex = textOf(colour, "hex"), own = textOf(colour, "layer");
  const Json& paths = member(colour, "paths");
  swatch_->setPixmap(swatch(inspector::layerColour(hex)));
  // A path count that is no number is shown as 0.
  title_->setText(QString::fromStdString(colourTitle(name, paths.is_number() ? paths.get<long long>() : 0)));
  const Json* layer = layerById(layers, own);
  line_->setText(layer ? QString::fromStdString(colourLayerLine(*layer)) : QString());
  line_->setVisible(layer != nullptr);
  layer_->setText(layer ? QString::fromStdString(textOf(*layer, "name")) : QString());
  setToolTip(QString::fromStdString("Layer for " + name));

  // Needed by fillMenu(). ColoursSection reuses rows for other colours, so both must be set on
  // every call, or the menu would send the previous colour.
  hex_ = hex;
  layerId_ = own;
}

void ColourRow::fillMenu() {
  // Filled as it opens, never while a choice of it is being sent.
  menu_->clear();
  AppState& app = AppScope::read(this);
  for (const auto& l : listOr(*app.view(), "layers")) {
    if (!l.is_object()) continue;
    const std::string id = textOf(l, "id");
    QAction* a = menu_->addAction(asActionText(QString::fromStdString(textOf(l, "name"))));
    // A click toggles the check mark, but the menu is rebuilt at each opening, so the mark then
    // follows `layerId_` again.
    a->setCheckable(true);
    a->setChecked(id == layerId_);
    // The row may go with the next view; the state outlives every menu.
    connect(a, &QAction::triggered, &app, [&app, hex = hex_, id] {
      (void)app.run("colourLayer", Json{{"colour", hex}, {"layer", id}});
    });
  }
}

QString ColourRow::title() const { return title_->text(); }
QString ColourRow::layerLine() const { return line_->text(); }
QString ColourRow::layerName() const { return layer_->text(); }
