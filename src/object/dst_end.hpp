#pragma once
// Object 19: when summer time ends.

#include "object/date_time.hpp"

namespace object {

class DstEnd final : public DateTimeObject {
 public:
  object::ObjectId ObjectId() const override { return kDstEndId; }
};

inline std::shared_ptr<DstEnd> NewDstEnd() {
  return std::make_shared<DstEnd>();
}

}  // namespace object
