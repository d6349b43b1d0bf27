# The suite's one version number is the root project's VERSION. Every binary the suite ships
# carries it in its version resource (made here from version.rc.in); the client's About box reads
# it from tw3_version.h, the skin generator is handed it, and scripts/package names the setup
# program and the zip after it.
set(TW3_VERSION ${PROJECT_VERSION})
set(parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
set(TW3_VERSION_COMMAS "")
foreach(part IN LISTS parts)
  if(part STREQUAL "")
    set(part 0)
  endif()
  list(APPEND TW3_VERSION_COMMAS ${part})
endforeach()
list(SUBLIST TW3_VERSION_COMMAS 0 4 TW3_VERSION_COMMAS)
# DriverVer and the driver versions Windows records have all four parts.
set(quad ${TW3_VERSION_COMMAS})
list(LENGTH quad count)
while(count LESS 4)
  list(APPEND quad 0)
  math(EXPR count "${count} + 1")
endwhile()
list(JOIN quad "." TW3_VERSION_QUAD)
unset(quad)
unset(count)
list(JOIN TW3_VERSION_COMMAS "," TW3_VERSION_COMMAS)
unset(parts)

# The drivers' INF files say which driver they carry with DriverVer: the product version and the
# day the build was configured (UTC, or SOURCE_DATE_EPOCH's day for a reproducible build). Windows
# and Instavel take a package with a later date or a higher version as the newer one.
string(TIMESTAMP TW3_DRIVER_DATE "%m/%d/%Y" UTC)

set(TW3_VERSION_DIR ${CMAKE_BINARY_DIR}/version)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tw3_version.h.in ${TW3_VERSION_DIR}/tw3_version.h @ONLY)
# scripts/package reads the number from the build it packs.
file(WRITE ${TW3_VERSION_DIR}/version.txt "${TW3_VERSION}\n")
file(WRITE ${TW3_VERSION_DIR}/driver_version.txt "${TW3_DRIVER_DATE},${TW3_VERSION_QUAD}\n")

if(WIN32)
  enable_language(RC)
endif()

# tw3_version_resource(target FILE name TYPE APP|DLL|DRV DESCRIPTION text)
function(tw3_version_resource target)
  cmake_parse_arguments(V "" "FILE;TYPE;DESCRIPTION" "" ${ARGN})
  set(TW3_RESOURCE_NAME ${target})
  set(TW3_RESOURCE_FILE ${V_FILE})
  set(TW3_RESOURCE_DESCRIPTION ${V_DESCRIPTION})
  set(TW3_RESOURCE_SUBTYPE VFT2_UNKNOWN)
  if(V_TYPE STREQUAL "DRV")
    set(TW3_RESOURCE_TYPE VFT_DRV)
    set(TW3_RESOURCE_SUBTYPE VFT2_DRV_SYSTEM)
  else()
    set(TW3_RESOURCE_TYPE VFT_${V_TYPE})
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${TW3_VERSION_DIR}/${target}_version.rc @ONLY)
  target_sources(${target} PRIVATE ${TW3_VERSION_DIR}/${target}_version.rc)
endfunction()

# Every binary the suite ships, in whichever build makes it: target, file, kind, description.
# tests/wine/package/check_versions.py reads the version resource of each of these files.
function(tw3_add_version_resources)
  set(shipped
    "Tavvix_TW3|Tavvix_TW3.exe|APP|Vornel键盘设定"
    "OndraDll|OndraDll.dll|DLL|Vornel键盘输入注入库"
    "Crelink|Crelink.dll|DLL|Vornel键盘HID通信库"
    "Kemdo|Kemdo.dll|DLL|Vornel键盘窗口与程序功能库"
    "Instavel|Instavel.exe|APP|Vornel键盘驱动安装程序"
    "devcon|devcon.exe|APP|Vornel键盘设备安装工具"
    "SetupAid|SetupAid.exe|APP|Vornel键盘安装辅助程序"
    "OndraHid_0|OndraHid_0.sys|DRV|Vornel键盘虚拟HID设备驱动"
    "OndraMouFiltr_0|OndraMouFiltr_0.sys|DRV|Vornel键盘鼠标过滤驱动")
  foreach(entry IN LISTS shipped)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 target)
    list(GET fields 1 file)
    list(GET fields 2 type)
    list(GET fields 3 description)
    if(TARGET ${target})
      tw3_version_resource(${target} FILE ${file} TYPE ${type} DESCRIPTION ${description})
    endif()
  endforeach()
  # The About box's version line.
  if(TARGET Tavvix_TW3)
    target_include_directories(Tavvix_TW3 PRIVATE ${TW3_VERSION_DIR})
    set_property(SOURCE ${CMAKE_SOURCE_DIR}/client/app/client.rc TARGET_DIRECTORY Tavvix_TW3 APPEND
      PROPERTY OBJECT_DEPENDS ${TW3_VERSION_DIR}/tw3_version.h)
  endif()
endfunction()
