/*
 * Asks libserialport for the ports, keeps those on USB and looks up each vendor id in a small
 * table to name the chip. Checking a port name takes a fresh listing unless it is the configured
 * one.
 */
#include "port_list.h"

#include <libserialport.h>

#include <cctype>
#include <cstdio>
#include <map>

namespace bridge {

std::string usbChip(const std::string& vendorHex) {
  static const std::map<std::string, std::string> chips = {
      {"1A86", "CH340"},   {"10C4", "CP210x"}, {"0403", "FTDI"},  {"2341", "Arduino"},
      {"2A03", "Arduino"}, {"303A", "ESP32"},  {"0483", "STM32"},
  };
  std::string key;
  for (char c : vendorHex) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto it = chips.find(key);
  return it == chips.end() ? std::string() : it->second;
}

std::vector<PortInfo> listPorts() {
  // Two lists, joined at the end, keep the library's order within each group.
  std::vector<PortInfo> known, other;
  struct sp_port** ports = nullptr;
  if (sp_list_ports(&ports) != SP_OK) return {};
  for (int i = 0; ports && ports[i]; ++i) {
    struct sp_port* p = ports[i];
    if (sp_get_port_transport(p) != SP_TRANSPORT_USB) continue;
    PortInfo info;
    if (const char* name = sp_get_port_name(p)) info.name = name;
    int vid = 0, pid = 0;
    if (sp_get_port_usb_vid_pid(p, &vid, &pid) == SP_OK) {
      char hex[8];
      // The table's keys have four digits, so 0x403 must become "0403" to match.
      std::snprintf(hex, sizeof hex, "%04X", vid & 0xFFFF);
      info.chip = usbChip(hex);
    }
    if (const char* product = sp_get_port_usb_product(p)) info.product = product;
    (info.chip.empty() ? other : known).push_back(std::move(info));
  }
  // This frees the ports as well; their names were copied into strings above.
  sp_free_port_list(ports);
  known.insert(known.end(), other.begin(), other.end());
  return known;
}

bool portListed(const std::string& name, const std::string& configuredPort, const PortLister& lister) {
  if (name.empty()) return false;
  // The configured port passes even while it is unplugged.
  if (name == configuredPort) return true;
  for (const PortInfo& p : lister())
    if (p.name == name) return true;
  return false;
}

}  // namespace bridge
