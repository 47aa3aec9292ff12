// The console service: loads config.json, sets up the log, starts the background tasks, opens the
// browser and runs until interrupted.

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "api/http/ui.hpp"
#include "api/service.hpp"
#include "applog/applog.hpp"
#include "bridge/bridge.hpp"
#include "config/config.hpp"
#include "platform/platform.hpp"
#include "zor/context.hpp"

namespace {

[[noreturn]] void StopStartup(const zor::Error& err) {
  std::fprintf(stderr, "%s\n", err.Text().c_str());
  std::fflush(stderr);
  std::_Exit(2);
}

}  // namespace

int main() {
  applog::Error(1, config::LoadApp("./"));
  const config::appConfig& app = config::App();
  const config::LogConfig flags = app.LogFlags();

  std::shared_ptr<applog::File> logFile;
  if (flags.ToFile) {
    auto file = applog::CreateLogFile();
    if (!file) StopStartup(file.error());
    logFile = *file;
    applog::InitCon("", {applog::Stdout(), logFile});
  }

  applog::Config.Debug = flags.Debug;
  applog::Config.Log = flags.Log;

  auto ctx = zor::Context::New();
  platform::WatchStopSignals([ctx] { ctx->Cancel(); });

  // A bridge that cannot listen just ends its task.
  for (const config::Mapping& m : app.Mapping) {
    std::thread([m] { bridge::mapping(m); }).detach();
  }

  // Web service: the start page and the login settings are checked before anything runs.
  auto ui = api::getUI();
  if (!ui) applog::Error(1, ui.error());
  applog::Error(1, api::CheckConfig(app.Api));
  std::thread([ctx, handler = std::move(*ui)] {
    applog::Warning(1, api::Run(ctx, handler));
  }).detach();

  if (!flags.Debug) {
    const std::string s = "http://" + app.Api.Host;
    auto opened = platform::OpenBrowser(s);
    if (!opened) StopStartup(opened.error());
    applog::Stdout()->Write("Vetra running at: " + s + "\n");
  }

  ctx->Wait();

  applog::Println("exit");
  if (logFile) logFile->Close();
  // Background tasks are not stopped one by one: they end with the process, so no static object
  // may be destroyed under them.
  platform::QuickExit(0);
}
