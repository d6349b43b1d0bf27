/*
 * Scans a picture row by row and turns each stretch of opaque pixels into a rectangle. The
 * rectangles gather in one batch with a running bounding box. That batch goes to the callback when
 * full, and is then emptied and reused.
 */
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

void CollectRuns(const PixelRows& pixels, const TransparentRange& range, std::size_t perBatch,
                 const std::function<void(const RunBatch&)>& flush) {
    const auto transparent = [&range](const uint8_t* p) {
        for (int k = 0; k < 3; ++k)
            if (p[k] < range.low[k] || p[k] > range.high[k]) return false;
        return true;
    };
    // A size of zero would never equal the count after a push, so the batch would grow without a
    // flush.
    if (perBatch == 0) perBatch = 1;
    RunBatch batch;
    batch.rects.reserve(std::min<std::size_t>(perBatch, 100));
    const auto add = [&](int x0, int x1, int y) {
        batch.rects.push_back({x0, y, x1, y + 1});
        RunRect& b = batch.bounds;
        b.left = std::min(b.left, x0);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x1);
        b.bottom = std::max(b.bottom, y + 1);
        if (batch.rects.size() == perBatch) {
            // The callback sees the batch by reference and it is cleared right after, so it must
            // copy what it keeps.
            flush(batch);
            batch.rects.clear();
            batch.bounds = kEmptyBounds;
        }
    };
    if (pixels.top && pixels.width > 0) {
        for (int y = 0; y < pixels.height; ++y) {
            const uint8_t* row = pixels.top + y * pixels.stride;
            int x = 0;
            while (x < pixels.width) {
                while (x < pixels.width && transparent(row + 4 * x)) ++x;
                const int x0 = x;
                while (x < pixels.width && !transparent(row + 4 * x)) ++x;
                // A row ending in transparent pixels leaves `x == x0`, which is no run.
                if (x > x0) add(x0, x, y);
            }
        }
    }
    flush(batch);
}

} // namespace tw3::ui
