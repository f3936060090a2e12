# One place for the warning set every Larkline target uses.
add_library(larkline_warnings INTERFACE)
target_compile_options(larkline_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
  # Designated initializers that leave out members with defaults are how options and records
  # are written here; g++ 12 would flag every one of them.
  -Wno-missing-field-initializers)
if(LARKLINE_WERROR)
  target_compile_options(larkline_warnings INTERFACE -Werror)
endif()
