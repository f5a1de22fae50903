# What the package holds beside the programs: the man pages, shell completion for
# tellwick-cli, and the copyright file and changelog that Debian asks of every package.
# The target tellwick_package_contents builds exactly what the package needs.
include(GNUInstallDirs)
set(TELLWICK_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(TELLWICK_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(TELLWICK_PACKAGE_FILES "")

# Debian wants man pages and the changelog compressed with gzip -9n (no name, no time stamp).
function(tellwick_gzip plain compressed)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${plain} ${compressed}
    DEPENDS ${plain}
    VERBATIM)
endfunction()

# The pages of tellwick, tellwick-cli and tellwick-devsim are made by help2man from their own
# --help, so they cannot fall behind the options the programs take. Extra arguments go to make-page.sh
# (--if-command COMMAND INCLUDE).
find_program(TELLWICK_HELP2MAN help2man)
if(NOT TELLWICK_HELP2MAN)
  message(STATUS "help2man not found: no man pages for tellwick, tellwick-cli and tellwick-devsim")
endif()
function(tellwick_help2man_page program)
  if(NOT TELLWICK_HELP2MAN OR NOT TARGET ${program})
    return()
  endif()
  set(man ${TELLWICK_PACKAGING_DIR}/man)
  set(page ${TELLWICK_MAN_DIR}/${program}.1)
  set(args ${ARGN})
  list(TRANSFORM args REPLACE "^(.*[.]h2m)$" "${man}/\\1")
  set(includes ${args})
  list(FILTER includes INCLUDE REGEX "[.]h2m$")
  add_custom_command(
    OUTPUT ${page} ${page}.gz
    COMMAND ${man}/make-page.sh $<TARGET_FILE:${program}> ${PROJECT_VERSION} ${page}
            ${man}/${program}.h2m ${args}
    DEPENDS ${program} ${man}/${program}.h2m ${includes} ${man}/make-page.sh
            ${man}/help-for-man.sh
    COMMENT "Making the man page of ${program} from its --help"
    VERBATIM)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(TELLWICK_PACKAGE_FILES ${TELLWICK_PACKAGE_FILES} ${page}.gz PARENT_SCOPE)
endfunction()
tellwick_help2man_page(tellwick-cli --if-command probe tellwick-cli-many-ports.h2m
                       --if-command station tellwick-cli-station.h2m)
tellwick_help2man_page(tellwick-devsim)
tellwick_help2man_page(tellwick)

set(TELLWICK_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
tellwick_gzip(${TELLWICK_PACKAGING_DIR}/debian/changelog ${TELLWICK_CHANGELOG})
list(APPEND TELLWICK_PACKAGE_FILES ${TELLWICK_CHANGELOG})
install(FILES ${TELLWICK_CHANGELOG} ${TELLWICK_PACKAGING_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tellwick)

# Completion for tellwick-cli. The bash one reads the commands and options from --help when
# used; zsh's and fish's ask it for their candidates.
if(TARGET tellwick-cli)
  set(completion ${TELLWICK_PACKAGING_DIR}/completion)
  install(FILES ${completion}/tellwick-cli.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tellwick-cli)
  install(FILES ${completion}/_tellwick-cli
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  install(FILES ${completion}/tellwick-cli.fish
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endif()

add_custom_target(tellwick_package_contents ALL DEPENDS ${TELLWICK_PACKAGE_FILES})
foreach(program tellwick tellwick-cli tellwick-devsim)
  if(TARGET ${program})
    add_dependencies(tellwick_package_contents ${program})
  endif()
endforeach()
