# Branding of the build: the maker's and the reseller's details. Neutral defaults of our own;
# a branded build overrides them with -D on the cmake command line.
set(KARTOLINO_MAKER_NAME "Kartolino-Team" CACHE STRING "Maker's name")
set(KARTOLINO_RIGHTS_YEAR "2026" CACHE STRING "Year of the rights notice")
set(KARTOLINO_MAKER_ADDRESS1 "Musterstraße 1" CACHE STRING "Maker's postal address, first line")
set(KARTOLINO_MAKER_ADDRESS2 "12345 Musterstadt" CACHE STRING "Maker's postal address, second line")
set(KARTOLINO_MAKER_HOMEPAGE "https://kartolino.example.org/" CACHE STRING "Maker's homepage")
set(KARTOLINO_RESELLER_PROGRAM_URL "https://kartolino.example.org/reseller/" CACHE STRING "Maker's reseller-programme page")
set(KARTOLINO_RESELLER_NAME "Beispielhandel" CACHE STRING "Reseller's name")
set(KARTOLINO_RESELLER_HOMEPAGE "https://reseller.example.org/" CACHE STRING "Reseller's homepage")
set(KARTOLINO_RESELLER_EXIT_URL "https://reseller.example.org/danke/" CACHE STRING "Reseller's exit page")

# The values become C++ string literals: escape what would end or bend one.
foreach(var MAKER_NAME RIGHTS_YEAR MAKER_ADDRESS1 MAKER_ADDRESS2 MAKER_HOMEPAGE RESELLER_PROGRAM_URL
            RESELLER_NAME RESELLER_HOMEPAGE RESELLER_EXIT_URL)
  string(REPLACE "\\" "\\\\" value "${KARTOLINO_${var}}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(KARTOLINO_${var}_LITERAL "${value}")
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/branding.h.in ${CMAKE_BINARY_DIR}/generated/branding.h @ONLY)
add_library(kartolino_branding INTERFACE)
target_include_directories(kartolino_branding INTERFACE ${CMAKE_BINARY_DIR}/generated)
