// Plain-text tables for the benchmark's figures.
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

}  // namespace vurev::bench

#endif  // VUREV_BENCH_REPORT_H
