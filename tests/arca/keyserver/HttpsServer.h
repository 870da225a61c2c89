#pragma once

// An HTTPS server of cpp-httplib on 127.0.0.1, serving on a thread of its own; the TLS set-up
// (certificate, key, client authentication, versions) is the caller's.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace arcatest {

class HttpsServer {
public:
    explicit HttpsServer(std::function<bool(SSL_CTX &)> setup) : server(std::move(setup)) {}
    ~HttpsServer() { stop(); }
    HttpsServer(const HttpsServer &) = delete;
    HttpsServer &operator=(const HttpsServer &) = delete;

    // Binds a free port and serves; false when the server did not come up in 10 s.
    bool start()
    {
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0)
            return false;
        thread = std::thread([this] { server.listen_after_bind(); });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return server.is_running();
    }
    void stop()
    {
        if (thread.joinable()) {
            server.stop();
            thread.join();
        }
    }
    std::string url(const std::string &path = "/base") const
    {
        return "https://127.0.0.1:" + std::to_string(port) + path;
    }

    httplib::SSLServer server;
    int port = 0;

private:
    std::thread thread;
};

} // namespace arcatest
