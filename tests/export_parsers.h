// Strict readers of what the statistics exporters write, for the unit test and
// the fuzz target: a UTF-8 check, an RFC 4180 reader and an RFC 8259 parser.
// Each refuses what a lenient reader would let pass (a bare CR, a quote in
// an unquoted field, a trailing comma, a lone surrogate, a duplicate key), so
// that output a spreadsheet or jq only happens to accept still fails here.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace exporttest {

// Well-formed UTF-8 as Unicode defines it: no overlongs, no surrogates,
// nothing above U+10FFFF.
inline bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    int length;
    unsigned char low = 0x80, high = 0xBF;
    if (b < 0x80) {
      length = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i < static_cast<std::size_t>(length)) return false;
    for (int n = 1; n < length; ++n) {
      const auto c = static_cast<unsigned char>(text[i + n]);
      if (c < (n == 1 ? low : 0x80) || c > (n == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

using CsvRecords = std::vector<std::vector<std::string>>;

// RFC 4180 with every record, the last one too, ended by CRLF. Absent on any
// deviation.
inline std::optional<CsvRecords> ParseCsv(std::string_view text) {
  CsvRecords records;
  std::size_t i = 0;
  while (i < text.size()) {
    std::vector<std::string> record;
    for (;;) {
      std::string field;
      if (i < text.size() && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= text.size()) return std::nullopt;  // unterminated
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          field += text[i++];
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\r') {
          if (text[i] == '"' || text[i] == '\n') return std::nullopt;
          field += text[i++];
        }
      }
      record.push_back(std::move(field));
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      if (text.substr(i, 2) != "\r\n") return std::nullopt;
      i += 2;
      break;
    }
    records.push_back(std::move(record));
  }
  return records;
}

// A CSV text field as the exporters guard it against spreadsheet formulas:
// one that begins with = + - @ TAB CR, or with the guard ' itself, carries
// one ' more in front. The text back, or absent where the field is not what
// the rule writes (an unguarded formula, a ' before anything else).
inline std::optional<std::string> CsvText(std::string_view field) {
  constexpr std::string_view kGuarded = "=+-@\t\r'";
  if (field.empty()) return std::string();
  if (field.front() != '\'') {
    if (kGuarded.find(field.front()) != std::string_view::npos) return std::nullopt;
    return std::string(field);
  }
  if (field.size() < 2 || kGuarded.find(field[1]) == std::string_view::npos) return std::nullopt;
  return std::string(field.substr(1));
}

struct Json {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;               // a string's value, or a number as written
  std::vector<Json> items;        // an array's, or an object's values in order
  std::vector<std::string> keys;  // an object's, one per item

  const Json* Find(std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) return &items[i];
    return nullptr;
  }
};

namespace detail {

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  std::optional<Json> Document() {
    if (!IsValidUtf8(text_)) return std::nullopt;
    Json value;
    if (!Value(value, 0)) return std::nullopt;
    Space();
    if (i_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  static constexpr int kMaxDepth = 64;

  void Space() {
    while (i_ < text_.size() &&
           (text_[i_] == ' ' || text_[i_] == '\t' || text_[i_] == '\n' || text_[i_] == '\r'))
      ++i_;
  }

  bool Literal(std::string_view word) {
    if (text_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool Digits() {
    const std::size_t start = i_;
    while (i_ < text_.size() && text_[i_] >= '0' && text_[i_] <= '9') ++i_;
    return i_ > start;
  }

  bool Number(Json& out) {
    const std::size_t start = i_;
    if (i_ < text_.size() && text_[i_] == '-') ++i_;
    if (i_ < text_.size() && text_[i_] == '0') {
      ++i_;
    } else if (!Digits()) {
      return false;
    }
    if (i_ < text_.size() && text_[i_] == '.') {
      ++i_;
      if (!Digits()) return false;
    }
    if (i_ < text_.size() && (text_[i_] == 'e' || text_[i_] == 'E')) {
      ++i_;
      if (i_ < text_.size() && (text_[i_] == '+' || text_[i_] == '-')) ++i_;
      if (!Digits()) return false;
    }
    out.kind = Json::Kind::kNumber;
    out.text = std::string(text_.substr(start, i_ - start));
    const auto [end, error] =
        std::from_chars(out.text.data(), out.text.data() + out.text.size(), out.number);
    return error == std::errc() && end == out.text.data() + out.text.size();
  }

  bool Hex4(std::uint32_t& out) {
    if (text_.size() - i_ < 4) return false;
    out = 0;
    for (int n = 0; n < 4; ++n) {
      const char c = text_[i_++];
      out <<= 4;
      if (c >= '0' && c <= '9')
        out |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        out |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        out |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  static void Append(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  bool String(std::string& out) {
    if (!Literal("\"")) return false;
    for (;;) {
      if (i_ >= text_.size()) return false;
      const char c = text_[i_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= text_.size()) return false;
      switch (text_[i_++]) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t unit;
          if (!Hex4(unit)) return false;
          if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // lone low surrogate
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low;
            if (!Literal("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          Append(out, unit);
          break;
        }
        default:
          return false;
      }
    }
  }

  bool Value(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    Space();
    if (i_ >= text_.size()) return false;
    switch (text_[i_]) {
      case 'n':
        out.kind = Json::Kind::kNull;
        return Literal("null");
      case 't':
        out.kind = Json::Kind::kBool;
        out.boolean = true;
        return Literal("true");
      case 'f':
        out.kind = Json::Kind::kBool;
        return Literal("false");
      case '"':
        out.kind = Json::Kind::kString;
        return String(out.text);
      case '[': {
        ++i_;
        out.kind = Json::Kind::kArray;
        Space();
        if (Literal("]")) return true;
        for (;;) {
          if (!Value(out.items.emplace_back(), depth + 1)) return false;
          Space();
          if (Literal("]")) return true;
          if (!Literal(",")) return false;
        }
      }
      case '{': {
        ++i_;
        out.kind = Json::Kind::kObject;
        Space();
        if (Literal("}")) return true;
        for (;;) {
          Space();
          std::string key;
          if (!String(key) || out.Find(key)) return false;
          Space();
          if (!Literal(":")) return false;
          out.keys.push_back(std::move(key));
          if (!Value(out.items.emplace_back(), depth + 1)) return false;
          Space();
          if (Literal("}")) return true;
          if (!Literal(",")) return false;
        }
      }
      default:
        return Number(out);
    }
  }

  std::string_view text_;
  std::size_t i_ = 0;
};

}  // namespace detail

// RFC 8259, the whole text one value; duplicate keys are refused.
inline std::optional<Json> ParseJson(std::string_view text) {
  return detail::JsonReader(text).Document();
}

// Whether each CSV record after the header says what the JSON array's object
// at the same place says under the header's names: the same text (guarded
// as CsvText reads it), the same digits, and an empty field where JSON has
// null.
inline bool CsvMatchesJson(const CsvRecords& records, const Json& array) {
  if (records.empty() || array.kind != Json::Kind::kArray) return false;
  if (records.size() != array.items.size() + 1) return false;
  const auto& header = records[0];
  for (std::size_t r = 0; r < array.items.size(); ++r) {
    const auto& record = records[r + 1];
    if (record.size() != header.size()) return false;
    for (std::size_t f = 0; f < header.size(); ++f) {
      const Json* value = array.items[r].Find(header[f]);
      if (!value) return false;
      if (value->kind == Json::Kind::kNull) {
        if (!record[f].empty()) return false;
      } else if (value->kind == Json::Kind::kString) {
        if (CsvText(record[f]) != value->text) return false;
      } else if (record[f] != value->text) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace exporttest
