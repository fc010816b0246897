# Settings every target of the project shares.
add_library(zq_common INTERFACE)
target_compile_features(zq_common INTERFACE cxx_std_17)
target_compile_options(zq_common INTERFACE -Wall -Wextra $<$<BOOL:${ZQ_WERROR}>:-Werror>)
target_compile_definitions(zq_common INTERFACE
  QT_NO_CAST_TO_ASCII
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_NO_JAVA_STYLE_ITERATORS
  QT_DISABLE_DEPRECATED_BEFORE=0x060400
  SPDLOG_ACTIVE_LEVEL=SPDLOG_LEVEL_TRACE
  ZQ_AES_KEY="${ZQ_AES_KEY}")

# A sanitizer build (-DZQ_SANITIZE=thread, in a build folder of its own such as build-tsan): every
# target of the project is compiled and linked with it. Qt and the system libraries are not, which
# tools/tsan.supp accounts for.
set(ZQ_SANITIZE "" CACHE STRING "Build with a sanitizer: thread, or empty for none")
set_property(CACHE ZQ_SANITIZE PROPERTY STRINGS "" thread)
if(ZQ_SANITIZE STREQUAL "thread")
  # GCC's flow analysis misreads the instrumented code: it warns that moved-from Qt values "may be
  # used uninitialized" where the plain build sees none. The plain build keeps the warning.
  target_compile_options(zq_common INTERFACE -fsanitize=thread -fno-omit-frame-pointer
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  target_link_options(zq_common INTERFACE -fsanitize=thread)
elseif(NOT ZQ_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZQ_SANITIZE: unknown sanitizer '${ZQ_SANITIZE}' (thread, or empty)")
endif()

# Collects the sources of a folder tree: headers and sources alike, so AUTOMOC sees every QObject.
function(zq_collect out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${dir}/*.cpp ${dir}/*.h ${dir}/*.ui ${dir}/*.qrc)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
