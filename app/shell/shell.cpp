/*
 * Puts a toolbar over a stack of two tabs and keeps both in step with the application state. The
 * constructor builds the toolbar's parts, then the tabs, and only then calls refresh(), which
 * touches nearly all of them. Button taps change the state or the design controller; the
 * controller's changed signal leads back to refresh(), which sets visibility, marks and actions
 * and ends in layoutToolbar(). The toolbar has no layout of its own, so an event filter places its
 * parts again on each resize. The same filter spots the first paint and has the queued start-up
 * callbacks run once after it.
 */
#include "shell/shell.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app_scope.h"
#include "app_state.h"
#include "design/camera_dev_hooks.h"
#include "design/design_controller.h"
#include "design/design_menus.h"
#include "design/design_screen.h"
#include "footnote.h"
#include "glyphs.h"
#include "laser/laser_tab.h"
#include "rounded_panel.h"
#include "section_header.h"
#include "symbol_icon.h"
#include "theme.h"

namespace {
constexpr int kToolbarHeight = 64;
constexpr int kToolbarMargin = 14;
constexpr int kMenuGap = 4;  // between a toolbar button and its menu

// A white pill-shaped group with a soft shadow.
QWidget* pillGroup(QWidget* parent) {
  auto* group = new RoundedPanel(Qt::white, 22, true, parent);
  // Callers add their buttons through this layout, which leaves no margin or spacing, so they sit
  // edge to edge inside the pill.
  auto* row = new QHBoxLayout(group);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  return group;
}

// One tab segment: text 18 points, medium; accent text on light grey when current.
class TabSegment : public Tappable {
 public:
  TabSegment(const QString& text, std::function<void()> onTap, QWidget* parent) : Tappable(parent), text_(text) {
    setFont(orvaFont(18, QFont::Medium));
    setOnTap(std::move(onTap));
  }
  void setCurrent(bool current) {
    current_ = current;
    update();
  }
  bool current() const { return current_; }
  // Leaves 20 points on each side of the text. At a height of 44 the painted ends get a radius of
  // 22, which makes them full half circles.
  QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text_) + 40, 44}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (current_) {
      p.setPen(Qt::NoPen);
      p.setBrush(OrvaColour::lightGrey);
      p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
    p.setPen(current_ ? OrvaColour::accent : OrvaColour::text);
    p.drawText(rect(), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
  bool current_ = false;
};

void drop(std::optional<std::string>) {}  // toolbar edits show no refusal
}  // namespace

ToolbarButton::ToolbarButton(const QString& tooltip, QWidget* parent) : Tappable(parent) {
  setToolTip(tooltip);
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
}

void ToolbarButton::setSymbol(int kind) {
  symbol_ = kind;
  update();
}

void ToolbarButton::setIcon(const QIcon& icon, int size) {
  icon_ = icon;
  iconSize_ = size;
  update();
}

void ToolbarButton::setOn(bool on) {
  on_ = on;
  update();
}

// An empty action clears the tap handler, and paintEvent() then greys the icon through
// hasAction(). A real action is wrapped so that a std::exception ends as a warning: Qt does not
// support exceptions that leave an event handler.
void ToolbarButton::setAction(std::function<void()> action) {
  if (!action) return setOnTap({});
  setOnTap([action = std::move(action)] {
    try {
      action();
    } catch (const std::exception& e) {
      qWarning("A toolbar action failed: %s", e.what());
    }
  });
}

void ToolbarButton::press() { tap(); }

void ToolbarButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (on_) {
    p.setPen(Qt::NoPen);
    p.setBrush(OrvaColour::lightGrey);
    p.drawRoundedRect(QRectF(rect()), 22, 22);
  }
  // A symbol takes precedence: once one is set, the icon is not drawn. The painter is moved so
  // that the 22-point symbol is centred, 15 from the left and 11 from the top of a 52 x 44 button.
  if (symbol_) {
    p.translate((width() - 22) / 2.0, (height() - 22) / 2.0);
    SymbolIcon::paint(p, static_cast<SymbolKind>(*symbol_), 22, Qt::black);
    return;
  }
  QPixmap px = icon_.pixmap(QSize(iconSize_, iconSize_), devicePixelRatioF());
  if (!hasAction()) {
    QPainter tint(&px);
    // SourceIn keeps the icon's transparency and replaces its colour, so only the glyph's own
    // shape turns grey, not the square around it.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(px.rect(), QColor(0xC7, 0xC7, 0xCC));
  }
  p.drawPixmap(QRect((width() - iconSize_) / 2, (height() - iconSize_) / 2, iconSize_, iconSize_), px);
}

Shell::Shell(QWidget* parent) : QWidget(parent), controller_(new DesignController(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  toolbar_ = new QWidget;
  toolbar_->setObjectName("toolbar");
  toolbar_->setFixedHeight(kToolbarHeight);
  toolbar_->setAutoFillBackground(true);
  QPalette white = toolbar_->palette();
  white.setColor(QPalette::Window, Qt::white);
  toolbar_->setPalette(white);
  // The toolbar's parts are placed by hand, so its resizes have to be seen here. The filter also
  // catches its first paint.
  toolbar_->installEventFilter(this);
  column->addWidget(toolbar_);
  auto* divider = new QFrame;
  divider->setFixedHeight(1);
  divider->setStyleSheet(QString("background: %1;").arg(OrvaColour::divider.name(QColor::HexArgb)));
  column->addWidget(divider);

  addLeading();
  addTabSwitch();
  addTrailing();

  body_ = new QStackedWidget(this);
  design_ = new DesignScreen(*controller_, body_);
  design_->setObjectName("designScreen");
  laser_ = new LaserTab(body_);
  laser_->setObjectName("laserTab");
  // The order of these two sets the indexes refresh() uses: 0 for the design tab, 1 for the laser
  // tab.
  body_->addWidget(design_);
  body_->addWidget(laser_);
  column->addWidget(body_, 1);

  connect(controller_, &DesignController::changed, this, &Shell::refresh);
  AppScope::of(this);
  // The first refresh must come after all parts exist, since it uses the tab stack, the segments
  // and the buttons without checking them.
  refresh();

  planAfterFirstFrame();
}

// Left part: tools, multi-select, Add.
void Shell::addLeading() {
  leading_ = new QWidget(toolbar_);
  leading_->setObjectName("toolbarLeading");
  auto* left = new QHBoxLayout(leading_);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);
  QWidget* tools = pillGroup(leading_);
  select_ = new ToolbarButton("Select", tools);
  select_->setObjectName("selectButton");
  select_->setSymbol(static_cast<int>(SymbolKind::cursorArrow));
  select_->setAction([this] { controller_->setTool(DesignTool::select); });
  draw_ = new ToolbarButton("Draw", tools);
  draw_->setObjectName("drawButton");
  draw_->setSymbol(static_cast<int>(SymbolKind::pencilTip));
  draw_->setAction([this] { controller_->setTool(DesignTool::draw); });
  tools->layout()->addWidget(select_);
  tools->layout()->addWidget(draw_);
  left->addWidget(tools);
  left->addSpacing(10);
  multi_ = new ToolbarButton("Select several: clicking shapes adds them to the selection", leading_);
  multi_->setObjectName("multiSelectButton");
  // Stays on for good, so its grey background is constant; whether several shapes can be selected
  // shows in the symbol that refresh() picks.
  multi_->setOn(true);
  multi_->setAction([this] {
    AppState& state = AppScope::read(this);
    // The present value is read at the tap and sent inverted, so the button toggles the state
    // itself and keeps no copy that could go stale. A missing value counts as off.
    drop(state.run("selectMany", Json{{"on", !state.view()->value("selectMany", false)}}));
  });
  left->addWidget(multi_);
  // The gap is a widget, not layout spacing, so that refresh() can hide it together with the
  // button. The two free 58 points: 52 for the button and 6 for the gap.
  multiGap_ = new QWidget(leading_);
  multiGap_->setFixedWidth(6);
  left->addWidget(multiGap_);
  add_ = new ToolbarButton("Add", leading_);
  add_->setIcon(glyphIcon(Glyph::plus, 24), 24);
  add_->setAction([this] { openMenu(add_, true); });
  left->addWidget(add_);
}

void Shell::addTabSwitch() {
  tabSwitch_ = pillGroup(toolbar_);
  const char* names[2] = {"Design", "Laser"};
  for (int i = 0; i < 2; ++i) {
    // Each segment's handler captures its own tab by value, because the loop variable is gone by
    // the time of a tap. refresh() relies on index 0 being design and on both entries being
    // TabSegment objects.
    const AppTab tab = i == 0 ? AppTab::design : AppTab::laser;
    tabs_[i] = new TabSegment(
        names[i], [this, tab] { AppScope::read(this).setTab(tab); }, tabSwitch_);
    tabSwitch_->layout()->addWidget(tabs_[i]);
  }
}

// Right part: Undo, Redo, More on the design tab; the laser tab brings its
// own action.
void Shell::addTrailing() {
  trailingDesign_ = new QWidget(toolbar_);
  trailingDesign_->setObjectName("toolbarTrailingDesign");
  auto* right = new QHBoxLayout(trailingDesign_);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(0);
  // Undo and Redo get no action here; refresh() gives or takes it as the state allows.
  undo_ = new ToolbarButton("Undo", trailingDesign_);
  undo_->setObjectName("undoButton");
  undo_->setIcon(glyphIcon(Glyph::undo, 22));
  redo_ = new ToolbarButton("Redo", trailingDesign_);
  redo_->setObjectName("redoButton");
  redo_->setIcon(glyphIcon(Glyph::redo, 22));
  more_ = new ToolbarButton("More", trailingDesign_);
  more_->setObjectName("moreButton");
  more_->setIcon(glyphIcon(Glyph::ellipsis, 24), 24);
  more_->setAction([this] { openMenu(more_, false); });
  right->addWidget(undo_);
  right->addWidget(redo_);
  right->addWidget(more_);
  trailingLaser_ = new LaserToolbarAction(toolbar_);
  trailingLaser_->setObjectName("toolbarTrailingLaser");
}

void Shell::planAfterFirstFrame() {
  // After the first frame, in this order: the camera's developer hooks, then
  // the developer preview switch, which prepares the design's burn without a
  // material test.
  QPointer<Shell> self(this);
  // The callbacks run later from the event loop, so they hold guarded pointers and do nothing if
  // the widget has been destroyed meanwhile.
  afterFirstFrame_.push_back([self] {
    if (self) cameraDevHooks(self, AppScope::read(self));
  });
  if (qgetenv("ORVA_PREVIEW") == "1") {
    QPointer<DesignScreen> design(design_);
    afterFirstFrame_.push_back([design] {
      if (design) design->prepareBurn();
    });
  }
}

// Shows one of the design tab's two menus under its button and returns when it closes. The entries
// are made anew for each opening and belong to this method, which deletes them at the end.
void Shell::openMenu(ToolbarButton* under, bool add) {
  QMenu menu(this);
  const QList<QAction*> entries = design_ ? (add ? design_->addMenu() : design_->moreMenu()) : QList<QAction*>{};
  // Never past the window's bottom edge: a short window gets the entries in
  // a scrolling list.
  const int top = under->mapTo(window(), QPoint(0, under->height() + kMenuGap)).y();
  // The height left for the list keeps the same 4-point gap at the bottom. In a window 720 high
  // with the button's lower edge at 54, the menu starts at 58 and may take 720 - 58 - 4 = 658.
  addMenuEntries(menu, entries, window()->height() - top - kMenuGap);
  // The Add menu hangs from its button's left edge, the More menu at the
  // window's right from its button's right edge, so both open inside.
  const int left = add ? 0 : under->width() - menu.sizeHint().width();
  menu.exec(under->mapToGlobal(QPoint(left, under->height() + kMenuGap)));
  // exec() blocks until the menu is closed, so the entries are still there while it shows and can
  // go now.
  qDeleteAll(entries);
}

// Derives the whole toolbar from the state and the controller's tool, so it can be called after
// any change and as often as needed. Flags missing from the view count as false.
void Shell::refresh() {
  AppState& state = AppScope::read(this);
  const auto view = state.view();
  const bool design = state.tab() == AppTab::design;
  const bool selecting = controller_->tool() == DesignTool::select;
  body_->setCurrentIndex(design ? 0 : 1);
  leading_->setVisible(design);
  trailingDesign_->setVisible(design);
  trailingLaser_->setVisible(!design);
  static_cast<TabSegment*>(tabs_[0])->setCurrent(design);
  static_cast<TabSegment*>(tabs_[1])->setCurrent(!design);
  select_->setOn(selecting);
  draw_->setOn(!selecting);
  // Selecting several shapes makes sense only with the select tool, so the button and its gap go
  // away while drawing.
  multi_->setVisible(selecting);
  multiGap_->setVisible(selecting);
  multi_->setSymbol(
      static_cast<int>(view->value("selectMany", false) ? SymbolKind::checklistChecked : SymbolKind::checklist));
  // Having an action is what makes the button enabled: without one it is drawn grey. The action
  // looks the state up again when tapped instead of holding on to this view.
  if (view->value("canUndo", false)) undo_->setAction([this] { drop(AppScope::read(this).run("undo")); });
  else undo_->setAction({});
  if (view->value("canRedo", false)) redo_->setAction([this] { drop(AppScope::read(this).run("redo")); });
  else redo_->setAction({});
  // Has to come last: hidden widgets take no room in a layout, so the size hints are right only
  // after the visibility above is set.
  layoutToolbar();
}

bool Shell::eventFilter(QObject* watched, QEvent* event) {
  if (watched == toolbar_ && event->type() == QEvent::Resize) layoutToolbar();
  // A filter sees the event before the toolbar paints. The flag is set at once so that later
  // paints don't queue the callbacks again.
  if (watched == toolbar_ && event->type() == QEvent::Paint && !firstFramePainted_) {
    firstFramePainted_ = true;
    // After the frame is on screen, not inside its painting.
    QTimer::singleShot(0, this, &Shell::afterFirstFrame);
  }
  return QWidget::eventFilter(watched, event);
}

void Shell::afterFirstFrame() {
  // The list is moved out before it runs, so a callback can't disturb the loop by changing the
  // member. The done flag is raised only after the last callback returns.
  auto callbacks = std::move(afterFirstFrame_);
  afterFirstFrame_.clear();
  for (auto& callback : callbacks) callback();
  firstFrameDone_ = true;
}

// Places the left part at the margin, the tab switch in the middle of the toolbar and the right
// part against the other margin, each at its preferred size and centred vertically: a 44-high part
// in the 64-high toolbar starts at 10.
void Shell::layoutToolbar() {
  const int h = toolbar_->height();
  auto place = [h](QWidget* w, int x) {
    const QSize s = w->sizeHint();
    w->setGeometry(x, (h - s.height()) / 2, s.width(), s.height());
  };
  leading_->adjustSize();
  place(leading_, kToolbarMargin);
  const QSize tabs = tabSwitch_->sizeHint();
  place(tabSwitch_, (toolbar_->width() - tabs.width()) / 2);
  // Both right parts are placed, the hidden one too, so either is in position when the tab
  // changes. The three 52-point design buttons are 156 wide and start at 1280 - 14 - 156 = 1110 in
  // a 1280-wide toolbar.
  for (QWidget* right : {trailingDesign_, trailingLaser_})
    place(right, toolbar_->width() - kToolbarMargin - right->sizeHint().width());
}
