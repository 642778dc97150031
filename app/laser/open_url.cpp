#include "laser/open_url.h"

#include <QDesktopServices>
#include <QUrl>

void openUrl(const QString& address) {
  // The address goes to the browser as one argument, never through a shell,
  // so "&", "|" and the like stay part of it.
  const QUrl url(address, QUrl::TolerantMode);
  if (url.isValid()) (void)QDesktopServices::openUrl(url);
}
