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

/// Threads that deflate container entries when a container is saved, shared by all
/// containers: 0 (the default) one per core, 1 none but the saving thread.
void setCompressionThreads(unsigned threads);
/// The number in effect.
unsigned compressionThreads();

} // namespace scrivo
