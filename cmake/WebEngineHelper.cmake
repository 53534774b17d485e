# Qt WebEngine renders in a helper program of its own, QtWebEngineProcess.
# The program looks for it in "libexecs" beside itself, so a built program
# (and each test program that shows web pages) gets a symbolic link there to
# the helper of the Qt it was built with. Qt's folder is asked of qmake when
# the tree is configured; no path of a machine is written into the sources.
get_target_property(KL_QMAKE Qt5::qmake IMPORTED_LOCATION)
execute_process(COMMAND "${KL_QMAKE}" -query QT_INSTALL_LIBEXECS
  OUTPUT_VARIABLE KL_QT_LIBEXECS OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE KL_QMAKE_RESULT)
if(NOT KL_QMAKE_RESULT EQUAL 0 OR NOT EXISTS "${KL_QT_LIBEXECS}/QtWebEngineProcess")
  message(STATUS "No QtWebEngineProcess in '${KL_QT_LIBEXECS}' (package qtwebengine5-dev): web views will not render")
endif()

function(kl_link_webengine_helper target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${target}>/libexecs"
    COMMAND ${CMAKE_COMMAND} -E create_symlink "${KL_QT_LIBEXECS}/QtWebEngineProcess"
      "$<TARGET_FILE_DIR:${target}>/libexecs/QtWebEngineProcess"
    VERBATIM)
endfunction()

# The pictures the program reads from its own folder (the folder icons the
# desktop shows on Space folders) lie beside the executable.
file(GLOB KL_PROGRAM_PICTURES "${PROJECT_SOURCE_DIR}/src/resources/*.png")
function(kl_copy_program_pictures target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KL_PROGRAM_PICTURES} "$<TARGET_FILE_DIR:${target}>"
    VERBATIM)
endfunction()
