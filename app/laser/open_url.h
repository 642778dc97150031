#pragma once
// Opens a web address in the user's default browser; every failure is ignored.

#include <QString>

void openUrl(const QString& address);
