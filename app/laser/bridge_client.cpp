/*
 * Turns each call on the bridge into one HTTP exchange. The public methods go through send(),
 * which waits for exchange(), rejects any status outside 2xx and passes the decoded JSON to a
 * parser; cameraFrame() uses exchange() directly because its body is not JSON. Failures of
 * transport, status and reading all leave as BridgeError. Running exchanges share the Impl with
 * the client, so they can finish after the client is destroyed, and close() ends them by aborting
 * their replies.
 */
#include "laser/bridge_client.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <set>

using namespace std::chrono_literals;

namespace {
const char* const kTimedOut = "The bridge didn't answer in time.";
const char* const kUnreachable = "Can't reach the bridge. Check it's on and that this computer is on the same network.";
const char* const kNotUnderstood = "The bridge sent something Orva doesn't understand. Is it up to date?";

// A code of 0 means that no HTTP status arrived. header() ignores case, as HTTP header names do,
// and gives an empty value for a missing one.
struct Raw {
  QByteArray body;
  int code = 0;
  QList<QNetworkReply::RawHeaderPair> headers;
  QByteArray header(const QByteArray& name) const {
    for (const auto& [k, v] : headers)
      if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
  }
};

// Socket-level failures, as opposed to the HTTP layer's own.
bool isSocketError(QNetworkReply::NetworkError e) {
  // Relies on the order of Qt's enum: the network-layer errors lie between NoError and the first
  // proxy error. ConnectionRefusedError (1) is inside, ContentAccessDenied (201) is not.
  return e > QNetworkReply::NoError && e < QNetworkReply::ProxyConnectionRefusedError;
}
bool isProtocolError(QNetworkReply::NetworkError e) {
  return e >= QNetworkReply::ProtocolUnknownError && e <= QNetworkReply::ProtocolFailure;
}

std::optional<std::string> problem(const QByteArray& body) {
  // Parsing without exceptions: a body that is no JSON, such as an HTML page, gives a discarded
  // value, which is no object, so the caller falls back to its own sentence.
  const Json j = Json::parse(body.toStdString(), nullptr, false);
  if (j.is_object()) {
    auto it = j.find("error");
    if (it != j.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

[[noreturn]] void failStatus(const Raw& r) {
  // A body of {"error":"Busy"} gives "Busy"; without such a text, a 503 gives "The bridge answered
  // with HTTP 503." camera() recognises a 404 by the end of this sentence, so the two must change
  // together.
  throw BridgeError(problem(r.body).value_or("The bridge answered with HTTP " + std::to_string(r.code) + "."));
}

Json decode(const Raw& r) {
  // Strict UTF-8: malformed bytes are a reply Orva doesn't understand.
  return Json::parse(r.body.toStdString());
}
}  // namespace

struct BridgeClient::Impl {
  // Gone on a later turn of the event loop, with their replies: a reply
  // aborted just now may still have deliveries queued that reach its manager.
  std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> everyday{
      new QNetworkAccessManager, [](QNetworkAccessManager* m) { m->deleteLater(); }};
  // stop, pause, resume: never behind others
  std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> urgent{
      new QNetworkAccessManager, [](QNetworkAccessManager* m) { m->deleteLater(); }};
  // Replies still being waited for; exchange() adds and removes them, and close() aborts what is
  // left.
  std::set<QNetworkReply*> inFlight;
  bool closed = false;
};

namespace {
// A coroutine outlives the expression that starts it, so the arguments are taken by value and stay
// alive in its frame.
QCoro::Task<Raw> exchange(std::shared_ptr<BridgeClient::Impl> impl, QString base, QByteArray method, QString path,
                          QString query, std::chrono::milliseconds timeout, QByteArray body, QByteArray contentType,
                          bool urgent) {
  if (impl->closed) throw BridgeError("The connection to the bridge was closed.");
  QByteArray address = base.toUtf8() + "/" + path.toUtf8();
  if (!query.isEmpty()) address += "?" + query.toUtf8();
  // The query arrives already percent-encoded, and fromEncoded() keeps it so; encoding it again
  // would turn %20 into %2520.
  QNetworkRequest request(QUrl::fromEncoded(address));
  request.setRawHeader("cache-control", "no-cache");
  if (!contentType.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
  request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
  // A redirect is not followed: its 3xx status comes back and fails the status check like any
  // other.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkAccessManager& manager = urgent ? *impl->urgent : *impl->everyday;
  QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
  impl->inFlight.insert(reply);
  // Qt's own transfer time-out measures silence; this is the whole exchange.
  // It counts only the time this thread was there to take the answer: while
  // the event loop is held up (a long paint, a busy computer) the beats come
  // late and count a little each, so an answer that came meanwhile is taken
  // when the loop runs again instead of the exchange being cut as too slow.
  constexpr auto kBeat = 100ms;
  bool timedOut = false;
  std::chrono::milliseconds watched{0};
  QElapsedTimer sinceBeat;
  sinceBeat.start();
  QTimer deadline;
  QObject::connect(&deadline, &QTimer::timeout, reply, [&, reply] {
    // One beat counts for at most 200 ms. With an 8 s limit, punctual beats run out after about
    // 80, while a 5 s hold-up of the event loop uses up only 0.2 s.
    watched += std::min(std::chrono::milliseconds(sinceBeat.restart()), 2 * kBeat);
    if (watched < timeout) return;
    // Set before abort(), which emits `finished` and may resume the waiting coroutine at once; it
    // has to find the flag already true.
    timedOut = true;
    reply->abort();
  });
  deadline.start(kBeat);
  // A reply that has already finished won't emit the signal again, and waiting for it would never
  // end.
  if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
  deadline.stop();
  impl->inFlight.erase(reply);
  // The coroutine may be running inside the reply's own `finished` signal, so the reply is deleted
  // on a later turn of the event loop, not while it is still emitting.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply, [](QNetworkReply* r) { r->deleteLater(); });
  // Both flags are tested before the reply's error: an aborted reply reports a cancelled
  // operation, which falls in the socket range and would be described as an unreachable bridge.
  if (impl->closed) throw BridgeError("The connection to the bridge was closed.");
  if (timedOut) throw BridgeError(kTimedOut);
  Raw r;
  r.code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const auto error = reply->error();
  // Qt also reports an error for statuses such as 404. Only a missing status means a transport
  // failure; the rest go back to the caller with their body, which may explain the refusal.
  if (r.code == 0 && error != QNetworkReply::NoError) {
    if (isSocketError(error) || isProtocolError(error))
      throw BridgeError(BridgeClient::describe(reply->errorString(), isSocketError(error)));
    throw BridgeError(reply->errorString().toStdString());
  }
  r.body = reply->readAll();
  r.headers = reply->rawHeaderPairs();
  co_return r;
}
}  // namespace

BridgeClient::BridgeClient(const std::string& host, int port)
    : impl_(std::make_shared<Impl>()), base_(base(host, port)) {
  // Each request opens its own connection when the others are busy; a
  // manager keeps at most six per host, which the bridge allows.
  impl_->everyday->setAutoDeleteReplies(false);
  impl_->urgent->setAutoDeleteReplies(false);
}

BridgeClient::~BridgeClient() { close(); }

QString BridgeClient::base(const std::string& host, int port) {
  QString h = QString::fromStdString(host);
  // A colon marks an IPv6 address, which needs square brackets to keep it apart from the port. The
  // % before its zone name is written %25, as a bare % would start an escape.
  if (h.contains(':')) h = "[" + h.replace("%", "%25") + "]";
  return "http://" + h + ":" + QString::number(port);
}

std::string BridgeClient::describe(const QString& errorText, bool socketError) {
  const QString l = errorText.toLower();
  // Tested before the socket case, because a connection time-out is a socket error too and would
  // otherwise read as unreachable.
  if (l.contains("timed out")) return kTimedOut;
  if (socketError || l.contains("connection closed")) return kUnreachable;
  return errorText.toStdString();
}

std::chrono::milliseconds BridgeClient::commandTimeout(const std::string& line) {
  // Only the start of the line counts: "$H" and "$HX" get 70 s, "G0 X10" gets 8 s.
  return line.rfind("$H", 0) == 0 ? 70s : 8s;
}

void BridgeClient::close() {
  if (!impl_ || impl_->closed) return;
  // Set before the aborts, so that each exchange they wake reports the closed connection.
  impl_->closed = true;
  // Each waiting request wakes with a failure its caller ignores.
  const auto replies = impl_->inFlight;
  for (QNetworkReply* r : replies) r->abort();
}

namespace {
// One exchange whose 2xx body is read by `parse`; any failure of reading is
// the one "doesn't understand" sentence.
template <class T>
QCoro::Task<T> send(std::shared_ptr<BridgeClient::Impl> impl, QString base, QByteArray method, QString path,
                    std::function<T(const Json&)> parse, QString query = {}, QByteArray body = {},
                    QByteArray contentType = {}, std::chrono::milliseconds timeout = 8s, bool urgent = false) {
  Raw r = co_await exchange(impl, base, method, path, query, timeout, body, contentType, urgent);
  if (r.code < 200 || r.code > 299) failStatus(r);
  try {
    co_return parse(decode(r));
  } catch (const BridgeError&) {
    // A BridgeError already carries a sentence for the user, so it passes unchanged.
    throw;
  } catch (...) {
    throw BridgeError(kNotUnderstood);
  }
}

int dropMachine(const Json& j) {
  // Parsed only as a check: a reply that is no machine record makes the call fail. The returned 0
  // merely gives send() a value.
  BridgeMachine::fromJson(j);
  return 0;
}
}  // namespace

QCoro::Task<BridgeSetup> BridgeClient::setup() {
  co_return co_await send<BridgeSetup>(impl_, base_, "GET", "api/setup", BridgeSetup::fromJson);
}

QCoro::Task<std::optional<std::string>> BridgeClient::saveSetup(std::optional<std::string> serialPort,
                                                                std::optional<int> baud,
                                                                std::optional<std::string> name) {
  // A member that wasn't given is left out, not sent as null. In the reply, a missing or null note
  // means none, and a note of another type counts as not understood.
  Json body = Json::object();
  if (serialPort) body["serialPort"] = *serialPort;
  if (baud) body["baud"] = *baud;
  if (name) body["name"] = *name;
  co_return co_await send<std::optional<std::string>>(
      impl_, base_, "POST", "api/setup",
      [](const Json& j) -> std::optional<std::string> {
        if (!j.is_object()) throw RecordError("missing field");
        auto it = j.find("note");
        if (it == j.end() || it->is_null()) return std::nullopt;
        if (!it->is_string()) throw RecordError("bad field");
        return it->get<std::string>();
      },
      {}, QByteArray::fromStdString(body.dump()), "application/json");
}

QCoro::Task<BridgeStatus> BridgeClient::status() {
  co_return co_await send<BridgeStatus>(impl_, base_, "GET", "api/status", BridgeStatus::fromJson, {}, {}, {}, 4s);
}

QCoro::Task<> BridgeClient::stop() {
  // The final true selects the urgent manager, which everyday requests never occupy.
  co_await send<int>(impl_, base_, "POST", "api/stop", dropMachine, {}, {}, {}, 10s, true);
}

QCoro::Task<BridgeJob> BridgeClient::startJob(std::string name, JobLines lines) {
  qsizetype size = 0;
  // Counts one extra byte per line for its newline, so the body is allocated once: "G0" and "G1X5"
  // take 3 + 5 = 8 bytes. The last line ends in a newline as well.
  for (const auto& l : lines) size += qsizetype(l.size()) + 1;
  QByteArray body;
  body.reserve(size);
  for (const auto& l : lines) {
    body.append(l.data(), qsizetype(l.size()));
    body.append('\n');
  }
  // Encoded before it joins the query, so that a & or # in a job name can't end the value early.
  // The listed marks stay as they are: "Lid (2)" becomes "Lid%20(2)".
  const QString query = "name=" + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(name), "!'()*"));
  co_return co_await send<BridgeJob>(impl_, base_, "POST", "api/job", BridgeJob::fromJson, query, body, "text/plain",
                                     120s);
}

QCoro::Task<> BridgeClient::pause() {
  co_await send<int>(impl_, base_, "POST", "api/job/pause", dropMachine, {}, {}, {}, 8s, true);
}

QCoro::Task<> BridgeClient::resume() {
  co_await send<int>(impl_, base_, "POST", "api/job/resume", dropMachine, {}, {}, {}, 8s, true);
}

QCoro::Task<std::vector<std::string>> BridgeClient::command(std::string line) {
  const Json body = Json{{"line", line}};
  auto replies = co_await send<std::vector<std::string>>(
      impl_, base_, "POST", "api/command",
      [](const Json& j) {
        if (!j.is_object()) throw RecordError("missing field");
        auto it = j.find("replies");
        if (it == j.end() || !it->is_array()) throw RecordError("missing field");
        std::vector<std::string> out;
        for (const Json& r : *it) {
          if (!r.is_string()) throw RecordError("missing field");
          out.push_back(r.get<std::string>());
        }
        return out;
      },
      {}, QByteArray::fromStdString(body.dump()), "application/json", commandTimeout(line));
  // The laser's refusal arrives inside a successful HTTP reply, so it is looked for after send()
  // returns. One "error:" line fails the whole command, and the other replies are dropped.
  for (const auto& r : replies)
    if (r.rfind("error:", 0) == 0) throw BridgeError("The laser rejected it: " + r);
  co_return replies;
}

QCoro::Task<std::optional<BridgeCamera>> BridgeClient::camera() {
  try {
    co_return co_await send<BridgeCamera>(impl_, base_, "GET", "api/camera", BridgeCamera::fromJson, {}, {}, {}, 6s);
  } catch (const BridgeError& e) {
    const std::string m = e.message();
    const std::string tail = "HTTP 404.";
    // Only the general sentence from failStatus() ends this way. A 404 whose body has an error
    // text of its own normally ends otherwise and is raised again.
    if (m.size() >= tail.size() && m.compare(m.size() - tail.size(), tail.size(), tail) == 0) co_return std::nullopt;
    throw;
  }
}

QCoro::Task<CameraFrame> BridgeClient::cameraFrame(long long after) {
  Raw r =
      co_await exchange(impl_, base_, "GET", "api/camera/frame", "after=" + QString::number(after), 8s, {}, {}, false);
  // Stricter than send(): another 2xx status is a failure here too, since only a 200 is taken to
  // carry a picture.
  if (r.code != 200) failStatus(r);
  CameraFrame f;
  bool ok = false;
  const QByteArray header = r.header("x-frame");
  const long long n = header.toLongLong(&ok);
  // Without a readable frame number the next one is assumed, so the caller's count still moves on:
  // after 41 comes 42.
  f.frame = ok ? n : after + 1;
  f.jpeg = r.body;
  co_return f;
}

QCoro::Task<BridgeCamera> BridgeClient::lockCameraFocus() {
  // Unlike camera(), this raises a 404 as a BridgeError.
  co_return co_await send<BridgeCamera>(impl_, base_, "POST", "api/camera/focus", BridgeCamera::fromJson, {},
                                        "{\"lock\":true}", "application/json", 15s);
}
