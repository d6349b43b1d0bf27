#include "client/ui/model/region_runs.h"

#include <algorithm>

namespace tw3::ui {

TransparentRange TransparentRangeOf(uint32_t colour, uint32_t tolerance) noexcept {
    TransparentRange r;
    for (int k = 0; k < 3; ++k) {
        const unsigned c = (colour >> (8 * k)) & 0xFF;
        const unsigned t = (tolerance >> (8 * k)) & 0xFF;
        r.low[k] = static_cast<uint8_t>(c);
        // Without the cap, 0xF0 plus 0x20 would wrap to 0x10, below the low bound, and nothing
        // would match.
        r.high[k] = static_cast<uint8_t>(std::min(255u, c + t));
    }
    return r;
}

namespace {

// Calls run(x0, x1) for each run of columns opaque in some row of the band [y, y + rows).
template <typename Run>
void BandRuns(const PixelRows& pixels, const TransparentRange& range, int y, int rows, std::vector<uint8_t>& opaque,
              Run run) {
    const auto transparent = [&range](const uint8_t* p) {
        for (int k = 0; k < 3; ++k)
            if (p[k] < range.low[k] || p[k] > range.high[k]) return false;
        return true;
    };
    opaque.assign(static_cast<std::size_t>(pixels.width), 0);
    for (int r = y; r < y + rows; ++r) {
        const uint8_t* row = pixels.top + r * pixels.stride;
        for (int x = 0; x < pixels.width; ++x)
            if (!opaque[x] && !transparent(row + 4 * x)) opaque[x] = 1;
    }
    int x = 0;
    while (x < pixels.width) {
        while (x < pixels.width && !opaque[x]) ++x;
        const int x0 = x;
        while (x < pixels.width && opaque[x]) ++x;
        if (x > x0) run(x0, x);
    }
}

bool HasRows(const PixelRows& pixels) { return pixels.top && pixels.width > 0 && pixels.height > 0; }

} // namespace

void CollectRuns(const PixelRows& pixels, const TransparentRange& range, std::size_t perBatch,
                 const std::function<void(const RunBatch&)>& flush, int bandHeight) {
    if (perBatch == 0) perBatch = 1;
    if (bandHeight < 1) bandHeight = 1;
    RunBatch batch;
    batch.rects.reserve(std::min<std::size_t>(perBatch, 100));
    const auto add = [&](int x0, int x1, int y, int y1) {
        batch.rects.push_back({x0, y, x1, y1});
        RunRect& b = batch.bounds;
        b.left = std::min(b.left, x0);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x1);
        b.bottom = std::max(b.bottom, y1);
        if (batch.rects.size() == perBatch) {
            flush(batch);
            batch.rects.clear();
            batch.bounds = kEmptyBounds;
        }
    };
    if (HasRows(pixels)) {
        std::vector<uint8_t> opaque;
        for (int y = 0; y < pixels.height; y += bandHeight) {
            const int rows = std::min(bandHeight, pixels.height - y);
            BandRuns(pixels, range, y, rows, opaque, [&](int x0, int x1) { add(x0, x1, y, y + rows); });
        }
    }
    flush(batch);
}

int BandHeightWithin(const PixelRows& pixels, const TransparentRange& range, std::size_t maxRuns) {
    if (!HasRows(pixels)) return 1;
    std::vector<uint8_t> opaque;
    for (int band = 1;; band *= 2) {
        const int rows = std::min(band, pixels.height);
        std::size_t runs = 0;
        for (int y = 0; y < pixels.height && runs <= maxRuns; y += rows)
            BandRuns(pixels, range, y, std::min(rows, pixels.height - y), opaque, [&](int, int) { ++runs; });
        if (runs <= maxRuns) return rows;
        if (rows == pixels.height) return 0;
    }
}

} // namespace tw3::ui
