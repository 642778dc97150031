/*
 * Builds the screen's sections once, then keeps them current by rereading the preferences, the
 * laser controller, its bridge browser and its bridge host in refresh(). A tap or the Return key
 * starts a connection, and bridge attempts go through attempt(), which records the target, awaits
 * the work and puts back an error or none. Direct connections are handed to the machine instead,
 * whose own connection state supplies the progress and the error. The widgets must exist before
 * followState() connects the signals, and followState() must set app_ and laser_ before refresh()
 * runs.
 */
#include "laser/connect_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "app_scope.h"
#include "app_state.h"
#include "fmt.h"
#include "footnote.h"
#include "group_card.h"
#include "laser/bridge_browser.h"
#include "laser/bridge_host.h"
#include "laser/card_content.h"
#include "laser/laser_controller.h"
#include "laser/laser_machine.h"
#include "laser/laser_scope.h"
#include "laser/open_url.h"
#include "laser/picker_row.h"
#include "laser/this_computer_panel.h"
#include "laser/wordmark.h"
#include "laser_controls.h"
#include "theme.h"

namespace {
const char* const kBridgeNote = "Orva Bridge listens on port 8023.";
const char* const kDirectNote =
    "Any GRBL laser on a network socket: Orva Bridge or ser2net (port 23), FluidNC, ESP3D, or a Wi-Fi module. In "
    "direct mode this computer streams the job, so it must stay awake.";

// One row of the links section. The key names both the link and the preference that can replace
// the address; the icon is plain text set before the label, read as UTF-8.
struct Link {
  const char* label;
  const char* icon;
  const char* key;
  const char* address;
};
const Link kLinks[] = {
    {"How to set up Orva Bridge", "?", "links.setup", "https://orva.app/bridge/setup"},
    {"Download Orva Bridge — free", "↓", "links.download", "https://orva.app/bridge#download"},
    {"Orva Bridge source code", "</>", "links.source", "https://github.com/orva-app/orva-bridge"},
};

QLineEdit* field(const QString& hint) {
  auto* f = new QLineEdit;
  f->setFrame(false);
  f->setPlaceholderText(hint);
  f->setFont(QFont(f->font().family(), -1));
  f->setStyleSheet("QLineEdit{font-size:17px;background:transparent;}");
  return f;
}
}  // namespace

ConnectView::ConnectView(QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroller = new QScrollArea(this);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  outer->addWidget(scroller);
  auto* page = new QWidget;
  page->setMaximumWidth(700);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(20, 12, 20, 12);
  column->setSpacing(0);

  addTop(column, page);
  addFound(column, page);
  addLinks(column, page);
  addAddress(column, page);
  addJobs(column, page);
  column->addStretch(1);

  auto* centred = new QWidget;
  auto* centreRow = new QHBoxLayout(centred);
  centreRow->setContentsMargins(0, 0, 0, 0);
  centreRow->addStretch(1);
  // The stretches are 1, 100 and 1, so the page takes nearly all the width until its limit of 700;
  // in a view 1000 wide the remaining 300 is split into 150 on either side.
  centreRow->addWidget(page, 100);
  centreRow->addStretch(1);
  scroller->setWidget(centred);

  followState();
  refresh();
}

// The wordmark, the reconnecting line and this computer's bridge.
void ConnectView::addTop(QVBoxLayout* column, QWidget* page) {
  auto* mark = new Wordmark(44, page);
  auto* markRow = new QHBoxLayout;
  markRow->setContentsMargins(16, 20, 16, 12);
  markRow->addWidget(mark);
  markRow->addStretch(1);
  column->addLayout(markRow);

  auto* reconnectingRow = new QWidget;
  auto* reconnectingLine = new QHBoxLayout(reconnectingRow);
  reconnectingLine->setContentsMargins(0, 0, 0, 0);
  reconnectingLine->setSpacing(12);
  reconnectingLine->addWidget(new Spinner(std::nullopt, reconnectingRow));
  reconnectingLine->addWidget(
      laserText(QString::fromUtf8("Reconnecting to your bridge…"), 17, QFont::Normal, OrvaColour::secondaryText), 1);
  reconnecting_ = laserSection({}, {reconnectingRow}, {}, page);
  column->addWidget(reconnecting_);
  thisComputer_ = new ThisComputerPanel(
      LaserScope::laser(this).bridgeHost(), [this] { connectLocal(); }, page);
  thisComputer_->setObjectName("thisComputer");
  column->addWidget(thisComputer_);
}

void ConnectView::addFound(QVBoxLayout* column, QWidget* page) {
  // The found bridges are a column of rows of their own inside the card, so
  // the list can change without rebuilding the section.
  auto* foundBox = new QWidget;
  foundRows_ = new QVBoxLayout(foundBox);
  foundRows_->setContentsMargins(0, 0, 0, 0);
  foundRows_->setSpacing(0);
  auto* spinnerRow = new QWidget;
  auto* spinnerLine = new QHBoxLayout(spinnerRow);
  spinnerLine->setContentsMargins(0, 0, 0, 0);
  spinnerLine->setSpacing(12);
  spinnerLine->addWidget(new Spinner(std::nullopt, spinnerRow));
  spinnerLine->addWidget(
      laserText(QString::fromUtf8("Looking for Orva Bridges…"), 17, QFont::Normal, OrvaColour::secondaryText), 1);
  QWidget* foundSection = laserSection("Orva Bridges on this network", {spinnerRow, foundBox},
                                       "Job mode: the bridge runs the whole job, so this computer can sleep or leave "
                                       "Wi-Fi mid-burn.",
                                       page);
  foundBox->setContentsMargins(0, 0, 0, 0);
  foundBox->setMinimumHeight(0);
  foundSpinner_ = spinnerRow;
  column->addWidget(foundSection);
}

void ConnectView::addLinks(QVBoxLayout* column, QWidget* page) {
  std::vector<QWidget*> links;
  for (const Link& l : kLinks) {
    auto* row = new LinkText(QString::fromUtf8(l.icon) + "  " + QString::fromUtf8(l.label), 17);
    // The address is looked up at the tap, so a preference changed while the screen is open takes
    // effect. The key is copied as a pointer, which stays valid because it points to a string
    // literal.
    row->setOnTap([this, key = l.key] { openUrl(linkAddress(AppScope::read(this), key)); });
    links.push_back(row);
  }
  column->addWidget(
      laserSection({}, links,
                   "Orva Bridge runs on a Raspberry Pi or a computer plugged into your laser by USB, and puts "
                   "it on your Wi-Fi. Its source and installer are on GitHub, to read before you run them.",
                   page));
}

// The mode, the address and port, the connect row and its error.
void ConnectView::addAddress(QVBoxLayout* column, QWidget* page) {
  mode_ = new PickerRow("Connection", {{true, "Orva Bridge (job mode)"}, {false, "Direct (raw GRBL)"}},
                        [this](const QVariant& bridge) { setMode(bridge.toBool()); });
  mode_->setObjectName("modePicker");
  QWidget* modeRow = mode_;
  host_ = field("Address, e.g. 192.168.0.236");
  host_->setObjectName("hostField");
  port_ = field("Port");
  port_->setObjectName("portField");
  // The hint only suggests a digit keyboard to input methods; other text can still be typed or
  // pasted, so portNumber() does the checking.
  port_->setInputMethodHints(Qt::ImhDigitsOnly);
  auto* connectRow = new QWidget;
  auto* connectLine = new QHBoxLayout(connectRow);
  connectLine->setContentsMargins(0, 0, 0, 0);
  connect_ = new LinkText("Connect", 17, connectRow);
  connect_->setObjectName("connectRow");
  connectSpinner_ = new Spinner(std::nullopt, connectRow);
  connectLine->addWidget(connect_);
  connectLine->addStretch(1);
  connectLine->addWidget(connectSpinner_);
  error_ = new IconLabel({}, LaserGlyph::warning, OrvaColour::destructive, 17, QFont::Normal);
  // The footnote follows the mode, so it is the section's own label.
  QWidget* addressSection = laserSection("Connect by address", {modeRow, host_, port_, connectRow, error_}, {}, page);
  modeNote_ = new Footnote({}, addressSection);
  // The cast is unchecked and relies on laserSection() laying its section out with a QVBoxLayout.
  static_cast<QVBoxLayout*>(addressSection->layout())->addWidget(modeNote_);
  column->addWidget(addressSection);
}

// The job waiting to burn and the last one.
void ConnectView::addJobs(QVBoxLayout* column, QWidget* page) {
  readyText_ = new IconLabel({}, LaserGlyph::document, Qt::black, 17, QFont::Normal);
  ready_ = laserSection("Ready to burn", {readyText_}, {}, page);
  column->addWidget(ready_);
  lastJobText_ = new IconLabel({}, LaserGlyph::bolt, OrvaColour::orange, 17, QFont::Normal);
  lastJob_ = laserSection("Last job", {lastJobText_}, {}, page);
  column->addWidget(lastJob_);
}

// The stored address, and a refresh on every change of the fields, the
// laser, the found bridges and this computer's bridge.
void ConnectView::followState() {
  app_ = &AppScope::of(this);
  laser_ = &LaserScope::laser(this);
  QObject::connect(laser_, &LaserController::changed, this, &ConnectView::refresh);
  // The fields are filled before their textChanged signals are connected, so showing a default
  // such as 8023 does not store it as if the user had typed it.
  host_->setText(QString::fromStdString(app_->prefs().text("laser.host").value_or("")));
  port_->setText(QString::fromStdString(app_->prefs().text(portKey()).value_or(portDefault())));
  QObject::connect(host_, &QLineEdit::textChanged, this, [this](const QString& t) {
    app_->prefs().set("laser.host", t.toStdString());
    refresh();
  });
  QObject::connect(port_, &QLineEdit::textChanged, this, [this](const QString& t) {
    app_->prefs().set(portKey(), t.toStdString());
    refresh();
  });
  // Return reaches connectByAddress() even while the Connect row has no tap action, which is why
  // that method repeats the checks on address, port and busy state.
  QObject::connect(host_, &QLineEdit::returnPressed, this, &ConnectView::connectByAddress);
  QObject::connect(port_, &QLineEdit::returnPressed, this, &ConnectView::connectByAddress);
  LaserController& laser = *laser_;
  QObject::connect(&laser.browser(), &BridgeBrowser::changed, this, &ConnectView::refresh);
  QObject::connect(&laser.bridgeHost(), &BridgeHost::changed, this, &ConnectView::refresh);
  laser.browser().start();
  laser.bridgeHost().watchSetup();
}

// Uses laser_ to end what followState() started, so the controller must outlive this view.
ConnectView::~ConnectView() {
  LaserController& laser = *laser_;
  laser.browser().stop();
  laser.bridgeHost().unwatchSetup();
}

// Callers check connecting() first; this method does not, and a second attempt would overwrite the
// target and the error of the first. The work runs as a detached coroutine, so attempt() returns
// at the first suspension and the outcome arrives through refresh().
void ConnectView::attempt(QString target, std::function<QCoro::Task<>()> connect) {
  lastError_.reset();
  connectingTo_ = target;
  refresh();
  // The lambda captures nothing, because the closure is gone once this statement ends while the
  // coroutine may still be suspended. Parameters are copied into the coroutine's frame, so self
  // and connect last until it finishes, and with connect the captures of the task it runs.
  [](QPointer<ConnectView> self, std::function<QCoro::Task<>()> connect) -> QCoro::Task<> {
    std::optional<QString> failure;
    try {
      co_await connect();
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
    }
    // The view may have been destroyed during the wait; the QPointer is then null and there is
    // nothing left to update.
    if (!self) co_return;
    // A failure without a value clears the error, so success and failure share this path.
    // connectingTo_ must be reset before refresh(), or the screen would stay busy.
    self->lastError_ = failure;
    self->connectingTo_.reset();
    self->refresh();
  }(this, std::move(connect));
}

void ConnectView::connectFound(const FoundBridge& bridge) {
  if (connecting()) return;
  // The closure holds the controller and a copy of the bridge but not the view, so the connection
  // can go on after the screen is destroyed. An error from resolving the address and one from
  // connecting both end in attempt().
  attempt(QString::fromStdString(bridge.name), [laser = laser_, bridge]() -> QCoro::Task<> {
    const BridgeAddress address = co_await laser->browser().resolve(bridge);
    co_await laser->useBridge(address.host, address.port);
  });
}

void ConnectView::connectLocal() {
  if (connecting()) return;
  attempt("127.0.0.1", [laser = laser_]() -> QCoro::Task<> { co_await laser->useLocalBridge(); });
}

QStringList ConnectView::foundNames() const {
  QStringList out;
  // Dividers share this layout with the rows; only rows carry the name property, so the property
  // test leaves dividers out.
  for (int i = 0; i < foundRows_->count(); ++i)
    if (QWidget* row = foundRows_->itemAt(i)->widget(); row && row->property("name").isValid())
      out << row->property("name").toString();
  return out;
}

LinkText* ConnectView::foundRow(const QString& name) const {
  for (int i = 0; i < foundRows_->count(); ++i)
    if (QWidget* row = foundRows_->itemAt(i)->widget())
      if (row->property("name").toString() == name) return row->findChild<LinkText*>();
  return nullptr;
}

void ConnectView::refreshFound() {
  LaserController& laser = *laser_;
  BridgeHost& host = laser.bridgeHost();
  // The bridge this computer runs is offered in its own section above.
  std::optional<std::string> local;
  // The name the running bridge reports wins, and the one in the settings serves until it has
  // reported one. Bridges are matched by this name, so any found bridge with the same name is left
  // out too.
  if (host.hasProcess())
    local = host.status() && !host.status()->bridge.name.empty() ? host.status()->bridge.name : host.settings().name;
  std::vector<FoundBridge> shown;
  for (const FoundBridge& b : laser.browser().found())
    if (!local || b.name != *local) shown.push_back(b);
  const bool busy = connecting();
  // Rebuilt only when what it shows changes: rows made anew on every
  // refresh would flicker while the host and the browser notify.
  QStringList key{busy ? "busy" : "", connectingTo_.value_or(QString())};
  for (const FoundBridge& b : shown) key << QString::fromStdString(b.fullName);
  // The key always begins with two entries, so it differs from the empty foundKey_ of a new view
  // and the first call sets the visibilities. Idle with two bridges it has four entries: two empty
  // ones and the two full names.
  if (key == foundKey_) return;
  foundKey_ = key;
  clearCardColumn(foundRows_);
  foundSpinner_->setVisible(shown.empty());
  foundRows_->parentWidget()->setVisible(!shown.empty());
  for (const FoundBridge& b : shown) {
    const QString name = QString::fromStdString(b.name);
    if (foundRows_->count() > 0) {
      // The card's own divider, between rows that share one card row.
      auto* divider = new QWidget;
      auto* inset = new QHBoxLayout(divider);
      inset->setContentsMargins(16, 0, 0, 0);
      auto* line = new QFrame(divider);
      line->setFixedHeight(1);
      line->setStyleSheet("background:" + cssColour(OrvaColour::divider) + ";");
      inset->addWidget(line);
      foundRows_->addWidget(divider);
      divider->show();
    }
    auto* row = new QWidget;
    row->setProperty("name", name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 11, 16, 11);
    auto* link = new LinkText(name, 17);
    if (!busy) link->setOnTap([this, b] { connectFound(b); });
    line->addWidget(iconLink(LaserGlyph::antenna, link, !busy, row), 1);
    if (connectingTo_ == name) line->addWidget(new Spinner(std::nullopt, row));
    row->setMinimumHeight(44);
    foundRows_->addWidget(row);
    row->show();
  }
}

QString ConnectView::linkAddress(AppState& app, const char* key) {
  for (const Link& l : kLinks)
    if (std::string(l.key) == key) return QString::fromStdString(app.prefs().text(key).value_or(l.address));
  return {};
}

bool ConnectView::bridgeMode() const { return app_->prefs().text("connect.mode").value_or("bridge") == "bridge"; }

// Blanks around the number are ignored: " 23 " gives 23, while an empty field, 0 and 65536 give
// none.
std::optional<int> ConnectView::portNumber() const {
  bool ok = false;
  const int n = port_->text().trimmed().toInt(&ok);
  if (!ok || n < 1 || n > 65535) return std::nullopt;
  return n;
}

// Busy on any of three grounds: the machine is connecting and has no message, an attempt() is
// under way, or the controller is reconnecting. A connecting state that carries a message does not
// count, so the actions stay available then.
bool ConnectView::connecting() const {
  const auto& c = laser_->machine().connection();
  return (c.kind == LaserConnectionKind::connecting && c.message.isEmpty()) || connectingTo_ || laser_->reconnecting();
}

void ConnectView::setMode(bool bridge) {
  // The mode is stored first because portKey() and portDefault() depend on it, as does the
  // textChanged handler that setText() triggers. Going from bridge to direct with no port stored,
  // the field becomes 23 and is saved under laser.port, leaving bridge.port alone.
  app_->prefs().set("connect.mode", bridge ? "bridge" : "direct");
  port_->setText(QString::fromStdString(app_->prefs().text(portKey()).value_or(portDefault())));
  // setText() emits nothing when both modes have the same port, so the value is stored here as
  // well.
  app_->prefs().set(portKey(), port_->text().toStdString());
  refresh();
}

void ConnectView::connectByAddress() {
  const QString host = host_->text().trimmed();
  const auto port = portNumber();
  if (host.isEmpty() || !port || connecting()) return;
  // Direct mode does not pass through attempt(), so the old error is cleared here; refresh() would
  // otherwise show it ahead of the machine's own.
  lastError_.reset();
  if (!bridgeMode()) {
    laser_->machine().connect(host, *port);
    refresh();
    return;
  }
  attempt(host,
          [laser = laser_, h = host.toStdString(), p = *port]() -> QCoro::Task<> { co_await laser->useBridge(h, p); });
}

QString ConnectView::errorText() const {
  // isHidden() reports the label's own state, so the text is given even while the tab or window
  // around it is not on screen.
  return error_->isVisible() || !error_->isHidden() ? error_->text() : QString();
}
QString ConnectView::readyText() const { return ready_->isHidden() ? QString() : readyText_->text(); }
QString ConnectView::lastJobText() const { return lastJob_->isHidden() ? QString() : lastJobText_->text(); }

void ConnectView::refresh() {
  const bool busy = connecting();
  thisComputer_->setBusy(busy);
  refreshFound();
  reconnecting_->setVisible(laser_->reconnecting());
  const bool bridge = bridgeMode();
  mode_->setValue(bridge);
  modeNote_->setText(bridge ? kBridgeNote : kDirectNote);
  connect_->setText(busy ? QString::fromUtf8("Connecting…") : QString("Connect"));
  connectSpinner_->setVisible(busy);
  if (!host_->text().trimmed().isEmpty() && portNumber() && !busy) connect_->setOnTap([this] { connectByAddress(); });
  else connect_->setOnTap({});
  const auto& c = laser_->machine().connection();
  // An error from attempt() takes precedence; the machine's message is used only when there is
  // none and its connection has failed.
  std::optional<QString> problem = lastError_;
  if (!problem && c.kind == LaserConnectionKind::failed) problem = c.message;
  error_->setVisible(problem.has_value());
  error_->label()->setText(problem.value_or(QString()));

  const auto& job = app_->pendingJob();
  ready_->setVisible(job.has_value());
  if (job)
    readyText_->label()->setText(QString::fromStdString(job->name) + QString::fromUtf8(" — ") +
                                 QString::fromStdString(grouped(static_cast<long long>(job->lines.size()))) +
                                 " lines. Connect to run it.");
  const auto& last = laser_->machine().progress();
  const bool interrupted = last && last->state.kind == JobStateKind::interrupted;
  // Only an interrupted job is reported; any other state, or no job at all, hides the section.
  lastJob_->setVisible(interrupted);
  if (interrupted)
    lastJobText_->label()->setText(last->name + " stopped at line " +
                                   QString::fromStdString(grouped(last->state.line)) + " of " +
                                   QString::fromStdString(grouped(last->total)) + QString::fromUtf8(" — ") +
                                   last->state.message + ". The laser stopped there.");
}
