#pragma once
// The product's web site, whose set-up pages the laser tab links to.
#include <QString>

inline constexpr const char* kProductSite = "orva.app";

// An address on the site from a path such as "setup/".
inline QString productPage(const QString& path) { return QString("https://") + kProductSite + "/" + path; }
