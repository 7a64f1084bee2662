// A tiny HTTP/1.0 server on a loopback port, on its own thread, for the update tests: each path
// answers a fixed body; a route may announce a longer body than it sends (a cut-off download)
// or leave the length out.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace veltrix::update::testing {

struct Route {
  int status = 200;
  std::string body;
  bool announce_length = true;
  std::optional<size_t> send_only;  // bytes actually sent; the length still says body.size()
  std::string location;             // a Location header, for redirects
  // Sends the body two bytes at a time, one pair per interval (a server that drips).
  std::optional<std::chrono::milliseconds> drip;
};

class HttpServer {
 public:
  HttpServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~HttpServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void set(const std::string& path, Route route) {
    std::lock_guard lock(mu_);
    routes_[path] = std::move(route);
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stop_) return;
        continue;
      }
      std::string req;
      char buf[4096];
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      size_t sp1 = req.find(' '), sp2 = req.find(' ', sp1 + 1);
      std::string path = sp1 == std::string::npos ? "" : req.substr(sp1 + 1, sp2 - sp1 - 1);
      Route route{404, "not found"};
      {
        std::lock_guard lock(mu_);
        requests_.push_back(path);
        if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
      }
      std::string head = "HTTP/1.0 " + std::to_string(route.status) + " X\r\nConnection: close\r\n";
      if (!route.location.empty()) head += "Location: " + route.location + "\r\n";
      if (route.announce_length) head += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
      head += "\r\n";
      std::string out = head + route.body.substr(0, route.send_only.value_or(route.body.size()));
      if (!route.drip) {
        send_all(c, out);
      } else if (send_all(c, head)) {
        for (size_t off = head.size(); off < out.size() && !stop_; off += 2) {
          std::this_thread::sleep_for(*route.drip);
          if (!send_all(c, out.substr(off, 2))) break;
        }
      }
      ::close(c);
    }
  }

  static bool send_all(int c, const std::string& bytes) {
    for (size_t off = 0; off < bytes.size();) {
      ssize_t n = ::send(c, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace veltrix::update::testing
