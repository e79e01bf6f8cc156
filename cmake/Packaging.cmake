# Installation and the Debian package: `cmake --install` puts the executable, the desktop entry,
# the AppStream metainfo and the icons under the prefix; `cpack` (or `make package` at the top)
# wraps the same tree into a .deb whose library dependencies dpkg-shlibdeps computes.
include(GNUInstallDirs)

# The application id (PELLIMO_APP_ID, from src/core/app_identity.h) names the desktop entry, the
# metainfo component and the icon, so that launchers find the icon and group the window under
# its entry. The window's X11 class is the program name, which the host sets itself.
set(PELLIMO_WM_CLASS ${PELLIMO_PROGRAM_NAME})

install(TARGETS pellimo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
add_subdirectory(${CMAKE_SOURCE_DIR}/data ${CMAKE_BINARY_DIR}/data)

# Chinese labels need a CJK font; WenQuanYi Micro Hei is small (about 5 MB installed) and the
# page names it in its font stacks. Noto Sans CJK, which the stacks also name, serves as well.
set(PELLIMO_FONT_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk")
# The spell checker (WebKit's, through enchant's hunspell provider) checks English besides the
# user's languages; the user's own dictionaries come with their language's desktop packages.
set(PELLIMO_RECOMMENDS "hunspell-en-us")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellimo)
set(CPACK_PACKAGE_VENDOR pellimo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop note-taker for one person")
set(CPACK_PACKAGE_DESCRIPTION
    "Pellimo lists notes in a sidebar with search, categories and a trash, and edits them as\n"
    "rich text with fonts, colours, headings, lists, tables and pictures. Every change is\n"
    "stored at once in two JSON files in the Documents folder.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(PELLIMO_PACKAGE_MAINTAINER "pellimo <pellimo@localhost>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${PELLIMO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${PELLIMO_FONT_DEPENDS}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${PELLIMO_RECOMMENDS}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_FILE_NAME_LOWER ON)
include(CPack)

# ---- Tests of the installed tree and of the package ----------------------------------------
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
find_program(APPSTREAMCLI appstreamcli REQUIRED)
set(pellimo_desktop_file ${CMAKE_BINARY_DIR}/data/${PELLIMO_APP_ID}.desktop)
set(pellimo_metainfo_file ${CMAKE_BINARY_DIR}/data/${PELLIMO_APP_ID}.metainfo.xml)
add_test(NAME package.desktop_entry_valid
         COMMAND ${DESKTOP_FILE_VALIDATE} ${pellimo_desktop_file})
add_test(NAME package.metainfo_valid
         COMMAND ${APPSTREAMCLI} validate --no-net --pedantic --explain ${pellimo_metainfo_file})
set(pellimo_check ${CMAKE_SOURCE_DIR}/tests/package/check-package.sh)
foreach(mode install deb)
  add_test(NAME package.${mode}
           COMMAND ${pellimo_check} ${mode} ${CMAKE_BINARY_DIR} ${PELLIMO_APP_ID} ${PELLIMO_WM_CLASS})
  set_tests_properties(package.${mode} PROPERTIES TIMEOUT 300)
endforeach()
