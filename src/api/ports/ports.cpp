#include "api/ports/ports.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "io/serial_ports.hpp"

namespace api {

zor::Pool<buff>& buffPool() {
  static zor::Pool<buff> pool;
  return pool;
}

vport::vport(std::shared_ptr<aport> p) : p_(std::move(p)) {}

vport::~vport() {
  r_.close();
  while (auto item = r_.recv())
    (*item)->Done();
  if (b_) b_->Done();
}

void vport::offer(BuffItem* item) {
  {
    std::lock_guard lock(deliverMu_);
    if (receiver_) {
      flushLocked();
      receiver_->Received(std::span(item->Value.bytes).first(item->Value.n));
      item->Done();
      return;
    }
  }
  if (!r_.send(item)) {
    item->Done();  // this view was closed meanwhile
    return;
  }
  // A receiver that came while the buffer was being queued gets it now, in order.
  std::lock_guard lock(deliverMu_);
  if (receiver_) flushLocked();
}

void vport::flushLocked() {
  while (auto queued = r_.try_recv()) {
    BuffItem* item = *queued.value;
    receiver_->Received(std::span(item->Value.bytes).first(item->Value.n));
    item->Done();
  }
}

bool vport::Deliver(io::Receiver& r) {
  std::lock_guard lock(deliverMu_);
  receiver_ = &r;
  flushLocked();
  if (r_.closed()) std::exchange(receiver_, nullptr)->Ended(io::ErrEof);
  return true;
}

zor::Result<std::size_t> vport::Read(std::span<std::uint8_t> b) {
  if (!b_) {
    auto next = r_.recv();
    if (!next) return io::ErrEof;
    b_ = *next;
    s_ = 0;
  }
  const buff& data = b_->Value;
  const std::size_t count = std::min(b.size(), data.n - s_);
  std::memcpy(b.data(), data.bytes.data() + s_, count);
  s_ += count;
  if (s_ >= data.n) {
    b_->Done();
    b_ = nullptr;
  }
  return count;
}

zor::Error vport::Write(std::span<const std::uint8_t> b) {
  // A withdrawn share no longer speaks for anyone: a request of a replaced link must not reach the
  // device that another link now talks to.
  if (r_.closed()) return io::ErrEof;
  std::lock_guard lock(p_->mu_);
  return p_->rwc_->Write(b);
}

void vport::Close() {
  // The queue is closed without the port lock: a reader blocked handing this view a buffer is
  // woken by it instead of holding the port up.
  r_.close();
  // Waits for a delivery in progress; the receiver is not called after this.
  std::lock_guard lock(deliverMu_);
  if (!receiver_) return;
  flushLocked();
  std::exchange(receiver_, nullptr)->Ended(io::ErrEof);
}

aport::aport(std::string name, std::shared_ptr<io::Stream> rwc)
    : name_(std::move(name)), rwc_(std::move(rwc)) {}

aport::~aport() {
  shut();
}

void aport::shut() {
  closing_ = true;
  rwc_->Close();
}

void aport::readLoop(const std::function<void(aport*)>& onFailure) {
  for (;;) {
    BuffItem* item = buffPool().Get();
    auto n = rwc_->Read(item->Value.bytes);
    if (!n) {
      item->Done();
      break;
    }
    item->Value.n = *n;
    {
      std::lock_guard lock(mu_);
      for (auto& [session, view] : vports_) {
        item->Add();
        view->offer(item);
      }
    }
    item->Done();
  }
  if (!closing_) onFailure(this);
}

void aport::closeViewsLocked() {
  for (auto& [session, view] : vports_)
    view->Close();
  vports_.clear();
}

ports::~ports() {
  {
    std::lock_guard lock(mu_);
    for (auto& [name, p] : p_) {
      p->shut();
      std::lock_guard portLock(p->mu_);
      p->closeViewsLocked();
    }
    p_.clear();
  }
  readers_.Wait();
}

zor::Result<std::shared_ptr<io::Stream>> ports::Subscribe(const void* share,
                                                          const std::string& name,
                                                          const connFunc& cf) {
  std::shared_ptr<vport> replaced;  // dropped after the locks
  std::lock_guard lock(mu_);
  std::shared_ptr<aport>& p = p_[name];
  if (!p) {
    auto opened = cf(false);
    if (!opened) {
      p_.erase(name);
      return opened.error();
    }
    p = std::make_shared<aport>(name, std::move(*opened));
    // The reader holds the port: a port that left the registry lives until its reader is done.
    readers_.Go([this, port = p] { port->readLoop([this](aport* dead) { failed(dead); }); });
  }
  auto view = std::make_shared<vport>(p);
  std::lock_guard portLock(p->mu_);
  auto& slot = p->vports_[share];
  if (slot) {
    slot->Close();
    replaced = std::move(slot);
  }
  slot = view;
  return std::shared_ptr<io::Stream>(view);
}

void ports::Unsubscribe(const void* share, const std::string& name) {
  std::shared_ptr<aport> closed;  // dropped after the locks
  std::shared_ptr<vport> view;
  std::lock_guard lock(mu_);
  auto it = p_.find(name);
  if (it == p_.end()) return;
  std::lock_guard portLock(it->second->mu_);
  auto& views = it->second->vports_;
  auto v = views.find(share);
  if (v == views.end()) return;  // a share of an earlier opening of that name, gone with it
  v->second->Close();
  view = std::move(v->second);
  views.erase(v);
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

void ports::failed(aport* dead) {
  std::lock_guard lock(mu_);
  auto it = p_.find(dead->name_);
  if (it != p_.end() && it->second.get() == dead) p_.erase(it);
  std::lock_guard portLock(dead->mu_);
  dead->closeViewsLocked();
}

ports& portList() {
  static ports registry;
  return registry;
}

zor::Result<std::vector<std::string>> getSerialPorts() {
  return io::ListSerialPorts();
}

}  // namespace api
