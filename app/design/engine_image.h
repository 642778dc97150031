#pragma once
// An engine picture reply {rgba, width, height} as an image; raises when the
// reply is not a whole picture.
#include <QImage>

#include "json.h"

QImage engineImage(const Json& reply);
