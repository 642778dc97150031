/*
 * Lists the layers in a card and keeps the settings editor of the current layer below it. Taps and
 * menu choices only send commands; what is shown comes from refresh(), which rebuilds the order of
 * rows from the view. Layers that hold shapes come first, and the others fold under a "Not used: "
 * row while at least one layer is in use. Rows are reused by layer id through layerRows_, and rows
 * or editors no longer wanted are hidden at once and deleted later. Whether the unused layers are
 * unfolded is the one choice kept here and not in the view.
 */
#include "design/inspector/layers_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

#include "app_scope.h"
#include "app_state.h"
#include "design/inspector/layer_settings.h"
#include "design/layer_labels.h"
#include "elided_text.h"
#include "fmt.h"
#include "footnote.h"
#include "group_card.h"
#include "group_row.h"
#include "panel_style.h"
#include "section_header.h"
#include "theme.h"

namespace {
constexpr int kListDisc = 14;
constexpr int kPencil = 22;
constexpr int kChevron = 18;
constexpr qreal kTintAlpha = 0.15;

const char* kFootnote =
    "Click a layer to change its settings below. Picking a shape picks its layer, and new drawings go on the "
    "highlighted layer. Right-click a layer to delete it; what's on it moves to the first layer.";

// A layer with no entry, or with one that is not a number, counts as empty.
long long countOf(const Json& counts, const std::string& id) {
  auto it = counts.find(id);
  if (it == counts.end() || !it->is_number()) return 0;
  return static_cast<long long>(std::trunc(it->get<double>()));
}

// "Add Layer": the accent plus and text, the whole row a tap target.
class AddLayerRow : public Tappable {
 public:
  explicit AddLayerRow(std::function<void()> onTap) {
    setObjectName("addLayer");
    setMinimumHeight(44);
    setOnTap(std::move(onTap));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(18);
    auto* plus = new QLabel;
    plus->setPixmap(inspector::icon(inspector::Icon::plus, 18, OrvaColour::accent).pixmap(18, 18));
    auto* label = new QLabel("Add Layer");
    label->setFont(orvaFont(17));
    inspector::setTextColour(label, OrvaColour::accent);
    row->addWidget(plus);
    row->addWidget(label, 1);
  }
};
}  // namespace

// ---- One layer's row ----------------------------------------------------------

LayerRow::LayerRow(std::string id, QWidget* parent)
    : Tappable(parent),
      id_(std::move(id)),
      disc_(new QLabel),
      name_(new ElidedText({}, Qt::AlignLeft, orvaFont(17), OrvaColour::text)),
      summary_(inspector::greyLabel({}, 12)),
      count_(inspector::greyLabel({}, 12)),
      pencil_(new QLabel),
      fade_(new QVariantAnimation(this)) {
  setObjectName(QString::fromStdString("layer " + id_));
  setMinimumHeight(52);
  // The tap only asks for the layer to become current; the highlight follows when setLayer() is
  // called with the new state.
  setOnTap([this] {
    AppState& app = AppScope::read(this);
    (void)app.run("currentLayer", Json{{"id", id_}});
  });
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 16, 8);
  row->setSpacing(0);
  disc_->setFixedSize(kListDisc, kListDisc);
  row->addWidget(disc_);
  row->addSpacing(10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  name_->setFont(orvaFont(17));
  summary_->setWordWrap(true);
  texts->addWidget(name_);
  texts->addWidget(summary_);
  row->addLayout(texts, 1);
  row->addSpacing(8);
  count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(count_);
  row->addSpacing(8);
  pencil_->setPixmap(
      inspector::icon(inspector::Icon::pencilCircle, kPencil, OrvaColour::accent).pixmap(kPencil, kPencil));
  pencil_->setFixedSize(kPencil, kPencil);
  row->addWidget(pencil_);
  fade_->setDuration(200);
  // The animation drives tint_ between 0 and 1, and paintEvent() turns it into the strength of the
  // highlight.
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    tint_ = v.toReal();
    update();
  });
}

// Called on every refresh, for new and reused rows alike, so it sets every part of the row again.
// Only a change of the current state touches the fade.
void LayerRow::setLayer(const Json& layer, long long count, bool current, bool canDelete) {
  canDelete_ = canDelete;
  disc_->setPixmap(inspector::colourDisc(inspector::layerColour(inspector::textOf(layer, "colorHex")), kListDisc));
  name_->setText(QString::fromStdString(inspector::textOf(layer, "name")));
  name_->setFont(orvaFont(17, current ? QFont::DemiBold : QFont::Normal));
  // The name of a layer that is not visible is drawn in the grey secondary colour.
  inspector::setTextColour(name_,
                           inspector::member(layer, "visible") == true ? OrvaColour::text : OrvaColour::secondaryText);
  summary_->setText(QString::fromStdString(layerSummary(layer)));
  count_->setText(count == 0
                      ? QString("empty")
                      : QString::fromStdString(withUnit(std::to_string(count), count == 1 ? "shape" : "shapes")));
  pencil_->setVisible(current);
  if (current != current_) {
    current_ = current;
    fade_->stop();
    // Starts from the present tint, so a fade turned round halfway, say at 0.5, goes back from
    // there without a jump.
    fade_->setStartValue(tint_);
    fade_->setEndValue(current ? 1.0 : 0.0);
    // A row not yet on screen takes the end value directly. refresh() shows a new row only after
    // this call, so a new current row appears fully tinted.
    if (isVisible()) fade_->start();
    else tint_ = current ? 1.0 : 0.0;
  }
}

QString LayerRow::name() const { return name_->text(); }
QString LayerRow::summary() const { return summary_->text(); }
QString LayerRow::countText() const { return count_->text(); }

void LayerRow::paintEvent(QPaintEvent*) {
  if (tint_ <= 0) return;
  QPainter p(this);
  QColor tint = OrvaColour::accent;
  // Full tint gives an opacity of 0.15, half tint 0.075.
  tint.setAlphaF(kTintAlpha * tint_);
  p.fillRect(rect(), tint);
}

void LayerRow::mouseReleaseEvent(QMouseEvent* e) {
  // The right button opens the row's menu; the left one taps it.
  if (e->button() != Qt::RightButton) return Tappable::mouseReleaseEvent(e);
  // Letting go outside the row cancels the click.
  if (!rect().contains(e->position().toPoint())) return;
  AppState& app = AppScope::read(this);
  // Copied so that the menu's action does not depend on this row, which may be gone by then.
  const std::string id = id_;
  if (canDelete_) {
    // Made without a parent so that deleting the row does not take the open menu with it; closing
    // the menu deletes it.
    auto* menu = new QMenu;
    menu->setObjectName("layerMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction("Delete");
    remove->setData("delete");
    menu->setStyleSheet(QString("QMenu::item { color: %1; }").arg(OrvaColour::destructive.name()));
    // The row may go when its layer does; the state outlives every menu.
    connect(remove, &QAction::triggered, &app, [&app, id] { (void)app.run("removeLayer", Json{{"id", id}}); });
    menu->popup(e->globalPosition().toPoint());
  }
}

// ---- The section --------------------------------------------------------------

LayersSection::LayersSection(QWidget* parent) : QWidget(parent), card_(new GroupCard), column_(new QVBoxLayout(this)) {
  setObjectName("layersSection");
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  column_->addWidget(new SectionHeader("Layers"));
  column_->addWidget(card_);
  column_->addWidget(new Footnote(kFootnote));

  // The empty label is a place for the chevron, which refresh() draws to match the folded or open
  // state.
  unusedRow_ = new GroupRow("Not used: ", {}, new QLabel, [this] { toggleUnused(); });
  unusedRow_->setObjectName("notUsed");
  addRow_ = new AddLayerRow([this] { (void)AppScope::read(this).run("addLayer"); });
  addRow_->setObjectName("addLayerRow");
  card_->addRow(unusedRow_);
  card_->addRow(addRow_);
  AppScope::of(this);
  refresh();
}

// Sends no command: folding changes only this widget, so refresh() has to be called here.
void LayersSection::toggleUnused() {
  showUnused_ = !showUnused_;
  refresh();
}

// Follows the layout's order from top to bottom and leaves out hidden rows, such as an unneeded
// "Not used: " row.
std::vector<QWidget*> LayersSection::rows() const {
  std::vector<QWidget*> out;
  auto* layout = card_->layout();
  for (int i = 0; i < layout->count(); ++i)
    if (QWidget* w = layout->itemAt(i)->widget(); w && !w->isHidden()) out.push_back(w);
  return out;
}

LayerRow* LayersSection::rowFor(const std::string& layerId) const {
  auto it = layerRows_.find(layerId);
  return it == layerRows_.end() ? nullptr : it->second;
}

void LayersSection::refresh() {
  // Held until the end, because the lists below store pointers into it.
  const auto view = AppScope::read(this).view();
  const Json& layers = inspector::member(*view, "layers");
  const Json& counts = inspector::member(*view, "shapeCounts");
  const std::string currentId = inspector::textOf(*view, "currentLayer");

  std::vector<const Json*> used, all, setAside;
  for (const auto& l : layers) {
    if (!l.is_object()) continue;
    all.push_back(&l);
    if (countOf(counts, inspector::textOf(l, "id")) > 0) used.push_back(&l);
  }
  // With no shapes anywhere, all layers are listed and none is set aside. With counts A 3, B 0 and
  // C 1, the card shows A, C, "Not used: B", then B if unfolded, and the add row.
  const std::vector<const Json*>& listed = used.empty() ? all : used;
  if (!used.empty())
    for (const Json* l : all)
      if (countOf(counts, inspector::textOf(*l, "id")) <= 0) setAside.push_back(l);

  // Rows are kept per layer id and only moved, so a row being clicked is never
  // deleted under its own event; rows of layers that went are deleted later.
  std::map<std::string, LayerRow*> kept;
  std::vector<QWidget*> order;
  // Reuses the layer's row or makes one, and notes its position. If an id occurs twice, the first
  // layer keeps the row, since the map has room for one.
  auto place = [&](const Json* l) {
    const std::string id = inspector::textOf(*l, "id");
    if (kept.count(id)) return;
    LayerRow* row = rowFor(id);
    if (!row) row = new LayerRow(id, card_);
    // Deleting is offered only while there are at least two layers.
    row->setLayer(*l, countOf(counts, id), id == currentId, all.size() >= 2);
    kept[id] = row;
    order.push_back(row);
  };
  for (const Json* l : listed) place(l);
  if (!setAside.empty()) {
    QString names;
    for (const Json* l : setAside)
      names += (names.isEmpty() ? "" : ", ") + QString::fromStdString(inspector::textOf(*l, "name"));
    unusedRow_->setTitle("Not used: " + names);
    auto* chevron = static_cast<QLabel*>(unusedRow_->trailing());
    chevron->setPixmap(inspector::icon(showUnused_ ? inspector::Icon::chevronDown : inspector::Icon::chevronRight,
                                       kChevron, OrvaColour::secondaryText)
                           .pixmap(kChevron, kChevron));
    order.push_back(unusedRow_);
    if (showUnused_)
      for (const Json* l : setAside) place(l);
  }
  order.push_back(addRow_);

  // This also covers layers that still exist but were folded away: their rows go, and unfolding
  // makes new ones.
  for (auto& [id, row] : layerRows_)
    if (!kept.count(id)) {
      // Still inside the scope until it goes: the state's signal that made it
      // go may reach it yet.
      card_->layout()->removeWidget(row);
      row->hide();
      row->deleteLater();
    }
  // Replaced only now, since the loop above needs the old map to find the rows that went.
  layerRows_ = std::move(kept);
  // Whatever is left below the wanted rows (the folded "Not used: " row) hides.
  auto* layout = static_cast<QVBoxLayout*>(card_->layout());
  // After step i the first i + 1 places are right. Widgets already in place are not taken out of
  // the layout.
  for (size_t i = 0; i < order.size(); ++i) {
    QWidget* w = order[i];
    if (layout->indexOf(w) != static_cast<int>(i)) {
      layout->removeWidget(w);
      layout->insertWidget(static_cast<int>(i), w);
    }
    w->show();
  }
  for (int i = static_cast<int>(order.size()); i < layout->count(); ++i)
    if (QWidget* w = layout->itemAt(i)->widget()) w->hide();
  card_->update();

  // The current layer's settings, fresh for each layer.
  const Json* current = nullptr;
  // Searches all layers, not just the listed ones, so a current layer folded under "Not used: "
  // still gets its settings.
  for (const Json* l : all)
    if (inspector::textOf(*l, "id") == currentId) {
      current = l;
      break;
    }
  // An editor belongs to one layer id, so another current layer, or none, ends it. Its destructor
  // closes a power slide that is still open.
  if (settings_ && (!current || settings_->layerId() != currentId)) {
    column_->removeWidget(settings_);
    settings_->hide();
    settings_->deleteLater();
    settings_ = nullptr;
  }
  // An editor that still fits is kept as it is, and its values are brought up to date by its own
  // refresh().
  if (current && !settings_) {
    settings_ = new LayerSettings(*current, this);
    column_->addWidget(settings_);
  }
}
