# The program's translations: the committed sources translations/*.ts are
# compiled by lrelease, and Qt's own German texts are merged by lconvert into
# one qt_de.qm. Debian's qt_de.qm only names the module files beside it, which
# do not exist in the resources, so it cannot be embedded as it is. All of
# them are embedded under ":/translations/Translations" by an object library
# that the program and the test programs link.
find_package(Qt5LinguistTools REQUIRED)

set(KL_QT_TRANSLATIONS_DIR "/usr/share/qt5/translations"
  CACHE PATH "Folder of Qt's own compiled translations (package qttranslations5-l10n)")
set(KL_QT_DE_MODULES qtbase_de qtscript_de qtmultimedia_de qtxmlpatterns_de)

set(KL_TRANSLATIONS_OUT ${CMAKE_BINARY_DIR}/translations)
file(MAKE_DIRECTORY ${KL_TRANSLATIONS_OUT})

set(KL_TRANSLATION_QMS "")
foreach(lang de en)
  set(ts ${PROJECT_SOURCE_DIR}/translations/application_${lang}.ts)
  set(qm ${KL_TRANSLATIONS_OUT}/application_${lang}.qm)
  add_custom_command(OUTPUT ${qm}
    COMMAND Qt5::lrelease -silent ${ts} -qm ${qm}
    DEPENDS ${ts}
    COMMENT "Compiling application_${lang}.qm"
    VERBATIM)
  list(APPEND KL_TRANSLATION_QMS ${qm})
endforeach()

set(KL_QT_DE_INPUTS "")
foreach(module ${KL_QT_DE_MODULES})
  if(NOT EXISTS ${KL_QT_TRANSLATIONS_DIR}/${module}.qm)
    message(FATAL_ERROR "${KL_QT_TRANSLATIONS_DIR}/${module}.qm is missing (package qttranslations5-l10n)")
  endif()
  list(APPEND KL_QT_DE_INPUTS ${KL_QT_TRANSLATIONS_DIR}/${module}.qm)
endforeach()
add_custom_command(OUTPUT ${KL_TRANSLATIONS_OUT}/qt_de.qm
  COMMAND Qt5::lconvert -i ${KL_QT_DE_INPUTS} -o ${KL_TRANSLATIONS_OUT}/qt_de.qm
  DEPENDS ${KL_QT_DE_INPUTS}
  COMMENT "Merging Qt's German translations into qt_de.qm"
  VERBATIM)
list(APPEND KL_TRANSLATION_QMS ${KL_TRANSLATIONS_OUT}/qt_de.qm)

set(KL_TRANSLATIONS_QRC_ENTRIES "")
foreach(qm ${KL_TRANSLATION_QMS})
  get_filename_component(name ${qm} NAME)
  string(APPEND KL_TRANSLATIONS_QRC_ENTRIES "    <file alias=\"${name}\">${qm}</file>\n")
endforeach()
file(CONFIGURE OUTPUT ${KL_TRANSLATIONS_OUT}/Translations.qrc
  CONTENT "<RCC>\n  <qresource prefix=\"/translations/Translations\">\n${KL_TRANSLATIONS_QRC_ENTRIES}  </qresource>\n</RCC>\n")
# rcc runs when the compiled files are there (AUTORCC would list them while
# configuring, before they exist).
add_custom_command(OUTPUT ${KL_TRANSLATIONS_OUT}/qrc_Translations.cpp
  COMMAND Qt5::rcc --name kl_translations ${KL_TRANSLATIONS_OUT}/Translations.qrc
    -o ${KL_TRANSLATIONS_OUT}/qrc_Translations.cpp
  DEPENDS ${KL_TRANSLATIONS_OUT}/Translations.qrc ${KL_TRANSLATION_QMS}
  COMMENT "Embedding the translations"
  VERBATIM)
add_library(keldarine_translations OBJECT ${KL_TRANSLATIONS_OUT}/qrc_Translations.cpp)
target_link_libraries(keldarine_translations PRIVATE Qt5::Core)
set_target_properties(keldarine_translations PROPERTIES AUTOMOC OFF AUTORCC OFF SKIP_PRECOMPILE_HEADERS ON UNITY_BUILD OFF)
