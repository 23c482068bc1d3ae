# libxlsxwriter, which writes the data log's Excel workbook: Debian's
# libxlsxwriter-dev on Linux; for Windows the static build of the same
# version that scripts/build-xlsxwriter-windows keeps outside the clone
# (BREVANTI_XLSXWRITER_ROOT names another), with the zlib built beside it.
# Gives the target brevanti_xlsxwriter, with zlib.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  if(NOT BREVANTI_XLSXWRITER_ROOT)
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-xlsxwriter-windows --print
      OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(NOT failed AND EXISTS "${found}/.brevanti-complete")
      set(BREVANTI_XLSXWRITER_ROOT "${found}" CACHE PATH "The Windows libxlsxwriter (scripts/build-xlsxwriter-windows)")
    else()
      message(FATAL_ERROR "The Windows libxlsxwriter is not built yet: run scripts/build-xlsxwriter-windows "
        "(a minute or two, once per machine), or name one with -DBREVANTI_XLSXWRITER_ROOT=...")
    endif()
  endif()
  # Taken from the root each time, never cached: a build folder configured
  # with another root (an older build of the library) links the new one.
  set(BREVANTI_XLSXWRITER_LIBRARY "${BREVANTI_XLSXWRITER_ROOT}/lib/libxlsxwriter.a")
  set(BREVANTI_XLSXWRITER_ZLIB "${BREVANTI_XLSXWRITER_ROOT}/lib/libz.a")
  set(BREVANTI_XLSXWRITER_INCLUDE "${BREVANTI_XLSXWRITER_ROOT}/include")
  if(NOT EXISTS "${BREVANTI_XLSXWRITER_LIBRARY}" OR NOT EXISTS "${BREVANTI_XLSXWRITER_ZLIB}")
    message(FATAL_ERROR "No libxlsxwriter.a and libz.a in ${BREVANTI_XLSXWRITER_ROOT}/lib")
  endif()
  add_library(brevanti_xlsxwriter INTERFACE)
  target_include_directories(brevanti_xlsxwriter SYSTEM INTERFACE "${BREVANTI_XLSXWRITER_INCLUDE}")
  target_link_libraries(brevanti_xlsxwriter INTERFACE "${BREVANTI_XLSXWRITER_LIBRARY}" "${BREVANTI_XLSXWRITER_ZLIB}")
else()
  find_path(BREVANTI_XLSXWRITER_INCLUDE xlsxwriter.h)
  find_library(BREVANTI_XLSXWRITER_LIBRARY xlsxwriter)
  if(NOT BREVANTI_XLSXWRITER_INCLUDE OR NOT BREVANTI_XLSXWRITER_LIBRARY)
    message(FATAL_ERROR "libxlsxwriter is missing (Debian: libxlsxwriter-dev; scripts/deps run installs it)")
  endif()
  # zlib also reads a written workbook back before it replaces anything.
  find_package(ZLIB REQUIRED)
  add_library(brevanti_xlsxwriter INTERFACE)
  target_include_directories(brevanti_xlsxwriter SYSTEM INTERFACE "${BREVANTI_XLSXWRITER_INCLUDE}")
  target_link_libraries(brevanti_xlsxwriter INTERFACE "${BREVANTI_XLSXWRITER_LIBRARY}" ZLIB::ZLIB)
endif()
