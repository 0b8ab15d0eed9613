// Percentiles by linear interpolation between the nearest ranks.

#include "stats.h"

#include <algorithm>
#include <cmath>

namespace bench {

// Sorts its own copy of the values and blends the two ranks around a fractional position;
// spread_of draws all its figures from it.
double percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Four values at fraction 0.9 give rank 2.7: 0.3 of the third plus 0.7 of the fourth.
    double rank = fraction * static_cast<double>(values.size() - 1);
    auto below = static_cast<std::size_t>(std::floor(rank));
    // Fraction 1 lands on the last index, which has no neighbour above.
    std::size_t above = std::min(below + 1, values.size() - 1);
    double weight = rank - static_cast<double>(below);
    return values[below] * (1 - weight) + values[above] * weight;
}

Spread spread_of(const std::vector<double>& values) {
    Spread spread;
    spread.n = values.size();
    if (values.empty())
        return spread;
    bool few = values.size() < 10;
    spread.median = percentile(values, 0.5);
    spread.low = percentile(values, few ? 0.0 : 0.1);
    spread.high = percentile(values, few ? 1.0 : 0.9);
    spread.p99 = percentile(values, 0.99);
    spread.max = percentile(values, 1.0);
    return spread;
}

}  // namespace bench
