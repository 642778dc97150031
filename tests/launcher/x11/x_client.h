#pragma once
// The test's own connection to the X server: it reads what the server knows
// of a window (title, place, size, whether it is mapped), asks a window to
// close as a window manager does, and waits for the server's notices while
// Qt's event loop keeps running.
#include <xcb/xcb.h>

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct WindowFacts {
  std::string title;
  std::string wmClass;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool mapped = false;
  bool hasIcon = false;
};

class XClient {
 public:
  explicit XClient(const std::string& display) {
    c_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~XClient() { xcb_disconnect(c_); }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool connected() const { return root_ != 0; }
  xcb_window_t root() const { return root_; }

  // Notices of the window's own map and unmap (StructureNotify), or of its
  // children's (SubstructureNotify on the root).
  void watch(xcb_window_t window, uint32_t mask) {
    xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
    xcb_discard_reply(c_, xcb_get_input_focus(c_).sequence);  // a round trip: the watch is in place
    xcb_flush(c_);
  }

  WindowFacts facts(xcb_window_t window) {
    WindowFacts f;
    f.title = property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
    f.wmClass = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    f.hasIcon = !property(window, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL).empty();
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr), &std::free);
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> place(
        xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr), &std::free);
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr), &std::free);
    if (geometry) f.width = geometry->width, f.height = geometry->height;
    if (place) f.x = place->dst_x, f.y = place->dst_y;
    if (attributes) f.mapped = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    return f;
  }

  // What a window manager sends when the user closes a window.
  void askToClose(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c_, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c_);
  }

  // Runs Qt's event loop until the server sends an event that `wanted`
  // accepts; the window it names, or nothing after the deadline.
  std::optional<xcb_window_t> waitFor(const std::function<std::optional<xcb_window_t>(xcb_generic_event_t*)>& wanted,
                                      int deadlineMs = 60000) {
    QSocketNotifier readable(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
    QEventLoop loop;
    QObject::connect(&readable, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    bool late = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
      late = true;
      loop.quit();
    });
    deadline.start(deadlineMs);
    while (true) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        const auto found = wanted(event);
        std::free(event);
        if (found) return found;
      }
      if (late || xcb_connection_has_error(c_)) return std::nullopt;
      loop.exec();
    }
  }

  static std::optional<xcb_window_t> mapped(xcb_generic_event_t* event) {
    if ((event->response_type & 0x7F) != XCB_MAP_NOTIFY) return std::nullopt;
    return reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
  }
  static std::optional<xcb_window_t> unmapped(xcb_generic_event_t* event) {
    if ((event->response_type & 0x7F) != XCB_UNMAP_NOTIFY) return std::nullopt;
    return reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window;
  }

 private:
  xcb_atom_t atom(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, false, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }
  std::string property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c_, xcb_get_property(c_, false, window, name, type, 0, 1 << 20), nullptr), &std::free);
    if (!reply) return {};
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(data, data + xcb_get_property_value_length(reply.get()));
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
};
