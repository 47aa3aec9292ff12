/*
 * Shares one device stream (aport) among several sessions, each of which reads through its own
 * view (vport). A port's reader thread reads into pooled buffers and offers each buffer to every
 * view, adding one reference per view. A view's Read copies from its queue and releases each
 * buffer once it is fully consumed, while writes from any view go straight to the shared stream
 * under the port lock. The ports registry opens a port on its first Subscribe and shuts it when
 * the last view leaves. A port whose read fails is moved to gone_ and joined later by reap. Locks
 * are always taken registry first, then port.
 */
#include "api/ports.hpp"

#include <algorithm>
#include <cstring>

#include "io/serial_ports.hpp"

namespace api {

// One function-local pool, shared by the reader threads of all ports.
zor::Pool<buff>& buffPool() {
  static zor::Pool<buff> pool;
  return pool;
}

vport::vport(std::shared_ptr<aport> p) : p_(std::move(p)) {}

// Closing the queue and draining it drops the reference every unread buffer still holds, as well
// as the one being read, so those buffers go back to the pool.
vport::~vport() {
  r_.close();
  while (auto item = r_.recv())
    (*item)->Done();
  if (b_) b_->Done();
}

// False once the view's queue has been closed.
bool vport::offer(BuffItem* item) {
  return r_.send(item);
}

// Returns io::ErrEof once the queue is closed and empty. For example, with a 100-byte buffer and a
// 64-byte `b`, the first call copies 64 (s_ = 64) and the second copies 36 and releases the
// buffer.
zor::Result<std::size_t> vport::Read(std::span<std::uint8_t> b) {
  if (!b_) {
    auto next = r_.recv();
    if (!next) return io::ErrEof;
    b_ = *next;
    s_ = 0;
  }
  const buff& data = b_->Value;
  const std::size_t count = std::min(b.size(), data.n - s_);
  std::memcpy(b.data(), data.buff.data() + s_, count);
  s_ += count;
  if (s_ >= data.n) {
    b_->Done();
    b_ = nullptr;
  }
  return count;
}

// The port lock serialises writes that different sessions make to the one stream.
zor::Error vport::Write(std::span<const std::uint8_t> b) {
  std::lock_guard lock(p_->mu_);
  return p_->rwc_->Write(b);
}

void vport::Close() {
  // The queue is closed without the port lock: a reader blocked handing this view a buffer is
  // woken by it instead of holding the port up.
  r_.close();
}

aport::aport(std::string name, std::shared_ptr<io::Stream> rwc)
    : name_(std::move(name)), rwc_(std::move(rwc)) {}

aport::~aport() {
  shut();
  // Closing the stream in shut makes the reader's Read fail, so its loop ends and the join
  // returns.
  if (!reader_.joinable()) return;
  if (reader_.get_id() == std::this_thread::get_id()) {
    reader_.detach();  // the reader let go of the last view; it returns right after
  } else {
    reader_.join();
  }
}

void aport::start(std::function<void(aport*)> onFailure) {
  reader_ = std::thread([this, onFailure = std::move(onFailure)] { readLoop(onFailure); });
}

void aport::shut() {
  // closing_ is set before the stream is closed, so readLoop takes the resulting read error as a
  // requested shutdown rather than a failure.
  closing_ = true;
  rwc_->Close();
}

void aport::readLoop(const std::function<void(aport*)>& onFailure) {
  for (;;) {
    // Each accepting view gets its own reference through Add. The reader's Done after the loop
    // over views drops its own hold (the failure path shows Get supplies one), so the buffer lives
    // only as long as the views that took it.
    BuffItem* item = buffPool().Get();
    auto n = rwc_->Read(item->Value.buff);
    if (!n) {
      item->Done();
      break;
    }
    item->Value.n = *n;
    {
      std::lock_guard lock(mu_);
      for (auto& [session, view] : vports_) {
        item->Add();
        if (!view->offer(item)) item->Done();  // that view was closed meanwhile
      }
    }
    item->Done();
  }
  // onFailure runs only when a read failed without shut having been called.
  if (!closing_) onFailure(this);
}

void aport::closeViewsLocked() {
  for (auto& [session, view] : vports_)
    view->Close();
  vports_.clear();
}

// The map is swapped out, so the ports are destroyed when `open` leaves scope after mu_ is
// released, and their readers are joined then. A reader running failed would otherwise block on
// mu_ while being joined.
ports::~ports() {
  std::map<std::string, std::shared_ptr<aport>> open;
  {
    std::lock_guard lock(mu_);
    open.swap(p_);
    for (auto& [name, p] : open) {
      p->shut();
      std::lock_guard portLock(p->mu_);
      p->closeViewsLocked();
    }
  }
  reap();
}

zor::Result<std::shared_ptr<io::Stream>> ports::Subscribe(const void* inst, const std::string& name,
                                                          const connFunc& cf) {
  // Ports that failed earlier are joined here, on a thread other than their reader.
  reap();
  std::shared_ptr<vport> replaced;  // dropped after the locks
  std::lock_guard lock(mu_);
  std::shared_ptr<aport>& p = p_[name];
  if (!p) {
    // Only the first subscriber opens the stream. A failed open removes the empty entry so the
    // next Subscribe tries again.
    auto opened = cf(false);
    if (!opened) {
      p_.erase(name);
      return opened.error();
    }
    p = std::make_shared<aport>(name, std::move(*opened));
    p->start([this](aport* dead) { failed(dead); });
  }
  auto view = std::make_shared<vport>(p);
  std::lock_guard portLock(p->mu_);
  auto& slot = p->vports_[inst];
  // A session that subscribes again gets a new view; its old one is closed, so a Read blocked on
  // it sees the end of the stream.
  if (slot) {
    slot->Close();
    replaced = std::move(slot);
  }
  slot = view;
  return std::shared_ptr<io::Stream>(view);
}

void ports::Unsubscribe(const void* inst, const std::string& name) {
  reap();
  std::shared_ptr<aport> closed;  // dropped after the registry lock: dropping it joins its reader
  std::shared_ptr<vport> view;
  // The guards are declared after `closed` and `view`, so they are released first and dropping the
  // port joins its reader with no lock held.
  std::lock_guard lock(mu_);
  auto it = p_.find(name);
  if (it == p_.end()) return;
  std::lock_guard portLock(it->second->mu_);
  auto& views = it->second->vports_;
  if (auto v = views.find(inst); v != views.end()) {
    v->second->Close();
    view = std::move(v->second);
    views.erase(v);
  }
  // The last view leaving shuts the port, and its reader ends without calling onFailure.
  if (views.empty()) {
    it->second->shut();
    closed = std::move(it->second);
    p_.erase(it);
  }
}

std::size_t ports::Shares(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = p_.find(name);
  if (it == p_.end()) return 0;
  std::lock_guard portLock(it->second->mu_);
  return it->second->vports_.size();
}

// Runs on the failing port's own reader thread. The identity check keeps a newer port opened under
// the same name from being removed. Closing the views makes their pending Reads return io::ErrEof.
void ports::failed(aport* dead) {
  std::lock_guard lock(mu_);
  auto it = p_.find(dead->name_);
  if (it != p_.end() && it->second.get() == dead) {
    // The reader that runs this still uses the port: it is joined later, by reap.
    gone_.push_back(std::move(it->second));
    p_.erase(it);
  }
  std::lock_guard portLock(dead->mu_);
  dead->closeViewsLocked();
}

// gone_ is taken out under the lock, and the ports are dropped when `gone` leaves scope, joining
// their readers outside the lock.
void ports::reap() {
  std::vector<std::shared_ptr<aport>> gone;
  {
    std::lock_guard lock(mu_);
    gone.swap(gone_);
  }
}

ports& portList() {
  static ports registry;
  return registry;
}

zor::Result<std::vector<std::string>> getSerialPorts() {
  return io::ListSerialPorts();
}

}  // namespace api
