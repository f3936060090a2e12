# One place for the warning set every Larkline target uses.
add_library(larkline_warnings INTERFACE)
target_compile_options(larkline_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
if(LARKLINE_WERROR)
  target_compile_options(larkline_warnings INTERFACE -Werror)
endif()
