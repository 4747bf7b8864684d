# Installs the build into a scratch prefix and checks that the program, its menu entry and its
# icons land where a desktop looks for them. Run by ctest: cmake -DBUILD_DIR=... -DPREFIX=... -P
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

set(expected bin/kartolino share/applications/kartolino.desktop share/icons/hicolor/16x16/apps/kartolino.png
             share/icons/hicolor/32x32/apps/kartolino.png share/icons/hicolor/48x48/apps/kartolino.png
             share/icons/hicolor/256x256/apps/kartolino.png)
foreach(rel IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${rel}")
    message(FATAL_ERROR "not installed: ${rel}")
  endif()
endforeach()
execute_process(COMMAND test -x "${PREFIX}/bin/kartolino" RESULT_VARIABLE not_executable)
if(not_executable)
  message(FATAL_ERROR "bin/kartolino is not executable")
endif()

# The icons must be PNGs of the size their folder promises (width and height from the IHDR chunk).
foreach(size 16 32 48 256)
  file(READ "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/kartolino.png" header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 0 16 magic)
  string(SUBSTRING "${header}" 32 8 width_hex)
  string(SUBSTRING "${header}" 40 8 height_hex)
  math(EXPR width "0x${width_hex}")
  math(EXPR height "0x${height_hex}")
  if(NOT magic STREQUAL "89504e470d0a1a0a" OR NOT width EQUAL size OR NOT height EQUAL size)
    message(FATAL_ERROR "icon ${size}x${size} is not a ${size} x ${size} PNG (${width} x ${height})")
  endif()
endforeach()

file(READ "${PREFIX}/share/applications/kartolino.desktop" entry)
# Semicolons would split CMake lists; compare with bars instead.
string(REPLACE ";" "|" entry "\n${entry}")
foreach(line "[Desktop Entry]" "Type=Application" "Exec=kartolino" "Icon=kartolino"
             "Categories=Office|ContactManagement|")
  string(FIND "${entry}" "\n${line}\n" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "desktop entry lacks the line ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
