#pragma once
// The job API under /api/: status, job upload and control, console commands,
// ports and settings. Later route groups (camera, set-up, web page) add
// themselves to the same router.
#include <mutex>

#include "camera.h"
#include "config_store.h"
#include "home_assistant.h"
#include "host_check.h"
#include "http_server.h"
#include "machine.h"
#include "port_list.h"

namespace bridge {

class Api {
 public:
  static constexpr size_t kJobLimit = 209715200;
  static constexpr size_t kCommandLimit = 4096;
  static constexpr size_t kConfigLimit = 16384;

  Api(Machine& machine, ConfigStore& store, Camera& camera, HomeAssistantLink& homeAssistant,
      PortLister lister = listPorts);

  Router& router() { return router_; }
  // The LAN announcement tells it the bridge's ".local" name.
  HostCheck& hostCheck() { return hostCheck_; }

 private:
  void status(httplib::Response& res);
  void postJob(const httplib::Request& req, httplib::Response& res, Body& body);
  void command(httplib::Response& res, Body& body);
  void putConfig(httplib::Response& res, Body& body);
  Json settingsRecord() const;

  Machine& machine_;
  ConfigStore& store_;
  Camera& camera_;
  HomeAssistantLink& homeAssistant_;
  PortLister lister_;
  HostCheck hostCheck_;
  Router router_;
  std::mutex uploadMutex_;  // one upload at a time
};

// False (and answers 403) when a browser page of another site sends an
// unsafe request, or the request is addressed to a name that isn't the
// bridge's own.
bool sameSiteAndAddressedToBridge(const httplib::Request& req, httplib::Response& res, const HostCheck& host);
// Only the second half: false (and answers 403) for a Host that isn't the
// bridge's own name or address.
bool addressedToBridge(const httplib::Request& req, httplib::Response& res, const HostCheck& host);

}  // namespace bridge
