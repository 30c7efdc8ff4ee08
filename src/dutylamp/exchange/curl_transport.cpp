// The libcurl transport: the option choices for every request, callbacks
// that hand what arrives to the response reader, and the watch on the
// connections libcurl keeps between requests.
#include "dutylamp/exchange/curl_transport.hpp"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "dutylamp/base/out_of_memory.hpp"
#include "dutylamp/exchange/response_reader.hpp"
#include "dutylamp/exchange/tls_checks.hpp"
#include "dutylamp/exchange/tunnel_reply.hpp"

namespace dutylamp {
namespace {

// Resolution plus connection (and a proxy's tunnel), as libcurl counts it.
constexpr std::chrono::milliseconds kConnectLimit{30000};

// libcurl's receive buffer, and so the largest piece of body it hands on.
constexpr long kReceiveBufferBytes = 512L * 1024;

struct EasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

Result<EasyHandle> newEasyHandle() {
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return Error{"cannot create a libcurl handle"};
  return EasyHandle(handle);
}

struct ListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

Result<HeaderList> makeList(const std::vector<std::string>& lines) {
  HeaderList list;
  for (const std::string& line : lines) {
    curl_slist* longer = curl_slist_append(list.get(), line.c_str());
    if (longer == nullptr) return outOfMemory();
    static_cast<void>(list.release());
    list.reset(longer);
  }
  return list;
}

// Where the header callback sends a line: to the proxy's answer to
// CONNECT until the connection is ready for the request (Sockets says
// when), to the response after that.
struct HeadLines {
  const bool* connected;
  TunnelReply* tunnel;
  ResponseReader* reader;
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t bytes = size * count;
  const std::string_view line(data, bytes);
  const auto& lines = *static_cast<const HeadLines*>(user);
  const bool taken = *lines.connected ? lines.reader->takeHeadLine(line) : lines.tunnel->take(line);
  return taken ? bytes : 0;  // 0 ends the transfer
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  const std::size_t bytes = size * count;
  auto& reader = *static_cast<ResponseReader*>(user);
  return reader.takeBody(std::string_view(data, bytes)) ? bytes : 0;
}

// Whether `limit` has passed since now; never, for no limit. libcurl looks
// at its own clock only between the reads of a transfer, and one read of a
// gzip body can take seconds to decode: the body's reader looks at this one.
std::function<bool()> timeIsUpAfter(std::chrono::milliseconds limit) {
  if (limit.count() <= 0) return {};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  return [deadline] { return std::chrono::steady_clock::now() >= deadline; };
}

// Called by libcurl after every round of reading, and before it waits for
// more: the moment to end a transfer whose unwanted body has not all come.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const ResponseReader*>(user)->waitsForMore() ? 0 : 1;
}

// What libcurl tells of its sockets: every one it holds open, so that
// between transfers, when each is a kept-alive connection idle in its
// cache, none can hold bytes that arrived unasked; and whether the current
// transfer is past connecting.
struct Sockets {
  std::vector<curl_socket_t> open;
  // The transfer has its connection and is about to send its request:
  // from here on only its own time limit can end it for time.
  bool connected = false;

  // Whether a kept connection has bytes waiting that no request asked
  // for. A server that sends a response before it is asked (or more than
  // one, in one write that ends exactly where libcurl's read ends) would
  // have them taken as the answer to the next request on it. The end of a
  // connection is not such bytes: libcurl resends a request that meets it.
  [[nodiscard]] bool holdUnaskedBytes() const {
    return std::any_of(open.begin(), open.end(), [](curl_socket_t fd) {
      char byte;
      return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    });
  }
};

// Called for every socket libcurl creates, before it connects.
int onSocketCreated(void* user, curl_socket_t fd, curlsocktype) {
  auto& sockets = *static_cast<Sockets*>(user);
  sockets.connected = false;
  try {
    sockets.open.push_back(fd);
  } catch (const std::bad_alloc&) {
    return CURL_SOCKOPT_ERROR;  // a socket not watched is not used
  }
  return CURL_SOCKOPT_OK;
}

// Called instead of close(2) for every socket libcurl created.
int onSocketClosed(void* user, curl_socket_t fd) {
  auto& open = static_cast<Sockets*>(user)->open;
  open.erase(std::remove(open.begin(), open.end(), fd), open.end());
  return ::close(fd);
}

// Called once the connection, new or kept, is ready for the request.
int onConnected(void* user, char*, char*, int, int) {
  static_cast<Sockets*>(user)->connected = true;
  return CURL_PREREQFUNC_OK;
}

class CurlTransport final : public Transport {
 public:
  CurlTransport(EasyHandle handle, std::string caBundle, std::string trusted)
      : handle_(std::move(handle)), caBundle_(std::move(caBundle)), trusted_(std::move(trusted)) {}

  // Options that hold for every request of the run, set again after each
  // reset.
  Result<void> setUp() {
    errorBuffer_[0] = '\0';
    const CURLcode codes[] = {
        curl_easy_setopt(handle_.get(), CURLOPT_ERRORBUFFER, errorBuffer_),
        // Nothing may reach standard error or standard output.
        curl_easy_setopt(handle_.get(), CURLOPT_VERBOSE, 0L),
        // The progress callback is how a transfer ends without waiting for
        // a body nobody reads; it shows nothing.
        curl_easy_setopt(handle_.get(), CURLOPT_NOPROGRESS, 0L),
        curl_easy_setopt(handle_.get(), CURLOPT_XFERINFOFUNCTION, onProgress),
        // No signals: the threaded resolver keeps the connect time limit.
        curl_easy_setopt(handle_.get(), CURLOPT_NOSIGNAL, 1L),
        curl_easy_setopt(handle_.get(), CURLOPT_HTTPGET, 1L),
        curl_easy_setopt(handle_.get(), CURLOPT_HTTP_VERSION,
                         static_cast<long>(CURL_HTTP_VERSION_1_1)),
        curl_easy_setopt(handle_.get(), CURLOPT_PROTOCOLS_STR, "http,https"),
        // The server's chain and its name are always checked, whatever the
        // defaults of the libcurl at hand; TLS below 1.2 is not spoken.
        curl_easy_setopt(handle_.get(), CURLOPT_SSL_VERIFYPEER, 1L),
        curl_easy_setopt(handle_.get(), CURLOPT_SSL_VERIFYHOST, 2L),
        // Only subject alternative names name the host, and a failed
        // handshake says why in OpenSSL's terms, not libcurl's text alone.
        curl_easy_setopt(handle_.get(), CURLOPT_SSL_CTX_FUNCTION, addTlsChecks),
        curl_easy_setopt(handle_.get(), CURLOPT_SSL_CTX_DATA, &tlsFindings_),
        curl_easy_setopt(handle_.get(), CURLOPT_SSLVERSION,
                         static_cast<long>(CURL_SSLVERSION_TLSv1_2)),
        // Our loop follows redirects, so it decides on credentials and referrer.
        curl_easy_setopt(handle_.get(), CURLOPT_FOLLOWLOCATION, 0L),
        // The response itself has no limit but a request's own time limit
        // (set with it below).
        curl_easy_setopt(handle_.get(), CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(kConnectLimit.count())),
        curl_easy_setopt(handle_.get(), CURLOPT_TCP_KEEPALIVE, 1L),
        curl_easy_setopt(handle_.get(), CURLOPT_TCP_KEEPIDLE, 30L),
        curl_easy_setopt(handle_.get(), CURLOPT_TCP_KEEPINTVL, 30L),
        // The process ends right after the verdict; no thread joins.
        curl_easy_setopt(handle_.get(), CURLOPT_QUICK_EXIT, 1L),
        // A roster of megabytes then arrives in a thirty-second of the
        // pieces (and callbacks) that the default 16 KiB would make.
        curl_easy_setopt(handle_.get(), CURLOPT_BUFFERSIZE, kReceiveBufferBytes),
        // Headers in CURLOPT_PROXYHEADER go to the proxy only, never to the
        // server behind a tunnel; the server's list also reaches a plain proxy.
        curl_easy_setopt(handle_.get(), CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE)),
        // The proxy's answer to CONNECT comes to the header callback, which
        // ends the transfer at the blank line of a refusal: libcurl would
        // read its body first, and wait for one that never all comes.
        curl_easy_setopt(handle_.get(), CURLOPT_SUPPRESS_CONNECT_HEADERS, 0L),
        curl_easy_setopt(handle_.get(), CURLOPT_HEADERFUNCTION, onHeader),
        curl_easy_setopt(handle_.get(), CURLOPT_WRITEFUNCTION, onBody),
        curl_easy_setopt(handle_.get(), CURLOPT_SOCKOPTFUNCTION, onSocketCreated),
        curl_easy_setopt(handle_.get(), CURLOPT_SOCKOPTDATA, &sockets_),
        curl_easy_setopt(handle_.get(), CURLOPT_CLOSESOCKETFUNCTION, onSocketClosed),
        curl_easy_setopt(handle_.get(), CURLOPT_CLOSESOCKETDATA, &sockets_),
        curl_easy_setopt(handle_.get(), CURLOPT_PREREQFUNCTION, onConnected),
        curl_easy_setopt(handle_.get(), CURLOPT_PREREQDATA, &sockets_),
    };
    for (const CURLcode code : codes) {
      if (code != CURLE_OK)
        return Error{std::string("cannot set up libcurl: ") + curl_easy_strerror(code)};
    }
    return trustOnlyTheBundle();
  }

  // With a bundle, its certificates replace the system's store: the blob
  // replaces the default CA file, and the default CA folder is dropped,
  // which libcurl would otherwise search as well.
  Result<void> trustOnlyTheBundle() {
    if (caBundle_.empty()) return {};
    curl_blob blob{caBundle_.data(), caBundle_.size(), CURL_BLOB_NOCOPY};
    const CURLcode codes[] = {
        curl_easy_setopt(handle_.get(), CURLOPT_CAINFO_BLOB, &blob),
        curl_easy_setopt(handle_.get(), CURLOPT_CAPATH, nullptr),
    };
    for (const CURLcode code : codes) {
      if (code != CURLE_OK)
        return Error{std::string("cannot trust DUTYLAMP_CA_FILE: ") + curl_easy_strerror(code)};
    }
    return {};
  }

  Result<Response> perform(const Request& request, BodySink& body) override {
    auto headers = makeList(request.headers);
    auto proxyHeaders = makeList(request.proxyHeaders);
    if (!headers || !proxyHeaders) return outOfMemory();
    if (sockets_.holdUnaskedBytes()) {
      // libcurl would reuse such a connection. Dropping the handle closes
      // every connection it keeps, so the request goes on a new one.
      auto fresh = newEasyHandle();
      if (!fresh) return Error{fresh.error()};
      handle_ = std::move(*fresh);
    }
    // libcurl counts resends per handle, not per transfer, and gives up
    // after five: a long chain whose kept-alive connections the server
    // closed would run out. A reset clears the count (and every option)
    // but keeps the connection cache, so reuse is not lost.
    curl_easy_reset(handle_.get());
    auto ready = setUp();
    if (!ready) return Error{ready.error()};
    ResponseReader reader(body, timeIsUpAfter(request.timeLimit));
    TunnelReply tunnel;
    HeadLines lines{&sockets_.connected, &tunnel, &reader};
    const CURLcode codes[] = {
        curl_easy_setopt(handle_.get(), CURLOPT_URL, request.url.c_str()),
        curl_easy_setopt(handle_.get(), CURLOPT_REQUEST_TARGET,
                         request.target.empty() ? nullptr : request.target.c_str()),
        // Always explicit: "" means direct, and an empty no-proxy list stops
        // libcurl from reading NO_PROXY itself.
        curl_easy_setopt(handle_.get(), CURLOPT_PROXY, request.proxy.c_str()),
        curl_easy_setopt(handle_.get(), CURLOPT_NOPROXY, ""),
        curl_easy_setopt(handle_.get(), CURLOPT_HTTPHEADER, headers->get()),
        curl_easy_setopt(handle_.get(), CURLOPT_PROXYHEADER, proxyHeaders->get()),
        curl_easy_setopt(handle_.get(), CURLOPT_HEADERDATA, &lines),
        curl_easy_setopt(handle_.get(), CURLOPT_WRITEDATA, &reader),
        curl_easy_setopt(handle_.get(), CURLOPT_XFERINFODATA, &reader),
        // libcurl also ends the connection phase at this limit when it is
        // shorter than the connect limit.
        curl_easy_setopt(handle_.get(), CURLOPT_TIMEOUT_MS,
                         static_cast<long>(request.timeLimit.count())),
    };
    for (const CURLcode code : codes) {
      if (code != CURLE_OK)
        return Error{std::string("cannot set up the request: ") + curl_easy_strerror(code)};
    }
    errorBuffer_[0] = '\0';
    sockets_.connected = false;
    tlsFindings_ = {};
    const CURLcode code = curl_easy_perform(handle_.get());
    if (std::string refusal = tunnel.refusal(); !refusal.empty()) return Error{std::move(refusal)};
    std::string cause;
    if (code != CURLE_OK) {
      cause = errorBuffer_[0] != '\0' ? errorBuffer_ : curl_easy_strerror(code);
      while (!cause.empty() && cause.back() == '\n') cause.pop_back();
      cause = describeTlsFailure(code, std::move(cause), tlsFindings_, trusted_);
    }
    // Finished first even when the time ran out: the body's sink is done
    // with every piece before the transfer's outcome is decided.
    auto response = reader.finish(cause, code == CURLE_OPERATION_TIMEDOUT);
    if (code == CURLE_OPERATION_TIMEDOUT && endedByTimeLimit(request)) {
      return Error{cause, ErrorKind::kDeadline};
    }
    return response;
  }

 private:
  // Whether a transfer that ran out of time ran out of the request's own
  // time limit. While connecting, libcurl applies the shorter of that and
  // kConnectLimit; after it, the time limit alone.
  [[nodiscard]] bool endedByTimeLimit(const Request& request) const {
    if (request.timeLimit.count() <= 0) return false;
    return sockets_.connected || request.timeLimit <= kConnectLimit;
  }

  // Declared before the handle: closing the handle's sockets reports to it.
  Sockets sockets_;
  EasyHandle handle_;
  std::string caBundle_;     // PEM, or empty for the system's store; libcurl reads it in place
  std::string trusted_;      // what a refused certificate's line says was trusted
  TlsFindings tlsFindings_;  // of the transfer under way
  char errorBuffer_[CURL_ERROR_SIZE];
};

}  // namespace

Result<std::unique_ptr<Transport>> makeCurlTransport(std::string caBundle, std::string trusted) {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return Error{"cannot initialise libcurl"};
  auto handle = newEasyHandle();
  if (!handle) return Error{handle.error()};
  return std::unique_ptr<Transport>(
      std::make_unique<CurlTransport>(std::move(*handle), std::move(caBundle), std::move(trusted)));
}

}  // namespace dutylamp
