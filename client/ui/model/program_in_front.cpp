#include "client/ui/model/program_in_front.h"

namespace tw3::ui {

namespace {
constexpr std::u16string_view kFrameHost = u"ApplicationFrameHost.exe";

char16_t Lower(char16_t c) noexcept { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c; }
} // namespace

bool IsFrameHost(std::u16string_view image) noexcept {
    if (image.size() != kFrameHost.size()) return false;
    for (size_t i = 0; i < image.size(); ++i)
        if (Lower(image[i]) != Lower(kFrameHost[i])) return false;
    return true;
}

std::u16string ProgramInFront(std::u16string_view frameImage, const std::vector<std::u16string>& childImages) {
    if (IsFrameHost(frameImage))
        for (const std::u16string& child : childImages)
            if (!child.empty() && !IsFrameHost(child)) return child;
    return std::u16string(frameImage);
}

} // namespace tw3::ui
