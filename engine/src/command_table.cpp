#include "command_table.h"

#include <mutex>
#include <new>

#include "doc/known_revisions.h"
#include "engine_state.h"

namespace orva {

Reply::Reply(const Json& value) : json(toText(value)) {}

Reply Reply::raw(std::string text) {
  Reply r;
  r.json = std::move(text);
  return r;
}

Reply Reply::envelope(std::string text) {
  Reply r;
  r.json = std::move(text);
  r.enveloped = true;
  return r;
}

CommandTable& CommandTable::instance() {
  static CommandTable table;
  return table;
}

void CommandTable::add(Command command) {
  std::string name = command.name;
  auto [it, inserted] = commands_.insert_or_assign(std::move(name), std::move(command));
  (void)inserted;
  std::erase(raw_, &it->second);
  if (it->second.raw) raw_.push_back(&it->second);
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(std::string(name));
  return it == commands_.end() ? nullptr : &it->second;
}

CommandRegistrar::CommandRegistrar(std::initializer_list<Command> commands) {
  for (const auto& c : commands) CommandTable::instance().add(c);
}

namespace {
std::string errorReply(std::string_view message) {
  std::string out = "{\"error\":";
  appendString(out, message);
  out.push_back('}');
  return out;
}

// The envelope round a reply; a large reply with room to spare is wrapped
// where it stands instead of being copied.
std::string okReply(Reply reply) {
  static constexpr std::string_view kHead = "{\"ok\":";
  if (reply.enveloped) return std::move(reply.json);
  std::string out = std::move(reply.json);
  if (out.capacity() >= out.size() + kHead.size() + 1) {
    out.insert(0, kHead);
    out.push_back('}');
    return out;
  }
  std::string wrapped;
  wrapped.reserve(out.size() + kHead.size() + 1);
  wrapped += kHead;
  wrapped += out;
  wrapped += '}';
  return wrapped;
}

// Every failure of a handler becomes an {"error"} reply.
template <class Run>
auto guarded(Run&& run) -> decltype(run()) {
  try {
    return run();
  } catch (const CommandError& e) {
    return errorReply(e.what());
  } catch (const Json::exception& e) {
    return errorReply(std::string("The request's arguments are not as expected: ") + e.what());
  } catch (const std::bad_alloc&) {
    return errorReply("The engine ran out of memory.");
  } catch (const std::exception& e) {
    return errorReply(std::string("The engine failed: ") + e.what());
  } catch (...) {
    return errorReply("The engine failed for an unknown reason.");
  }
}

// Runs the handler under the lock its access asks for.
template <class Call>
auto withAccess(const Command& command, EngineState& state, Call&& call) {
  if (command.access == Access::Document) {
    std::lock_guard lock(state.mutex());
    return call();
  }
  return call();
}

}  // namespace

std::string dispatch(const Json& request) {
  return guarded([&]() -> std::string {
    if (!request.is_object()) return errorReply("The request must be a JSON object.");
    auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) return errorReply("The request has no command name (\"cmd\").");
    const std::string& name = cmd->get_ref<const std::string&>();
    const Command* command = CommandTable::instance().find(name);
    if (!command) return errorReply("The engine has no command called \"" + name + "\".");
    EngineState& state = EngineState::instance();
    return okReply(withAccess(*command, state, [&] { return command->handler(request, state); }));
  });
}

std::string dispatchBytes(const char* data, size_t length) {
  // Commands that read their own bytes go first; each declines quickly what
  // is not its request.
  for (const Command* command : CommandTable::instance().rawCommands()) {
    std::optional<std::string> out = guarded([&]() -> std::optional<std::string> {
      EngineState& state = EngineState::instance();
      std::optional<Reply> reply =
          withAccess(*command, state, [&] { return command->raw(std::string_view(data, length), state); });
      if (!reply) return std::nullopt;
      return okReply(std::move(*reply));
    });
    if (out) return std::move(*out);
  }
  try {
    // The "known" map of an edit can name thousands of shapes: it is read by
    // a small scanner instead of becoming part of the JSON tree.
    KnownRevisions known;
    std::string rest;
    const bool cut = KnownRevisions::split(std::string_view(data, length), rest, known);
    Json request = cut ? Json::parse(rest, nullptr, false) : Json::parse(data, data + length, nullptr, false);
    if (request.is_discarded()) return errorReply("The request is not valid JSON.");
    KnownRevisions::Scope scope(cut ? &known : nullptr);
    return dispatch(request);
  } catch (...) {
    return errorReply("The request could not be read.");
  }
}

}  // namespace orva
