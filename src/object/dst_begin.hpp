#pragma once
// Object 18: when summer time begins.

#include "object/date_time.hpp"

namespace object {

class DstBegin final : public DateTimeObject {
 public:
  object::ObjectId ObjectId() const override { return kDstBeginId; }
};

inline std::shared_ptr<DstBegin> NewDstBegin() {
  return std::make_shared<DstBegin>();
}

}  // namespace object
