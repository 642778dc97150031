#pragma once
// USB cameras send motion-JPEG frames without Huffman tables: the decoder is
// meant to know the typical tables of ITU-T T.81 Annex K. A JPEG file must
// carry them, so the camera layer puts them back.
#include <string>

namespace bridge {

// The define-Huffman-table segment holding the four Annex K tables (luminance
// DC and AC, chrominance DC and AC): 420 bytes, marker included.
const std::string& dhtSegment();

// Inserts dhtSegment() before the first start-of-scan of a frame that has no
// table of its own before it. False when the bytes aren't a JPEG stream with
// a scan; the frame is then left as it was.
bool completeJpeg(std::string& frame);

}  // namespace bridge
