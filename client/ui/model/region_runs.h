// The window outline from a mask picture as one-pixel-high runs of opaque pixels, handed out in
// batches so that a large mask never needs one huge region buffer: the Win32 port turns each batch
// into a region and ORs it into the window's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tw3::ui {

struct RunRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const RunRect&, const RunRect&) = default;
};

// The bounding box a batch starts from: any real rectangle narrows its top-left and widens its
// bottom-right.
inline constexpr RunRect kEmptyBounds{0x7FFFFFFF, 0x7FFFFFFF, 0, 0};

struct RunBatch {
    std::vector<RunRect> rects;
    RunRect bounds = kEmptyBounds;
};

// 32-bit pixels; `top` points at the picture's top row and `stride` (bytes, negative for a
// bottom-up DIB) moves one row down.
struct PixelRows {
    const uint8_t* top = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0, height = 0;
};

// Pixels whose first, second and third stored bytes lie in [low[k], high[k]] are outside the
// window. Bound k comes from byte k of the colour and of the tolerance, capped at 255.
struct TransparentRange {
    uint8_t low[3] = {}, high[3] = {};
};
TransparentRange TransparentRangeOf(uint32_t colour, uint32_t tolerance) noexcept;

inline constexpr std::size_t kRunsPerRegion = 2000;

// The most runs a window outline is made of. The display refuses regions of more than about 32,767
// rectangles (a region of a fine checkerboard mask), and a skin must not be able to make a window
// that cannot be shown; well below that, the outline stays exact.
inline constexpr std::size_t kMaxRegionRuns = 16000;

// Calls `flush` after every `perBatch` runs and once at the end (also when that last batch is empty).
// The rows are taken in bands of `bandHeight` rows: a pixel column is opaque in a band when it is
// in any of its rows, and each run is a rectangle the band's height (the last band may be lower).
void CollectRuns(const PixelRows& pixels, const TransparentRange& range, std::size_t perBatch,
                 const std::function<void(const RunBatch&)>& flush, int bandHeight = 1);

// The lowest band height (1, 2, 4, ...) whose runs number at most maxRuns; 0 when even one band of
// every row has more (a mask no window can take).
int BandHeightWithin(const PixelRows& pixels, const TransparentRange& range, std::size_t maxRuns);

// A row stride for 32-bit pixels: bytes per row rounded up to a multiple of four.
constexpr std::ptrdiff_t RowStride32(int width) noexcept {
    return ((static_cast<std::ptrdiff_t>(width) * 32 + 31) / 32) * 4;
}

} // namespace tw3::ui
