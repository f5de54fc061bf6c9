#include "bench/report.h"

#include <cmath>
#include <cstdio>

namespace vurev::bench {

std::string Table::Render() const {
  std::vector<std::size_t> widths;
  for (const auto& row : rows_) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (row[i].size() > widths[i]) widths[i] = row[i].size();
    }
  }
  std::string out;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const auto& row = rows_[r];
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string pad(widths[i] - row[i].size(), ' ');
      if (i > 0) line += "  ";
      line += i == 0 ? row[i] + pad : pad + row[i];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
    if (r == 0) {
      std::size_t total = 0;
      for (std::size_t w : widths) total += w + 2;
      out += std::string(total > 2 ? total - 2 : 0, '-') + "\n";
    }
  }
  return out;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

namespace {

std::string Escaped(const std::string& value) {
  std::string out = "\"";
  for (const char c : value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
          out += code;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace

void Json::NewLine() {
  text_ += '\n';
  text_.append(static_cast<std::size_t>(depth_) * 2, ' ');
}

void Json::Key(const char* key) {
  if (!first_.back()) text_ += ",";
  first_.back() = false;
  if (!text_.empty()) NewLine();
  if (key != nullptr) text_ += Escaped(key) + ": ";
}

Json& Json::BeginObject(const char* key) {
  Key(key);
  text_ += "{";
  first_.push_back(true);
  ++depth_;
  return *this;
}

Json& Json::EndObject() {
  --depth_;
  const bool empty = first_.back();
  first_.pop_back();
  if (!empty) NewLine();
  text_ += "}";
  return *this;
}

Json& Json::BeginArray(const char* key) {
  Key(key);
  text_ += "[";
  first_.push_back(true);
  ++depth_;
  return *this;
}

Json& Json::EndArray() {
  --depth_;
  const bool empty = first_.back();
  first_.pop_back();
  if (!empty) NewLine();
  text_ += "]";
  return *this;
}

Json& Json::Number(const char* key, double value) {
  Key(key);
  if (!std::isfinite(value)) {
    text_ += "null";
  } else {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    text_ += text;
  }
  return *this;
}

Json& Json::Integer(const char* key, long long value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

Json& Json::String(const char* key, const std::string& value) {
  Key(key);
  text_ += Escaped(value);
  return *this;
}

Json& Json::Bool(const char* key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

}  // namespace vurev::bench
