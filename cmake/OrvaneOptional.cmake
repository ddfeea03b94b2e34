# The programs need only a C++ compiler and CMake. Tests, benchmarks and the
# developer tools are built when what they need is found; configure then
# names in one line what it left out and the Debian package that brings it.
# With ORVANE_REQUIRE_ALL (set by scripts/test-all, and so by CI) a missing
# package is an error instead.
option(ORVANE_REQUIRE_ALL "Fail when something a test, benchmark or tool needs is missing" OFF)
set_property(GLOBAL PROPERTY ORVANE_LEFT_OUT "")

# orvane_leave_out(<what> <package>)
# Records that <what> is not built because the Debian package <package> is
# missing; an error under ORVANE_REQUIRE_ALL.
function(orvane_leave_out what package)
  if(ORVANE_REQUIRE_ALL)
    message(FATAL_ERROR "Missing Debian package ${package}, needed for ${what} (ORVANE_REQUIRE_ALL is ON)")
  endif()
  set_property(GLOBAL APPEND PROPERTY ORVANE_LEFT_OUT "${what} (${package})")
endfunction()

# orvane_report_left_out()
# The one line that names everything left out; call at the end of configure.
function(orvane_report_left_out)
  get_property(left_out GLOBAL PROPERTY ORVANE_LEFT_OUT)
  if(left_out)
    list(JOIN left_out "; " text)
    message(STATUS "Not built for want of packages: ${text}")
  endif()
endfunction()
