#include "sdk/json_reader.h"

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sdk {
namespace {

// Finds a key among an object's members in constant time: open addressing
// over member positions, so that the table owns no copy of a key and stays
// valid while the members move in memory as the object grows.
class keyIndex {
 public:
  template <class Members>
  std::size_t Find(const Members& members, std::string_view key) const {
    if (slots_.empty()) return npos;
    for (std::size_t s = hash(key) & mask(); slots_[s] != 0; s = (s + 1) & mask()) {
      const std::size_t at = slots_[s] - 1;
      if (members[at].first == key) return at;
    }
    return npos;
  }

  // `at` is a member that Find does not know yet.
  template <class Members>
  void Add(const Members& members, std::size_t at) {
    if (2 * (count_ + 1) > slots_.size()) grow(members);
    place(members[at].first, at);
    ++count_;
  }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  std::size_t mask() const { return slots_.size() - 1; }

  void place(std::string_view key, std::size_t at) {
    std::size_t s = hash(key) & mask();
    while (slots_[s] != 0) s = (s + 1) & mask();
    slots_[s] = at + 1;
  }

  template <class Members>
  void grow(const Members& members) {
    std::vector<std::size_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : 2 * old.size(), 0);
    for (std::size_t slot : old) {
      if (slot != 0) place(members[slot - 1].first, slot - 1);
    }
  }

  std::vector<std::size_t> slots_;  // member position + 1, 0 for free
  std::size_t count_ = 0;
};

// An object kept in its text's member order: a vector of members.
template <class J>
constexpr bool kOrdered = requires {
  typename J::object_t::Container;
};

// Builds the value as the library's own builder does, except that a key is
// found through an index instead of by walking the members before it.
template <class J>
class linearBuilder {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  linearBuilder(J& root, std::string_view text, NumberTexts* texts)
      : root_(root), text_(text), texts_(texts) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(number_integer_t v) { return number(v); }
  bool number_unsigned(number_unsigned_t v) { return number(v); }
  bool number_float(number_float_t v, const string_t&) { return number(v); }
  bool string(string_t& v) { return put(std::move(v)); }
  bool binary(binary_t& v) { return put(J::binary(std::move(v))); }

  bool start_object(std::size_t) {
    open(J::value_t::object);
    return true;
  }
  bool start_array(std::size_t) {
    open(J::value_t::array);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    Frame& frame = frames_.back();
    if (texts_ != nullptr) frame.step = k;
    auto& object = *frame.value->template get_ptr<typename J::object_t*>();
    if constexpr (kOrdered<J>) {
      // The members as the vector they are: the map's own face hides its
      // positions and looks keys up one by one.
      auto& members = static_cast<typename J::object_t::Container&>(object);
      std::size_t at = keyIndex::npos;
      if (members.size() < kLinearMembers) {
        for (std::size_t i = 0; i < members.size() && at == keyIndex::npos; ++i) {
          if (members[i].first == k) at = i;
        }
      } else {
        if (frame.indexed < members.size()) {
          for (; frame.indexed < members.size(); ++frame.indexed) {
            frame.index.Add(members, frame.indexed);
          }
        }
        at = frame.index.Find(members, k);
      }
      if (at == keyIndex::npos) {
        members.emplace_back(std::move(k), nullptr);
        at = members.size() - 1;
      }
      member_ = &members[at].second;
    } else {
      member_ = &object[std::move(k)];
    }
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    throw ex;
  }

 private:
  // Objects this small are searched member by member, which is faster than
  // any index for them.
  static constexpr std::size_t kLinearMembers = 16;

  struct Frame {
    J* value;
    keyIndex index;
    std::size_t indexed = 0;  // members the index holds
    std::string step;         // the current member's key or element's position
  };

  // The number's text is the next number in the text: the events come in
  // the text's order, so one pass finds them all.
  std::string_view nextNumber() {
    bool inString = false;
    for (std::size_t i = cursor_; i < text_.size(); ++i) {
      const char c = text_[i];
      if (inString) {
        if (c == '\\') {
          ++i;
        } else if (c == '"') {
          inString = false;
        }
      } else if (c == '"') {
        inString = true;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        std::size_t end = i;
        while (end < text_.size() &&
               std::string_view("0123456789+-.eE").find(text_[end]) != std::string_view::npos) {
          ++end;
        }
        cursor_ = end;
        return text_.substr(i, end - i);
      }
    }
    cursor_ = text_.size();
    return {};
  }

  template <class V>
  bool number(V v) {
    J* placed = place(v);
    if (texts_ == nullptr) return true;
    const std::string_view text = nextNumber();
    if (placed->dump() == text) return true;
    std::string pointer;
    for (const Frame& frame : frames_) pointer += "/" + frame.step;
    texts_->insert_or_assign(std::move(pointer), std::string(text));
    return true;
  }

  template <class V>
  J* place(V&& v) {
    if (frames_.empty()) {
      root_ = J(std::forward<V>(v));
      return &root_;
    }
    J& parent = *frames_.back().value;
    if (parent.is_array()) {
      parent.emplace_back(std::forward<V>(v));
      if (texts_ != nullptr) frames_.back().step = std::to_string(parent.size() - 1);
      return &parent.back();
    }
    *member_ = J(std::forward<V>(v));
    return member_;
  }

  template <class V>
  bool put(V&& v) {
    place(std::forward<V>(v));
    return true;
  }

  void open(typename J::value_t type) { frames_.push_back(Frame{place(type), {}, 0, {}}); }

  bool close() {
    frames_.pop_back();
    return true;
  }

  J& root_;
  std::vector<Frame> frames_;
  J* member_ = nullptr;
  std::string_view text_;
  NumberTexts* texts_;
  std::size_t cursor_ = 0;  // where the next number's text is looked for
};

}  // namespace

template <class J>
void ParseJSON(std::string_view text, J& out, JSONEnd end, NumberTexts* texts) {
  J parsed;
  linearBuilder<J> builder(parsed, text, texts);
  J::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
               end == JSONEnd::Whole);
  out = std::move(parsed);
}

template void ParseJSON(std::string_view, nlohmann::json&, JSONEnd, NumberTexts*);
template void ParseJSON(std::string_view, nlohmann::ordered_json&, JSONEnd, NumberTexts*);

}  // namespace sdk
