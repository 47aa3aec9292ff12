#include "zor/json.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zor::json {

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

const Json* Find(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto exact = object.find(std::string(key));
  const Json* found = exact != object.end() ? &exact.value() : nullptr;
  if (!found) {
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (EqualFold(it.key(), key)) {
        found = &it.value();
        break;
      }
    }
  }
  return found && !found->is_null() ? found : nullptr;
}

namespace {
// <, > and & can only occur inside strings in the dumped text, so a plain replacement is exact.
std::string EscapeMarkup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}
}  // namespace

std::string Dump(const Json& value) {
  return EscapeMarkup(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string DumpIndented(const Json& value, int indent) {
  return EscapeMarkup(value.dump(indent, ' ', false, Json::error_handler_t::replace));
}

namespace {

struct TooDeep {};
struct TooMany {};

// Builds the value from the events of nlohmann's reader, which does not recurse, with a count of
// open lists and maps that stops it before a level too many exists. Texts are moved out of the
// reader into the tree: the library's own builder copies them, one more copy of a firmware image.
class TreeBuilder {
 public:
  explicit TreeBuilder(Json& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(Json::number_integer_t v) { return put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(v); }
  bool string(Json::string_t& v) { return put(std::move(v)); }
  bool binary(Json::binary_t& v) { return put(std::move(v)); }
  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool key(Json::string_t& k) {
    member_ = &(*open_.back())[std::move(k)];
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_array() { return close(); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }

 private:
  template <typename V>
  Json* place(V&& v) {
    // Each value costs some 16 bytes and more in the tree whatever its text's length: "1," makes
    // 60 MiB of text into half a GB.
    if (++values_ > MaxValues) throw TooMany{};
    if (open_.empty()) {
      root_ = Json(std::forward<V>(v));
      return &root_;
    }
    Json& into = *open_.back();
    if (into.is_array()) {
      into.emplace_back(std::forward<V>(v));
      return &into.back();
    }
    *member_ = Json(std::forward<V>(v));
    return member_;
  }
  template <typename V>
  bool put(V&& v) {
    place(std::forward<V>(v));
    return true;
  }
  bool open(Json::value_t kind) {
    if (open_.size() >= std::size_t(MaxDepth)) throw TooDeep{};
    open_.push_back(place(kind));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Json*> open_;  // the lists and maps still open, innermost last
  Json* member_ = nullptr;   // where the value after a map's key goes
  std::size_t values_ = 0;
};

template <typename Input>
Result<Json> parseWith(Input&& in, bool whole) {
  Json value;
  TreeBuilder reader(value);
  try {
    Json::sax_parse(std::forward<Input>(in), &reader, nlohmann::detail::input_format_t::json,
                    whole);
  } catch (const TooDeep&) {
    return Errorf("json: nested deeper than %d levels", MaxDepth);
  } catch (const TooMany&) {
    return Errorf("json: more than %zu values", MaxValues);
  } catch (const Json::exception& e) {
    return Error::New(e.what());
  }
  return value;
}

}  // namespace

Result<Json> Parse(std::istream& in) {
  return parseWith(in, false);
}

Result<Json> Parse(std::string_view text) {
  return parseWith(text, true);
}

namespace detail {

void WrongType(const Json& got, const std::string& field, const char* want) {
  throw TypeError("json: cannot read " + std::string(got.type_name()) + " into field " +
                  (field.empty() ? std::string("(top level)") : field) + " of type " + want);
}

std::string Join(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::int64_t ParseDecimal(const Json& v, const std::string& field, std::int64_t lo,
                          std::uint64_t hi) {
  if (!v.is_string()) WrongType(v, field, "text holding a number");
  const auto& text = v.get_ref<const std::string&>();
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < lo ||
      (n > 0 && static_cast<std::uint64_t>(n) > hi))
    throw TypeError("json: invalid number " + Dump(v) + " in field " + field);
  return n;
}

}  // namespace detail
}  // namespace zor::json
