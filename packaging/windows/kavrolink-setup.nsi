; kavrolink-setup.exe: installs kavrolink.dll and kavrodevinfo.dll, registers the
; device-information COM server and writes the path of its device file.
;   kavrolink-setup.exe [/S] [/DEVICEINFO=path] [/D=folder]
;     /S            silent: no window, no question
;     /DEVICEINFO=  the device file: the string value DeviceInfo under
;                   HKLM\Software\Tarnwick\Vistane\Kavro (without it an existing value stays,
;                   else nothing is written)
;     /D=           the install folder (last on the command line); default
;                   $PROGRAMFILES\Tarnwick\Kavro
; The uninstaller ($INSTDIR\uninstall.exe, /S for silent) removes everything the installer
; added: the files, the COM registration, the DeviceInfo value (or puts back the value it
; replaced), the keys it made that are left empty, and its entry under Uninstall.
;
; Built by CMake (target kavrolink-setup) with
;   makensis -DKAVRO_VERSION=.. -DKAVRO_LINK_DLL=.. -DKAVRO_DEVINFO_DLL=.. -DKAVRO_LICENSE=..
;            -DKAVRO_OUTPUT=.. kavrolink-setup.nsi

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define KAVRO_KEY "Software\Tarnwick\Vistane\Kavro"
!define KAVRO_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\kavrolink"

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

Section "kavrolink"
  SetShellVarContext all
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

  ; The COM server registers itself (DllRegisterServer).
  ClearErrors
  RegDLL "$INSTDIR\kavrodevinfo.dll"
  ${If} ${Errors}
    DetailPrint "kavrodevinfo.dll could not be registered"
    SetErrorLevel 3
    Abort "kavrodevinfo.dll could not be registered"
  ${EndIf}

  ; DeviceInfo from /DEVICEINFO=. The value it replaces (or that there was none) is kept
  ; in the uninstall entry, so that the uninstaller can put it back.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/DEVICEINFO=" $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 != ""
    ClearErrors
    ReadRegStr $R2 HKLM "${KAVRO_KEY}" "DeviceInfo"
    ${IfNot} ${Errors}
      WriteRegStr HKLM "${KAVRO_UNINSTALL_KEY}" "KavroPreviousDeviceInfo" $R2
    ${EndIf}
    ; Whether the Kavro key existed before, so that the uninstaller removes only a key it made.
    ClearErrors
    EnumRegValue $R3 HKLM "${KAVRO_KEY}" 0
    ${If} ${Errors}
      WriteRegDWORD HKLM "${KAVRO_UNINSTALL_KEY}" "KavroMadeKey" 1
    ${EndIf}
    WriteRegStr HKLM "${KAVRO_KEY}" "DeviceInfo" $R1
    WriteRegDWORD HKLM "${KAVRO_UNINSTALL_KEY}" "KavroWroteDeviceInfo" 1
    DetailPrint "DeviceInfo: $R1"
  ${EndIf}
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  ; Unregister while the DLL is still there (DllUnregisterServer).
  ${If} ${FileExists} "$INSTDIR\kavrodevinfo.dll"
    UnRegDLL "$INSTDIR\kavrodevinfo.dll"
  ${EndIf}

  ClearErrors
  ReadRegDWORD $R0 HKLM "${KAVRO_UNINSTALL_KEY}" "KavroWroteDeviceInfo"
  ${If} $R0 == 1
    ClearErrors
    ReadRegStr $R1 HKLM "${KAVRO_UNINSTALL_KEY}" "KavroPreviousDeviceInfo"
    ${If} ${Errors}
      DeleteRegValue HKLM "${KAVRO_KEY}" "DeviceInfo"
    ${Else}
      WriteRegStr HKLM "${KAVRO_KEY}" "DeviceInfo" $R1
    ${EndIf}
    ReadRegDWORD $R2 HKLM "${KAVRO_UNINSTALL_KEY}" "KavroMadeKey"
    ${If} $R2 == 1
      ; Only keys that are empty now: anything another program put there stays.
      DeleteRegKey /ifempty HKLM "${KAVRO_KEY}"
      DeleteRegKey /ifempty HKLM "Software\Tarnwick\Vistane"
      DeleteRegKey /ifempty HKLM "Software\Tarnwick"
    ${EndIf}
  ${EndIf}

  Delete "$INSTDIR\kavrolink.dll"
  Delete "$INSTDIR\kavrodevinfo.dll"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The default folder's parent, when this was its only content.
  RMDir "$PROGRAMFILES\Tarnwick"
  DeleteRegKey HKLM "${KAVRO_UNINSTALL_KEY}"
SectionEnd
