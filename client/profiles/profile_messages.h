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
// A file that could not be opened (held open by another program without sharing, read only, or
// too large to read into memory): the default is used, and the first save keeps the file first.
inline constexpr char16_t kProfileUnreadablePrefix[] =
    u"无法读取情景模式文件，暂用默认设置；保存前会先备份此文件: \n  "; // then the path
// A save that failed, the file as it was: then the path, a line break and one of the reasons.
inline constexpr char16_t kSaveFailedPrefix[] = u"情景模式文件无法保存: \n  ";
inline constexpr char16_t kSaveFailedMemory[] = u"内存不足";
inline constexpr char16_t kSaveFailedKeepOld[] = u"无法先备份原文件(文件正被其他程序使用?)";
inline constexpr char16_t kSaveFailedCreate[] = u"无法在其文件夹中创建文件，也无法先备份到应用程序数据文件夹";
inline constexpr char16_t kSaveFailedWrite[] = u"写入失败(磁盘已满或无法访问)";
inline constexpr char16_t kSaveFailedReplace[] = u"无法替换原文件(文件正被其他程序使用或为只读)";
inline constexpr char16_t kSaveFailedRewrite[] = u"无法改写原文件; 原文件的备份: "; // then the copy's path
// After the step, what the system said of it.
inline constexpr char16_t kSaveReasonInUse[] = u"\n  原因: 文件正被其他程序使用";
inline constexpr char16_t kSaveReasonAccessDenied[] = u"\n  原因: 拒绝访问";
inline constexpr char16_t kSaveReasonDiskFull[] = u"\n  原因: 磁盘已满";

} // namespace tw3::msg
