// Texts the profile core shows to the user, exactly as the suite has always shown them.
#pragma once

namespace tw3::msg {

inline constexpr char16_t kProfileMissing[] = u"情景模式文件不存在，加载默认设置!";
inline constexpr char16_t kProfileDamagedPrefix[] = u"文件格式错误，恢复为默认值: \n  "; // then the path
inline constexpr char16_t kSwitchStopsMacros[] = u"切换情景模式会自动停止宏播放!";
inline constexpr char16_t kStopPlayingQuestion[] = u"正在宏播放，确实需要停止? ";
inline constexpr char16_t kCloseEditDialogsFirst[] = u"当快速切换情景模式时，您首先必须关闭编辑对话框.";
inline constexpr char16_t kDropManagerChanges[] = u"将不保存正在编辑的情景模式，是否需要继续?";
inline constexpr char16_t kBuiltInProfileName[] = u"<默认情景模式>";
// The key assignment dialog's OK while the built-in profile is active.
inline constexpr char16_t kCannotEditBuiltIn[] = u"你不能在<默认情景模式>下编辑!";
inline constexpr char16_t kActiveProfileTooltip[] = u"当前情景模式: "; // then the name
inline constexpr char16_t kReservedMacroName[] = u"空宏";
inline constexpr char16_t kDefaultMacroNamePrefix[] = u"宏-";
// The macro editor's Apply when memory is short: nothing was applied, the edits are still open.
inline constexpr char16_t kMacroCommitOutOfMemory[] = u"内存不足，宏的修改未能应用!  ";
// A profile file's sizes are 32 bits: texts beyond that are refused, never silently dropped.
inline constexpr char16_t kTextTooLong[] = u"程序路径或文字块太长，情景模式文件无法保存!";
inline constexpr char16_t kProfileTooLarge[] = u"情景模式的程序路径和文字块太多，文件无法保存: \n  "; // then the path

} // namespace tw3::msg
