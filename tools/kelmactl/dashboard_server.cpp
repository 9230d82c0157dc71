#include "dashboard_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <chrono>
#include <deque>
#include <list>
#include <optional>
#include <sstream>
#include <thread>

#include "cli.h"

namespace kelmactl {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::size_t kHeaderLimit = 8 * 1024;
constexpr std::size_t kBodyLimit = 64 * 1024;
constexpr auto kRequestTime = std::chrono::seconds(10);
// A page whose frame has not gone out within this time is dropped.
constexpr auto kStalledPage = std::chrono::seconds(3);
constexpr int kStreamSendBuffer = 64 * 1024;

class Connection;

}  // namespace

struct DashboardServer::Impl {
  ServerOptions options;
  Handler handler;
  Frames frame;
  Frames greeting;
  net::io_context io{1};
  tcp::acceptor acceptor{io};
  net::steady_timer timer{io};
  std::chrono::steady_clock::time_point due;
  std::thread thread;
  std::size_t connections = 0;
  // The event streams, held here: between two frames no handler holds them.
  std::list<std::shared_ptr<Connection>> pages;
  std::list<std::weak_ptr<Connection>> all;

  void Accept();
  void Tick();
  std::size_t Pages();
};

namespace {

void SetCommonFields(http::response<http::string_body>& response) {
  response.set(http::field::server, "kelmactl dashboard");
  response.set(http::field::cache_control, "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("X-Frame-Options", "DENY");
  response.set("Referrer-Policy", "no-referrer");
  response.set("Content-Security-Policy",
               "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, DashboardServer::Impl& server)
      : stream_(std::move(socket)), server_(server) {
    ++server_.connections;
  }
  ~Connection() { --server_.connections; }

  void Start() { ReadRequest(); }

  bool Closed() const { return closed_; }

  void Close() {
    closed_ = true;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  // A frame for an event stream: the oldest waiting one goes when the queue is full (never
  // the one being written).
  void Push(const std::shared_ptr<const std::string>& frame) {
    if (queue_.size() >= server_.options.queuedFrames + (writing_ ? 1 : 0)) {
      queue_.erase(queue_.begin() + (writing_ ? 1 : 0));
    }
    queue_.push_back(frame);
    WriteNext();
  }

 private:
  void ReadRequest() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(kRequestTime);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       self->OnRequest(error);
                     });
  }

  void OnRequest(beast::error_code error) {
    if (error == http::error::end_of_stream || error == beast::error::timeout ||
        error == net::error::operation_aborted || error == net::error::eof ||
        error == net::error::connection_reset) {
      Close();
      return;
    }
    if (error == http::error::header_limit) {
      Reply(431, "The request's header is larger than 8 KiB.", false);
      return;
    }
    if (error == http::error::body_limit) {
      Reply(413, "The request's body is larger than 64 KiB.", false);
      return;
    }
    if (error) {
      Reply(400, "This is no HTTP request this dashboard understands.", false);
      return;
    }
    const http::request<http::string_body>& message = parser_->get();
    HttpRequest request;
    request.method = std::string(message.method_string());
    const std::string target(message.target());
    const std::size_t question = target.find('?');
    request.path = target.substr(0, question);
    request.query = question == std::string::npos ? "" : target.substr(question + 1);
    request.host = std::string(message[http::field::host]);
    request.origin = std::string(message[http::field::origin]);
    request.token = std::string(message["X-Kelma-Token"]);
    request.contentType = std::string(message[http::field::content_type]);
    request.body = message.body();
    const bool keepAlive = message.keep_alive();
    HttpResponse answer;
    try {
      answer = server_.handler(request);
    } catch (const std::exception& failure) {
      answer = {500, "text/plain", std::string("The dashboard failed: ") + failure.what()};
    }
    if (!answer.stream) {
      Reply(answer.status, answer.body, keepAlive, answer.contentType);
      return;
    }
    if (server_.Pages() >= server_.options.maxPages) {
      Reply(503,
            "At most " + std::to_string(server_.options.maxPages) +
                " pages may watch at once; close one first.",
            false);
      return;
    }
    OpenStream();
  }

  void Reply(int status, std::string body, bool keepAlive,
             const std::string& type = "text/plain; charset=utf-8") {
    auto response =
        std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
    SetCommonFields(*response);
    response->set(http::field::content_type, type);
    response->body() = std::move(body);
    response->keep_alive(keepAlive && status < 400);
    response->prepare_payload();
    stream_.expires_after(kRequestTime);
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code error, std::size_t) {
                        if (error || !response->keep_alive()) {
                          self->Close();
                          return;
                        }
                        self->ReadRequest();
                      });
  }

  void OpenStream() {
    http::response<http::string_body> response(http::status::ok, 11);
    SetCommonFields(response);
    response.set(http::field::content_type, "text/event-stream");
    response.set(http::field::connection, "close");
    std::ostringstream header;
    header << response.base();
    server_.pages.push_back(shared_from_this());
    // A small send buffer: a page that stops reading fills it within a second or two, and its
    // pending write then runs into kStalledPage.
    beast::error_code ignored;
    stream_.socket().set_option(net::socket_base::send_buffer_size(kStreamSendBuffer), ignored);
    // One piece, written first: a full queue never drops it.
    queue_.push_back(std::make_shared<const std::string>(
        header.str() + "event: hello\ndata: " + server_.greeting() + "\n\n"));
    WriteNext();
  }

  void WriteNext() {
    if (writing_ || queue_.empty() || !stream_.socket().is_open()) {
      return;
    }
    writing_ = true;
    stream_.expires_after(kStalledPage);
    const std::shared_ptr<const std::string> frame = queue_.front();
    net::async_write(stream_, net::buffer(*frame),
                     [self = shared_from_this(), frame](beast::error_code error, std::size_t) {
                       self->writing_ = false;
                       if (error) {
                         self->queue_.clear();
                         self->Close();
                         return;
                       }
                       self->queue_.pop_front();
                       self->stream_.expires_never();
                       self->WriteNext();
                     });
  }

  beast::tcp_stream stream_;
  DashboardServer::Impl& server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  bool writing_ = false;
  bool closed_ = false;
};

}  // namespace

std::size_t DashboardServer::Impl::Pages() {
  pages.remove_if([](const std::shared_ptr<Connection>& page) { return page->Closed(); });
  return pages.size();
}

void DashboardServer::Impl::Accept() {
  acceptor.async_accept(io, [this](beast::error_code error, tcp::socket socket) {
    if (error == net::error::operation_aborted || !acceptor.is_open()) {
      return;
    }
    if (!error) {
      if (connections >= options.maxConnections) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        auto connection = std::make_shared<Connection>(std::move(socket), *this);
        all.remove_if([](const std::weak_ptr<Connection>& c) { return c.expired(); });
        all.push_back(connection);
        connection->Start();
      }
    }
    Accept();
  });
}

void DashboardServer::Impl::Tick() {
  const std::string json = frame();
  if (Pages() > 0) {
    const auto event = std::make_shared<const std::string>("data: " + json + "\n\n");
    for (const std::shared_ptr<Connection>& page : pages) {
      page->Push(event);
    }
  }
  const auto period = std::chrono::microseconds(1'000'000 / options.framesPerSecond);
  due += period;
  const auto now = std::chrono::steady_clock::now();
  if (due < now) {
    due = now + period;  // a late frame does not make the next ones come in a burst
  }
  timer.expires_at(due);
  timer.async_wait([this](beast::error_code error) {
    if (!error) {
      Tick();
    }
  });
}

DashboardServer::DashboardServer(const ServerOptions& options, Handler handler, Frames frame,
                                 Frames greeting)
    : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  impl_->handler = std::move(handler);
  impl_->frame = std::move(frame);
  impl_->greeting = std::move(greeting);
  beast::error_code error;
  const net::ip::address address = net::ip::make_address(options.listen.host, error);
  if (error) {
    throw Failure("cannot listen on " + options.listen.host + ": " + error.message());
  }
  const tcp::endpoint endpoint(address, options.listen.port);
  impl_->acceptor.open(endpoint.protocol(), error);
  if (!error) {
#ifdef _WIN32
    // No other program may bind the same port beside it (Windows allows that otherwise to one
    // that asks with SO_REUSEADDR) and so receive the page's requests with their token.
    using exclusive = net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    impl_->acceptor.set_option(exclusive(true), error);
#else
    impl_->acceptor.set_option(net::socket_base::reuse_address(true), error);
#endif
    impl_->acceptor.bind(endpoint, error);
  }
  if (!error) {
    impl_->acceptor.listen(net::socket_base::max_listen_connections, error);
  }
  if (error) {
    throw Failure("cannot listen on " + options.listen.host + ":" +
                  std::to_string(options.listen.port) + ": " + error.message());
  }
}

DashboardServer::~DashboardServer() { Stop(); }

unsigned short DashboardServer::Port() const {
  beast::error_code error;
  return impl_->acceptor.local_endpoint(error).port();
}

void DashboardServer::Start() {
  impl_->Accept();
  impl_->due = std::chrono::steady_clock::now();
  impl_->Tick();
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

void DashboardServer::Stop() {
  if (!impl_->thread.joinable()) {
    return;
  }
  net::post(impl_->io, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
    impl->timer.cancel();
    impl->pages.clear();
    for (const std::weak_ptr<Connection>& entry : impl->all) {
      if (const auto connection = entry.lock()) {
        connection->Close();
      }
    }
  });
  // The closed sockets' handlers run, then nothing is left to do.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!impl_->io.stopped() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  impl_->io.stop();
  impl_->thread.join();
}

std::string QueryValue(const std::string& query, const std::string& name) {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) {
      end = query.size();
    }
    const std::string part = query.substr(start, end - start);
    if (part.rfind(name + "=", 0) == 0) {
      std::string value;
      const std::string raw = part.substr(name.size() + 1);
      const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() && hex(raw[i + 1]) && hex(raw[i + 2])) {
          value += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          value += raw[i] == '+' ? ' ' : raw[i];
        }
      }
      return value;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace kelmactl
