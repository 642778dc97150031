/*
 * Serves the built-in web files from a table keyed by request path, with caching and browser
 * security headers. The table and the content policy are each built once, on first use, and then
 * shared by later requests, so the type, validator and script hash aren't worked out again.
 * serveWebPage looks up the path, sets the headers and answers 404, 304 or the file itself.
 */
#include "web_page.h"

#include <cstdint>
#include <map>
#include <string>

#include <openssl/evp.h>

#include "web_files.h"

namespace bridge {
namespace {

// `file` points into the list webFiles() returns, so that list must stay in place as long as the
// table.
struct Served {
  const WebFile* file;
  std::string type;
  std::string etag;
  std::string cache;
};

// The page's one script by its hash, so that a script anybody managed to
// slip into the page would not run.
std::string scriptSource(const WebFile& page) {
  std::string_view text(reinterpret_cast<const char*>(page.data), page.size);
  size_t open = text.find("<script>");
  size_t close = text.find("</script>");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return "'none'";
  // The 8 is the length of "<script>": with the tags at 100 and 150, the script is the 42 bytes
  // from 108. The browser hashes exactly the text between the tags, so whitespace counts too. A
  // tag with attributes isn't matched and leaves the policy at 'none'.
  std::string_view script = text.substr(open + 8, close - open - 8);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(script.data(), script.size(), digest, &length, EVP_sha256(), nullptr);
  // Base64 turns every 3 bytes, or part of 3, into 4 characters, plus a closing NUL. The 32-byte
  // SHA-256 digest gives 44.
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<size_t>(n)) + "'";
}

const std::string& contentPolicy() {
  static const std::string policy = [] {
    std::string script = "'none'";
    for (const WebFile& f : webFiles())
      if (std::string_view(f.path) == "/index.html") script = scriptSource(f);
    // Nor may another site frame the page and steer clicks into it.
    return "default-src 'self'; script-src " + script +
           "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; "
           "frame-ancestors 'none'; base-uri 'none'; form-action 'self'";
  }();
  return policy;
}

// Responses carry "nosniff", so browsers go by this type; a new kind of file needs its ending
// added here. The size check keeps the subtraction from wrapping on short paths.
std::string typeOf(const std::string& path) {
  auto ends = [&](const char* e) {
    return path.size() >= std::char_traits<char>::length(e) &&
           path.compare(path.size() - std::char_traits<char>::length(e), std::string::npos, e) == 0;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

// Hashes the content, so the validator changes with the file rather than with its name. The
// multiplication wraps at 64 bits, and the result is written as 16 hex digits, highest first. The
// quotes belong to the ETag syntax.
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
    // "/" gets a copy of the page's entry, so both paths share one validator and cache rule.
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
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Content-Security-Policy", contentPolicy());
  res.set_header("Referrer-Policy", "same-origin");
  // Compares the whole header text, so a list of several tags gets the full file. The headers are
  // set before this point so that a 304 carries them too.
  if (req.get_header_value("If-None-Match") == s.etag) {
    res.status = 304;
    return;
  }
  res.status = 200;
  res.set_content(reinterpret_cast<const char*>(s.file->data), s.file->size, s.type);
}

}  // namespace bridge
