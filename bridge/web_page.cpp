#include "web_page.h"

#include <cstdint>
#include <map>
#include <string>

#include "web_files.h"

namespace bridge {
namespace {

struct Served {
  const WebFile* file;
  std::string type;
  std::string etag;
  std::string cache;
};

std::string typeOf(const std::string& path) {
  auto ends = [&](const char* e) { return path.size() >= std::char_traits<char>::length(e) &&
                                          path.compare(path.size() - std::char_traits<char>::length(e),
                                                       std::string::npos, e) == 0; };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

std::string etagOf(const WebFile& f) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < f.size; ++i) h = (h ^ f.data[i]) * 1099511628211ull;
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(h >> shift) & 15];
  return out + "\"";
}

const std::map<std::string, Served>& served() {
  static const std::map<std::string, Served> table = [] {
    std::map<std::string, Served> t;
    for (const WebFile& f : webFiles()) {
      std::string path = f.path;
      // The page asks again every time, so a new bridge is seen at once; a
      // matching validator makes that cheap. The icons rarely change.
      std::string cache = path == "/index.html" ? "no-cache" : "public, max-age=86400";
      t[path] = {&f, typeOf(path), etagOf(f), cache};
    }
    if (auto it = t.find("/index.html"); it != t.end()) t["/"] = it->second;
    return t;
  }();
  return table;
}

}  // namespace

void serveWebPage(const httplib::Request& req, httplib::Response& res) {
  auto it = served().find(req.path);
  if (it == served().end()) {
    res.status = 404;
    res.set_content("404 page not found\n", "text/plain; charset=utf-8");
    return;
  }
  const Served& s = it->second;
  res.set_header("Cache-Control", s.cache);
  res.set_header("ETag", s.etag);
  res.set_header("X-Content-Type-Options", "nosniff");
  // Another site may neither frame the page (and steer clicks into it) nor
  // have it load anything from elsewhere.
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Content-Security-Policy",
                 "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
                 "img-src 'self' data:; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
                 "form-action 'self'");
  res.set_header("Referrer-Policy", "same-origin");
  if (req.get_header_value("If-None-Match") == s.etag) {
    res.status = 304;
    return;
  }
  res.status = 200;
  res.set_content(reinterpret_cast<const char*>(s.file->data), s.file->size, s.type);
}

}  // namespace bridge
