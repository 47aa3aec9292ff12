#pragma once
// POST "/get" and "/action": one device-object operation of the caller's session, answered in the
// reply itself.

#include "api/http/http.hpp"
#include "api/session/instance.hpp"

namespace api {

// Reads the object named by the body's descriptor; answers {"id", "data", ...} as "data" carries
// it.
void getHandle(instances& sessions, const Request& r, Response& w);
// Runs the object's action; answers true.
void actionHandle(instances& sessions, const Request& r, Response& w);

// The descriptor of object `id` with its value: the form of the "data" message and of "/get".
zor::json::Json DataDescriptor(object::ObjectId id, const object::Any& data);

}  // namespace api
