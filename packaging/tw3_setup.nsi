; Tavvix_TW3_Setup.exe: installs the TW3 keyboard suite for all users of a 64-bit Windows machine.
; scripts/package runs makensis on this script with
;   VERSION  the suite's version ("1.2"), VERSION_QUAD its four-part form ("1.2.0.0"),
;   LAYOUT   the folder laid out as installed (client, libraries, Instavel, devcon, drivers, Skins, Help),
;   AID      SetupAid.exe, the setup's helper (packed, never installed),
;   ICON     the client's icon, OUTFILE the setup program to write,
;   SIGN     (optional) a command that signs the file named after it in place: the setup program
;            and the uninstaller are signed with it as makensis writes them.
; What the user expects of it: one program that installs everything, a client that starts at logon
; (unless unticked), and an uninstaller that leaves the user's profiles and settings unless asked.

Unicode true
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!ifndef VERSION | VERSION_QUAD | LAYOUT | AID | ICON | OUTFILE
  !error "VERSION, VERSION_QUAD, LAYOUT, AID, ICON and OUTFILE must be defined (scripts/package does)"
!endif
!ifdef SIGN
  !finalize '"${SIGN}" "%1"' = 0
  !uninstfinalize '"${SIGN}" "%1"' = 0
!endif

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"
!include "StrFunc.nsh"
!include "Sections.nsh"
${StrStr}
${UnStrStr}

!define PRODUCT "Vornel游戏键盘驱动"
!define PUBLISHER "Vornel"
!define CLIENT "Tavvix_TW3.exe"
!define SHORTCUT "Vornel键盘设定"
!define INSTALL_KEY "Software\Vornel\Tavvix_TW3"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavvix_TW3"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Tavvix_TW3"
; The client's own settings (profile list, active profile, record delay) and its profile folder.
!define SETTINGS_KEY "Software\Tenwick3x_HB2700LX"
!define PROFILE_FOLDER "Vornel"
; A running client owns this mutex until its process ends; its main window has this title and
; carries this tag in its user data.
!define CLIENT_MUTEX "Tavvix_TW3_HB2700LX_Mutex"
!define CLIENT_TITLE "Vornel键盘设定"
!define CLIENT_TAG 0x4D41494E
!define CLIENT_EXIT_WAIT_MS 20000
!define SYNCHRONIZE 0x00100000
!define GWL_USERDATA -21
!define WAIT_TIMEOUT 258
!define TH32CS_SNAPPROCESS 2
!define INVALID_HANDLE_VALUE -1
!define PROCESSENTRY32W_SIZE 556
; The devices and services the drivers' INF files add (the uninstaller takes them away).
!define ROOT_HWID "{8FBC4165-480D-4230-B1DF-7B86F3E5A3CC}\HID_DEVICE"
!define MOUSE_HWID "HID\Vid_1bcf&Pid_05e3&Col02"
!define DEFAULT_DIR "$PROGRAMFILES32\Vornel\Tavvix_TW3"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "${DEFAULT_DIR}"
InstallDirRegKey HKLM "${INSTALL_KEY}" "InstallDir"
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
; The finish page starts the client the way .onInstSuccess does after a silent install.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "启动 ${SHORTCUT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartClientAsUser
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "版权所有 (C) Vornel"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "OriginalFilename" "Tavvix_TW3_Setup.exe"

; Ends a running client with "/Kill" sent by the program named on the stack, and waits until its
; process is gone, so that no file is replaced or deleted under it. The client holds its mutex until
; it ends, so the wait is for the mutex to be abandoned, then for the process of its main window
; (found by its title and tag) to end, then for what that process started on its way out (cmd with
; taskkill, in the install folder as their working folder, which keeps the folder from being
; removed). A client that does not end in time is not killed: the user is asked to end it and try
; again, or the setup stops.
!macro STOP_CLIENT PREFIX
; SetupAid.exe into the plug-ins folder (once per run); the installer and the uninstaller each
; carry their own copy.
Function ${PREFIX}UnpackAid
  InitPluginsDir
  ${IfNot} ${FileExists} "$PLUGINSDIR\SetupAid.exe"
    File "/oname=$PLUGINSDIR\SetupAid.exe" "${AID}"
  ${EndIf}
FunctionEnd

; Clients in other users' sessions (fast user switching, a remote session) are out of reach of
; "/Kill" and of the mutex, which live in each session's own namespace, and their open files
; would stop the copy half way: their users are asked to close them, or the setup stops.
Function ${PREFIX}WaitForOtherSessions
  Push $0
  Call ${PREFIX}UnpackAid
  ${Do}
    ClearErrors
    ExecWait '"$PLUGINSDIR\SetupAid.exe" others' $0
    ${If} ${Errors}
    ${OrIf} $0 = 0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${SHORTCUT} 仍在其他用户的会话中运行。请让该用户从托盘菜单选择“退出(x)”，或注销该用户，然后点击“重试”。" /SD IDCANCEL IDRETRY retry
    Pop $0
    Abort "${SHORTCUT} 仍在其他用户的会话中运行。"
    retry:
  ${Loop}
  Pop $0
FunctionEnd

; Waits for every process started by the process whose id is on the stack, and for theirs.
Function ${PREFIX}WaitForChildren
  Exch $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  StrCpy $R0 ",$R0,"
  System::Call 'kernel32::CreateToolhelp32Snapshot(i ${TH32CS_SNAPPROCESS}, i 0) p.R1'
  ${If} $R1 <> ${INVALID_HANDLE_VALUE}
    System::Alloc ${PROCESSENTRY32W_SIZE}
    Pop $R2
    System::Call '*$R2(i ${PROCESSENTRY32W_SIZE})'
    System::Call 'kernel32::Process32FirstW(p R1, p R2) i.R3'
    ${DoWhile} $R3 <> 0
      ; th32ProcessID and th32ParentProcessID
      System::Call '*$R2(i, i, i .R4, i, i, i, i .R5)'
      !if "${PREFIX}" == "un."
        ${UnStrStr} $R3 $R0 ",$R5,"
      !else
        ${StrStr} $R3 $R0 ",$R5,"
      !endif
      ${If} $R3 != ""
        StrCpy $R0 "$R0$R4,"
        System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i R4) p.R5'
        ${If} $R5 <> 0
          System::Call 'kernel32::WaitForSingleObject(p R5, i ${CLIENT_EXIT_WAIT_MS})'
          System::Call 'kernel32::CloseHandle(p R5)'
        ${EndIf}
      ${EndIf}
      System::Call 'kernel32::Process32NextW(p R1, p R2) i.R3'
    ${Loop}
    System::Free $R2
    System::Call 'kernel32::CloseHandle(p R1)'
  ${EndIf}
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

Function ${PREFIX}StopClient
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${CLIENT_MUTEX}") p.r1'
  ${If} $1 <> 0
    StrCpy $2 0
    StrCpy $3 0
    StrCpy $5 0
    ${Do}
      System::Call 'user32::FindWindowExW(p 0, p r2, w "#32770", w "${CLIENT_TITLE}") p.r2'
      ${If} $2 = 0
        ${Break}
      ${EndIf}
      System::Call 'user32::GetWindowLongW(p r2, i ${GWL_USERDATA}) i.r4'
      ${If} $4 = ${CLIENT_TAG}
        System::Call 'user32::GetWindowThreadProcessId(p r2, *i .r5)'
        System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i r5) p.r3'
        ${Break}
      ${EndIf}
    ${Loop}
    DetailPrint "正在退出正在运行的 ${SHORTCUT}..."
    ${Do}
      ${If} ${FileExists} "$0"
        ExecWait '"$0" /Kill'
      ${EndIf}
      System::Call 'kernel32::WaitForSingleObject(p r1, i ${CLIENT_EXIT_WAIT_MS}) i.r4'
      ${If} $4 <> ${WAIT_TIMEOUT}
        ${Break}
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${SHORTCUT} 仍在运行。请从托盘菜单选择“退出(x)”，然后点击“重试”。" /SD IDCANCEL IDRETRY retry
      System::Call 'kernel32::CloseHandle(p r1)'
      ${If} $3 <> 0
        System::Call 'kernel32::CloseHandle(p r3)'
      ${EndIf}
      Abort "${SHORTCUT} 仍在运行。"
      retry:
    ${Loop}
    System::Call 'kernel32::CloseHandle(p r1)'
    ; The mutex is let go while the process is still ending.
    ${If} $3 <> 0
      System::Call 'kernel32::WaitForSingleObject(p r3, i ${CLIENT_EXIT_WAIT_MS})'
      System::Call 'kernel32::CloseHandle(p r3)'
    ${EndIf}
    ${If} $5 <> 0
      Push $5
      Call ${PREFIX}WaitForChildren
    ${EndIf}
  ${EndIf}
  Call ${PREFIX}WaitForOtherSessions
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro STOP_CLIENT ""
!insertmacro STOP_CLIENT "un."

; The setup runs elevated, maybe as another account (an administrator's credentials given at the
; prompt), and an elevated client could not be reached by the messages of a normal second start or
; "/Kill". The desktop shell of this session starts the client instead, as the user at the desk:
; SetupAid asks it through the shell's own automation; where that cannot be asked, explorer.exe
; handed a program asks the running shell to start it. When the shell cannot be asked and the
; setup runs as another user than the one at the desk (3), nothing is started: the client would
; run as the administrator. The logon entry and the Start menu start it as the user.
Function StartClientAsUser
  Call UnpackAid
  ClearErrors
  ExecWait '"$PLUGINSDIR\SetupAid.exe" start "$INSTDIR\${CLIENT}"' $0
  ${If} ${Errors}
  ${OrIf} $0 = 1
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\${CLIENT}"'
  ${EndIf}
FunctionEnd

; After a silent install the finish page is not shown; /NORUN leaves the client unstarted.
Function .onInstSuccess
  ${If} ${Silent}
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/NORUN" $1
    ${If} ${Errors}
      Call StartClientAsUser
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "${SHORTCUT} (必需)" SecProgram
  SectionIn RO
  ; An upgrade ends the running client first; the new client's own "/Kill" finds it by its name,
  ; wherever the running one was started from.
  InitPluginsDir
  File "/oname=$PLUGINSDIR\${CLIENT}" "${LAYOUT}\${CLIENT}"
  Push "$PLUGINSDIR\${CLIENT}"
  Call StopClient

  ; A folder of the user's choosing gets the rights of Program Files before anything goes in: the
  ; elevated Instavel loads libraries from it and the logon entry starts the client from it for
  ; every user, so no user may change what it holds.
  CreateDirectory "$INSTDIR"
  ${If} "$INSTDIR" != "${DEFAULT_DIR}"
    ClearErrors
    ExecWait '"$PLUGINSDIR\SetupAid.exe" restrict-folder "$INSTDIR"' $0
    ${If} ${Errors}
    ${OrIf} $0 <> 0
      MessageBox MB_OK|MB_ICONSTOP "无法设置文件夹“$INSTDIR”的权限，请选择另一个文件夹。" /SD IDOK
      Abort "无法设置文件夹“$INSTDIR”的权限。"
    ${EndIf}
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "${LAYOUT}\${CLIENT}"
  File "${LAYOUT}\OndraDll.dll"
  File "${LAYOUT}\Crelink.dll"
  File "${LAYOUT}\Kemdo.dll"
  File "${LAYOUT}\Instavel.exe"
  ; Instavel runs devcon.exe in its own folder, which finds the drivers and INF files there.
  File "${LAYOUT}\devcon.exe"
  File "${LAYOUT}\OndraHid_0.inf"
  File "${LAYOUT}\OndraHid_0.sys"
  File "${LAYOUT}\OndraMouFiltr_0.inf"
  File "${LAYOUT}\OndraMouFiltr_0.sys"
  ; Catalogs exist only in a signed build (scripts/package --signed).
  !if /FileExists "${LAYOUT}\OndraHid_0.cat"
    File "${LAYOUT}\OndraHid_0.cat"
    File "${LAYOUT}\OndraMouFiltr_0.cat"
  !endif
  SetOutPath "$INSTDIR\Skins"
  File /r "${LAYOUT}\Skins\*.*"
  SetOutPath "$INSTDIR\Help"
  File /r "${LAYOUT}\Help\*.*"
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${INSTALL_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${INSTALL_KEY}" "Version" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${CLIENT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  CreateDirectory "$SMPROGRAMS\Vornel"
  CreateShortcut "$SMPROGRAMS\Vornel\${SHORTCUT}.lnk" "$INSTDIR\${CLIENT}"
  CreateShortcut "$SMPROGRAMS\Vornel\卸载 ${SHORTCUT}.lnk" "$INSTDIR\uninstall.exe"

  ; An upgrade with the logon box unticked takes the old entry away.
  DeleteRegValue HKLM "${RUN_KEY}" "${RUN_VALUE}"

  ; Instavel installs the virtual device and the mouse filter when the device is missing; it
  ; always ends with exit code 0.
  DetailPrint "正在检查并安装驱动程序..."
  ExecWait '"$INSTDIR\Instavel.exe"'
SectionEnd

Section "登录时自动启动" SecLogon
  WriteRegStr HKLM "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\${CLIENT}"'
SectionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} 的驱动程序需要 64 位 Windows。" /SD IDOK
    Abort
  ${EndIf}
  SetShellVarContext all
  ; An upgrade keeps the user's choice: no logon entry before, none after.
  ReadRegStr $0 HKLM "${INSTALL_KEY}" "InstallDir"
  ${If} $0 != ""
    ReadRegStr $1 HKLM "${RUN_KEY}" "${RUN_VALUE}"
    ${If} $1 == ""
      !insertmacro UnselectSection ${SecLogon}
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

; Runs a program hidden, its output in the details, and gives back its exit code (or "error").
!macro RUN_LOGGED COMMAND
  nsExec::ExecToLog '${COMMAND}'
  Pop $0
  DetailPrint "  -> $0"
!macroend

Section "un.${SHORTCUT}" SecUnProgram
  SectionIn RO
  Push "$INSTDIR\${CLIENT}"
  Call un.StopClient

  ; What the drivers' install added goes with them, or a virtual keyboard and mice would load at
  ; every boot: the devices (the root device takes its collections with it; the collection ID
  ; catches any left unplugged), the mouse class's filter entry, every package of ours in the
  ; driver store, and the two services.
  ${If} ${FileExists} "$INSTDIR\devcon.exe"
    DetailPrint "正在删除虚拟设备和驱动程序..."
    !insertmacro RUN_LOGGED '"$INSTDIR\devcon.exe" remove "${ROOT_HWID}"'
    !insertmacro RUN_LOGGED '"$INSTDIR\devcon.exe" remove "${MOUSE_HWID}"'
    !insertmacro RUN_LOGGED '"$INSTDIR\devcon.exe" remove-class-filter "$INSTDIR\OndraMouFiltr_0.inf" OndraMouFiltr_0'
    StrCpy $1 $0
    !insertmacro RUN_LOGGED '"$INSTDIR\devcon.exe" delete-driver "$INSTDIR\OndraMouFiltr_0.inf"'
    !insertmacro RUN_LOGGED '"$INSTDIR\devcon.exe" delete-driver "$INSTDIR\OndraHid_0.inf"'
    ; A filter entry that named a deleted service would keep every mouse from starting: the
    ; filter's service goes only once no class lists it.
    ${If} $1 == 0
      !insertmacro RUN_LOGGED '"$SYSDIR\sc.exe" delete OndraMouFiltr_0'
    ${EndIf}
    !insertmacro RUN_LOGGED '"$SYSDIR\sc.exe" delete OndraHid_0'
  ${EndIf}

  Delete /REBOOTOK "$INSTDIR\${CLIENT}"
  Delete /REBOOTOK "$INSTDIR\OndraDll.dll"
  Delete /REBOOTOK "$INSTDIR\Crelink.dll"
  Delete /REBOOTOK "$INSTDIR\Kemdo.dll"
  Delete /REBOOTOK "$INSTDIR\Instavel.exe"
  Delete /REBOOTOK "$INSTDIR\devcon.exe"
  Delete "$INSTDIR\OndraHid_0.inf"
  Delete "$INSTDIR\OndraHid_0.sys"
  Delete "$INSTDIR\OndraHid_0.cat"
  Delete "$INSTDIR\OndraMouFiltr_0.inf"
  Delete "$INSTDIR\OndraMouFiltr_0.sys"
  Delete "$INSTDIR\OndraMouFiltr_0.cat"
  RMDir /r "$INSTDIR\Skins"
  RMDir /r "$INSTDIR\Help"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: whatever the user put there stays.
  RMDir "$INSTDIR"
  ${If} "$INSTDIR" == "${DEFAULT_DIR}"
    RMDir "$PROGRAMFILES32\Vornel"
  ${EndIf}

  Delete "$SMPROGRAMS\Vornel\${SHORTCUT}.lnk"
  Delete "$SMPROGRAMS\Vornel\卸载 ${SHORTCUT}.lnk"
  RMDir "$SMPROGRAMS\Vornel"
  DeleteRegValue HKLM "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${INSTALL_KEY}"
  DeleteRegKey /ifempty HKLM "Software\Vornel"
SectionEnd

; Unticked unless the user ticks it: profiles are the user's work. They are the profiles and
; settings of the user at the desk, whose session this is, even when an administrator's
; credentials elevated the uninstaller; SetupAid finds them. Only where it cannot run at all are
; this process's own user's taken.
Section /o "un.删除我的情景模式文件和设置" SecUnProfiles
  Call un.UnpackAid
  ClearErrors
  ExecWait '"$PLUGINSDIR\SetupAid.exe" forget-user' $0
  ${IfNot} ${Errors}
    ${If} $0 <> 0
      DetailPrint "部分情景模式文件或设置未能删除。"
    ${EndIf}
    Return
  ${EndIf}
  SetShellVarContext current
  Delete "$DOCUMENTS\${PROFILE_FOLDER}\*.tw3"
  Delete "$DOCUMENTS\${PROFILE_FOLDER}\*.tw3.bak"
  Delete "$DOCUMENTS\${PROFILE_FOLDER}\*.tw3.*.bak"
  Delete "$DOCUMENTS\${PROFILE_FOLDER}\*.tw3.~*"
  RMDir "$DOCUMENTS\${PROFILE_FOLDER}"
  DeleteRegKey HKCU "${SETTINGS_KEY}"
  SetShellVarContext all
SectionEnd
