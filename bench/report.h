// Plain-text tables and a small JSON writer for the benchmark's figures.
#ifndef VUREV_BENCH_REPORT_H
#define VUREV_BENCH_REPORT_H

#include <string>
#include <vector>

namespace vurev::bench {

// A table printed with columns padded to their widest cell.  The first column
// is left-aligned, the others right-aligned.
class Table {
 public:
  explicit Table(std::vector<std::string> header) : rows_{std::move(header)} {}
  void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  std::string Render() const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

std::string Fixed(double value, int decimals);

// Builds a JSON document by appending; keys and values are escaped.
class Json {
 public:
  Json& BeginObject(const char* key = nullptr);
  Json& EndObject();
  Json& BeginArray(const char* key = nullptr);
  Json& EndArray();
  Json& Number(const char* key, double value);
  Json& Integer(const char* key, long long value);
  Json& String(const char* key, const std::string& value);
  Json& Bool(const char* key, bool value);
  const std::string& Text() const { return text_; }

 private:
  void Key(const char* key);
  void NewLine();
  std::string text_;
  std::vector<bool> first_{true};
  int depth_ = 0;
};

}  // namespace vurev::bench

#endif  // VUREV_BENCH_REPORT_H
