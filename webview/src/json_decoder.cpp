/*
 * Decodes JSON text by letting nlohmann's SAX parser drive a builder, with no intermediate
 * document. Containers still being read sit on an explicit stack; a finished value goes to the
 * innermost one, and a container that closes is itself a finished value for the one around it.
 * With the stack empty, the value becomes the result. A handler that returns false ends the parse,
 * and decodeJson turns that into a JsonFormatError.
 */
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "webview/src/event_decoder.h"

namespace webview {

namespace {

using Json = nlohmann::json;
using messaging::Value;

// Builds a Value straight from nlohmann's SAX events. nlohmann's parser keeps its own nesting
// on the heap, and refusing a container here stops it, so no depth of input reaches recursion.
class ValueBuilder {
 public:
  bool null() { return put(Value()); }
  bool boolean(bool value) { return put(Value(value)); }
  bool number_integer(Json::number_integer_t value) {
    return put(Value(static_cast<std::int64_t>(value)));
  }
  // The parser reports non-negative integers here. 9223372036854775807 stays an integer; one more
  // no longer fits and becomes a double, which can round large values.
  bool number_unsigned(Json::number_unsigned_t value) {
    if (value <= static_cast<Json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return put(Value(static_cast<std::int64_t>(value)));
    }
    return put(Value(static_cast<double>(value)));
  }
  bool number_float(Json::number_float_t value, const Json::string_t& /*text*/) {
    return put(Value(static_cast<double>(value)));
  }
  bool string(Json::string_t& value) { return put(Value(std::move(value))); }
  bool binary(Json::binary_t& /*value*/) { return fail("JSON text cannot hold binary data"); }

  bool start_object(std::size_t /*size*/) { return open(true); }
  bool key(Json::string_t& key) {
    // Kept with its own object, so a nested container opened for the value does not disturb it.
    open_.back().key = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t /*size*/) { return open(false); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t /*position*/, const std::string& /*lastToken*/,
                   const Json::exception& error) {
    return fail(error.what());
  }

  // The decoded document; call only after a successful parse.
  Value take() { return std::move(*root_); }
  const std::string& error() const { return error_; }

 private:
  struct OpenContainer {
    bool isMap;
    messaging::List items;
    std::vector<std::pair<std::string, Value>> entries;
    // Key -> position in `entries`, so that wide objects stay linear to build.
    std::unordered_map<std::string, std::size_t> positions;
    std::string key;
  };

  bool open(bool isMap) {
    // The 512th open container is accepted and the 513th refused.
    if (open_.size() >= kMaxWebMessageNesting) {
      return fail("JSON nested deeper than " + std::to_string(kMaxWebMessageNesting) + " levels");
    }
    open_.push_back(OpenContainer{isMap, {}, {}, {}, {}});
    return true;
  }

  // The container leaves the stack first, because put adds to whatever is innermost, which must be
  // its parent by then.
  bool close() {
    OpenContainer container = std::move(open_.back());
    open_.pop_back();
    if (!container.isMap) return put(Value(std::move(container.items)));
    messaging::Map map;
    map.reserve(container.entries.size());
    for (auto& [key, value] : container.entries)
      map.appendUnchecked(std::move(key), std::move(value));
    return put(Value(std::move(map)));
  }

  bool put(Value value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return true;
    }
    OpenContainer& parent = open_.back();
    if (!parent.isMap) {
      parent.items.push_back(std::move(value));
      return true;
    }
    // The key is copied here, since emplace_back still has to move it. For {"a":1,"b":2,"a":3} the
    // second "a" finds position 0 and overwrites that entry, giving a:3, b:2.
    auto [found, inserted] = parent.positions.try_emplace(parent.key, parent.entries.size());
    if (inserted) {
      parent.entries.emplace_back(std::move(parent.key), std::move(value));
    } else {
      parent.entries[found->second].second = std::move(value);
    }
    return true;
  }

  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  std::vector<OpenContainer> open_;
  std::optional<Value> root_;
  std::string error_;
};

}  // namespace

Value decodeJson(std::string_view text) {
  ValueBuilder builder;
  // The whole text must be one document; anything but whitespace after it fails the parse.
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
  if (!parsed) {
    throw JsonFormatError(builder.error().empty() ? "Invalid JSON" : builder.error());
  }
  return builder.take();
}

}  // namespace webview
