#include "client/ui/model/region_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw3::ui {
namespace {

// A mask drawn as text rows: '#' opaque (black), '.' exact white, 'n' the near-white 255,255,254.
struct Mask {
    // Four bytes a pixel, rows packed one after another. The width is taken from the first row, so
    // all rows must be equally long, and an empty list throws.
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;

    explicit Mask(const std::vector<std::string>& rows)
        : width(static_cast<int>(rows.at(0).size())), height(static_cast<int>(rows.size())) {
        for (const std::string& row : rows)
            for (char c : row) {
                const uint8_t v = c == '#' ? 0 : 255;
                pixels.insert(pixels.end(), {v, v, static_cast<uint8_t>(c == 'n' ? 254 : v), 0});
            }
    }
    // The result points into this mask's pixels, so the mask must outlive it.
    PixelRows TopDown() const { return {pixels.data(), RowStride32(width), width, height}; }
};

std::vector<RunBatch> Collect(const PixelRows& rows, std::size_t perBatch = kRunsPerRegion,
                              TransparentRange range = TransparentRangeOf(0xFFFFFF, 0)) {
    std::vector<RunBatch> batches;
    CollectRuns(rows, range, perBatch, [&](const RunBatch& b) { batches.push_back(b); });
    return batches;
}

TEST(RegionRuns, RowRunsOfOpaquePixelsWithTheirBounds) {
    const Mask mask({".##..#", "######", "......", "#....n"});
    const auto batches = Collect(mask.TopDown());
    ASSERT_EQ(batches.size(), 1u);
    // A run never spans rows: the full second row stays a rectangle of its own, and the white
    // third row adds none. Pixels 1 and 2 of the top row become left 1, right 3.
    const std::vector<RunRect> expected = {{1, 0, 3, 1}, {5, 0, 6, 1}, {0, 1, 6, 2}, {0, 3, 1, 4}, {5, 3, 6, 4}};
    EXPECT_EQ(batches[0].rects, expected);
    EXPECT_EQ(batches[0].bounds, (RunRect{0, 0, 6, 4}));
}

TEST(RegionRuns, OnlyExactWhiteIsCutOut) {
    const Mask mask({"nnn"});
    const auto batches = Collect(mask.TopDown());
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].rects, (std::vector<RunRect>{{0, 0, 3, 1}}));
}

TEST(RegionRuns, AllWhiteMaskFlushesOneEmptyBatch) {
    const Mask mask({"....", "...."});
    const auto batches = Collect(mask.TopDown());
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_TRUE(batches[0].rects.empty());
    EXPECT_EQ(batches[0].bounds, kEmptyBounds);
}

TEST(RegionRuns, FlushesEveryBatchSizeAndResetsTheBounds) {
    // 4001 rows of one opaque pixel each, at x = row % 3: batches of 2000, 2000 and 1.
    std::vector<std::string> rows;
    for (int y = 0; y < 4001; ++y) rows.push_back(std::string(y % 3, '.') + "#" + std::string(2 - y % 3, '.'));
    const Mask mask(rows);
    const auto batches = Collect(mask.TopDown());
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].rects.size(), 2000u);
    EXPECT_EQ(batches[1].rects.size(), 2000u);
    ASSERT_EQ(batches[2].rects.size(), 1u);
    EXPECT_EQ(batches[0].bounds, (RunRect{0, 0, 3, 2000}));
    EXPECT_EQ(batches[1].bounds, (RunRect{0, 2000, 3, 4000}));
    // 4000 % 3 is 1, so the last run is {1, 4000, 2, 4001}; the bounds below equal it only if they
    // were reset after the second batch.
    EXPECT_EQ(batches[2].rects[0], (RunRect{4000 % 3, 4000, 4000 % 3 + 1, 4001}));
    EXPECT_EQ(batches[2].bounds, batches[2].rects[0]);
}

TEST(RegionRuns, ExactMultipleOfTheBatchSizeEndsWithAnEmptyFlush) {
    const Mask mask({"#.#.", "#.#."});
    // Four runs at two a batch fill two batches exactly, and the closing flush adds the empty
    // third.
    const auto batches = Collect(mask.TopDown(), 2);
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_TRUE(batches[2].rects.empty());
}

TEST(RegionRuns, BottomUpRowsAreScannedFromThePictureTop) {
    // Stored bottom-up as a positive-height DIB keeps it: the last stored row is the picture's top.
    const Mask stored({"#...", "...."});
    // Starts at the last stored row and steps backwards, so the first stored row, with the '#', is
    // scanned as y = 1.
    const PixelRows rows{stored.pixels.data() + RowStride32(4), -RowStride32(4), 4, 2};
    const auto batches = Collect(rows);
    EXPECT_EQ(batches[0].rects, (std::vector<RunRect>{{0, 1, 1, 2}}));
}

TEST(RegionRuns, ToleranceWidensEachChannelAndCapsAt255) {
    // The tolerance is added per channel, without a carry into the next: FA + 20 would be 11A and
    // stops at FF, F0 + 0A gives FA, and 10 + 20 gives 30. The low bounds stay at the colour
    // itself.
    const TransparentRange r = TransparentRangeOf(0x10F0FA, 0x200A20);
    EXPECT_EQ(r.low[0], 0xFA);
    EXPECT_EQ(r.high[0], 0xFF);
    EXPECT_EQ(r.low[1], 0xF0);
    EXPECT_EQ(r.high[1], 0xFA);
    EXPECT_EQ(r.low[2], 0x10);
    EXPECT_EQ(r.high[2], 0x30);
    // The colour's low byte bounds the first stored byte: a pixel stored as FA F0 10 is transparent.
    const std::vector<uint8_t> px = {0xFA, 0xF0, 0x10, 0, 0x10, 0xF0, 0xFA, 0};
    // The second pixel's first byte, 10, lies below the low bound FA, so that pixel alone is
    // opaque.
    const auto batches = Collect({px.data(), 8, 2, 1}, kRunsPerRegion, r);
    EXPECT_EQ(batches[0].rects, (std::vector<RunRect>{{1, 0, 2, 1}}));
}

TEST(RegionRuns, RowStrideIsWholeWords) {
    EXPECT_EQ(RowStride32(1), 4);
    EXPECT_EQ(RowStride32(640), 2560);
}

// A one-pixel checkerboard the size of the main window has 135,000 runs, far past what a region
// takes: its rows are merged into bands until the outline fits, and every opaque pixel stays inside
// it. A picture of fine vertical stripes is merged the same way; one too wide to fit even as a single
// band is refused.
TEST(RegionRuns, AMaskTooFineForTheDisplayIsMergedIntoBandsOrRefused) {
    struct Case {
        int width, height;
        bool checkerboard;
        int band; // expected; 0: refused
    };
    const Case cases[] = {{600, 450, true, 2}, {600, 450, false, 16}, {40, 40, true, 1}, {40000, 2, false, 0}};
    for (const Case& c : cases) {
        std::vector<std::string> rows;
        for (int y = 0; y < c.height; ++y) {
            std::string row;
            for (int x = 0; x < c.width; ++x) row += ((c.checkerboard ? x + y : x) % 2) ? '.' : '#';
            rows.push_back(row);
        }
        const Mask mask(rows);
        const TransparentRange range = TransparentRangeOf(0xFFFFFF, 0);
        const int band = BandHeightWithin(mask.TopDown(), range, kMaxRegionRuns);
        EXPECT_EQ(band, c.band) << c.width << "x" << c.height;
        if (band == 0) continue;
        std::size_t runs = 0;
        std::vector<std::vector<bool>> covered(c.height, std::vector<bool>(c.width, false));
        CollectRuns(
            mask.TopDown(), range, kRunsPerRegion,
            [&](const RunBatch& b) {
                runs += b.rects.size();
                for (const RunRect& r : b.rects)
                    for (int y = r.top; y < r.bottom; ++y)
                        for (int x = r.left; x < r.right; ++x) covered[y][x] = true;
            },
            band);
        EXPECT_LE(runs, kMaxRegionRuns) << c.width << "x" << c.height;
        bool allInside = true;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if (rows[y][x] == '#' && !covered[y][x]) allInside = false;
        EXPECT_TRUE(allInside) << c.width << "x" << c.height;
    }
}

} // namespace
} // namespace tw3::ui
