#pragma once
namespace bridge {
// The bridge's version text, reported in its status and announcement.
const char* version();
}  // namespace bridge
