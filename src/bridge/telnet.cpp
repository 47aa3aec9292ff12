#include "bridge/telnet.hpp"

namespace bridge::telnet {

void Decoder::Feed(std::span<const std::uint8_t> in, Sink& sink) {
  std::size_t run = 0;  // start of the plain data not yet passed on
  for (std::size_t i = 0; i < in.size(); ++i) {
    const std::uint8_t b = in[i];
    switch (state_) {
      case State::Data:
        if (b != kIac) continue;  // plain data piles up in the run
        if (i > run) sink.Data(in.subspan(run, i - run));
        state_ = State::Iac;
        break;
      case State::Iac:
        if (b == kIac) {
          sink.Data(in.subspan(i, 1));  // a doubled IAC is one data byte
          state_ = State::Data;
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          state_ = State::Verb;
        } else if (b == kSb) {
          sub_.clear();
          state_ = State::Sub;
        } else {
          state_ = State::Data;  // NOP, GA and the other commands mean nothing to a serial line
        }
        break;
      case State::Verb:
        sink.Option(verb_, b);
        state_ = State::Data;
        break;
      case State::Sub:
        if (b == kIac) {
          state_ = State::SubIac;
        } else if (sub_.size() < kMaxSubneg) {
          sub_.push_back(b);
        }
        break;
      case State::SubIac:
        if (b == kIac) {
          if (sub_.size() < kMaxSubneg) sub_.push_back(b);
          state_ = State::Sub;
        } else {
          // IAC SE ends it; any other command there ends a broken one the same way.
          sink.Subneg(sub_);
          state_ = b == kSe ? State::Data : State::Iac;
          if (state_ == State::Iac) --i;  // read that command again
        }
        break;
    }
    run = i + 1;
  }
  if (state_ == State::Data && run < in.size()) sink.Data(in.subspan(run));
}

std::vector<std::uint8_t> Subneg(std::uint8_t option, std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> out{kIac, kSb, option};
  for (std::uint8_t b : body) {
    out.push_back(b);
    if (b == kIac) out.push_back(kIac);
  }
  out.push_back(kIac);
  out.push_back(kSe);
  return out;
}

}  // namespace bridge::telnet
