// Which program a window in front stands for, for the profiles that follow the program in front.
//
// A packaged (Store) program's top-level window belongs to ApplicationFrameHost.exe, which draws
// the frame and hosts the program's own window as a child from another process: a link to the
// program itself would never match the frame. For such a frame the program is that of the first
// hosted child whose process is not the frame host; a frame with no such child yet (the program
// starting, or suspended) stands for the frame host itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw3::ui {

// Whether `image` (a program's file name, without its folder) is the frame host of packaged programs.
bool IsFrameHost(std::u16string_view image) noexcept;

// The program that a window in front whose process runs `frameImage` stands for; `childImages`
// are the programs of its child windows in their Z order, asked for only for a frame host.
std::u16string ProgramInFront(std::u16string_view frameImage, const std::vector<std::u16string>& childImages);

} // namespace tw3::ui
