// Texts the client's windows show to the user, exactly as the suite has always shown them. The
// profile core's messages are in client/profiles/profile_messages.h, the dialog templates' own in
// client/app/client.rc.
#pragma once

namespace tw3::ui::text {

// The client's name: the main window's title and every message box's.
inline constexpr char16_t kClientTitle[] = u"Vornel键盘设定";
inline constexpr char16_t kTrayTip[] = u"Vornel键盘"; // then " - " and the active profile while following
inline constexpr char16_t kPauseFollowing[] = u"暂停自动切换情景模式";
inline constexpr char16_t kHelpTip[] = u"帮助";
inline constexpr char16_t kCloseTip[] = u"关闭";
inline constexpr char16_t kMinimizeTip[] = u"最小化";

// A configuration dialog whose skin cannot be read does not open; the user is told which file.
inline constexpr char16_t kSkinFileMissing[] = u"皮肤文件丢失或无法读取: \n  "; // then the path

// What a key does, in its tooltip (the key assignment dialog's radios say the same).
inline constexpr char16_t kBlockedKey[] = u"无功能(屏蔽按键)";
inline constexpr char16_t kStopMacroKey[] = u"停止播放中的宏";
inline constexpr char16_t kRemappedKey[] = u"分配新按键";
inline constexpr char16_t kProgramKey[] = u"启动程序";
inline constexpr char16_t kTextKey[] = u"播放文字块";
inline constexpr char16_t kMacroKey[] = u"播放宏";

// The windows' own titles, set in code: a caption in a template would give the frameless window a frame.
inline constexpr char16_t kKeyDialogTitle[] = u"按键设定";
inline constexpr char16_t kManagerTitle[] = u"情景模式管理";
inline constexpr char16_t kEditorTitle[] = u"宏编辑器";

// The profile manager.
inline constexpr char16_t kActiveColumn[] = u"激活";
inline constexpr char16_t kNameColumn[] = u"名称";
inline constexpr char16_t kFolderColumn[] = u"路径";
inline constexpr char16_t kProgramColumn[] = u"程序";
inline constexpr char16_t kNewProfileName[] = u"新情景模式";            // the save dialog's proposed name
inline constexpr char16_t kExistsReplace[] = u" 已存在。\n要替换它吗?"; // after the path

// The macro editor.
inline constexpr char16_t kRecord[] = u"录制...";
inline constexpr char16_t kStopRecording[] = u"停止录制";
inline constexpr char16_t kStopRecordingFull[] = u"停止(已满)";
inline constexpr char16_t kStepListFull[] = u"宏步骤已满(576)，录制的按键不再添加";
inline constexpr char16_t kMacroNameColumn[] = u"宏名";
inline constexpr char16_t kDelayColumn[] = u"延迟(毫秒)";
inline constexpr char16_t kKeyColumn[] = u"按键";
inline constexpr char16_t kActionColumn[] = u"动作";
inline constexpr char16_t kStepDown[] = u"↓";
inline constexpr char16_t kStepUp[] = u"↑";
inline constexpr char16_t kTooManyMacros[] = u"最大宏个数为: 100  ";
inline constexpr char16_t kSameMacroName[] = u"相同的宏名!  ";
inline constexpr char16_t kMacroNameTaken[] = u"此宏被使用在系统中!  ";
inline constexpr char16_t kDeleteUsedMacro[] = u"检测到某些按键设定指向这个宏,  \n  确实需要删除此宏?  ";
inline constexpr char16_t kClearMacroSteps[] = u"确实需要清空宏动作?  ";
inline constexpr char16_t kLongestDelay[] = u"最大延迟时间为: 3600000(毫秒)  ";
inline constexpr char16_t kShortestDelay[] = u"最小延迟时间为: 1(毫秒)  ";
inline constexpr char16_t kBuiltInNotEditable[] = u"你不能在<默认情景模式>下编辑!";

} // namespace tw3::ui::text
