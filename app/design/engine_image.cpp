/*
 * Unpacks an engine reply into an image and throws when rgbaPicture yields none.
 */
#include "design/engine_image.h"

#include <stdexcept>

#include "design/picture_reply.h"

QImage engineImage(const Json& reply) {
  auto picture = rgbaPicture(reply);
  if (!picture) throw std::runtime_error("The engine's picture is damaged.");
  return *picture;
}
