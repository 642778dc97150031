/*
 * Lets the user choose where a job burns through a drop-down and a grid of anchor buttons. Each
 * choice goes out through send() as one "setOrigin" command that carries mode and anchor together.
 * The widgets are not the source of the setting: refresh() reads the origin from the current view
 * and sets the drop-down, the grid's visibility, the chosen button and the footnote from it. A
 * clicked button is therefore marked by the next refresh(), not by the click.
 */
#include "design/inspector/job_origin_section.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app_scope.h"
#include "app_state.h"
#include "footnote.h"
#include "group_card.h"
#include "group_row.h"
#include "panel_style.h"
#include "section_header.h"
#include "theme.h"

namespace {
// Own copies of the two strings, so nothing points into the view once originOf() has returned.
struct Origin {
  std::string mode, anchor;
};

// Each value falls back by itself when it is not a string: a mode of "laserPosition" with no
// usable anchor gives "laserPosition" and "center".
Origin originOf(const Json& view) {
  const Json& o = inspector::member(view, "origin");
  const Json& mode = inspector::member(o, "mode");
  const Json& anchor = inspector::member(o, "anchor");
  return {mode.is_string() ? mode.get<std::string>() : "bed",
          anchor.is_string() ? anchor.get<std::string>() : "center"};
}
}  // namespace

const std::vector<Anchor>& anchors() {
  // Built on the first call and kept until the program ends, so AnchorButton can store a name
  // pointer without copying the text.
  static const std::vector<Anchor> all = {
      {"topLeft", "Top left"},        {"top", "Top"},     {"topRight", "Top right"},     {"left", "Left"},
      {"center", "Centre"},           {"right", "Right"}, {"bottomLeft", "Bottom left"}, {"bottom", "Bottom"},
      {"bottomRight", "Bottom right"}};
  return all;
}

// Any mode but "laserPosition" gets the bed text and the anchor is ignored. With it, "bottomLeft"
// reads as "the bottom left of the job".
std::string originFootnote(const std::string& mode, const std::string& anchor) {
  if (mode != "laserPosition") return "Burns exactly where it is drawn. Home the laser first.";
  std::string label = anchor;  // an unknown name is shown as it stands
  for (const auto& a : anchors())
    if (anchor == a.name) label = QString(a.label).toLower().toStdString();
  return "Put the material anywhere, move the laser to it, frame, then start: the " + label +
         " of the job (the red cross) burns where the laser is.";
}

AnchorButton::AnchorButton(const Anchor& anchor, QWidget* parent) : QAbstractButton(parent), anchor_(anchor.name) {
  setToolTip(anchor.label);
  setObjectName(anchor.name);
  setFixedSize(44, 34);
  setCursor(Qt::PointingHandCursor);
}

void AnchorButton::setChosen(bool chosen) {
  // refresh() calls this on every button, so only those whose state changes are repainted.
  if (chosen == chosen_) return;
  chosen_ = chosen;
  update();
}

void AnchorButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor tint = chosen_ ? OrvaColour::accent : QColor(0x78, 0x78, 0x80);
  tint.setAlphaF(chosen_ ? 0.15 : 0.12);
  p.setPen(Qt::NoPen);
  p.setBrush(tint);
  // The 2 pixel inset leaves a 40 by 30 plate inside the 44 by 34 button.
  p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
  const QPointF centre = QRectF(rect()).center();
  if (chosen_) {
    p.setPen(QPen(OrvaColour::accent, 2));
    p.setBrush(OrvaColour::accent);
  } else {
    p.setPen(QPen(OrvaColour::secondaryText, 1.6));
    p.setBrush(Qt::NoBrush);
  }
  p.drawEllipse(centre, 6, 6);
}

JobOriginSection::JobOriginSection(QWidget* parent)
    : QWidget(parent), mode_(inspector::dropDown()), gridBox_(new QWidget), footnote_(new Footnote({})) {
  setObjectName("jobOriginSection");
  mode_->setObjectName("originMode");
  gridBox_->setObjectName("originGrid");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new SectionHeader("Job origin"));
  auto* card = new GroupCard;
  column->addWidget(card);

  mode_->addItem("Where it is on the bed", "bed");
  mode_->addItem("At the laser's position", "laserPosition");
  mode_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  mode_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // activated comes only from a user's choice, so refresh() cannot send a command back. The anchor
  // is taken from the view, so changing the mode keeps the chosen point.
  connect(mode_, &QComboBox::activated, this, [this](int i) {
    send(mode_->itemData(i).toString().toStdString(), originOf(*AppScope::read(this).view()).anchor);
  });
  card->addRow(new GroupRow("Burn", {}, mode_));

  auto* gridColumn = new QVBoxLayout(gridBox_);
  gridColumn->setContentsMargins(16, 10, 16, 12);
  gridColumn->setSpacing(8);
  auto* title = new QLabel("Point under the laser");
  title->setFont(orvaFont(17));
  gridColumn->addWidget(title);
  auto* grid = new QGridLayout;
  grid->setSpacing(4);
  for (size_t i = 0; i < anchors().size(); ++i) {
    auto* b = new AnchorButton(anchors()[i]);
    const std::string name = anchors()[i].name;
    connect(b, &QAbstractButton::clicked, this, [this, name] { send("laserPosition", name); });
    // Three to a row: index 5, "right", lands in row 1, column 2.
    grid->addWidget(b, static_cast<int>(i / 3), static_cast<int>(i % 3));
    buttons_.push_back(b);
  }
  auto* gridRow = new QHBoxLayout;
  gridRow->addLayout(grid);
  gridRow->addStretch(1);
  gridColumn->addLayout(gridRow);
  card->addRow(gridBox_);
  column->addWidget(footnote_);

  AppScope::of(this);
  // Comes last because it uses the drop-down, the grid, the buttons and the footnote.
  refresh();
}

QString JobOriginSection::footnote() const { return footnote_->text(); }

void JobOriginSection::send(const std::string& mode, const std::string& anchor) {
  (void)AppScope::read(this).run("setOrigin", Json{{"origin", Json{{"mode", mode}, {"anchor", anchor}}}});
}

void JobOriginSection::refresh() {
  const Origin o = originOf(*AppScope::read(this).view());
  {
    const QSignalBlocker quiet(mode_);
    // An unknown mode gives index -1, which leaves the drop-down with nothing selected.
    mode_->setCurrentIndex(mode_->findData(QString::fromStdString(o.mode)));
  }
  const bool laser = o.mode == "laserPosition";
  gridBox_->setVisible(laser);
  // Marked even while the grid is hidden, so it is right when the grid appears. An unknown anchor
  // leaves no button chosen.
  for (auto* b : buttons_) b->setChosen(o.anchor == b->anchor());
  footnote_->setText(QString::fromStdString(originFootnote(o.mode, o.anchor)));
}
