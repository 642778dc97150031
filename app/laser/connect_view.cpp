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
#include "laser/laser_controller.h"
#include "laser_controls.h"
#include "laser/laser_machine.h"
#include "laser/open_url.h"
#include "laser/picker_row.h"
#include "laser/wordmark.h"

namespace {
const char* const kBridgeNote = "Orva Bridge listens on port 8023.";
const char* const kDirectNote =
    "Any GRBL laser on a network socket: Orva Bridge or ser2net (port 23), FluidNC, ESP3D, or a Wi-Fi module. In "
    "direct mode this computer streams the job, so it must stay awake.";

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

// A titled group of rows with an optional footnote.
QWidget* section(const QString& title, const std::vector<QWidget*>& rows, const QString& footnote, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 20);
  column->setSpacing(6);
  if (!title.isEmpty()) column->addWidget(laserText(title.toUpper(), 13, QFont::Normal, OrvaColour::secondaryText, box));
  auto* card = new GroupCard(box);
  for (QWidget* row : rows) {
    // A row: at least 44 high, 16 at the sides and 11 above and below.
    row->setParent(card);
    row->setContentsMargins(16, 11, 16, 11);
    row->setMinimumHeight(44);
    card->addRow(row);
  }
  column->addWidget(card);
  if (!footnote.isEmpty()) column->addWidget(new Footnote(footnote, box));
  return box;
}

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
  reconnecting_ = section({}, {reconnectingRow}, {}, page);
  column->addWidget(reconnecting_);
  // This computer's bridge and the bridges found on the network come here
  // with the bridge road.

  std::vector<QWidget*> links;
  for (const Link& l : kLinks) {
    auto* row = new LinkText(QString::fromUtf8(l.icon) + "  " + QString::fromUtf8(l.label), 17);
    row->setOnTap([this, key = l.key] { openUrl(linkAddress(AppScope::read(this), key)); });
    links.push_back(row);
  }
  column->addWidget(section({}, links,
                            "Orva Bridge runs on a Raspberry Pi or a computer plugged into your laser by USB, and puts "
                            "it on your Wi-Fi. Its source and installer are on GitHub, to read before you run them.",
                            page));

  mode_ = new PickerRow("Connection", {{true, "Orva Bridge (job mode)"}, {false, "Direct (raw GRBL)"}},
                        [this](const QVariant& bridge) { setMode(bridge.toBool()); });
  QWidget* modeRow = mode_;
  host_ = field("Address, e.g. 192.168.0.236");
  port_ = field("Port");
  port_->setInputMethodHints(Qt::ImhDigitsOnly);
  auto* connectRow = new QWidget;
  auto* connectLine = new QHBoxLayout(connectRow);
  connectLine->setContentsMargins(0, 0, 0, 0);
  connect_ = new LinkText("Connect", 17, connectRow);
  connectSpinner_ = new Spinner(std::nullopt, connectRow);
  connectLine->addWidget(connect_);
  connectLine->addStretch(1);
  connectLine->addWidget(connectSpinner_);
  error_ = new IconLabel({}, LaserGlyph::warning, OrvaColour::destructive, 17, QFont::Normal);
  // The footnote follows the mode, so it is the section's own label.
  QWidget* addressSection = section("Connect by address", {modeRow, host_, port_, connectRow, error_}, {}, page);
  modeNote_ = new Footnote({}, addressSection);
  static_cast<QVBoxLayout*>(addressSection->layout())->addWidget(modeNote_);
  column->addWidget(addressSection);

  readyText_ = new IconLabel({}, LaserGlyph::document, Qt::black, 17, QFont::Normal);
  ready_ = section("Ready to burn", {readyText_}, {}, page);
  column->addWidget(ready_);
  lastJobText_ = new IconLabel({}, LaserGlyph::bolt, OrvaColour::orange, 17, QFont::Normal);
  lastJob_ = section("Last job", {lastJobText_}, {}, page);
  column->addWidget(lastJob_);
  column->addStretch(1);

  auto* centred = new QWidget;
  auto* centreRow = new QHBoxLayout(centred);
  centreRow->setContentsMargins(0, 0, 0, 0);
  centreRow->addStretch(1);
  centreRow->addWidget(page, 100);
  centreRow->addStretch(1);
  scroller->setWidget(centred);

  app_ = &AppScope::of(this);
  QObject::connect(&app_->laser(), &LaserController::changed, this, &ConnectView::refresh);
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
  QObject::connect(host_, &QLineEdit::returnPressed, this, &ConnectView::connectByAddress);
  QObject::connect(port_, &QLineEdit::returnPressed, this, &ConnectView::connectByAddress);
  refresh();
}

QString ConnectView::linkAddress(AppState& app, const char* key) {
  for (const Link& l : kLinks)
    if (std::string(l.key) == key) return QString::fromStdString(app.prefs().text(key).value_or(l.address));
  return {};
}

bool ConnectView::bridgeMode() const { return app_->prefs().text("connect.mode").value_or("bridge") == "bridge"; }

std::optional<int> ConnectView::portNumber() const {
  bool ok = false;
  const int n = port_->text().trimmed().toInt(&ok);
  if (!ok || n < 1 || n > 65535) return std::nullopt;
  return n;
}

bool ConnectView::connecting() const {
  const auto& c = app_->laser().machine().connection();
  return (c.kind == LaserConnectionKind::connecting && c.message.isEmpty()) || connectingTo_ ||
         app_->laser().reconnecting();
}

void ConnectView::setMode(bool bridge) {
  app_->prefs().set("connect.mode", bridge ? "bridge" : "direct");
  port_->setText(QString::fromStdString(app_->prefs().text(portKey()).value_or(portDefault())));
  app_->prefs().set(portKey(), port_->text().toStdString());
  refresh();
}

void ConnectView::connectByAddress() {
  const QString host = host_->text().trimmed();
  const auto port = portNumber();
  if (host.isEmpty() || !port || connecting()) return;
  lastError_.reset();
  if (!bridgeMode()) {
    app_->laser().machine().connect(host, *port);
    refresh();
    return;
  }
  connectingTo_ = host;
  refresh();
  [](QPointer<ConnectView> self, AppState* app, QString host, int port) -> QCoro::Task<> {
    std::optional<QString> failure;
    try {
      co_await app->laser().useBridge(host.toStdString(), port);
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    self->lastError_ = failure;
    self->connectingTo_.reset();
    self->refresh();
  }(this, app_, host, *port);
}

QString ConnectView::errorText() const { return error_->isVisible() || !error_->isHidden() ? error_->text() : QString(); }
QString ConnectView::readyText() const { return ready_->isHidden() ? QString() : readyText_->text(); }
QString ConnectView::lastJobText() const { return lastJob_->isHidden() ? QString() : lastJobText_->text(); }

void ConnectView::refresh() {
  const bool busy = connecting();
  reconnecting_->setVisible(app_->laser().reconnecting());
  const bool bridge = bridgeMode();
  mode_->setValue(bridge);
  modeNote_->setText(bridge ? kBridgeNote : kDirectNote);
  connect_->setText(busy ? QString::fromUtf8("Connecting…") : QString("Connect"));
  connectSpinner_->setVisible(busy);
  if (!host_->text().trimmed().isEmpty() && portNumber() && !busy)
    connect_->setOnTap([this] { connectByAddress(); });
  else
    connect_->setOnTap({});
  const auto& c = app_->laser().machine().connection();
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
  const auto& last = app_->laser().machine().progress();
  const bool interrupted = last && last->state.kind == JobStateKind::interrupted;
  lastJob_->setVisible(interrupted);
  if (interrupted)
    lastJobText_->label()->setText(last->name + " stopped at line " +
                          QString::fromStdString(grouped(last->state.line)) + " of " +
                          QString::fromStdString(grouped(last->total)) + QString::fromUtf8(" — ") +
                          last->state.message + ". The laser stopped there.");
}
