; kavrolink-setup.exe: installs kavrolink.dll and kavrodevinfo.dll, registers the
; device-information COM server and writes the path of its device file. One 32-bit installer
; for every Windows: the 32-bit DLLs everywhere, and on 64-bit Windows the x64 DLLs as well
; (in the x64 subfolder), each COM server registered in its own registry view.
;   kavrolink-setup.exe [/S] [/DEVICEINFO=path] [/D=folder]
;     /S            silent: no window, no question
;     /DEVICEINFO=  the device file: the string value DeviceInfo under
;                   HKLM\Software\Tarnwick\Vistane\Kavro, written in the 32-bit registry view
;                   and, on 64-bit Windows, in the 64-bit one (without it an existing value
;                   stays, else nothing is written)
;     /D=           the install folder (last on the command line); default
;                   $PROGRAMFILES\Tarnwick\Kavro (Program Files (x86) on 64-bit Windows)
; The uninstaller ($INSTDIR\uninstall.exe, /S for silent) removes everything the installer
; added, from both views: the files, the COM registrations, the DeviceInfo values (or puts
; back a value it replaced), the keys it made that are left empty, and its entry under
; Uninstall.
;
; Built by CMake (target kavrolink-setup) with
;   makensis -DKAVRO_VERSION=.. -DKAVRO_LINK_DLL=.. -DKAVRO_DEVINFO_DLL=.. -DKAVRO_LICENSE=..
;            [-DKAVRO_LINK_DLL64=.. -DKAVRO_DEVINFO_DLL64=..] -DKAVRO_OUTPUT=..
;            kavrolink-setup.nsi

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"

!define KAVRO_KEY "Software\Tarnwick\Vistane\Kavro"
!define KAVRO_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\kavrolink"
; The x64 regsvr32 is reached with file-system redirection off: $SYSDIR is then the 64-bit
; system folder.
!define KAVRO_REGSVR64 '"$SYSDIR\regsvr32.exe" /s'

Name "kavrolink ${KAVRO_VERSION}"
OutFile "${KAVRO_OUTPUT}"
InstallDir "$PROGRAMFILES\Tarnwick\Kavro"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${KAVRO_VERSION}.0"
VIAddVersionKey "ProductName" "kavrolink"
VIAddVersionKey "FileDescription" "kavrolink setup"
VIAddVersionKey "FileVersion" "${KAVRO_VERSION}"
VIAddVersionKey "ProductVersion" "${KAVRO_VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 the kavrolink authors (MIT)"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${KAVRO_LICENSE}"

; DeviceInfo from /DEVICEINFO= ($R1) in the registry view chosen before (SetRegView). The
; value it replaces (or that there was none) and whether the Kavro key is new are kept in the
; uninstall entry under names ending in SUFFIX, so that the uninstaller can undo exactly that.
!macro KavroWriteDeviceInfo SUFFIX
  ClearErrors
  ReadRegStr $R2 HKLM "${KAVRO_KEY}" "DeviceInfo"
  ${IfNot} ${Errors}
    SetRegView 32
    WriteRegStr HKLM "${KAVRO_UNINSTALL_KEY}" "KavroPreviousDeviceInfo${SUFFIX}" $R2
    SetRegView lastused
  ${EndIf}
  ClearErrors
  EnumRegValue $R3 HKLM "${KAVRO_KEY}" 0
  ${If} ${Errors}
    SetRegView 32
    WriteRegDWORD HKLM "${KAVRO_UNINSTALL_KEY}" "KavroMadeKey${SUFFIX}" 1
    SetRegView lastused
  ${EndIf}
  WriteRegStr HKLM "${KAVRO_KEY}" "DeviceInfo" $R1
  SetRegView 32
  WriteRegDWORD HKLM "${KAVRO_UNINSTALL_KEY}" "KavroWroteDeviceInfo${SUFFIX}" 1
  SetRegView lastused
!macroend

; Undoes KavroWriteDeviceInfo SUFFIX in the registry view chosen before: puts back the value
; it replaced or removes the one it wrote, and removes the keys it made once they are empty.
!macro KavroRestoreDeviceInfo SUFFIX
  SetRegView 32
  ClearErrors
  ReadRegDWORD $R0 HKLM "${KAVRO_UNINSTALL_KEY}" "KavroWroteDeviceInfo${SUFFIX}"
  StrCpy $R3 "0"
  ${If} $R0 == 1
    ClearErrors
    ReadRegStr $R1 HKLM "${KAVRO_UNINSTALL_KEY}" "KavroPreviousDeviceInfo${SUFFIX}"
    ${If} ${Errors}
      StrCpy $R3 "delete"
    ${Else}
      StrCpy $R3 "restore"
    ${EndIf}
    ReadRegDWORD $R2 HKLM "${KAVRO_UNINSTALL_KEY}" "KavroMadeKey${SUFFIX}"
  ${EndIf}
  SetRegView lastused
  ${If} $R3 == "delete"
    DeleteRegValue HKLM "${KAVRO_KEY}" "DeviceInfo"
  ${ElseIf} $R3 == "restore"
    WriteRegStr HKLM "${KAVRO_KEY}" "DeviceInfo" $R1
  ${EndIf}
  ${If} $R3 != "0"
  ${AndIf} $R2 == 1
    ; Only keys that are empty now: anything another program put there stays.
    DeleteRegKey /ifempty HKLM "${KAVRO_KEY}"
    DeleteRegKey /ifempty HKLM "Software\Tarnwick\Vistane"
    DeleteRegKey /ifempty HKLM "Software\Tarnwick"
  ${EndIf}
!macroend

Section "kavrolink"
  SetShellVarContext all
  SetRegView 32
  SetOutPath "$INSTDIR"
  File "${KAVRO_LINK_DLL}"
  File "${KAVRO_DEVINFO_DLL}"
  File "/oname=LICENSE.txt" "${KAVRO_LICENSE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The uninstaller's entry first, so that a failure below can still be undone.
  WriteRegStr HKLM "${KAVRO_UNINSTALL_KEY}" "DisplayName" "kavrolink ${KAVRO_VERSION}"
  WriteRegStr HKLM "${KAVRO_UNINSTALL_KEY}" "DisplayVersion" "${KAVRO_VERSION}"
  WriteRegStr HKLM "${KAVRO_UNINSTALL_KEY}" "Publisher" "the kavrolink authors"
  WriteRegStr HKLM "${KAVRO_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${KAVRO_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${KAVRO_UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${KAVRO_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${KAVRO_UNINSTALL_KEY}" "NoRepair" 1

!ifdef KAVRO_LINK_DLL64
  ${If} ${RunningX64}
    SetOutPath "$INSTDIR\x64"
    File "${KAVRO_LINK_DLL64}"
    File "${KAVRO_DEVINFO_DLL64}"
    SetOutPath "$INSTDIR"
  ${EndIf}
!endif

  ; The 32-bit COM server registers itself (DllRegisterServer), in the 32-bit view.
  ClearErrors
  RegDLL "$INSTDIR\kavrodevinfo.dll"
  ${If} ${Errors}
    DetailPrint "kavrodevinfo.dll could not be registered"
    SetErrorLevel 3
    Abort "kavrodevinfo.dll could not be registered"
  ${EndIf}
!ifdef KAVRO_LINK_DLL64
  ; The x64 server cannot be loaded by this 32-bit program: the 64-bit regsvr32 registers it,
  ; in the 64-bit view.
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    ExecWait '${KAVRO_REGSVR64} "$INSTDIR\x64\kavrodevinfo.dll"' $R0
    ${EnableX64FSRedirection}
    ${If} $R0 != 0
      DetailPrint "x64\kavrodevinfo.dll could not be registered ($R0)"
      SetErrorLevel 3
      Abort "x64\kavrodevinfo.dll could not be registered"
    ${EndIf}
  ${EndIf}
!endif

  ; DeviceInfo from /DEVICEINFO=, for both views.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/DEVICEINFO=" $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 != ""
    SetRegView 32
    !insertmacro KavroWriteDeviceInfo ""
    ${If} ${RunningX64}
      SetRegView 64
      !insertmacro KavroWriteDeviceInfo "64"
      SetRegView 32
    ${EndIf}
    DetailPrint "DeviceInfo: $R1"
  ${EndIf}
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  SetRegView 32
  ; Unregister while the DLLs are still there (DllUnregisterServer).
  ${If} ${FileExists} "$INSTDIR\kavrodevinfo.dll"
    UnRegDLL "$INSTDIR\kavrodevinfo.dll"
  ${EndIf}
  ${If} ${RunningX64}
  ${AndIf} ${FileExists} "$INSTDIR\x64\kavrodevinfo.dll"
    ${DisableX64FSRedirection}
    ExecWait '${KAVRO_REGSVR64} /u "$INSTDIR\x64\kavrodevinfo.dll"' $R0
    ${EnableX64FSRedirection}
  ${EndIf}

  ${If} ${RunningX64}
    SetRegView 64
    !insertmacro KavroRestoreDeviceInfo "64"
  ${EndIf}
  SetRegView 32
  !insertmacro KavroRestoreDeviceInfo ""

  Delete "$INSTDIR\x64\kavrolink.dll"
  Delete "$INSTDIR\x64\kavrodevinfo.dll"
  RMDir "$INSTDIR\x64"
  Delete "$INSTDIR\kavrolink.dll"
  Delete "$INSTDIR\kavrodevinfo.dll"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The default folder's parent, when this was its only content.
  RMDir "$PROGRAMFILES\Tarnwick"
  SetRegView 32
  DeleteRegKey HKLM "${KAVRO_UNINSTALL_KEY}"
SectionEnd
