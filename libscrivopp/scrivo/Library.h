#pragma once

#include <functional>
#include <string>

namespace scrivo {

class Exception;

/// Called once when the trusted lists are loaded: null on success, else the failure.
/// It runs on the library's loading thread.
using InitializeCallback = std::function<void(const Exception *)>;

/// Starts the library: installs a default XmlConfV5 when no configuration is installed,
/// then loads the trusted lists of the configured cache folder on a thread of its own and
/// calls callback. Without a callback the loading runs here and failures are thrown.
void initialize(const std::string &appInfo = "libscrivopp", InitializeCallback callback = {});
void initialize(const std::string &appInfo, const std::string &userAgent, InitializeCallback callback = {});
/// Waits for the loading thread and releases the library's state.
void terminate();
std::string appInfo();
std::string userAgent();
std::string version();

} // namespace scrivo
