#pragma once
// The job API under /api/: status, job upload and control, console commands,
// ports and settings. Later route groups (camera, set-up, web page) add
// themselves to the same router.
#include <mutex>

#include "camera.h"
#include "config_store.h"
#include "home_assistant.h"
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
  Router router_;
  std::mutex uploadMutex_;  // one upload at a time
};

// False (and answers 403) when a browser page of another site sends an
// unsafe request.
bool sameOriginOrNone(const httplib::Request& req, httplib::Response& res);

}  // namespace bridge
