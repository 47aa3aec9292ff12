/*
 * Serves TLS certificates for a fixed list of host names and obtains them through ACME. In each
 * server handshake, the ClientHello callback reads SNI and ALPN and installs either a pending
 * acme-tls/1 challenge certificate or the host's regular one; the ALPN callback picks the
 * protocol, and Handshake reports what the callbacks found. Regular certificates come from memory,
 * then from the directory cache, then from a new ACME order. obtainMu_ serialises cache loads and
 * orders, while mu_ guards the certs_ and challenges_ maps. A thread started by New renews
 * certificates near their expiry until the destructor cancels it.
 */
#include "autotls/manager.hpp"

#include <algorithm>
#include <cctype>

#include "applog/applog.hpp"
#include "autotls/crypto.hpp"
#include "autotls/hello.hpp"

namespace autotls {

const char* const LetsEncryptURL = "https://acme-v02.api.letsencrypt.org/directory";
const zor::Error ErrChallengeServed = zor::Error::New("autotls: acme-tls/1 validation served");
const zor::Error ErrHostNotAllowed = zor::Error::New("autotls: server name not allowed");

namespace {

// Contains '+', which no host name accepted by ParseServerName can, so it never shares a file with
// a certificate entry.
constexpr const char* kAccountKey = "acme_account+key";
constexpr std::string_view kAcmeTls = "acme-tls/1";
// Offered in this order of preference. No "h2": the HTTP server speaks HTTP/1.1 only.
constexpr std::string_view kProtocols[] = {"http/1.1", kAcmeTls};

// What one handshake learned in the callbacks, for Handshake to report.
struct HandshakeState {
  zor::Error error;
};

// Allocated once, on first use; C++ makes that static initialisation thread-safe.
int StateIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Gives the same form that ParseServerName produces, e.g. "Example.COM." becomes "example.com", so
// allowed() can compare exactly.
std::string Normalize(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

// Usable only inside the ClientHello callback. An absent extension and an empty one both come back
// as an empty view.
std::string_view Extension(SSL* ssl, unsigned type) {
  const unsigned char* data = nullptr;
  std::size_t len = 0;
  if (SSL_client_hello_get0_ext(ssl, type, &data, &len) != 1) return {};
  return {reinterpret_cast<const char*>(data), len};
}

}  // namespace

// Host names are normalised once here, so every later lookup can compare them exactly.
Manager::Manager(ManagerOptions options)
    : options_(std::move(options)),
      cache_(options_.cacheDir),
      ctx_(boost::asio::ssl::context::tls_server) {
  for (auto& h : options_.hosts)
    h = Normalize(h);
}

zor::Result<std::shared_ptr<Manager>> Manager::New(ManagerOptions options) {
  if (options.hosts.empty()) return zor::Error::New("autotls: no host names");
  std::shared_ptr<Manager> m(new Manager(std::move(options)));
  SSL_CTX* native = m->ctx_.native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  // An idle connection gives its read and write buffers back (about 34 KB each).
  SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
  // Both callbacks get the raw Manager pointer; the SSL context is a member, so it does not
  // outlive the Manager.
  SSL_CTX_set_client_hello_cb(native, &Manager::onClientHello, m.get());
  SSL_CTX_set_alpn_select_cb(native, &Manager::onAlpn, m.get());
  // The destructor joins this thread before any member is destroyed, so the raw pointer stays
  // valid for as long as the thread runs.
  m->renewer_ = std::thread([raw = m.get()] { raw->renewLoop(); });
  return m;
}

// Cancelling wakes the renewal thread out of its wait.
Manager::~Manager() {
  stop_->Cancel();
  if (renewer_.joinable()) renewer_.join();
}

bool Manager::allowed(const std::string& host) const {
  return std::find(options_.hosts.begin(), options_.hosts.end(), host) != options_.hosts.end();
}

zor::Error Manager::Handshake(TlsStream& stream) {
  SSL* ssl = stream.native_handle();
  HandshakeState state;
  // The state is registered before the handshake and cleared right after, so the callback never
  // sees a pointer to a destroyed object.
  SSL_set_ex_data(ssl, StateIndex(), &state);
  boost::system::error_code ec;
  stream.handshake(boost::asio::ssl::stream_base::server, ec);
  SSL_set_ex_data(ssl, StateIndex(), nullptr);
  // A callback's error explains why the handshake failed, so it takes precedence over the generic
  // one.
  if (state.error) return state.error;
  if (ec) return zor::Errorf("tls handshake: %s", ec.message().c_str());

  const unsigned char* proto = nullptr;
  unsigned int len = 0;
  // When no protocol was selected, `proto` is null and `len` is 0; the empty view then does not
  // match.
  SSL_get0_alpn_selected(ssl, &proto, &len);
  if (std::string_view(reinterpret_cast<const char*>(proto), len) == kAcmeTls) {
    // The authority has seen the certificate; it sends nothing more.
    stream.shutdown(ec);
    return ErrChallengeServed;
  }
  return {};
}

// A host that is not allowed gets an unrecognized_name alert, and every other failure gets
// internal_error. The state is absent when the handshake did not go through Handshake.
int Manager::onClientHello(SSL* ssl, int* alert, void* arg) {
  auto* self = static_cast<Manager*>(arg);
  zor::Error err = self->selectCertificate(ssl);
  if (!err) return SSL_CLIENT_HELLO_SUCCESS;
  if (auto* state = static_cast<HandshakeState*>(SSL_get_ex_data(ssl, StateIndex()))) {
    state->error = err;
  }
  *alert = err == ErrHostNotAllowed ? SSL_AD_UNRECOGNIZED_NAME : SSL_AD_INTERNAL_ERROR;
  return SSL_CLIENT_HELLO_ERROR;
}

zor::Error Manager::selectCertificate(SSL* ssl) {
  const std::string_view sni = Extension(ssl, TLSEXT_TYPE_server_name);
  // A hello without SNI is treated as asking for a host that is not allowed.
  if (sni.empty()) return ErrHostNotAllowed;
  auto host = ParseServerName(sni);
  // A list with no host_name yields an empty host, which allowed() then rejects unless "" is in
  // the list.
  if (!host) return host.error();
  if (!allowed(*host)) return ErrHostNotAllowed;

  // RFC 8737: a validation offers acme-tls/1 and nothing else.
  bool challenge = false;
  if (const std::string_view alpn =
          Extension(ssl, TLSEXT_TYPE_application_layer_protocol_negotiation);
      !alpn.empty()) {
    auto protocols = ParseAlpn(alpn);
    if (!protocols) return protocols.error();
    // A client offering only "acme-tls/1" gets the challenge certificate; one offering "http/1.1"
    // and "acme-tls/1" gets the regular certificate.
    challenge = protocols->size() == 1 && protocols->front() == kAcmeTls;
  }

  std::shared_ptr<const Certificate> cert;
  if (challenge) {
    std::lock_guard lock(mu_);
    auto it = challenges_.find(*host);
    if (it == challenges_.end())
      return zor::Errorf("autotls: no challenge pending for %s", host->c_str());
    cert = it->second;
  } else {
    // Can keep this handshake waiting for a whole ACME order.
    auto got = GetCertificate(*host);
    if (!got) return got.error();
    cert = std::move(*got);
  }

  // chain[0] is the leaf, and every later entry is sent as an issuer.
  STACK_OF(X509)* issuers = sk_X509_new_null();
  for (std::size_t i = 1; issuers && i < cert->chain.size(); ++i) {
    sk_X509_push(issuers, cert->chain[i].get());
  }
  // The connection takes its own references, so a renewal may replace `cert` at any time.
  const bool set =
      issuers && SSL_use_cert_and_key(ssl, cert->Leaf(), cert->key.get(), issuers, 1) == 1;
  sk_X509_free(issuers);
  if (!set) return ossl::Fail("autotls: use certificate");
  return {};
}

// The outer loop runs over our own list, so the server's preference wins: a client offering
// "acme-tls/1" then "http/1.1" gets "http/1.1". `in` holds length-prefixed names, and `*out`
// points into kProtocols, which lives as long as the program.
int Manager::onAlpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                    unsigned int inlen, void*) {
  for (std::string_view ours : kProtocols) {
    for (unsigned int i = 0; i < inlen;) {
      const unsigned int n = in[i];
      // An entry that runs past the end stops the scan of the client's list.
      if (i + 1 + n > inlen) break;
      if (std::string_view(reinterpret_cast<const char*>(in + i + 1), n) == ours) {
        *out = reinterpret_cast<const unsigned char*>(ours.data());
        *outlen = static_cast<unsigned char>(ours.size());
        return SSL_TLSEXT_ERR_OK;
      }
      i += 1 + n;
    }
  }
  // Nothing in common (a client asking for "h2" alone): go on without ALPN, as HTTP/1.1.
  return SSL_TLSEXT_ERR_NOACK;
}

// Returns a copy of the shared pointer taken under mu_, so the certificate stays alive even if a
// renewal replaces it.
std::shared_ptr<const Certificate> Manager::current(const std::string& host) {
  std::lock_guard lock(mu_);
  auto it = certs_.find(host);
  if (it == certs_.end()) return nullptr;
  return it->second;
}

zor::Result<std::shared_ptr<const Certificate>> Manager::GetCertificate(const std::string& raw) {
  const std::string host = Normalize(raw);
  if (!allowed(host)) return ErrHostNotAllowed;
  // A fast path that does not take obtainMu_, for an unexpired certificate already in memory.
  if (auto cert = current(host); cert && cert->notAfter > options_.now()) return cert;

  // Read before waiting for the lock. If two handshakes for the same host arrive together and the
  // first one's order fails, attempts_ moves from 0 to 1 and the second returns that failure
  // instead of placing another order.
  const std::uint64_t seen = attempts_.load();
  std::lock_guard obtaining(obtainMu_);
  if (auto cert = current(host); cert && cert->notAfter > options_.now()) return cert;
  // An attempt that failed while this one waited for its turn answers for it too.
  if (attempts_.load() != seen && lastFailure_) return lastFailure_;
  if (auto cert = fromCache(host)) return cert;
  return obtain(host);
}

// A cached certificate that fails CheckCertificate is ignored, and the caller then orders a new
// one.
std::shared_ptr<const Certificate> Manager::fromCache(const std::string& host) {
  auto pem = cache_.Get(host);
  if (!pem) {
    if (pem.error() != ErrCacheMiss) applog::Warning(1, pem.error());
    return nullptr;
  }
  auto cert = ParseCertificate(*pem);
  if (!cert || CheckCertificate(*cert, host, options_.now())) return nullptr;
  auto shared = std::make_shared<const Certificate>(std::move(*cert));
  std::lock_guard lock(mu_);
  certs_[host] = shared;
  return shared;
}

// Runs with obtainMu_ held. The account key is reused from the cache, or created and cached before
// first use; a cached key that cannot be read is an error and is not replaced. The hooks let the
// ACME client publish and withdraw challenge certificates in challenges_, which selectCertificate
// reads under mu_.
zor::Error Manager::ensureAcme() {
  if (acme_) return {};
  ossl::Key key;
  auto pem = cache_.Get(kAccountKey);
  if (pem) {
    auto loaded = KeyFromPem(*pem);
    if (!loaded) return loaded.error();
    key = std::move(*loaded);
  } else if (pem.error() == ErrCacheMiss) {
    auto made = NewP256Key();
    if (!made) return made.error();
    if (auto err = cache_.Put(kAccountKey, KeyToPem(made->get()))) return err;
    key = std::move(*made);
  } else {
    return pem.error();
  }
  ChallengeHooks hooks{[this](const std::string& host, std::shared_ptr<const Certificate> cert) {
                         std::lock_guard lock(mu_);
                         challenges_[host] = std::move(cert);
                       },
                       [this](const std::string& host) {
                         std::lock_guard lock(mu_);
                         challenges_.erase(host);
                       }};
  acme_ = std::make_unique<AcmeClient>(options_.acme, std::move(key), std::move(hooks), stop_);
  return {};
}

zor::Result<std::shared_ptr<const Certificate>> Manager::obtain(const std::string& host) {
  // Counted before the attempt, so callers waiting for obtainMu_ can see that an attempt was made.
  ++attempts_;
  lastFailure_ = ensureAcme();
  // Starts out holding the setup error, if there is one.
  zor::Result<Certificate> cert = lastFailure_;
  if (!lastFailure_) {
    cert = acme_->Obtain(host);
    if (!cert) lastFailure_ = cert.error();
  }
  if (lastFailure_) {
    // The next attempt starts afresh: directory, nonce and account (the server may have lost it).
    acme_.reset();
    lastFailure_ =
        zor::Errorf("autotls: certificate for %s: %s", host.c_str(), lastFailure_.Text().c_str());
    applog::Warning(1, lastFailure_);
    return lastFailure_;
  }
  auto shared = std::make_shared<const Certificate>(std::move(*cert));
  // A certificate that cannot be cached still serves this run.
  applog::Warning(1, cache_.Put(host, CertificatePem(*shared)));
  {
    std::lock_guard lock(mu_);
    // Handshakes pick up the new certificate from here on.
    certs_[host] = shared;
  }
  applog::Println("autotls: certificate for", host, "obtained");
  return shared;
}

void Manager::renewLoop() {
  // Waits renewCheck between rounds and stops once stop_ is cancelled.
  while (!stop_->WaitFor(options_.renewCheck)) {
    for (const auto& host : options_.hosts) {
      if (stop_->Cancelled()) return;
      renewIfDue(host);
    }
  }
}

void Manager::renewIfDue(const std::string& host) {
  // Holds obtainMu_ across both the check and the order, so a renewal never overlaps a handshake's
  // order. With renewBefore at 30 days, a certificate that expires in 10 days is renewed now.
  std::lock_guard obtaining(obtainMu_);
  auto cert = current(host);
  if (!cert) cert = fromCache(host);
  // A name never asked for is obtained by its first handshake, not here.
  if (!cert || options_.now() < cert->notAfter - options_.renewBefore) return;
  (void)obtain(host);  // a failure is logged; the next look tries again
}

}  // namespace autotls
