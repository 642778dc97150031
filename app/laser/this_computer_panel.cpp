/*
 * Builds the widgets that control the bridge and keeps them in step with the BridgeHost, which
 * holds the settings. A switch, a picker or the name field calls update(), which hands the host a
 * changed copy of the settings and waits for its answer. That answer, like the host's changed
 * signal, leads back to refresh(), which sets the widgets again from what the host reports. The
 * static functions turn raw bridge data into the words and choices shown and touch no panel state.
 * The host is held by reference, so it must outlive the panel.
 */
#include "laser/this_computer_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "footnote.h"
#include "laser/bridge_host.h"
#include "laser/card_content.h"
#include "laser/flow_text.h"
#include "laser/laser_screen.h"
#include "laser_controls.h"
#include "toggle_switch.h"

namespace {
// Shared by the name field and saveName(), so typing and saving keep to the same limit.
constexpr int kNameLimit = 60;
constexpr qreal kLogLineHeight = 1.35;
// waitingReason() searches the log for exactly this text, trailing blank included; if the wording
// in the log differs, the second status line no longer appears.
const char* const kWaiting = "waiting for the laser: ";

QString q(const std::string& s) { return QString::fromStdString(s); }

// A row of a label and, at its right, a control.
QWidget* controlRow(const QString& label, QWidget* control, QLabel** labelOut = nullptr) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* l = laserText(label, 17, QFont::Normal, Qt::black, row);
  l->setWordWrap(false);
  line->addWidget(l, 1);
  // The row owns the control from here, so both are deleted together. The row itself has no parent
  // until the caller places it.
  control->setParent(row);
  line->addWidget(control);
  if (labelOut) *labelOut = l;
  return row;
}

// Status text: it names the serial port, whose path may be longer than the
// row and holds no blank to wrap at.
FlowText* flowText(const QString& text, int size, const QColor& colour, QWidget* parent) {
  auto* t = new FlowText(orvaFont(size), colour, 1.0, parent);
  t->setText(text);
  return t;
}

// One status line: a dot, then the text.
QWidget* dotLine(const QColor& dot, const QString& text, const QColor& colour, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* line = new QHBoxLayout(w);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  auto* d = new StatusDot(w);
  d->setColour(dot);
  line->addWidget(d, 0, Qt::AlignTop);
  line->addWidget(flowText(text, 17, colour, w), 1);
  return w;
}

// A status line for something still under way. The text and the optional reason share a column
// beside the spinner, so the smaller reason lines up under the text and not under the spinner.
QWidget* spinnerLine(const QString& text, const std::optional<QString>& reason, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* line = new QHBoxLayout(w);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  line->addWidget(new Spinner(std::nullopt, w), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  column->addWidget(flowText(text, 17, OrvaColour::secondaryText, w));
  if (reason) column->addWidget(flowText(*reason, 13, OrvaColour::secondaryText, w));
  line->addLayout(column, 1);
  return w;
}
}  // namespace

// Cuts the laser's greeting at the first blank followed by a bracket: "Grbl 1.1h ['$' for help]"
// becomes "Grbl 1.1h". A missing or blank banner gives a general name, so the status sentence
// still has a subject.
QString ThisComputerPanel::shortBanner(const std::optional<std::string>& banner) {
  const QString b = q(banner.value_or("")).trimmed();
  if (b.isEmpty()) return "A GRBL laser";
  const qsizetype cut = b.indexOf(" [");
  return cut >= 0 ? b.left(cut) : b;
}

// Reads the log from the newest line back, so the latest reason wins. For a line ending in
// "waiting for the laser: no port found" the result is "No port found."
std::optional<QString> ThisComputerPanel::waitingReason(const std::vector<std::string>& log) {
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    // Lines before this one belong to an earlier start, and their reason would be out of date.
    if (it->rfind("Orva started", 0) == 0) return std::nullopt;
    const auto at = it->find(kWaiting);
    if (at == std::string::npos) continue;
    QString rest = q(it->substr(at + std::string(kWaiting).size()));
    // The check also protects the next step, which writes to the first character.
    if (rest.isEmpty()) return std::nullopt;  // nothing worth a second line
    rest[0] = rest[0].toUpper();
    return rest + ".";
  }
  return std::nullopt;
}

// Each choice pairs the value stored in the settings with the label shown; the empty value stands
// for automatic search. The list of ports may be null, which leaves the automatic entry and, if
// there is one, the saved port.
PickerRow::Choices ThisComputerPanel::portOptions(const std::vector<BridgePort>* ports, const std::string& saved) {
  PickerRow::Choices out{{QString(), "Find automatically"}};
  bool savedListed = false;
  if (ports)
    for (const BridgePort& p : *ports) {
      // The chip is preferred and the product is used only when no chip is given. A chip that is
      // present but empty does not fall back to the product; the label is then the bare port name.
      const std::optional<std::string>& extra = p.chip ? p.chip : p.product;
      const QString label = extra && !extra->empty() ? q(p.name) + " (" + q(*extra) + ")" : q(p.name);
      out.emplace_back(q(p.name), label);
      savedListed = savedListed || p.name == saved;
    }
  // A saved port that is unplugged at the moment still gets an entry, so the picker can show the
  // setting in force.
  if (!saved.empty() && !savedListed) out.emplace_back(q(saved), q(saved));
  return out;
}

long long ThisComputerPanel::secondsUntil(const std::optional<QDateTime>& restartAt, const QDateTime& now) {
  if (!restartAt) return 0;
  const qint64 ms = now.msecsTo(*restartAt);
  // Adding 999 before the division rounds up: 2001 ms gives 3, 2000 ms gives 2 and 1 ms gives 1.
  // So 0 is reached only when the time has come or passed.
  return ms <= 0 ? 0 : (ms + 999) / 1000;
}

ThisComputerPanel::ThisComputerPanel(BridgeHost& host, std::function<void()> connectLocal, QWidget* parent)
    : QWidget(parent), host_(host), connectLocal_(std::move(connectLocal)) {
  usb_ = new Switch(false);
  usb_->setObjectName("usbSwitch");
  usbRow_ = controlRow("Laser plugged in by USB", usb_);
  statusRow_ = new QWidget;
  statusColumn_ = new QVBoxLayout(statusRow_);
  statusColumn_->setContentsMargins(0, 0, 0, 0);
  connectRowBox_ = new QWidget;
  auto* connectLine = new QHBoxLayout(connectRowBox_);
  connectLine->setContentsMargins(0, 0, 0, 0);
  connect_ = new LinkText("Connect to the USB laser", 17);
  connect_->setObjectName("usbConnectRow");
  connectIcon_ = new LaserIcon(LaserGlyph::desktop, 20, OrvaColour::disabledText, connectRowBox_);
  connectLine->setSpacing(8);
  connectLine->addWidget(connectIcon_);
  connectLine->addWidget(connect_);
  connectLine->addStretch(1);
  connectLine->addWidget(new Spinner(std::nullopt, connectRowBox_));
  port_ = new PickerRow("Port", {}, [this](const QVariant& v) {
    update([p = v.toString().toStdString()](HostSettings& s) { s.port = p; });
  });
  port_->setObjectName("portPicker");
  // The setting 0 means automatic, so the values must stay integers that update() can store as
  // they are.
  PickerRow::Choices bauds{{0, "Automatic"}};
  for (int b : {115200, 250000, 230400, 57600, 9600}) bauds.emplace_back(b, QString::number(b));
  baud_ = new PickerRow("Baud rate", bauds,
                        [this](const QVariant& v) { update([b = v.toInt()](HostSettings& s) { s.baud = b; }); });
  baud_->setObjectName("baudPicker");
  share_ = new Switch(true);
  shareRow_ = controlRow("Share with iPads on this network", share_);
  nameRow_ = new QWidget;
  auto* nameLine = new QHBoxLayout(nameRow_);
  nameLine->setContentsMargins(0, 0, 0, 0);
  nameLine->setSpacing(16);
  nameLine->addWidget(laserText("Name", 17, QFont::Normal, Qt::black, nameRow_));
  name_ = new QLineEdit(nameRow_);
  name_->setFrame(false);
  name_->setPlaceholderText("Name");
  name_->setMaxLength(kNameLimit);
  name_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  name_->setStyleSheet("QLineEdit{font-size:17px;background:transparent;color:" + cssColour(OrvaColour::secondaryText) +
                       ";}");
  nameLine->addWidget(name_, 1);
  name_->setText(q(host_.settings().name));
  // Saving waits for the end of editing, so half-typed names are not sent to the host.
  QObject::connect(name_, &QLineEdit::editingFinished, this, &ThisComputerPanel::saveName);
  logRow_ = new QWidget;
  auto* logColumn = new QVBoxLayout(logRow_);
  logColumn->setContentsMargins(0, 0, 0, 0);
  logColumn->setSpacing(8);
  auto* logHead = new Tappable(logRow_);
  auto* logLine = new QHBoxLayout(logHead);
  logLine->setContentsMargins(0, 0, 0, 0);
  logLine->addWidget(laserText("Orva Bridge log", 17, QFont::Normal, Qt::black, logHead));
  logChevron_ = laserText(QString::fromUtf8("›"), 17, QFont::Normal, OrvaColour::disabledText, logHead);
  logLine->addWidget(logChevron_);
  logLine->addStretch(1);
  logHead->setOnTap([this] { toggleLog(); });
  logColumn->addWidget(logHead);
  log_ = new FlowText(monospacedFont(11), OrvaColour::secondaryText, kLogLineHeight, logRow_);
  log_->setObjectName("logView");
  log_->setSelectable(true);
  logColumn->addWidget(log_);
  messageRow_ = new QWidget;
  auto* messageLine = new QHBoxLayout(messageRow_);
  messageLine->setContentsMargins(0, 0, 0, 0);
  messageLabel_ = new IconLabel({}, LaserGlyph::warning, OrvaColour::destructive, 17, QFont::Normal, messageRow_);
  messageLine->addWidget(messageLabel_, 1);

  QWidget* section = laserSection(
      "This computer", {usbRow_, statusRow_, connectRowBox_, port_, baud_, shareRow_, nameRow_, logRow_, messageRow_},
      {}, this);
  footnote_ = new Footnote({}, section);
  // The cast is unchecked: laserSection() has to give the section a QVBoxLayout.
  static_cast<QVBoxLayout*>(section->layout())->addWidget(footnote_);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(section);
  // The countdown moves with the clock and not with the host's changed signal, so it needs its own
  // tick. In the other states the tick does nothing.
  new EverySecond(statusRow_, [this] {
    if (host_.state() == HostState::restarting) refreshStatus();
  });
  QObject::connect(&host_, &BridgeHost::changed, this, &ThisComputerPanel::refresh);
  // Comes last because refresh() uses nearly every widget made above.
  refresh();
}

// Marks a connection attempt as under way; refresh() then takes the tap away from the connect link
// and shows its spinner.
void ThisComputerPanel::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  refresh();
}

// Applies the change to a copy, so the host's own settings stay as they are until it accepts them.
// The refresh before the wait clears the old message and puts the widgets back to the host's
// current values.
void ThisComputerPanel::update(std::function<void(HostSettings&)> change) {
  HostSettings next = host_.settings();
  change(next);
  message_.reset();
  refresh();
  // The lambda captures nothing and takes all it needs as parameters. Parameters are kept in the
  // coroutine's frame, while captures would vanish with the temporary lambda at the first
  // suspension.
  [](QPointer<ThisComputerPanel> self, BridgeHost* host, HostSettings next) -> QCoro::Task<> {
    auto result = co_await host->update(next);
    // The panel may have been deleted during the wait; the QPointer is then null and no member may
    // be touched.
    if (!self) co_return;
    // A result is the text of a failure, shown in the message row; no result means the change went
    // through.
    self->message_ = result ? std::optional<QString>(q(*result)) : std::nullopt;
    self->refresh();
  }(this, &host_, next);
}

// Blanks around the name are dropped. An empty or too long name puts the saved one back, and an
// unchanged name sends nothing to the host.
void ThisComputerPanel::saveName() {
  const QString name = name_->text().trimmed();
  const std::string saved = host_.settings().name;
  if (name.isEmpty() || name.size() > kNameLimit) {
    name_->setText(q(saved));
    return;
  }
  if (name.toStdString() != saved) update([n = name.toStdString()](HostSettings& s) { s.name = n; });
}

void ThisComputerPanel::toggleLog() {
  showLog_ = !showLog_;
  refresh();
}

// Sets every row from the host's present state, so it can be called at any time and as often as
// needed. With the bridge switched off only the USB switch, the footnote and a possible message
// remain.
void ThisComputerPanel::refresh() {
  const HostSettings s = host_.settings();
  const bool missing = host_.state() == HostState::missing;
  const bool burning = host_.jobActive();
  usb_->setOn(s.usb);
  // With no bridge to run, or during a job, the switch has no handler and so can't reach update().
  // A job also locks the port, the baud rate and sharing, while the name stays editable.
  if (missing || burning) usb_->setOnChanged({});
  else usb_->setOnChanged([this](bool on) { update([on](HostSettings& x) { x.usb = on; }); });
  for (QWidget* w : {statusRow_, connectRowBox_, static_cast<QWidget*>(port_), static_cast<QWidget*>(baud_), shareRow_,
                     nameRow_, logRow_})
    w->setVisible(s.usb);
  refreshStatus();
  // Running alone is not enough: the link works only once the bridge has also reported a status.
  const bool ready = host_.state() == HostState::running && host_.status().has_value();
  if (ready && !busy_) connect_->setOnTap(connectLocal_);
  else connect_->setOnTap({});
  connectIcon_->setColour(connect_->hasAction() ? OrvaColour::accent : OrvaColour::disabledText);
  // Finds the spinner by its type, so this box must hold just the one made in the constructor.
  connectRowBox_->findChild<Spinner*>()->setVisible(busy_ && ready);
  const auto& setup = host_.setup();
  const auto choices = portOptions(setup ? &setup->ports : nullptr, s.port);
  if (choices != port_->choices()) port_->setChoices(choices);
  port_->setValue(q(s.port));
  port_->setEnabledRow(!burning);
  baud_->setValue(s.baud);
  baud_->setEnabledRow(!burning);
  share_->setOn(s.share);
  if (burning) share_->setOnChanged({});
  else share_->setOnChanged([this](bool on) { update([on](HostSettings& x) { x.share = on; }); });
  // A refresh can arrive while the user types, and setting the text then would wipe out the
  // unsaved name.
  if (!name_->hasFocus()) name_->setText(q(s.name));
  logChevron_->setText(showLog_ ? QString::fromUtf8("⌄") : QString::fromUtf8("›"));
  log_->setVisible(showLog_);
  if (showLog_) {
    const auto& lines = host_.log();
    QStringList last;
    // Shows the last 12 lines: with 30 lines it starts at index 18. The size is unsigned, so
    // subtracting from a shorter log would wrap round; that case starts at 0.
    for (size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i) last << q(lines[i]);
    log_->setText(last.isEmpty() ? QString("Nothing yet.") : last.join("\n"));
  }
  messageRow_->setVisible(message_.has_value());
  messageLabel_->label()->setText(message_.value_or(QString()));
  QString foot;
  if (!s.usb) {
    foot = "For a laser plugged into this computer: Orva runs Orva Bridge for it, so no Raspberry Pi is needed.";
  } else if (s.share) {
    foot = QString::fromUtf8("While Orva is open, Orva on an iPad on the same network finds this computer as “") +
           q(s.name) + QString::fromUtf8("”");
    if (setup && !setup->addresses.empty()) {
      QStringList a;
      for (const auto& x : setup->addresses) a << q(x);
      foot += " (" + a.join(", ") + ")";
    }
    foot += " and can burn through it.";
  } else {
    foot = "Only Orva on this computer can use the laser.";
  }
  footnote_->setText(foot);
}

// Replaces the status line with a new one. The order of the cases matters: trouble with the bridge
// comes first, a missing status is caught before the later cases read it, and an active job hides
// the plain connected line.
void ThisComputerPanel::refreshStatus() {
  clearCardColumn(statusColumn_);
  const HostSettings s = host_.settings();
  const auto& status = host_.status();
  QWidget* line = nullptr;
  if (host_.state() == HostState::missing) {
    statusText_ = q(host_.message().value_or(""));
    line = dotLine(OrvaColour::destructive, statusText_, OrvaColour::destructive, statusRow_);
  } else if (host_.state() == HostState::restarting) {
    const long long left = secondsUntil(host_.restartAt(), QDateTime::currentDateTime());
    // Once the countdown reaches 0 the sentence changes, so "in 0 s" is never shown.
    statusText_ = q(host_.message().value_or("Orva Bridge stopped.")) + " " +
                  (left >= 1 ? "Trying again in " + QString::number(left) + " s." : QString::fromUtf8("Trying again…"));
    line = dotLine(OrvaColour::orange, statusText_, OrvaColour::orange, statusRow_);
  } else if (host_.state() == HostState::off || host_.state() == HostState::starting || !status) {
    statusText_ = QString::fromUtf8("Starting Orva Bridge…");
    line = spinnerLine(statusText_, std::nullopt, statusRow_);
  } else if (status->machine.job && status->machine.job->active()) {
    const BridgeJob& j = *status->machine.job;
    const long long p = wholePercent(j.done, j.total);
    statusText_ = q(j.name) + ": " + QString(bridgeJobStateWord(j.state)).toLower() + ", " + QString::number(p) + " %";
    line = dotLine(OrvaColour::accent, statusText_, Qt::black, statusRow_);
  } else if (status->machine.connected) {
    const BridgeMachine& m = status->machine;
    // Reads, for example, "Grbl 1.1h on COM3 at 115200 baud"; the rate is left out while it is
    // unknown.
    statusText_ = shortBanner(m.banner) + " on " + q(m.port.value_or(""));
    if (m.baud) statusText_ += " at " + QString::number(*m.baud) + " baud";
    line = dotLine(OrvaColour::green, statusText_, Qt::black, statusRow_);
  } else {
    statusText_ = s.port.empty() ? QString::fromUtf8("Looking for the laser on the USB ports…")
                                 : "Looking for the laser on " + q(s.port) + QString::fromUtf8("…");
    line = spinnerLine(statusText_, waitingReason(host_.log()), statusRow_);
  }
  statusColumn_->addWidget(line);
  showCardColumn(statusColumn_);
}

QString ThisComputerPanel::statusText() const { return statusText_; }
QString ThisComputerPanel::footnote() const { return footnote_->text(); }
// isHidden() looks at the row's own flag, so the text can be read even when the window around it
// is not on screen. logText() works the same way.
QString ThisComputerPanel::messageText() const { return messageRow_->isHidden() ? QString() : messageLabel_->text(); }
QString ThisComputerPanel::logText() const { return log_->isHidden() ? QString() : log_->text(); }
