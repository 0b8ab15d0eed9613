// Medians and spreads of repeated measurements.
#pragma once

#include <cstddef>
#include <vector>

namespace bench {

struct Spread {
    std::size_t n = 0;
    double median = 0;
    double low = 0;   // 10th percentile, or the least value for fewer than 10
    double high = 0;  // 90th percentile, or the greatest value for fewer than 10
    double p99 = 0;
    double max = 0;
};

double percentile(std::vector<double> values, double fraction);
Spread spread_of(const std::vector<double>& values);

template <typename T>
std::vector<double> as_doubles(const std::vector<T>& values) {
    return std::vector<double>(values.begin(), values.end());
}

}  // namespace bench
