/*
 * Turns a bridge's parsed JSON replies into typed records and refuses a reply whose shape doesn't
 * fit. Small readers each look up one key, check its type against a Rule and hand back a value or
 * nothing. The fromJson functions combine these readers and call one another for nested objects,
 * so one bad member deep inside throws RecordError out of the outermost call. Members that aren't
 * kept are still read, so a wrong type there refuses the reply as well. Job states, dates and
 * laser states pass through translations of their own.
 */
#include "laser/bridge_records.h"

#include <QRegularExpression>

#include "laser/grbl_response.h"

namespace {
// The three ways a member is read: it must be there, it may be missing or
// null, or it is checked and then dropped (by reading it either way).
enum class Rule { required, optional };

// Null and absent count as the same: a required key then throws, an optional one gives a null
// pointer. With Rule::required the result is therefore never null, which lets callers dereference
// it unchecked. The pointer leads into j and is good only as long as j is.
const Json* member(const Json& j, const char* key, Rule rule) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) {
    if (rule == Rule::required) throw RecordError("missing field");
    return nullptr;
  }
  return &*it;
}

// A required member of the wrong type is reported as "missing field", just like an absent one; an
// optional one gives "bad field".
[[noreturn]] void wrongType(Rule rule) { throw RecordError(rule == Rule::required ? "missing field" : "bad field"); }

std::optional<std::string> text(const Json& j, const char* key, Rule rule) {
  const Json* v = member(j, key, rule);
  if (!v) return std::nullopt;
  if (!v->is_string()) wrongType(rule);
  return v->get<std::string>();
}

// An integer is a JSON number written without fraction or exponent.
std::optional<long long> integer(const Json& j, const char* key, Rule rule) {
  const Json* v = member(j, key, rule);
  if (!v) return std::nullopt;
  // So 115200 passes, while 115200.0 and the string "115200" are refused.
  if (!v->is_number_integer()) wrongType(rule);
  return v->get<long long>();
}

std::optional<double> real(const Json& j, const char* key, Rule rule) {
  const Json* v = member(j, key, rule);
  if (!v) return std::nullopt;
  // Whole numbers pass too: 400 and 400.5 are both good values for a bed width.
  if (!v->is_number()) wrongType(rule);
  return v->get<double>();
}

std::optional<bool> flag(const Json& j, const char* key, Rule rule) {
  const Json* v = member(j, key, rule);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) wrongType(rule);
  return v->get<bool>();
}

const Json* object(const Json& j, const char* key, Rule rule) {
  const Json* v = member(j, key, rule);
  if (v && !v->is_object()) wrongType(rule);
  return v;
}

// The list must be there but may be empty, and its length isn't checked, so test the size before
// indexing the result. One element that isn't a number refuses the whole list.
std::vector<double> numbers(const Json& j, const char* key) {
  const Json* v = member(j, key, Rule::required);
  if (!v->is_array()) throw RecordError("not a list");
  std::vector<double> out;
  for (const Json& e : *v) {
    if (!e.is_number()) throw RecordError("missing field");
    out.push_back(e.get<double>());
  }
  return out;
}

// A list member that may be missing or null (an empty list then).
const Json* list(const Json& j, const char* key) {
  const Json* v = member(j, key, Rule::optional);
  if (v && !v->is_array()) throw RecordError("not a list");
  return v;
}

void needObject(const Json& j) {
  if (!j.is_object()) throw RecordError("missing field");
}

// Where parseBridgeDate returns none, this throws, so one malformed time refuses the whole record.
QDateTime date(const std::string& s) {
  auto d = parseBridgeDate(s);
  if (!d) throw RecordError("bad date " + s);
  return *d;
}

struct StateName {
  BridgeJobState state;
  const char* wire;
  const char* word;
};
// Read in both directions: parseBridgeJobState goes from wire to state, bridgeJobStateWord from
// state to word. BridgeJobState::unknown has no row and so falls through to "Unknown". A new state
// needs a row here, and a place in isActive if it still holds the laser.
constexpr StateName kStates[] = {
    {BridgeJobState::running, "running", "Running"},
    {BridgeJobState::paused, "paused", "Paused"},
    {BridgeJobState::pausedOnError, "paused-on-error", "Held after an error"},
    {BridgeJobState::completed, "completed", "Finished"},
    {BridgeJobState::stopped, "stopped", "Stopped"},
    {BridgeJobState::alarmed, "alarmed", "Ended by an alarm"},
    {BridgeJobState::interrupted, "interrupted", "Interrupted"},
};
}  // namespace

BridgeJobState parseBridgeJobState(const std::string& text) {
  for (const auto& s : kStates)
    if (text == s.wire) return s.state;
  // An unfamiliar word is no error: the job is still read, but as unknown it doesn't count as
  // active.
  return BridgeJobState::unknown;
}

bool isActive(BridgeJobState state) {
  return state == BridgeJobState::running || state == BridgeJobState::paused || state == BridgeJobState::pausedOnError;
}

const char* bridgeJobStateWord(BridgeJobState state) {
  for (const auto& s : kStates)
    if (s.state == state) return s.word;
  return "Unknown";
}

std::optional<QDateTime> parseBridgeDate(const std::string& input) {
  std::string s = input;
  // Keep milliseconds: cut or pad the fraction to three digits.
  const auto dot = s.find('.');
  if (dot != std::string::npos) {
    // The zone is looked for from the dot onwards because the date's own hyphens come before it.
    // The digits between become exactly three: .123456789Z turns into .123Z and .5Z into .500Z. If
    // no zone is found the text stays as it is and the pattern below refuses it.
    const auto end = s.find_first_of("Z+-", dot);
    if (end != std::string::npos) {
      std::string fraction = s.substr(dot + 1, end - dot - 1);
      fraction = fraction.size() > 3 ? fraction.substr(0, 3) : fraction + std::string(3 - fraction.size(), '0');
      s = s.substr(0, dot + 1) + fraction + s.substr(end);
    }
  }
  static const QRegularExpression shape(
      QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?(Z|[+-]\\d\\d:\\d\\d)$"));
  const QString q = QString::fromStdString(s);
  // The pattern insists on a zone, since Qt would read a time without one as local time. The
  // isValid test then drops values that have the right shape but can't exist, such as month 13.
  if (!shape.match(q).hasMatch()) return std::nullopt;
  QDateTime d = QDateTime::fromString(q, Qt::ISODateWithMs);
  if (!d.isValid()) return std::nullopt;
  return d;
}

BridgePort BridgePort::fromJson(const Json& j) {
  needObject(j);
  BridgePort p;
  p.name = *text(j, "name", Rule::required);
  p.chip = text(j, "chip", Rule::optional);
  p.product = text(j, "product", Rule::optional);
  flag(j, "connected", Rule::optional);
  return p;
}

BridgeSetup BridgeSetup::fromJson(const Json& j) {
  needObject(j);
  BridgeSetup s;
  if (const Json* ports = list(j, "ports"))
    for (const Json& p : *ports) s.ports.push_back(BridgePort::fromJson(p));
  text(j, "serialPort", Rule::optional);
  integer(j, "baud", Rule::optional);
  text(j, "name", Rule::optional);
  if (const Json* addresses = list(j, "addresses"))
    for (const Json& a : *addresses) {
      if (!a.is_string()) throw RecordError("missing field");
      s.addresses.push_back(a.get<std::string>());
    }
  text(j, "host", Rule::optional);
  return s;
}

BridgeInfo BridgeInfo::fromJson(const Json& j) {
  needObject(j);
  // Both members are strings, so the order must follow the struct, version before name; swapped,
  // it would still compile.
  return {*text(j, "version", Rule::required), *text(j, "name", Rule::required)};
}

MachineInfo MachineInfo::fromJson(const Json& j) {
  needObject(j);
  MachineInfo m;
  m.bedWidth = real(j, "bedWidth", Rule::optional);
  m.bedHeight = real(j, "bedHeight", Rule::optional);
  m.maxPower = real(j, "maxPower", Rule::optional);
  m.laserMode = flag(j, "laserMode", Rule::optional);
  m.homing = flag(j, "homing", Rule::optional);
  m.maxRate = real(j, "maxRate", Rule::optional);
  m.acceleration = real(j, "acceleration", Rule::optional);
  return m;
}

std::optional<QSizeF> MachineInfo::bedSize() const {
  // Both sides must be known and above zero: 400 by 300 gives a size, while 400 by 0 or a width
  // alone gives none.
  if (!bedWidth || !bedHeight || *bedWidth <= 0 || *bedHeight <= 0) return std::nullopt;
  return QSizeF(*bedWidth, *bedHeight);
}

BridgeJob BridgeJob::fromJson(const Json& j) {
  needObject(j);
  BridgeJob job;
  job.name = *text(j, "name", Rule::required);
  job.total = *integer(j, "total", Rule::required);
  integer(j, "sent", Rule::required);
  job.done = *integer(j, "done", Rule::required);
  job.state = parseBridgeJobState(*text(j, "state", Rule::required));
  job.message = text(j, "message", Rule::optional);
  job.startedAt = date(*text(j, "startedAt", Rule::required));
  // A null or absent endedAt leaves the end time empty; one that is present but malformed throws.
  if (auto ended = text(j, "endedAt", Rule::optional)) job.endedAt = date(*ended);
  return job;
}

BridgeLaserStatus BridgeLaserStatus::fromJson(const Json& j) {
  needObject(j);
  BridgeLaserStatus s;
  s.state = *text(j, "state", Rule::required);
  numbers(j, "mpos");
  s.wpos = numbers(j, "wpos");
  real(j, "feed", Rule::required);
  real(j, "power", Rule::required);
  return s;
}

std::string BridgeLaserStatus::label() const {
  const MachineState m = MachineState::parse(state);
  switch (m.kind) {
    case MachineStateKind::idle:
      return "Idle";
    case MachineStateKind::run:
      return "Running";
    case MachineStateKind::jog:
      return "Jogging";
    case MachineStateKind::alarm:
      return "Alarm";
    case MachineStateKind::check:
      return "Check mode";
    case MachineStateKind::home:
      return "Homing";
    case MachineStateKind::sleep:
      return "Sleep";
    case MachineStateKind::hold:
      // GRBL sends Hold:1 while the head is still slowing down and Hold:0 once it has stopped, so
      // a code other than 0 reads as still pausing.
      return m.code != 0 ? "Pausing…" : "Paused";
    case MachineStateKind::door:
      return "Door open";
    case MachineStateKind::unknown:
      break;
  }
  // A state the parser doesn't know is shown in the bridge's own words.
  return state;
}

BridgeMachine BridgeMachine::fromJson(const Json& j) {
  needObject(j);
  BridgeMachine m;
  m.connected = *flag(j, "connected", Rule::required);
  m.port = text(j, "port", Rule::optional);
  m.baud = integer(j, "baud", Rule::optional);
  m.banner = text(j, "banner", Rule::optional);
  if (const Json* s = object(j, "status", Rule::optional)) m.status = BridgeLaserStatus::fromJson(*s);
  m.controller = *text(j, "controller", Rule::required);
  if (const Json* job = object(j, "job", Rule::optional)) m.job = BridgeJob::fromJson(*job);
  m.watchers = *integer(j, "watchers", Rule::required);
  if (const Json* info = object(j, "machine", Rule::optional)) m.machine = MachineInfo::fromJson(*info);
  // Older bridges say nothing of it: their laser counts as answering.
  if (const auto answering = flag(j, "answering", Rule::optional)) m.laserSilent = !*answering;
  return m;
}

// The flag counts only while connected, so a laser that is unplugged is reported as missing and
// not as silent.
bool laserSilent(const BridgeMachine& machine) { return machine.connected && machine.laserSilent; }

BridgeStatus BridgeStatus::fromJson(const Json& j) {
  needObject(j);
  // With Rule::required, object() throws rather than return null, so both dereferences have an
  // object behind them.
  return {BridgeInfo::fromJson(*object(j, "bridge", Rule::required)),
          BridgeMachine::fromJson(*object(j, "machine", Rule::required))};
}

BridgeCamera BridgeCamera::fromJson(const Json& j) {
  needObject(j);
  BridgeCamera c;
  c.available = *flag(j, "available", Rule::required);
  c.name = text(j, "name", Rule::optional);
  integer(j, "width", Rule::optional);
  integer(j, "height", Rule::optional);
  c.running = *flag(j, "running", Rule::required);
  c.error = text(j, "error", Rule::optional);
  c.focus = integer(j, "focus", Rule::optional);
  return c;
}
