#include "latency_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace emulator {

namespace {

using Clock = std::chrono::steady_clock;

// What one direction holds in flight before it stops reading, as a sender
// stops at the edge of its window: 32 MB per half round trip is far more
// than any client here consumes, so bandwidth stays unlimited in effect.
constexpr std::size_t kWindow = 32u << 20;
constexpr std::size_t kReadSize = 256u << 10;

struct Chunk {
  Clock::time_point due;
  std::string bytes;  // empty: the end of the stream
};

// One direction of a connection: bytes read from `from` are written to `to`
// half a round trip after they were read, in the order they came.
struct Direction {
  int from = -1;
  int to = -1;
  Clock::time_point notBefore;  // bytes read earlier count as read then
  std::deque<Chunk> queue;
  std::size_t queued = 0;
  std::size_t offset = 0;  // of the first chunk, already written
  bool readDone = false;
  bool writeDone = false;
  bool blocked = false;  // the receiver takes no more for now
};

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Each chunk goes out as soon as it is due; waiting for acknowledgements of
// earlier ones (Nagle) would add the loopback's delayed ACKs to the delay.
void noDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

// The receiver is gone: what it was still owed is lost, and the sender
// learns of it from the other direction (its peer's end or reset).
void abandon(Direction& d) {
  d.queue.clear();
  d.queued = 0;
  d.offset = 0;
  d.writeDone = true;
  if (!d.readDone) shutdown(d.from, SHUT_RD);
  d.readDone = true;
}

void deliver(Direction& d, Clock::time_point now) {
  d.blocked = false;
  while (!d.writeDone && !d.queue.empty() && d.queue.front().due <= now) {
    Chunk& head = d.queue.front();
    if (head.bytes.empty()) {
      shutdown(d.to, SHUT_WR);
      d.writeDone = true;
      d.queue.pop_front();
      return;
    }
    ssize_t n =
        send(d.to, head.bytes.data() + d.offset, head.bytes.size() - d.offset, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        d.blocked = true;
        return;
      }
      return abandon(d);
    }
    d.offset += static_cast<std::size_t>(n);
    if (d.offset == head.bytes.size()) {
      d.queued -= head.bytes.size();
      d.queue.pop_front();
      d.offset = 0;
    }
  }
}

void receive(Direction& d, Clock::time_point now, Clock::duration oneWay,
             std::vector<char>& buffer) {
  const Clock::time_point due = std::max(now, d.notBefore) + oneWay;
  while (!d.readDone && d.queued < kWindow) {
    ssize_t n = recv(d.from, buffer.data(), buffer.size(), 0);
    if (n > 0) {
      d.queue.push_back({due, std::string(buffer.data(), static_cast<std::size_t>(n))});
      d.queued += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // The end of the stream, or a reset: either way the receiver sees the end.
    d.queue.push_back({due, {}});
    d.readDone = true;
  }
}

bool wantsToRead(const Direction& d) { return !d.readDone && d.queued < kWindow; }

}  // namespace

struct LatencyRelay::Impl {
  int listenFd = -1;
  int wakeFd = -1;  // readable once the relay stops; wakes every thread
  int port = 0;
  int targetPort = 0;
  Clock::duration roundTrip{};
  Clock::duration oneWay{};
  std::atomic<bool> stopping{false};
  std::thread acceptor;

  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::mutex mutex;  // guards connections
  std::list<Connection> connections;

  void Accept();
  void Pump(int client, int server, Clock::time_point accepted);
  void JoinFinishedLocked();
};

void LatencyRelay::Impl::JoinFinishedLocked() {
  for (auto it = connections.begin(); it != connections.end();) {
    if (it->done.load()) {
      it->thread.join();
      it = connections.erase(it);
    } else {
      ++it;
    }
  }
}

void LatencyRelay::Impl::Accept() {
  while (!stopping.load()) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (stopping.load()) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int client = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // Out of descriptors, say: the listener stays readable, so wait a
      // little rather than spin until some are free.
      if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      continue;
    }
    const Clock::time_point accepted = Clock::now();
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target = loopback(targetPort);
    if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
      closeQuietly(server);
      closeQuietly(client);
      continue;
    }
    for (int fd : {client, server}) {
      noDelay(fd);
      setNonBlocking(fd);
    }
    std::lock_guard lock(mutex);
    JoinFinishedLocked();
    Connection& connection = connections.emplace_back();
    connection.thread = std::thread([this, client, server, accepted, &connection] {
      Pump(client, server, accepted);
      connection.done.store(true);
    });
  }
}

void LatencyRelay::Impl::Pump(int client, int server, Clock::time_point accepted) {
  // The client's connect() returned at once, here on the same machine; over
  // the link it would have taken a round trip (SYN, SYN-ACK) before its
  // first byte could leave. Its bytes therefore count as sent no earlier
  // than that, and reach the server half a round trip later still.
  Direction up, down;
  up.from = down.to = client;
  up.to = down.from = server;
  up.notBefore = accepted + roundTrip;
  down.notBefore = accepted;
  std::vector<char> buffer(kReadSize);

  while (!(up.writeDone && down.writeDone) && !stopping.load()) {
    Clock::time_point now = Clock::now();
    deliver(up, now);
    deliver(down, now);
    if (up.writeDone && down.writeDone) break;

    auto eventsFor = [&](int fd) {
      short events = 0;
      for (const Direction* d : {&up, &down}) {
        if (d->from == fd && wantsToRead(*d)) events |= POLLIN;
        if (d->to == fd && d->blocked) events |= POLLOUT;
      }
      return events;
    };
    pollfd fds[3] = {
        {wakeFd, POLLIN, 0}, {client, eventsFor(client), 0}, {server, eventsFor(server), 0}};
    // A socket we want nothing from stays out, or its hang-up would wake us
    // over and over.
    for (pollfd& p : fds) {
      if (p.events == 0) p.fd = -1;
    }

    timespec* timeout = nullptr;
    timespec wait{};
    Clock::time_point next = Clock::time_point::max();
    for (const Direction* d : {&up, &down}) {
      if (!d->writeDone && !d->blocked && !d->queue.empty()) {
        next = std::min(next, d->queue.front().due);
      }
    }
    if (next != Clock::time_point::max()) {
      auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count();
      if (left < 0) left = 0;
      wait.tv_sec = static_cast<time_t>(left / 1000000000);
      wait.tv_nsec = static_cast<long>(left % 1000000000);
      timeout = &wait;
    }
    if (ppoll(fds, 3, timeout, nullptr) < 0 && errno != EINTR) break;

    now = Clock::now();
    for (Direction* d : {&up, &down}) {
      const pollfd& p = d->from == client ? fds[1] : fds[2];
      if (p.fd >= 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && wantsToRead(*d)) {
        receive(*d, now, oneWay, buffer);
      }
    }
  }
  closeQuietly(client);
  closeQuietly(server);
}

LatencyRelay::LatencyRelay(const std::string& address, int port, int targetPort,
                           std::chrono::microseconds roundTrip)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  sockaddr_in local = loopback(port);
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    throw std::runtime_error("the latency relay cannot listen on '" + address + "'");
  }
  m.targetPort = targetPort;
  m.roundTrip = roundTrip;
  m.oneWay = roundTrip / 2;
  m.listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  m.wakeFd = eventfd(0, EFD_CLOEXEC);
  if (m.listenFd < 0 || m.wakeFd < 0) {
    closeQuietly(m.listenFd);
    closeQuietly(m.wakeFd);
    throw std::runtime_error("the latency relay could not make its sockets");
  }
  int on = 1;
  setsockopt(m.listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  socklen_t size = sizeof local;
  if (bind(m.listenFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      listen(m.listenFd, 512) != 0 ||
      getsockname(m.listenFd, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    std::string why = std::strerror(errno);
    closeQuietly(m.listenFd);
    closeQuietly(m.wakeFd);
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " +
                             why);
  }
  m.port = ntohs(local.sin_port);
  m.acceptor = std::thread([&m] { m.Accept(); });
}

LatencyRelay::~LatencyRelay() { Stop(); }

int LatencyRelay::Port() const { return impl_->port; }

void LatencyRelay::Stop() {
  Impl& m = *impl_;
  if (m.stopping.exchange(true)) return;
  std::uint64_t one = 1;
  (void)!write(m.wakeFd, &one, sizeof one);
  if (m.acceptor.joinable()) m.acceptor.join();
  {
    std::lock_guard lock(m.mutex);
    for (Impl::Connection& c : m.connections) c.thread.join();
    m.connections.clear();
  }
  closeQuietly(m.listenFd);
  closeQuietly(m.wakeFd);
}

}  // namespace emulator
