/*
 * Serves two device-object requests of a session. Both first decode the body's descriptor through
 * prepare. Then getHandle reads the object and answers with its descriptor and value, while
 * actionHandle runs the object's action and answers true.
 */
#include "api/endpoints/objects_rest.hpp"

#include "api/http/rest.hpp"
#include "config/catalogue.hpp"

namespace api {

namespace {

// The session and the descriptor of the request, or null after the error reply.
std::shared_ptr<instance> prepare(instances& sessions, const Request& r, Response& w,
                                  config::Object& ro) {
  auto session = sessions.getInst(r, w);
  if (!session) return nullptr;
  if (zor::Error err = zor::json::Decode(r.body(), ro)) {
    RespError(w, 500, err);
    return nullptr;
  }
  return session;
}

}  // namespace

zor::json::Json DataDescriptor(object::ObjectId id, const object::Any& data) {
  config::Object o;
  o.Id = id;
  // The value is stored as its JSON form, so an object of any type fits the descriptor's data
  // field.
  o.Data = object::ToJson(data);
  return zor::json::ToJson(o);
}

void getHandle(instances& sessions, const Request& r, Response& w) {
  config::Object ro;
  auto session = prepare(sessions, r, w, ro);
  if (!session) return;
  auto obj = session->GetObject(ro.Id, object::FromJson(ro.Request), nullptr);
  if (!obj) return RespError(w, 500, obj.error());
  // Only an updater carries a value; any other object is answered with an empty value, not an
  // error.
  auto* updater = dynamic_cast<object::Updater*>(obj->get());
  RespOk(w, DataDescriptor(ro.Id, updater ? updater->Data() : object::Any()));
}

void actionHandle(instances& sessions, const Request& r, Response& w) {
  config::Object ro;
  auto session = prepare(sessions, r, w, ro);
  if (!session) return;
  if (zor::Error err = session->ActionObject(ro.Id, object::FromJson(ro.Request)))
    return RespError(w, 500, err);
  RespOk(w, zor::json::Json(true));
}

}  // namespace api
