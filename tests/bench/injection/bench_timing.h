// Timing of the injection benchmarks.
#pragma once

#include <chrono>

namespace tw3::bench {

// The mean time of one call of f(i) over `rounds` calls, in nanoseconds.
template <typename F>
double NanosecondsPer(int rounds, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) f(i);
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / rounds;
}

} // namespace tw3::bench
