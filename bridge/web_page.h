#pragma once
// The bridge's own web page at "/", served from the files built into the
// program with their content types, validators and caching rules.
#include <httplib.h>

namespace bridge {

// Answers a GET or HEAD for `req.path`: a page file, or a plain-text 404.
void serveWebPage(const httplib::Request& req, httplib::Response& res);

}  // namespace bridge
