// Any bytes as a skin INI file and as a mask picture's pixels.
#include "client/ui/model/ini_text.h"
#include "client/ui/model/region_runs.h"
#include "client/ui/model/skin_values.h"

#include <cstdlib>
#include <string_view>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Reads each of the five keys from each of the three sections, so keys are also looked up in
// sections where they may well be absent, and the rectangle must stay within its limits even then.
void FuzzIni(std::string_view bytes) {
    using namespace tw3::ui;
    const IniText ini = IniText::FromBytes(bytes);
    const ScreenPictures pictures = ReadScreenPictures(ini, L"C:\\Program Files\\TW3\\Skins");
    Check(!pictures.background || pictures.background->size() <= kMaxSkinPath);
    Check(!pictures.mask || pictures.mask->size() <= kMaxSkinPath);
    for (const wchar_t* key : {L"KEY_01E", L"CONTROL_OK", L"FUNC_SEL_1", L"UP_ARROW_LEFT1", L"Main"}) {
        for (const wchar_t* section : {L"BUTTONINFO", L"BUTTONINFO2", L"SCREEN"}) {
            const ButtonRect r = ReadButtonRect(ini, section, key);
            Check(r.w >= 0 && r.h >= 0 && r.w <= kMaxSkinExtent && r.h <= kMaxSkinExtent);
            const auto value = ini.Lookup(section, key, kButtonValueChars);
            // A lookup gives either no value or a nonempty one that leaves room for a terminator
            // in kButtonValueChars.
            Check(!value || (!value->empty() && value->size() < kButtonValueChars));
        }
    }
}

void FuzzMask(std::string_view bytes) {
    using namespace tw3::ui;
    if (bytes.size() < 3) return;
    // The first two bytes are settings and the rest are pixels. Bytes 65 and 0x25 give width 1 +
    // 65 % 64 = 2 and batches of 1 + 37 % 8 = 6; the second byte's upper half, here 2, also goes
    // to TransparentRangeOf.
    const int width = 1 + static_cast<unsigned char>(bytes[0]) % 64;
    const std::size_t perBatch = 1 + static_cast<unsigned char>(bytes[1]) % 8;
    const std::string_view pixels = bytes.substr(2);
    // Rounds down to whole rows, so 20 bytes at width 2 make two rows and leave four bytes unused.
    // Less than one row gives height 0, which CollectRuns must also accept.
    const int height = static_cast<int>(pixels.size() / (4 * static_cast<std::size_t>(width)));
    const PixelRows rows{reinterpret_cast<const uint8_t*>(pixels.data()), 4 * width, width, height};
    std::size_t total = 0, flushes = 0;
    CollectRuns(rows, TransparentRangeOf(0xFFFFFF, static_cast<unsigned char>(bytes[1]) >> 4), perBatch,
                [&](const RunBatch& b) {
                    ++flushes;
                    Check(b.rects.size() <= perBatch);
                    for (const RunRect& r : b.rects) {
                        Check(r.left >= 0 && r.left < r.right && r.right <= width);
                        Check(r.top >= 0 && r.bottom == r.top + 1 && r.bottom <= height);
                        Check(r.left >= b.bounds.left && r.right <= b.bounds.right && r.top >= b.bounds.top &&
                              r.bottom <= b.bounds.bottom);
                    }
                    total += b.rects.size();
                });
    // One last flush is expected even when it has nothing to carry: with batches of 4, 8 runs take
    // three flushes and 0 runs take one.
    Check(flushes == total / perBatch + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    FuzzIni(bytes);
    FuzzMask(bytes);
    return 0;
}
